/*
 * Turns a fetch predicate into a Compiled tree tied to one entity's attribute positions and typed
 * comparison values. The tree is then either evaluated over a row of values in memory or written
 * as SQL with positional arguments. compile() must run first and is the only place attribute names
 * are looked up. evaluate() and appendSql() index their vectors by those positions without checks,
 * so both need vectors in the entity's attribute order. appendSql pushes one argument for each "?"
 * in the order the placeholders appear, so args lines up with the text it builds.
 */
#include "Platform/Store/QueryCompiler.h"

#include <cmath>

namespace store::query_compiler {

namespace {

// Boolean counts as numeric, so an Integer or Real attribute may be compared with a Boolean one.
// compile() refuses every other pair of differing types.
bool isNumeric(AttributeType t) {
    return t == AttributeType::Integer || t == AttributeType::Real || t == AttributeType::Boolean;
}

// A comparison value in the attribute's terms. Numbers keep their own value (count > 2.5 must not
// become count > 2); everything else takes the attribute's type.
fnd::Result<fnd::Value> comparisonValue(const fnd::Value& v, AttributeType type) {
    // A null value stays null for every type; evaluate() and appendSql() turn it into a null test
    // or a constant false.
    if (v.isNull()) return fnd::Value();
    if (type == AttributeType::Integer || type == AttributeType::Real) {
        if (auto i = std::get_if<std::int64_t>(&v.v)) return fnd::Value(static_cast<long long>(*i));
        if (auto d = std::get_if<double>(&v.v)) {
            // NaN has no order, so it is refused here rather than compared.
            if (std::isnan(*d))
                return fnd::fail(storeError(StoreError::InvalidRequest, "NaN in a predicate"));
            return fnd::Value(*d);
        }
        // A boolean becomes 0 or 1, so the value true on a Real attribute compares as 1.
        if (auto b = std::get_if<bool>(&v.v)) return fnd::Value(static_cast<long long>(*b ? 1 : 0));
    }
    // Strings, dates, data and every value for a non-numeric attribute go through coerceValue. Its
    // failure is reported as an invalid request that carries the coercion's own description.
    auto c = coerceValue(v, type);
    if (!c) return fnd::fail(storeError(StoreError::InvalidRequest, c.error().describe()));
    return c;
}

} // namespace

// A date is stored as its secondsSince1970 and a boolean as an integer through SqlValue(bool). Any
// other alternative, null included, becomes SQL NULL.
SqlValue toSql(const fnd::Value& value) {
    const auto& v = value.v;
    if (auto s = std::get_if<std::string>(&v)) return SqlValue(*s);
    if (auto i = std::get_if<std::int64_t>(&v)) return SqlValue(static_cast<long long>(*i));
    if (auto d = std::get_if<double>(&v)) return SqlValue(*d);
    if (auto b = std::get_if<bool>(&v)) return SqlValue(*b);
    if (auto t = std::get_if<fnd::Date>(&v)) return SqlValue(t->secondsSince1970);
    if (auto data = std::get_if<fnd::Data>(&v)) return SqlValue(*data);
    return SqlValue();
}

// Recurses through And, Or and Not and returns the error of the first part that fails. True needs
// no attribute.
fnd::Result<Compiled> compile(const Predicate& p, const EntityDescription& entity) {
    Compiled c;
    c.op = p.op();
    using Op = Predicate::Op;
    switch (p.op()) {
    case Op::True:
        return c;
    case Op::And:
    case Op::Or:
    case Op::Not:
        for (const auto& part : p.parts()) {
            auto cp = compile(part, entity);
            if (!cp) return cp;
            c.parts.push_back(std::move(*cp));
        }
        return c;
    default:
        break;
    }
    // Every other operator compares the attribute named by key(), and its position in the entity
    // becomes c.attr.
    auto index = entity.attributeIndex(p.key());
    if (!index) {
        return fnd::fail(
            storeError(StoreError::InvalidRequest, entity.name() + " has no attribute \"" + p.key() + "\""));
    }
    c.attr = *index;
    AttributeType type = entity.attributes()[*index].type;
    // A non-empty otherKey makes this a column-to-column comparison, and value() and high() are
    // then not read.
    if (!p.otherKey().empty()) {
        auto other = entity.attributeIndex(p.otherKey());
        if (!other) {
            return fnd::fail(storeError(StoreError::InvalidRequest,
                                        entity.name() + " has no attribute \"" + p.otherKey() + "\""));
        }
        AttributeType otherType = entity.attributes()[*other].type;
        // Example: an Integer and a Real attribute may be compared, but an Integer and a String
        // attribute may not.
        if (otherType != type && !(isNumeric(type) && isNumeric(otherType))) {
            return fnd::fail(storeError(StoreError::InvalidRequest,
                                        "cannot compare " + p.key() + " with " + p.otherKey()));
        }
        if (p.op() == Op::Between)
            return fnd::fail(storeError(StoreError::InvalidRequest, "BETWEEN needs values"));
        c.other = *other;
        return c;
    }
    auto v = comparisonValue(p.value(), type);
    if (!v) return fnd::fail(v.error());
    c.value = std::move(*v);
    // high is converted only for BETWEEN; for other operators it stays null and is never read.
    if (p.op() == Op::Between) {
        auto h = comparisonValue(p.high(), type);
        if (!h) return fnd::fail(h.error());
        c.high = std::move(*h);
    }
    return c;
}

// Between and the logical operators reach the default and give false, so callers handle Between
// before calling this.
bool holds(int cmp, Predicate::Op op) {
    switch (op) {
    case Predicate::Op::Equal:
        return cmp == 0;
    case Predicate::Op::NotEqual:
        return cmp != 0;
    case Predicate::Op::Less:
        return cmp < 0;
    case Predicate::Op::Greater:
        return cmp > 0;
    case Predicate::Op::LessEqual:
        return cmp <= 0;
    case Predicate::Op::GreaterEqual:
        return cmp >= 0;
    default:
        return false;
    }
}

// In-memory evaluation with exactly the meaning of the SQL below.
bool evaluate(const Compiled& c, const std::vector<fnd::Value>& values) {
    using Op = Predicate::Op;
    // And stops at the first false part and Or at the first true one. An empty And is true and an
    // empty Or is false, which matches the 1 and 0 that appendSql writes.
    switch (c.op) {
    case Op::True:
        return true;
    case Op::And:
        for (const auto& p : c.parts) {
            if (!evaluate(p, values)) return false;
        }
        return true;
    case Op::Or:
        for (const auto& p : c.parts) {
            if (evaluate(p, values)) return true;
        }
        return false;
    case Op::Not:
        // Only the first part is used; with no parts the result is false, as appendSql writes 0.
        return c.parts.empty() ? false : !evaluate(c.parts.front(), values);
    default:
        break;
    }
    const fnd::Value& v = values[c.attr];
    if (c.other) {
        const fnd::Value& w = values[*c.other];
        // Two nulls count as equal, and a null against a value as unequal, as SQL IS and IS NOT
        // do.
        if (c.op == Op::Equal || c.op == Op::NotEqual) {
            bool equal =
                (v.isNull() && w.isNull()) || (!v.isNull() && !w.isNull() && compareValues(v, w) == 0);
            return c.op == Op::Equal ? equal : !equal;
        }
        // An ordering comparison with a null on either side is false.
        if (v.isNull() || w.isNull()) return false;
        return holds(compareValues(v, w), c.op);
    }
    if (c.op == Op::Equal || c.op == Op::NotEqual) {
        // Comparing with a null value is a null test: Equal matches only null attributes, and
        // NotEqual only non-null ones.
        bool equal = c.value.isNull() ? v.isNull() : (!v.isNull() && compareValues(v, c.value) == 0);
        return c.op == Op::Equal ? equal : !equal;
    }
    if (v.isNull() || c.value.isNull()) return false;
    if (c.op == Op::Between) {
        if (c.high.isNull()) return false;
        // Example: value 2 and high 5 match 2, 3.5 and 5, but not 6 or null; a null high matches
        // nothing.
        return compareValues(v, c.value) >= 0 && compareValues(v, c.high) <= 0;
    }
    return holds(compareValues(v, c.value), c.op);
}

// SQL for a compiled predicate. Every term yields 0 or 1, never NULL, so NOT and OR keep the
// two-valued meaning of evaluate(); "x IS ?" keeps equality usable by indexes.
void appendSql(const Compiled& c, const std::vector<const AttributeDescription*>& attrs, std::string& sql,
               std::vector<SqlValue>& args) {
    using Op = Predicate::Op;
    switch (c.op) {
    case Op::True:
        sql += "1";
        return;
    case Op::And:
    case Op::Or:
        // An empty And writes 1 and an empty Or writes 0, so the text stays valid SQL and agrees
        // with evaluate().
        if (c.parts.empty()) {
            sql += c.op == Op::And ? "1" : "0";
            return;
        }
        // Each compound gets its own parentheses, so the precedence of AND, OR and NOT never
        // depends on the surrounding text.
        sql += "(";
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            if (i) sql += c.op == Op::And ? " AND " : " OR ";
            appendSql(c.parts[i], attrs, sql, args);
        }
        sql += ")";
        return;
    case Op::Not:
        if (c.parts.empty()) {
            sql += "0";
            return;
        }
        sql += "(NOT ";
        appendSql(c.parts.front(), attrs, sql, args);
        sql += ")";
        return;
    default:
        break;
    }
    // attrs is indexed by the compiled attribute position.
    const std::string col = quoteIdentifier(attrs[c.attr]->name);
    // Equal, NotEqual and Between leave op empty because their branches below write their own
    // operators.
    const char* op = c.op == Op::Less           ? " < "
                     : c.op == Op::Greater      ? " > "
                     : c.op == Op::LessEqual    ? " <= "
                     : c.op == Op::GreaterEqual ? " >= "
                                                : "";
    if (c.other) {
        const std::string other = quoteIdentifier(attrs[*c.other]->name);
        if (c.op == Op::Equal)
            sql += "(" + col + " IS " + other + ")";
        else if (c.op == Op::NotEqual)
            sql += "(" + col + " IS NOT " + other + ")";
        else
            sql += "(" + col + " IS NOT NULL AND " + other + " IS NOT NULL AND " + col + op + other + ")";
        return;
    }
    if (c.op == Op::Equal || c.op == Op::NotEqual) {
        if (c.value.isNull()) {
            sql += "(" + col + (c.op == Op::Equal ? " IS NULL)" : " IS NOT NULL)");
        } else {
            // The value goes in as a bound argument, never into the text. Example: Equal on name
            // with "a" writes ("name" IS ?) and pushes "a".
            sql += "(" + col + (c.op == Op::Equal ? " IS ?)" : " IS NOT ?)");
            args.push_back(toSql(c.value));
        }
        return;
    }
    // A null bound makes an ordering or BETWEEN term a constant 0, as evaluate() returns false.
    if (c.value.isNull() || (c.op == Op::Between && c.high.isNull())) {
        sql += "0";
        return;
    }
    if (c.op == Op::Between) {
        sql += "(" + col + " IS NOT NULL AND " + col + " BETWEEN ? AND ?)";
        // The low bound is pushed first and the high bound second, matching the order of the two
        // placeholders.
        args.push_back(toSql(c.value));
        args.push_back(toSql(c.high));
        return;
    }
    sql += "(" + col + " IS NOT NULL AND " + col + op + "?)";
    args.push_back(toSql(c.value));
}

} // namespace store::query_compiler
