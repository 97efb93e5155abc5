// The object store's query compiler: a fetch request's predicate resolved against an entity
// (attribute indexes, values in the attributes' terms), evaluated on values in memory, and written
// as SQL with bound arguments - both with one meaning. Used by the context; plain functions, any
// thread.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Store/FetchRequest.h"
#include "Platform/Store/Model.h"
#include "Platform/Store/SQLite.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace store::query_compiler {

// A predicate resolved against an entity: attribute indexes and typed values.
struct Compiled {
    Predicate::Op op = Predicate::Op::True;
    std::size_t attr = 0;
    std::optional<std::size_t> other; // compared attribute
    fnd::Value value;
    fnd::Value high;
    std::vector<Compiled> parts;
};

// A value as SQLite stores it.
SqlValue toSql(const fnd::Value& value);
fnd::Result<Compiled> compile(const Predicate& p, const EntityDescription& entity);
// Whether a comparison's result (<0, 0, >0) satisfies the operator.
bool holds(int cmp, Predicate::Op op);
// In-memory evaluation with exactly the meaning of appendSql's SQL.
bool evaluate(const Compiled& c, const std::vector<fnd::Value>& values);
void appendSql(const Compiled& c, const std::vector<const AttributeDescription*>& attrs, std::string& sql,
               std::vector<SqlValue>& args);

} // namespace store::query_compiler
