#include "Platform/Foundation/UserDefaults.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/PropertyList.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Writers of one settings file take turns: an exclusive lock on its folder for the time of one
// read-merge-write. Without the folder (it could not be opened) the write goes on unguarded.
class WriterTurn {
public:
    explicit WriterTurn(const std::filesystem::path& dir)
        : m_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (m_fd >= 0)
            while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~WriterTurn() {
        if (m_fd >= 0) ::close(m_fd);
    }
    WriterTurn(const WriterTurn&) = delete;
    WriterTurn& operator=(const WriterTurn&) = delete;

private:
    int m_fd;
};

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

UserDefaults::FileStamp UserDefaults::stampOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return {true,
            static_cast<unsigned long long>(st.st_dev),
            static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size),
            static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

void UserDefaults::load(std::filesystem::path file) {
    Dictionary values;
    // Taken before the read: a write landing in between makes the next write merge once more,
    // never miss a change.
    const FileStamp stamp = stampOf(file);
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
    m_stamp = stamp;
    m_changed.clear();
    m_domainRemoved = false;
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
    // Set again to what it holds: nothing to write, but the key is still this store's word on it
    // when another writer's file is merged later.
    m_changed.insert(key);
    auto it = m_values.find(key);
    if (it != m_values.end() && it->second.v == value.v) return;
    m_values[key] = std::move(value);
    m_dirty = true;
}

void UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard lock(m_mutex);
    // Remembered even when absent here (another writer may have added it since this store read
    // it), though only a removal of something held needs a write.
    m_changed.insert(key);
    if (m_values.erase(key) > 0) m_dirty = true;
}

void UserDefaults::removePersistentDomain() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    m_changed.clear();
    m_domainRemoved = true;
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
    WriterTurn turn(m_file.parent_path());
    if (stampOf(m_file) != m_stamp) mergeWithFile();
    if (auto st = writePropertyList(m_file, Value(m_values)); !st) return st;
    m_dirty = false;
    m_stamp = stampOf(m_file);
    m_changed.clear();
    m_domainRemoved = false;
    return {};
}

void UserDefaults::mergeWithFile() {
    // A removed domain leaves only what this store set since; otherwise the file is the base.
    if (m_domainRemoved) return;
    auto plist = readPropertyList(m_file);
    Dictionary merged;
    if (plist && plist->isDictionary()) {
        merged = std::move(*plist->dictionary());
    } else if (plist || plist.error().domain == kPropertyListErrorDomain) {
        // Unreadable now: what this store holds is the best there is; the write replaces it.
        return;
    }
    for (const auto& key : m_changed) {
        if (auto it = m_values.find(key); it != m_values.end())
            merged[key] = it->second;
        else
            merged.erase(key);
    }
    m_values = std::move(merged);
}

} // namespace fnd
