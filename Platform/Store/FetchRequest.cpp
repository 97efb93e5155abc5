/*
 * Builds predicates as shared, immutable nodes and renders them as readable text. Each factory
 * fills one Node and wraps it. A default Predicate holds no node, and its accessors then answer
 * with Op::True and static empty values, so copying a predicate only shares its node. allOf and
 * anyOf fold away true parts before building an And or Or node. The Key helpers and operators just
 * forward an attribute name, with a value or another key, to compare, compareKeys or between, and
 * description walks the tree recursively.
 */
#include "Platform/Store/FetchRequest.h"

#include <cstdio>

namespace store {

// The single node behind a predicate. value holds either the compared value or the low end of
// BETWEEN, otherKey is set only by compareKeys, and parts holds the operands of And, Or and Not.
struct Predicate::Node {
    Op op = Op::True;
    std::string key;
    std::string otherKey;
    fnd::Value value;
    fnd::Value high;
    std::vector<Predicate> parts;
};

namespace {

// These statics let the accessors of a node-less predicate return references that stay valid after
// the call.
const fnd::Value kNull;
const std::string kEmpty;
const std::vector<Predicate> kNoParts;

// Text for one value in description. Strings are quoted, with quotes and backslashes escaped, so
// a"b becomes "a\"b". Data shows only its byte count, and a kind not listed here gives "?".
std::string describeValue(const fnd::Value& v) {
    if (v.isNull()) return "nil";
    if (auto b = std::get_if<bool>(&v.v)) return *b ? "YES" : "NO";
    if (auto i = std::get_if<std::int64_t>(&v.v)) return std::to_string(*i);
    if (auto d = std::get_if<double>(&v.v)) {
        char buf[32];
        // %.17g prints enough digits to tell any two doubles apart, so 0.1 prints as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        return buf;
    }
    if (auto s = std::get_if<std::string>(&v.v)) {
        std::string out = "\"";
        for (char c : *s) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        return out + "\"";
    }
    if (auto t = std::get_if<fnd::Date>(&v.v)) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "date(%.3f)", t->secondsSince1970);
        return buf;
    }
    if (auto d = std::get_if<fnd::Data>(&v.v)) return "data(" + std::to_string(d->size()) + " bytes)";
    return "?";
}

// Only the six comparisons have symbols here. description handles True, Between, And, Or and Not
// itself before it reaches this.
const char* opText(Predicate::Op op) {
    switch (op) {
    case Predicate::Op::Equal:
        return "==";
    case Predicate::Op::NotEqual:
        return "!=";
    case Predicate::Op::Less:
        return "<";
    case Predicate::Op::Greater:
        return ">";
    case Predicate::Op::LessEqual:
        return "<=";
    case Predicate::Op::GreaterEqual:
        return ">=";
    default:
        return "?";
    }
}

} // namespace

Predicate::Predicate() = default;

Predicate Predicate::compare(std::string key, Op op, fnd::Value value) {
    auto n = std::make_shared<Node>();
    n->op = op;
    n->key = std::move(key);
    n->value = std::move(value);
    return Predicate(std::move(n));
}

Predicate Predicate::compareKeys(std::string key, Op op, std::string otherKey) {
    auto n = std::make_shared<Node>();
    n->op = op;
    n->key = std::move(key);
    n->otherKey = std::move(otherKey);
    return Predicate(std::move(n));
}

Predicate Predicate::between(std::string key, fnd::Value low, fnd::Value high) {
    auto n = std::make_shared<Node>();
    n->op = Op::Between;
    n->key = std::move(key);
    n->value = std::move(low);
    n->high = std::move(high);
    return Predicate(std::move(n));
}

// True parts are dropped, and a single survivor is returned as it is. allOf({true, a}) gives a,
// and allOf({}) gives the true predicate, so no empty And node is ever built here.
Predicate Predicate::allOf(std::vector<Predicate> parts) {
    std::vector<Predicate> kept;
    for (auto& p : parts) {
        if (!p.isTrue()) kept.push_back(std::move(p));
    }
    if (kept.empty()) return Predicate();
    if (kept.size() == 1) return kept.front();
    auto n = std::make_shared<Node>();
    n->op = Op::And;
    n->parts = std::move(kept);
    return Predicate(std::move(n));
}

// One true part makes the whole predicate true. Other parts are kept as given, so an empty list
// becomes an Or with no parts, which description prints as FALSEPREDICATE.
Predicate Predicate::anyOf(std::vector<Predicate> parts) {
    for (const auto& p : parts) {
        if (p.isTrue()) return Predicate();
    }
    auto n = std::make_shared<Node>();
    n->op = Op::Or;
    n->parts = std::move(parts);
    return Predicate(std::move(n));
}

Predicate Predicate::negation(Predicate p) {
    auto n = std::make_shared<Node>();
    n->op = Op::Not;
    n->parts.push_back(std::move(p));
    return Predicate(std::move(n));
}

// With no node this reports True, so a default-constructed predicate behaves as "everything".
Predicate::Op Predicate::op() const {
    return m_node ? m_node->op : Op::True;
}
const std::string& Predicate::key() const {
    return m_node ? m_node->key : kEmpty;
}
const std::string& Predicate::otherKey() const {
    return m_node ? m_node->otherKey : kEmpty;
}
const fnd::Value& Predicate::value() const {
    return m_node ? m_node->value : kNull;
}
const fnd::Value& Predicate::high() const {
    return m_node ? m_node->high : kNull;
}
const std::vector<Predicate>& Predicate::parts() const {
    return m_node ? m_node->parts : kNoParts;
}

std::string Predicate::description() const {
    switch (op()) {
    case Op::True:
        return "TRUEPREDICATE";
    case Op::Between:
        return key() + " BETWEEN {" + describeValue(value()) + ", " + describeValue(high()) + "}";
    case Op::And:
    case Op::Or: {
        // An empty And reads as true and an empty Or as false, matching what the operators fold
        // to.
        if (parts().empty()) return op() == Op::And ? "TRUEPREDICATE" : "FALSEPREDICATE";
        std::string out = "(";
        for (std::size_t i = 0; i < parts().size(); ++i) {
            if (i) out += op() == Op::And ? " AND " : " OR ";
            out += parts()[i].description();
        }
        return out + ")";
    }
    case Op::Not:
        return "NOT " + (parts().empty() ? std::string("TRUEPREDICATE") : parts().front().description());
    default:
        // Comparisons: when otherKey is set, the other attribute's name is printed bare, as in
        // lastUpdate > lastSync; otherwise the value is printed, as in count > 2 or name == "u1".
        return key() + " " + opText(op()) + " " + (otherKey().empty() ? describeValue(value()) : otherKey());
    }
}

// Null tests are plain Equal and NotEqual comparisons with an unset Value; the null semantics come
// from whoever evaluates the predicate.
Predicate Key::isNull() const {
    return Predicate::compare(m_name, Predicate::Op::Equal, fnd::Value());
}
Predicate Key::isNotNull() const {
    return Predicate::compare(m_name, Predicate::Op::NotEqual, fnd::Value());
}
Predicate Key::between(fnd::Value low, fnd::Value high) const {
    return Predicate::between(m_name, std::move(low), std::move(high));
}

Predicate operator==(const Key& k, fnd::Value v) {
    return Predicate::compare(k.name(), Predicate::Op::Equal, std::move(v));
}
Predicate operator!=(const Key& k, fnd::Value v) {
    return Predicate::compare(k.name(), Predicate::Op::NotEqual, std::move(v));
}
Predicate operator<(const Key& k, fnd::Value v) {
    return Predicate::compare(k.name(), Predicate::Op::Less, std::move(v));
}
Predicate operator>(const Key& k, fnd::Value v) {
    return Predicate::compare(k.name(), Predicate::Op::Greater, std::move(v));
}
Predicate operator<=(const Key& k, fnd::Value v) {
    return Predicate::compare(k.name(), Predicate::Op::LessEqual, std::move(v));
}
Predicate operator>=(const Key& k, fnd::Value v) {
    return Predicate::compare(k.name(), Predicate::Op::GreaterEqual, std::move(v));
}
Predicate operator==(const Key& a, const Key& b) {
    return Predicate::compareKeys(a.name(), Predicate::Op::Equal, b.name());
}
Predicate operator!=(const Key& a, const Key& b) {
    return Predicate::compareKeys(a.name(), Predicate::Op::NotEqual, b.name());
}
Predicate operator<(const Key& a, const Key& b) {
    return Predicate::compareKeys(a.name(), Predicate::Op::Less, b.name());
}
Predicate operator>(const Key& a, const Key& b) {
    return Predicate::compareKeys(a.name(), Predicate::Op::Greater, b.name());
}
Predicate operator<=(const Key& a, const Key& b) {
    return Predicate::compareKeys(a.name(), Predicate::Op::LessEqual, b.name());
}
Predicate operator>=(const Key& a, const Key& b) {
    return Predicate::compareKeys(a.name(), Predicate::Op::GreaterEqual, b.name());
}
// The logical operators go through allOf and anyOf so that true operands fold away. For example, p
// && Predicate() yields p itself, while p || Predicate() yields the true predicate.
Predicate operator&&(Predicate a, Predicate b) {
    return Predicate::allOf({std::move(a), std::move(b)});
}
Predicate operator||(Predicate a, Predicate b) {
    return Predicate::anyOf({std::move(a), std::move(b)});
}
// NOT always wraps exactly one part, even when that part is the true predicate.
Predicate operator!(Predicate p) {
    return Predicate::negation(std::move(p));
}

} // namespace store
