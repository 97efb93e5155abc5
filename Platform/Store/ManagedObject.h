// One object of the object store: a row of an entity, with typed optional attribute values and
// the changes not yet saved. Made only by its Context (one live object per row), used on the
// context's thread, held by std::shared_ptr. After its deletion is saved, after a discarded insert,
// or once its context is gone, it is an inert handle: it says so and reads as empty.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Store/Model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace store {

class Context;

// Passed by the context to an object's constructor; only the context can make one.
class ObjectInit {
private:
    friend class Context;
    ObjectInit(ModelPtr model, const EntityDescription* entity)
        : m_model(std::move(model)), m_entity(entity) {}
    ModelPtr m_model;
    const EntityDescription* m_entity;
    friend class ManagedObject;
};

class ManagedObject : public std::enable_shared_from_this<ManagedObject> {
public:
    // Subclasses inherit this constructor (using ManagedObject::ManagedObject;).
    explicit ManagedObject(const ObjectInit& init);
    virtual ~ManagedObject();
    ManagedObject(const ManagedObject&) = delete;
    ManagedObject& operator=(const ManagedObject&) = delete;

    const EntityDescription& entity() const { return *m_entity; }
    const std::string& entityName() const { return m_entity->name(); }
    // Row number in the entity's table; 0 until the object is first saved. Kept when inert.
    std::int64_t rowID() const { return m_rowID; }
    Context* context() const { return m_context; }

    bool isInserted() const { return m_context && m_inserted; } // inserted, not yet saved
    bool isUpdated() const { return m_context && !m_inserted && !m_deleted && !m_changed.empty(); }
    bool isDeleted() const { return m_deleted; } // deletion pending or saved
    bool isInert() const { return m_context == nullptr; }
    bool hasChanges() const { return isInserted() || isUpdated() || (m_context && m_deleted); }

    // Null for an unset value, an unknown key or an inert object.
    fnd::Value value(std::string_view key) const;
    // Fails for an unknown key, a value that does not fit the attribute's type, or an object that
    // is deleted or inert. Values are converted to the attribute's type (see coerceValue).
    fnd::Status setValue(std::string_view key, fnd::Value value);
    // The value as last saved (null for a new object).
    fnd::Value committedValue(std::string_view key) const;
    // Names of the attributes whose values differ from the saved ones.
    std::vector<std::string> changedKeys() const;

    // Typed access; T is std::string, std::int64_t, double, bool, fnd::Date or fnd::Data.
    template <typename T> std::optional<T> get(std::string_view key) const;
    template <typename T> fnd::Status set(std::string_view key, const std::optional<T>& v) {
        return setValue(key, v ? fnd::Value(*v) : fnd::Value());
    }

    // Values by attribute index of entity().attributes() (the context reads and writes rows this way).
    const std::vector<fnd::Value>& values() const { return m_values; }

private:
    friend class Context;

    ModelPtr m_model; // keeps the entity description alive as long as the handle
    const EntityDescription* m_entity;
    Context* m_context = nullptr;
    std::int64_t m_rowID = 0;
    std::uint64_t m_sequence = 0; // creation order within the context: the tie-break of unsaved objects
    bool m_inserted = false;
    bool m_deleted = false;
    std::vector<fnd::Value> m_values;
    // For a saved object: the attribute indexes whose value differs from the saved one, and in
    // m_original the saved value of each, at the same position. The values alone are the saved
    // state until something changes, so reading or saving a row copies nothing twice. (A new
    // object is written whole: both stay empty.)
    std::vector<std::size_t> m_changed;
    std::vector<fnd::Value> m_original;
};

using ObjectPtr = std::shared_ptr<ManagedObject>;

// A stored value as an attribute's accessor reads it (get<T>): also for values read without an
// object (Context::fetchSavedValues).
template <typename T> std::optional<T> valueAs(const fnd::Value& v) {
    if constexpr (std::is_same_v<T, bool>) {
        if (auto b = std::get_if<bool>(&v.v)) return *b;
        return std::nullopt;
    } else if constexpr (std::is_same_v<T, double>) {
        if (auto d = std::get_if<double>(&v.v)) return *d;
        if (auto i = std::get_if<std::int64_t>(&v.v)) return static_cast<double>(*i);
        return std::nullopt;
    } else if constexpr (std::is_integral_v<T>) {
        if (auto i = std::get_if<std::int64_t>(&v.v)) return static_cast<T>(*i);
        if (auto d = std::get_if<double>(&v.v)) return static_cast<T>(*d);
        return std::nullopt;
    } else {
        if (auto p = std::get_if<T>(&v.v)) return *p;
        return std::nullopt;
    }
}

template <typename T> std::optional<T> ManagedObject::get(std::string_view key) const {
    return valueAs<T>(value(key));
}

} // namespace store
