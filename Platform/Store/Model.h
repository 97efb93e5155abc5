// The object model: a named, versioned set of entities with typed optional attributes, defaults,
// indexes and single inheritance. Built once (usually at start) and then immutable and shared;
// safe to read from any thread.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

class ManagedObject;
class ObjectInit;
class Model;

// Errors of the object store itself (SQLite's own failures keep the SQLite domain). The domain and
// codes are the platform's data-store ones, so callers that log them see familiar numbers.
inline constexpr const char* kStoreErrorDomain = "NSCocoaErrorDomain";
enum class StoreError : long {
    Validation = 1550,              // unknown attribute, value of the wrong type, abstract entity, bad model
    ObjectInaccessible = 133000,    // the object is deleted, discarded or its context is gone
    InvalidRequest = 134060,        // a fetch request the model cannot answer
    IncompatibleSchema = 134020,    // the file is not a store of this model
    IncompatibleVersion = 134100,   // the file was written by a newer model version
    MigrationFailed = 134110,       // a lightweight migration step failed
    InferredMappingFailed = 134190, // the model change is not additive (cannot migrate without loss)
};
fnd::Error storeError(StoreError code, std::string message);

// Attribute types; the stored integers are part of the file's metadata and never change.
enum class AttributeType : int { Text = 1, Integer = 2, Real = 3, Boolean = 4, Date = 5, Data = 6 };
std::string_view attributeTypeName(AttributeType type);
std::optional<AttributeType> attributeTypeFromName(std::string_view name);

struct AttributeDescription {
    std::string name;
    AttributeType type = AttributeType::Text;
    fnd::Value defaultValue; // null: no default
};

// In an index's attributes, the kind of each row: an index declared on one entity of a hierarchy
// that starts with it finds that entity's rows without walking its siblings' (all the kinds of a
// hierarchy share one table).
inline constexpr const char* kEntityKindIndexColumn = "_entity";

struct IndexDescription {
    std::vector<std::string> attributes;
    bool unique = false;
};

using ObjectFactory = std::function<std::shared_ptr<ManagedObject>(const ObjectInit&)>;

class EntityDescription {
public:
    const std::string& name() const { return m_name; }
    const EntityDescription* parent() const { return m_parent; }
    // The top of the inheritance chain: all entities below it share one table named after it.
    const EntityDescription& root() const { return m_root ? *m_root : *this; }
    bool isAbstract() const { return m_abstract; }
    const std::vector<const EntityDescription*>& subentities() const { return m_children; }
    // Self (when concrete) and every concrete entity below.
    const std::vector<const EntityDescription*>& concreteKinds() const { return m_concreteKinds; }
    bool isKindOf(const EntityDescription& other) const;

    // Inherited attributes first, so an attribute has the same index in every entity below.
    const std::vector<AttributeDescription>& attributes() const { return m_attributes; }
    std::optional<std::size_t> attributeIndex(std::string_view name) const;
    const AttributeDescription* attribute(std::string_view name) const;
    // Indexes declared on this entity (not inherited ones).
    const std::vector<IndexDescription>& indexes() const { return m_indexes; }

    const ObjectFactory& factory() const { return m_factory; }
    std::size_t modelIndex() const { return m_modelIndex; }

private:
    friend class ModelBuilder;
    friend class Model;
    std::string m_name;
    std::string m_parentName;
    const EntityDescription* m_parent = nullptr;
    const EntityDescription* m_root = nullptr;
    bool m_abstract = false;
    std::vector<const EntityDescription*> m_children;
    std::vector<const EntityDescription*> m_concreteKinds;
    std::vector<AttributeDescription> m_ownAttributes;
    std::vector<AttributeDescription> m_attributes;
    std::vector<IndexDescription> m_indexes;
    ObjectFactory m_factory;
    std::size_t m_modelIndex = 0;
};

class Model {
public:
    const std::string& name() const { return m_name; }
    int version() const { return m_version; }
    const std::vector<std::unique_ptr<EntityDescription>>& entities() const { return m_entities; }
    const EntityDescription* entity(std::string_view name) const;
    // Entities at the top of their inheritance chains, one table each.
    std::vector<const EntityDescription*> roots() const;
    // Attributes of a whole hierarchy (the columns of its table), in a stable order.
    std::vector<const AttributeDescription*> hierarchyAttributes(const EntityDescription& root) const;
    // Canonical text of the schema (entities, parents, attribute names and types, indexes), kept in
    // the store file to tell what changed between versions. Defaults are not part of it.
    std::string schemaText() const;

private:
    friend class ModelBuilder;
    std::string m_name;
    int m_version = 1;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
};

using ModelPtr = std::shared_ptr<const Model>;

// Builds a model; names are checked when build() runs. Calls after entity() describe that entity.
//   ModelBuilder("Shop", 1).entity("Item").text("name").integer("count", 0).index({"name"}).build()
class ModelBuilder {
public:
    ModelBuilder(std::string name, int version);

    ModelBuilder& entity(std::string name);
    ModelBuilder& parent(std::string parentName);
    ModelBuilder& abstract(bool isAbstract = true);
    ModelBuilder& attribute(std::string name, AttributeType type, fnd::Value defaultValue = {});
    ModelBuilder& text(std::string name, fnd::Value defaultValue = {}) {
        return attribute(std::move(name), AttributeType::Text, std::move(defaultValue));
    }
    ModelBuilder& integer(std::string name, fnd::Value defaultValue = {}) {
        return attribute(std::move(name), AttributeType::Integer, std::move(defaultValue));
    }
    ModelBuilder& real(std::string name, fnd::Value defaultValue = {}) {
        return attribute(std::move(name), AttributeType::Real, std::move(defaultValue));
    }
    ModelBuilder& boolean(std::string name, fnd::Value defaultValue = {}) {
        return attribute(std::move(name), AttributeType::Boolean, std::move(defaultValue));
    }
    ModelBuilder& date(std::string name, fnd::Value defaultValue = {}) {
        return attribute(std::move(name), AttributeType::Date, std::move(defaultValue));
    }
    ModelBuilder& data(std::string name, fnd::Value defaultValue = {}) {
        return attribute(std::move(name), AttributeType::Data, std::move(defaultValue));
    }
    ModelBuilder& index(std::vector<std::string> attributes, bool unique = false);
    // Objects of this entity (and of entities below that set no class of their own) are made by T,
    // a subclass of ManagedObject constructible from const ObjectInit&.
    template <typename T> ModelBuilder& objectClass() {
        return factory([](const ObjectInit& init) { return std::make_shared<T>(init); });
    }
    ModelBuilder& factory(ObjectFactory f);

    fnd::Result<ModelPtr> build();

private:
    std::unique_ptr<Model> m_model;
    EntityDescription* m_current = nullptr;
    std::optional<fnd::Error> m_error; // the first misuse, reported by build()
};

// Whether a name may become an entity or attribute name: a letter, then letters, digits or "_",
// at most 64 characters, and not SQLite's reserved "sqlite_" prefix.
bool isValidIdentifier(std::string_view name);

// Converts a value to an attribute's type where the meaning is kept (an integer into a real, 0/1
// into a Boolean, an integral real into an integer); null stays null. Fails otherwise.
fnd::Result<fnd::Value> coerceValue(const fnd::Value& value, AttributeType type);
// Equality of two values already of the same attribute type (nulls equal each other).
bool sameValue(const fnd::Value& a, const fnd::Value& b);
// Three-way order of two non-null values of the same attribute type (SQLite's order: numbers by
// value, text by bytes, data by bytes then length).
int compareValues(const fnd::Value& a, const fnd::Value& b);

} // namespace store
