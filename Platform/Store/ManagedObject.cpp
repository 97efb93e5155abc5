#include "Platform/Store/ManagedObject.h"

#include "Platform/Store/Context.h"

#include <algorithm>

namespace store {

ManagedObject::ManagedObject(const ObjectInit& init)
    : m_model(init.m_model), m_entity(init.m_entity), m_values(init.m_entity->attributes().size()),
      m_committed(init.m_entity->attributes().size()) {}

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
    if (!i) return {};
    return m_committed[*i];
}

std::vector<std::string> ManagedObject::changedKeys() const {
    std::vector<std::string> out;
    if (!m_context) return out;
    std::vector<std::size_t> sorted = m_changed;
    std::sort(sorted.begin(), sorted.end());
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
    auto coerced = coerceValue(value, attr.type);
    if (!coerced) {
        return fnd::fail(storeError(StoreError::Validation,
                                    m_entity->name() + "." + attr.name + ": " + coerced.error().describe()));
    }
    if (sameValue(m_values[*i], *coerced)) return {};
    m_values[*i] = std::move(*coerced);
    auto it = std::find(m_changed.begin(), m_changed.end(), *i);
    bool differs = !sameValue(m_values[*i], m_committed[*i]);
    if (differs && it == m_changed.end()) m_changed.push_back(*i);
    if (!differs && it != m_changed.end()) m_changed.erase(it);
    m_context->objectDidChange(*this);
    return {};
}

} // namespace store
