/*
 * Implements the model's value rules and its builder. Free functions name attribute types, check
 * identifiers, convert values to an attribute's type and order them; entity and model lookups are
 * linear scans by exact name. ModelBuilder appends entities in declaration order, points later
 * calls at the newest one, and records the first call made before any entity. build() then
 * resolves parents, rejects cycles and name clashes, flattens inherited attributes and factories,
 * and lists concrete kinds, in that order, because each pass reads the results of the ones before
 * it.
 */
#include "Platform/Store/Model.h"

#include "Platform/Store/ManagedObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

namespace store {

// Wraps a StoreError code in an error of the store's domain; the enum's value becomes the error
// number.
fnd::Error storeError(StoreError code, std::string message) {
    return fnd::Error(kStoreErrorDomain, static_cast<long>(code), std::move(message));
}

std::string_view attributeTypeName(AttributeType type) {
    switch (type) {
    case AttributeType::Text:
        return "text";
    case AttributeType::Integer:
        return "integer";
    case AttributeType::Real:
        return "real";
    case AttributeType::Boolean:
        return "boolean";
    case AttributeType::Date:
        return "date";
    case AttributeType::Data:
        return "data";
    }
    return "unknown";
}

// Linear scan over the six types, so it accepts exactly the strings attributeTypeName returns,
// e.g. "real" gives Real; any other string, including "unknown", gives nullopt.
std::optional<AttributeType> attributeTypeFromName(std::string_view name) {
    for (auto t : {AttributeType::Text, AttributeType::Integer, AttributeType::Real, AttributeType::Boolean,
                   AttributeType::Date, AttributeType::Data}) {
        if (attributeTypeName(t) == name) return t;
    }
    return std::nullopt;
}

bool isValidIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    if (!std::isalpha(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        // The explicit 0x80 check keeps names ASCII whatever the C locale's isalnum accepts.
        if (u >= 0x80 || !(std::isalnum(u) || c == '_')) return false;
    }
    // The reserved prefix is checked without regard to case, e.g. "SQLite_x" is refused while
    // "sqlitex" passes.
    if (name.size() >= 7) {
        std::string prefix(name.substr(0, 7));
        for (auto& c : prefix)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (prefix == "sqlite_") return false;
    }
    return true;
}

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

fnd::Result<fnd::Value> coerceValue(const fnd::Value& value, AttributeType type) {
    const auto& v = value.v;
    // Null fits every type and is returned before any case is checked.
    if (std::holds_alternative<std::monostate>(v)) return fnd::Value();
    auto mismatch = [&]() {
        return fnd::fail(storeError(StoreError::Validation, "value does not fit an attribute of type " +
                                                                std::string(attributeTypeName(type))));
    };
    switch (type) {
    case AttributeType::Text:
        if (auto s = std::get_if<std::string>(&v)) return fnd::Value(*s);
        return mismatch();
    case AttributeType::Integer:
        if (auto i = std::get_if<std::int64_t>(&v)) return fnd::Value(static_cast<long long>(*i));
        if (auto b = std::get_if<bool>(&v)) return fnd::Value(static_cast<long long>(*b ? 1 : 0));
        if (auto d = std::get_if<double>(&v)) {
            // Counts computed in floating point arrive here; keep the whole part, as the platform's
            // number-to-integer conversion does.
            if (!std::isfinite(*d) || *d >= 9.2e18 || *d <= -9.2e18) return mismatch();
            // The bound keeps the value below 2^63 (about 9.223e18) so the cast is defined;
            // std::trunc rounds toward zero, e.g. 3.9 gives 3 and -3.9 gives -3.
            return fnd::Value(static_cast<long long>(std::trunc(*d)));
        }
        return mismatch();
    case AttributeType::Real:
        if (auto d = std::get_if<double>(&v)) {
            if (std::isnan(*d)) return mismatch();
            return fnd::Value(*d);
        }
        if (auto i = std::get_if<std::int64_t>(&v)) return fnd::Value(static_cast<double>(*i));
        if (auto b = std::get_if<bool>(&v)) return fnd::Value(*b ? 1.0 : 0.0);
        return mismatch();
    case AttributeType::Boolean:
        if (auto b = std::get_if<bool>(&v)) return fnd::Value(*b);
        // Any nonzero integer is true, e.g. 2 gives true.
        if (auto i = std::get_if<std::int64_t>(&v)) return fnd::Value(*i != 0);
        if (auto d = std::get_if<double>(&v)) {
            if (std::isnan(*d)) return mismatch();
            return fnd::Value(*d != 0.0);
        }
        return mismatch();
    case AttributeType::Date:
        if (auto d = std::get_if<fnd::Date>(&v)) {
            if (std::isnan(d->secondsSince1970)) return mismatch();
            return fnd::Value(*d);
        }
        return mismatch();
    case AttributeType::Data:
        if (auto d = std::get_if<fnd::Data>(&v)) return fnd::Value(*d);
        return mismatch();
    }
    // Reached only with a type outside the six enumerators.
    return mismatch();
}

bool sameValue(const fnd::Value& a, const fnd::Value& b) {
    // Different alternatives are never equal here, e.g. integer 1 and real 1.0, though
    // compareValues would rank them 0; callers pass values already of one attribute type.
    if (a.v.index() != b.v.index()) return false;
    if (std::holds_alternative<std::monostate>(a.v)) return true;
    return compareValues(a, b) == 0;
}

int compareValues(const fnd::Value& a, const fnd::Value& b) {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    // Numbers compare by value across integer, real and Boolean, as SQLite does.
    auto number = [](const fnd::Value& x) -> std::optional<double> {
        if (auto i = std::get_if<std::int64_t>(&x.v)) return static_cast<double>(*i);
        if (auto d = std::get_if<double>(&x.v)) return *d;
        if (auto flag = std::get_if<bool>(&x.v)) return *flag ? 1.0 : 0.0;
        // Dates join the numbers by their seconds, so a date and a number compare by value.
        if (auto t = std::get_if<fnd::Date>(&x.v)) return t->secondsSince1970;
        return std::nullopt;
    };
    auto ia = std::get_if<std::int64_t>(&a.v);
    auto ib = std::get_if<std::int64_t>(&b.v);
    // Two integers compare exactly; through double, 2^53 and 2^53+1 would compare equal.
    if (ia && ib) return cmp(*ia, *ib);
    auto na = number(a);
    auto nb = number(b);
    if (na && nb) return cmp(*na, *nb);
    if (na) return -1; // numbers sort before text and data
    if (nb) return 1;
    auto sa = std::get_if<std::string>(&a.v);
    auto sb = std::get_if<std::string>(&b.v);
    if (sa && sb) {
        int c = sa->compare(*sb);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Text sorts before data.
    if (sa) return -1;
    if (sb) return 1;
    auto da = std::get_if<fnd::Data>(&a.v);
    auto db = std::get_if<fnd::Data>(&b.v);
    if (da && db) {
        std::size_t n = std::min(da->size(), db->size());
        // memcmp runs only on the common prefix, and not at all when either side is empty; on a
        // tie the shorter sorts first, e.g. {1,2} before {1,2,0}.
        int c = n ? std::memcmp(da->data(), db->data(), n) : 0;
        if (c != 0) return c < 0 ? -1 : 1;
        return cmp(da->size(), db->size());
    }
    // Any other pair, such as two nulls or null with data, compares equal.
    return 0;
}

// ---------------------------------------------------------------------------------------------

bool EntityDescription::isKindOf(const EntityDescription& other) const {
    // Walks from this entity up through its parents, so an entity is a kind of itself; parents are
    // set by build().
    for (const EntityDescription* e = this; e; e = e->m_parent) {
        if (e == &other) return true;
    }
    return false;
}

// Exact, case-sensitive match, first hit in attribute order; build() keeps names unique, ignoring
// case, within a hierarchy.
std::optional<std::size_t> EntityDescription::attributeIndex(std::string_view name) const {
    for (std::size_t i = 0; i < m_attributes.size(); ++i) {
        if (m_attributes[i].name == name) return i;
    }
    return std::nullopt;
}

const AttributeDescription* EntityDescription::attribute(std::string_view name) const {
    auto i = attributeIndex(name);
    return i ? &m_attributes[*i] : nullptr;
}

// First entity with exactly this name, in model order; nullptr if none.
const EntityDescription* Model::entity(std::string_view name) const {
    for (const auto& e : m_entities) {
        if (e->name() == name) return e.get();
    }
    return nullptr;
}

// Entities without a parent, in model order.
std::vector<const EntityDescription*> Model::roots() const {
    std::vector<const EntityDescription*> out;
    for (const auto& e : m_entities) {
        if (!e->parent()) out.push_back(e.get());
    }
    return out;
}

// Own attributes of every entity in the hierarchy, in model order, so the list depends on
// declaration order, not on depth.
std::vector<const AttributeDescription*> Model::hierarchyAttributes(const EntityDescription& root) const {
    std::vector<const AttributeDescription*> out;
    for (const auto& e : m_entities) {
        if (!e->isKindOf(root)) continue;
        for (const auto& a : e->m_ownAttributes)
            out.push_back(&a);
    }
    return out;
}

std::string Model::schemaText() const {
    // One fact per line, in model order; every name in it passed isValidIdentifier.
    std::string out;
    // E.g. "entity Item - concrete", "attribute Item name text", "index Item unique name"; "-"
    // marks an entity without a parent.
    for (const auto& e : m_entities) {
        out += "entity " + e->name() + " " + (e->parent() ? e->parent()->name() : std::string("-")) + " " +
               (e->isAbstract() ? "abstract" : "concrete") + "\n";
        for (const auto& a : e->m_ownAttributes) {
            out +=
                "attribute " + e->name() + " " + a.name + " " + std::string(attributeTypeName(a.type)) + "\n";
        }
        for (const auto& ix : e->indexes()) {
            out += "index " + e->name() + " " + (ix.unique ? "unique" : "plain");
            for (const auto& col : ix.attributes)
                out += " " + col;
            out += "\n";
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

ModelBuilder::ModelBuilder(std::string name, int version) : m_model(std::make_unique<Model>()) {
    m_model->m_name = std::move(name);
    m_model->m_version = version;
}

ModelBuilder& ModelBuilder::entity(std::string name) {
    auto e = std::make_unique<EntityDescription>();
    e->m_name = std::move(name);
    // The entity's position in m_entities, which build() uses to index its per-hierarchy name
    // sets.
    e->m_modelIndex = m_model->m_entities.size();
    // Every later call up to the next entity() writes to this entity.
    m_current = e.get();
    m_model->m_entities.push_back(std::move(e));
    return *this;
}

ModelBuilder& ModelBuilder::parent(std::string parentName) {
    if (!m_current) {
        // Only the first misuse is kept; the builder keeps going and build() reports it.
        if (!m_error) m_error = storeError(StoreError::Validation, "parent() before entity()");
        return *this;
    }
    m_current->m_parentName = std::move(parentName);
    return *this;
}

ModelBuilder& ModelBuilder::abstract(bool isAbstract) {
    if (!m_current) {
        if (!m_error) m_error = storeError(StoreError::Validation, "abstract() before entity()");
        return *this;
    }
    m_current->m_abstract = isAbstract;
    return *this;
}

ModelBuilder& ModelBuilder::attribute(std::string name, AttributeType type, fnd::Value defaultValue) {
    if (!m_current) {
        if (!m_error) m_error = storeError(StoreError::Validation, "attribute() before entity()");
        return *this;
    }
    m_current->m_ownAttributes.push_back(
        AttributeDescription{std::move(name), type, std::move(defaultValue)});
    return *this;
}

ModelBuilder& ModelBuilder::index(std::vector<std::string> attributes, bool unique) {
    if (!m_current) {
        if (!m_error) m_error = storeError(StoreError::Validation, "index() before entity()");
        return *this;
    }
    m_current->m_indexes.push_back(IndexDescription{std::move(attributes), unique});
    return *this;
}

ModelBuilder& ModelBuilder::factory(ObjectFactory f) {
    if (!m_current) {
        // The message names objectClass() since that template calls factory().
        if (!m_error) m_error = storeError(StoreError::Validation, "objectClass() before entity()");
        return *this;
    }
    m_current->m_factory = std::move(f);
    return *this;
}

fnd::Result<ModelPtr> ModelBuilder::build() {
    if (m_error) return fnd::fail(*m_error);
    // build() moves the model out at the end, so a second call lands here.
    if (!m_model) return fnd::fail(storeError(StoreError::Validation, "the model was already built"));
    auto invalid = [](std::string what) {
        return fnd::fail(storeError(StoreError::Validation, std::move(what)));
    };
    Model& model = *m_model;
    if (!isValidIdentifier(model.m_name)) return invalid("invalid model name \"" + model.m_name + "\"");

    // Entity names: valid, and distinct even ignoring case (SQLite table names ignore case).
    std::set<std::string> seen;
    // Lowercased copies catch names differing only in case, e.g. "Item" and "item".
    for (auto& e : model.m_entities) {
        if (!isValidIdentifier(e->m_name)) return invalid("invalid entity name \"" + e->m_name + "\"");
        if (!seen.insert(lower(e->m_name)).second) return invalid("duplicate entity \"" + e->m_name + "\"");
    }
    // Parents, in any declaration order; refuse cycles.
    for (auto& e : model.m_entities) {
        if (e->m_parentName.empty()) continue;
        // Looked up after every entity exists, so a child may be declared before its parent.
        const EntityDescription* p = model.entity(e->m_parentName);
        if (!p)
            return invalid("entity \"" + e->m_name + "\" names an unknown parent \"" + e->m_parentName +
                           "\"");
        e->m_parent = p;
    }
    for (auto& e : model.m_entities) {
        // Without a cycle, a chain has fewer steps than there are entities. E.g. with two entities
        // where A's parent is B and B's parent is A: from A the walk reaches B, A, then B, and the
        // third step exceeds 2.
        std::size_t steps = 0;
        const EntityDescription* r = e.get();
        while (r->m_parent) {
            r = r->m_parent;
            if (++steps > model.m_entities.size())
                return invalid("inheritance cycle at \"" + e->m_name + "\"");
        }
        // A root keeps m_root null, so root() returns the entity itself.
        e->m_root = r == e.get() ? nullptr : r;
    }
    for (auto& e : model.m_entities) {
        // m_parent points to const, but each entity is owned by this model and is still being
        // built.
        if (e->m_parent) const_cast<EntityDescription*>(e->m_parent)->m_children.push_back(e.get());
    }
    // Attributes, inherited first; names must be distinct within the whole hierarchy, since the
    // hierarchy shares one table.
    std::vector<std::set<std::string>> hierarchyNames(model.m_entities.size());
    for (auto& e : model.m_entities) {
        auto& names = hierarchyNames[e->root().m_modelIndex];
        for (auto& a : e->m_ownAttributes) {
            if (!isValidIdentifier(a.name))
                return invalid("invalid attribute name \"" + a.name + "\" in " + e->m_name);
            if (!names.insert(lower(a.name)).second) {
                return invalid("attribute \"" + a.name + "\" appears twice in the hierarchy of " + e->m_name);
            }
            // Defaults are stored already converted, e.g. an integer default of 2.0 becomes 2; a
            // default that cannot convert, such as text for an integer, fails the build.
            auto coerced = coerceValue(a.defaultValue, a.type);
            if (!coerced) return invalid("default of " + e->m_name + "." + a.name + " does not fit its type");
            a.defaultValue = std::move(*coerced);
        }
    }
    for (auto& e : model.m_entities) {
        std::vector<const EntityDescription*> chain;
        for (const EntityDescription* p = e.get(); p; p = p->m_parent)
            chain.push_back(p);
        e->m_attributes.clear();
        // The chain runs from self to root; walking it backwards puts the root's attributes first,
        // giving an inherited attribute the same index in every entity below.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            for (const auto& a : (*it)->m_ownAttributes)
                e->m_attributes.push_back(a);
        }
        // An entity without a factory takes the nearest ancestor's.
        if (!e->m_factory) {
            for (const EntityDescription* p = e->m_parent; p; p = p->m_parent) {
                if (p->m_factory) {
                    e->m_factory = p->m_factory;
                    break;
                }
            }
        }
    }
    for (auto& e : model.m_entities) {
        e->m_concreteKinds.clear();
        for (auto& other : model.m_entities) {
            // Includes this entity itself when concrete, in model order.
            if (!other->m_abstract && other->isKindOf(*e)) e->m_concreteKinds.push_back(other.get());
        }
        for (const auto& ix : e->m_indexes) {
            if (ix.attributes.empty()) return invalid("empty index in " + e->m_name);
            std::set<std::string> cols;
            for (const auto& col : ix.attributes) {
                // attribute() also finds inherited attributes, so an index may name them; the kind
                // column is accepted by name.
                if (col != kEntityKindIndexColumn && !e->attribute(col))
                    return invalid("index of " + e->m_name + " names unknown attribute " + col);
                // Repeats are checked by exact spelling.
                if (!cols.insert(col).second) return invalid("index of " + e->m_name + " repeats " + col);
            }
        }
    }
    // A concrete entity that is not a ManagedObject subclass gets the plain class.
    for (auto& e : model.m_entities) {
        // Any entity still without a factory, its own or an ancestor's, makes plain ManagedObject
        // objects.
        if (!e->m_factory) {
            e->m_factory = [](const ObjectInit& init) { return std::make_shared<ManagedObject>(init); };
        }
    }
    // Clears the pointer into the model, which is moved out next.
    m_current = nullptr;
    return ModelPtr(std::move(m_model));
}

} // namespace store
