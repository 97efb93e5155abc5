/*
 * Implements reading and writing an object's attribute values and tracking changes that are not
 * yet saved. Values live in m_values by attribute index. For a saved object, setValue records each
 * first change in m_changed and the earlier value at the same position in m_original, and drops
 * both when a value returns to its saved one. committedValue and changedKeys read these two lists;
 * an inserted object keeps neither. Every access first checks m_context, so an inert object reads
 * as null and refuses writes.
 */
#include "Platform/Store/ManagedObject.h"

#include "Platform/Store/Context.h"

#include <algorithm>
#include <cmath>

namespace store {

namespace {

// Whether a value already holds the exact variant alternative the attribute stores, letting
// setValue skip coerceValue; NaN reals and NaN dates don't count, so they go to coerceValue, where
// they fail.
bool isOfType(const fnd::Value& value, AttributeType type) {
    const auto& v = value.v;
    switch (type) {
    case AttributeType::Text:
        return std::holds_alternative<std::string>(v);
    case AttributeType::Integer:
        return std::holds_alternative<std::int64_t>(v);
    case AttributeType::Real:
        return std::holds_alternative<double>(v) && !std::isnan(std::get<double>(v));
    case AttributeType::Boolean:
        return std::holds_alternative<bool>(v);
    case AttributeType::Date:
        return std::holds_alternative<fnd::Date>(v) && !std::isnan(std::get<fnd::Date>(v).secondsSince1970);
    case AttributeType::Data:
        return std::holds_alternative<fnd::Data>(v);
    }
    return false;
}

} // namespace

// One slot per attribute of the entity, inherited ones included, all starting null.
ManagedObject::ManagedObject(const ObjectInit& init)
    : m_model(init.m_model), m_entity(init.m_entity), m_values(init.m_entity->attributes().size()) {}

ManagedObject::~ManagedObject() = default;

fnd::Value ManagedObject::value(std::string_view key) const {
    if (!m_context) return {};
    auto i = m_entity->attributeIndex(key);
    if (!i) return {};
    return m_values[*i];
}

fnd::Value ManagedObject::committedValue(std::string_view key) const {
    if (!m_context) return {};
    auto i = m_entity->attributeIndex(key);
    // A new object has no saved state, so its committed values are all null.
    if (!i || m_inserted) return {};
    // Each changed index appears once in m_changed, so its position there is also the position of
    // its saved value in m_original.
    auto it = std::find(m_changed.begin(), m_changed.end(), *i);
    return it == m_changed.end() ? m_values[*i]
                                 : m_original[static_cast<std::size_t>(it - m_changed.begin())];
}

std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> out;
    if (!m_context) return out;
    std::vector<std::size_t> sorted;
    if (m_inserted) {
        // Nothing saved yet: every value that is set differs from the saved nothing.
        for (std::size_t i = 0; i < m_values.size(); ++i)
            if (!m_values[i].isNull()) sorted.push_back(i);
    } else {
        // Sorted so names come in the entity's attribute order, not the order the changes were
        // made.
        sorted = m_changed;
        std::sort(sorted.begin(), sorted.end());
    }
    for (auto i : sorted)
        out.push_back(m_entity->attributes()[i].name);
    return out;
}

fnd::Status ManagedObject::setValue(std::string_view key, fnd::Value value) {
    if (!m_context) {
        return fnd::fail(storeError(StoreError::ObjectInaccessible,
                                    (m_deleted ? "deleted " : "detached ") + m_entity->name() + " object"));
    }
    if (m_deleted) {
        return fnd::fail(
            storeError(StoreError::ObjectInaccessible, "deleted " + m_entity->name() + " object"));
    }
    auto i = m_entity->attributeIndex(key);
    if (!i) {
        return fnd::fail(storeError(StoreError::Validation,
                                    m_entity->name() + " has no attribute \"" + std::string(key) + "\""));
    }
    const auto& attr = m_entity->attributes()[*i];
    // A value already of the attribute's own type goes in as it is, without a copy.
    auto coerced = isOfType(value, attr.type) ? fnd::Result<fnd::Value>(std::move(value))
                                              : coerceValue(value, attr.type);
    if (!coerced) {
        return fnd::fail(storeError(StoreError::Validation,
                                    m_entity->name() + "." + attr.name + ": " + coerced.error().describe()));
    }
    fnd::Value& slot = m_values[*i];
    // Both values are of the attribute's type now, so sameValue is exact; an unchanged value
    // returns without notifying the context.
    if (sameValue(slot, *coerced)) return {};
    auto it = std::find(m_changed.begin(), m_changed.end(), *i);
    if (m_inserted) {
        slot = std::move(*coerced); // a new object is written whole; nothing to keep track of
    } else if (it == m_changed.end()) {
        // First change of a saved value: the saved value moves into m_original before the slot is
        // overwritten.
        m_original.push_back(std::move(slot));
        m_changed.push_back(*i);
        slot = std::move(*coerced);
    } else {
        // Changed before, so m_original already holds the saved value. E.g. saved 3, set 5 records
        // {3}; setting 3 again matches it and removes the entry, so the object no longer counts as
        // updated.
        const auto at = it - m_changed.begin();
        slot = std::move(*coerced);
        if (sameValue(slot, m_original[static_cast<std::size_t>(at)])) { // back to what is saved
            m_changed.erase(it);
            m_original.erase(m_original.begin() + at);
        }
    }
    // Reached only when the stored value actually changed.
    m_context->objectDidChange(*this);
    return {};
}

} // namespace store
