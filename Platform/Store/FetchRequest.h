// Fetch requests of the object store: predicates, sort descriptors, limit and offset.
// Plain immutable values; build them anywhere, run them on the context's thread.
//   using store::Key;
//   auto p = Key("userId") == "u1" && (Key("hasFav").isNull() || Key("hasFav") == false);
// Comparison values are bound as SQL arguments, never written into SQL text.
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace store {

class Predicate;

// Semantics follow the platform's object predicates, not raw SQL:
//   key == null  matches unset values; key == v never matches an unset value;
//   key != v     matches unset values too (an unset Boolean is "not YES" and also not NO);
//   <, >, <=, >=, BETWEEN (inclusive) never match an unset value, nor compare with null;
//   AND, OR, NOT use two-valued logic on those results.
class Key {
public:
    explicit Key(std::string name) : m_name(std::move(name)) {}
    const std::string& name() const { return m_name; }

    Predicate isNull() const;
    Predicate isNotNull() const;
    Predicate between(fnd::Value low, fnd::Value high) const;

private:
    std::string m_name;
};

class Predicate {
public:
    enum class Op { True, Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual, Between, And, Or, Not };

    // The predicate that every object matches.
    Predicate();

    static Predicate compare(std::string key, Op op, fnd::Value value);
    // Compares two attributes of the same object (for example lastUpdate > lastSync).
    static Predicate compareKeys(std::string key, Op op, std::string otherKey);
    static Predicate between(std::string key, fnd::Value low, fnd::Value high);
    static Predicate allOf(std::vector<Predicate> parts);
    static Predicate anyOf(std::vector<Predicate> parts);
    static Predicate negation(Predicate p);

    Op op() const;
    bool isTrue() const { return op() == Op::True; }
    const std::string& key() const;
    const std::string& otherKey() const; // empty unless two attributes are compared
    const fnd::Value& value() const;     // the value, or the low end of BETWEEN
    const fnd::Value& high() const;      // the high end of BETWEEN
    const std::vector<Predicate>& parts() const;
    // A readable form for logs and test messages, e.g. (userId == "u1" AND count > 2).
    std::string description() const;

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node)) {}
    std::shared_ptr<const Node> m_node;
};

Predicate operator==(const Key& k, fnd::Value v);
Predicate operator!=(const Key& k, fnd::Value v);
Predicate operator<(const Key& k, fnd::Value v);
Predicate operator>(const Key& k, fnd::Value v);
Predicate operator<=(const Key& k, fnd::Value v);
Predicate operator>=(const Key& k, fnd::Value v);
Predicate operator==(const Key& a, const Key& b);
Predicate operator!=(const Key& a, const Key& b);
Predicate operator<(const Key& a, const Key& b);
Predicate operator>(const Key& a, const Key& b);
Predicate operator<=(const Key& a, const Key& b);
Predicate operator>=(const Key& a, const Key& b);
Predicate operator&&(Predicate a, Predicate b);
Predicate operator||(Predicate a, Predicate b);
Predicate operator!(Predicate p);

struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

struct FetchRequest {
    std::string entityName;
    Predicate predicate;               // everything by default
    std::vector<SortDescriptor> sorts; // unset values sort first when ascending, last when descending
    std::optional<std::size_t> limit;  // none: no limit
    std::size_t offset = 0;
    bool includesSubentities = true; // false: only objects of exactly this entity

    FetchRequest() = default;
    explicit FetchRequest(std::string entity) : entityName(std::move(entity)) {}
    FetchRequest& where(Predicate p) {
        predicate = std::move(p);
        return *this;
    }
    FetchRequest& sortBy(std::string key, bool ascendingOrder = true) {
        sorts.push_back(SortDescriptor{std::move(key), ascendingOrder});
        return *this;
    }
    FetchRequest& limitTo(std::size_t n) {
        limit = n;
        return *this;
    }
    FetchRequest& skip(std::size_t n) {
        offset = n;
        return *this;
    }
};

} // namespace store
