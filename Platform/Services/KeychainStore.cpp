/*
 * Keeps service/account/data items in one JSON file, with data written as base64. Every operation
 * holds one process-wide mutex while it loads the whole file; writers go through change(), which
 * loads, lets a lambda edit the list and saves only when the lambda returns true, so a no-op or a
 * failed step leaves the file untouched. load() treats a missing file as empty and moves an
 * undecodable one aside, so the next save starts a fresh file. Items are matched by exact service
 * and account.
 */
#include "Platform/Services/KeychainStore.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Services/PrivateFiles.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace svc {

namespace fs = std::filesystem;

namespace {

// A file with any other version fails decode() and is moved aside by load() like a damaged one.
constexpr int kFormatVersion = 1;

// One lock for every store: they may share a file, and keychain traffic is light.
std::mutex& keychainMutex() {
    // A function-local static, made on first use and shared by every KeychainStore instance.
    static std::mutex m;
    return m;
}

std::unexpected<fnd::Error> keychainError(KeychainError code) {
    return fnd::fail(kKeychainErrorDomain, long(code));
}

using Items = std::vector<KeychainItem>;

// The file: {"version": 1, "items": [{"service", "account", "data" (base64)}]}.
std::optional<Items> decode(const std::string& bytes) {
    auto parsed = fnd::parseJson(bytes, 8);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    if (fnd::jsonInteger(*parsed, "version") != kFormatVersion) return std::nullopt;
    const fnd::Json* list = fnd::jsonMember(*parsed, "items");
    if (!list || !list->is_array()) return std::nullopt;
    Items items;
    for (const auto& entry : *list) {
        auto service = fnd::jsonString(entry, "service");
        auto account = fnd::jsonString(entry, "account");
        auto data = fnd::jsonString(entry, "data");
        // One incomplete or undecodable entry rejects the whole file, so load() moves all of it
        // aside rather than keeping the good entries.
        if (!service || !account || !data) return std::nullopt;
        auto raw = fnd::base64Decode(*data);
        if (!raw) return std::nullopt;
        items.push_back({*service, *account, fnd::Data(raw->begin(), raw->end())});
    }
    return items;
}

std::string encode(const Items& items) {
    fnd::Json list = fnd::Json::array();
    for (const auto& item : items) {
        list.push_back({{"service", item.service},
                        {"account", item.account},
                        {"data", fnd::base64Encode(std::string_view(
                                     reinterpret_cast<const char*>(item.data.data()), item.data.size()))}});
    }
    return fnd::dumpJson(fnd::Json{{"version", kFormatVersion}, {"items", std::move(list)}});
}

// Reads the items (caller holds the lock). A missing file is an empty keychain; a damaged one is
// moved aside and counts as empty, so one bad write never locks the user out for good.
fnd::Result<Items> load(const fs::path& file) {
    // A read error is returned as it is, and the file is not moved.
    if (!fnd::fileExists(file)) return Items{};
    auto bytes = fnd::readFile(file);
    if (!bytes) return fnd::fail(bytes.error());
    if (auto items = decode(*bytes)) return *items;
    // If moving aside fails, that error is returned instead of an empty list.
    if (auto moved = moveAside(file); !moved) return fnd::fail(moved.error());
    return Items{};
}

fnd::Status save(const fs::path& file, const Items& items) {
    // The parent folder is made before each write, so the first save also creates it.
    if (auto st = createPrivateDirectory(file.parent_path()); !st) return st;
    return writePrivateFileAtomically(file, encode(items));
}

// Returns the first match only; add and set never create a second item for the same pair.
auto findIn(Items& items, const std::string& service, const std::string& account) {
    return std::find_if(items.begin(), items.end(),
                        [&](const KeychainItem& i) { return i.service == service && i.account == account; });
}

// Loads, lets fn change the items, and writes them back when fn says so.
template <typename Fn> fnd::Status change(const fs::path& file, Fn fn) {
    // The lock covers load, edit and save together, so two writers cannot both start from the old
    // list and lose one change.
    std::lock_guard lock(keychainMutex());
    auto items = load(file);
    if (!items) return fnd::fail(items.error());
    // fn returns an error to abort, false when there is nothing to write, or true to save the
    // edited list.
    fnd::Result<bool> changed = fn(*items);
    if (!changed) return fnd::fail(changed.error());
    if (!*changed) return {};
    return save(file, *items);
}

} // namespace

fs::path KeychainStore::defaultPath() {
    return fnd::AppHome::root() / "Library" / "Keychain" / "keychain.json";
}

fnd::Status KeychainStore::add(const std::string& service, const std::string& account,
                               const fnd::Data& data) {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        // An existing pair fails with DuplicateItem and nothing is written.
        if (findIn(items, service, account) != items.end())
            return keychainError(KeychainError::DuplicateItem);
        items.push_back({service, account, data});
        return true;
    });
}

fnd::Status KeychainStore::update(const std::string& service, const std::string& account,
                                  const fnd::Data& data) {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        auto it = findIn(items, service, account);
        // Unlike set, update never creates an item.
        if (it == items.end()) return keychainError(KeychainError::ItemNotFound);
        it->data = data;
        return true;
    });
}

fnd::Status KeychainStore::set(const std::string& service, const std::string& account,
                               const fnd::Data& data) {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        auto it = findIn(items, service, account);
        if (it == items.end())
            items.push_back({service, account, data});
        else
            it->data = data;
        return true;
    });
}

fnd::Status KeychainStore::replaceService(const std::string& service, const std::string& account,
                                          const fnd::Data& data) {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        // Every item of the service goes, whatever its account, so afterwards the service has
        // exactly this one item.
        std::erase_if(items, [&](const KeychainItem& i) { return i.service == service; });
        items.push_back({service, account, data});
        return true;
    });
}

fnd::Result<std::optional<fnd::Data>> KeychainStore::find(const std::string& service,
                                                          const std::string& account) const {
    std::lock_guard lock(keychainMutex());
    auto items = load(file());
    if (!items) return fnd::fail(items.error());
    auto it = findIn(*items, service, account);
    // Absence is an empty optional, not an error; errors come only from load.
    if (it == items->end()) return std::optional<fnd::Data>{};
    return std::optional<fnd::Data>(it->data);
}

fnd::Result<std::vector<KeychainItem>> KeychainStore::items(const std::string& service) const {
    std::lock_guard lock(keychainMutex());
    auto items = load(file());
    if (!items) return fnd::fail(items.error());
    // Keeps only the items of one service, in file order.
    std::erase_if(*items, [&](const KeychainItem& i) { return i.service != service; });
    return *items;
}

fnd::Status KeychainStore::remove(const std::string& service, const std::string& account) {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        auto it = findIn(items, service, account);
        // Removing an absent item succeeds without writing.
        if (it == items.end()) return false;
        items.erase(it);
        return true;
    });
}

fnd::Status KeychainStore::removeService(const std::string& service) {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        // Writes only when at least one item was erased.
        return std::erase_if(items, [&](const KeychainItem& i) { return i.service == service; }) > 0;
    });
}

fnd::Status KeychainStore::removeAll() {
    return change(file(), [&](Items& items) -> fnd::Result<bool> {
        // The write is skipped only when nothing was loaded and no file exists; otherwise an empty
        // list is saved, leaving a file with no items rather than no file.
        if (items.empty() && !fnd::fileExists(file())) return false;
        items.clear();
        return true;
    });
}

} // namespace svc
