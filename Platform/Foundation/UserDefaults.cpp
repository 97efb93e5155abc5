#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/PropertyList.h"

#include <memory>

namespace fnd {

namespace {

std::filesystem::path standardFile() {
    return AppHome::root() / "Library" / "Preferences" / (Bundle::mainBundle().bundleIdentifier() + ".plist");
}

struct StandardHolder {
    std::mutex mutex;
    std::unique_ptr<UserDefaults> defaults;
};

StandardHolder& holder() {
    static StandardHolder h;
    return h;
}

bool storable(const Value& v) {
    if (v.isNull() || std::holds_alternative<std::shared_ptr<void>>(v.v)) return false;
    if (auto* a = v.array()) {
        for (const auto& item : *a)
            if (!storable(item)) return false;
    }
    if (auto* d = v.dictionary()) {
        for (const auto& [k, item] : *d)
            if (!storable(item)) return false;
    }
    return true;
}

} // namespace

UserDefaults& UserDefaults::standardUserDefaults() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    if (!h.defaults) h.defaults = std::make_unique<UserDefaults>(standardFile());
    return *h.defaults;
}

void UserDefaults::resetStandardUserDefaults() {
    auto& h = holder();
    std::lock_guard lock(h.mutex);
    // The object stays where it is (callers may hold references); only its contents are replaced.
    if (h.defaults) {
        h.defaults->load(standardFile());
    } else {
        h.defaults = std::make_unique<UserDefaults>(standardFile());
    }
}

UserDefaults::UserDefaults(std::filesystem::path file) {
    load(std::move(file));
}

void UserDefaults::load(std::filesystem::path file) {
    Dictionary values;
    auto plist = readPropertyList(file);
    if (plist && plist->isDictionary()) {
        values = std::move(*plist->dictionary());
    } else if (plist || plist.error().domain == kPropertyListErrorDomain) {
        // Keep the damaged file for a look later, and go on with an empty store rather than fail.
        std::error_code ec;
        std::filesystem::path aside = file;
        aside += ".corrupt";
        std::filesystem::rename(file, aside, ec);
    }
    std::lock_guard lock(m_mutex);
    m_file = std::move(file);
    m_values = std::move(values);
    m_dirty = false;
}

std::optional<Value> UserDefaults::objectForKey(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    return v->asString();
}

long long UserDefaults::integerForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->asInteger().value_or(0) : 0;
}

double UserDefaults::doubleForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->asDouble().value_or(0.0) : 0.0;
}

float UserDefaults::floatForKey(const std::string& key) const {
    return static_cast<float>(doubleForKey(key));
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->asBool().value_or(false) : false;
}

std::optional<Date> UserDefaults::dateForKey(const std::string& key) const {
    auto v = objectForKey(key);
    return v ? v->date() : std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isArray()) return std::nullopt;
    return *v->array();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
    auto v = objectForKey(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return *v->dictionary();
}

void UserDefaults::setObject(const std::string& key, Value value) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    if (!storable(value)) return;
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it != m_values.end() && it->second.v == value.v) return;
    m_values[key] = std::move(value);
    m_dirty = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (m_values.erase(key) > 0) m_dirty = true;
}

void UserDefaults::removePersistentDomain() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    m_dirty = true;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

Status UserDefaults::synchronize() {
    // Writing under the lock keeps two concurrent flushes from landing out of order.
    std::lock_guard lock(m_mutex);
    if (!m_dirty) return {};
    if (auto st = createDirectories(m_file.parent_path()); !st) return st;
    if (auto st = writePropertyList(m_file, Value(m_values)); !st) return st;
    m_dirty = false;
    return {};
}

} // namespace fnd
