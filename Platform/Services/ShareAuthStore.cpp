/*
 * Maps each sharer's values onto one keychain service per sharer, "VantleSharer." followed by the
 * sharer identifier, with the value's key as the account; every call goes through keychain(),
 * which picks the test override when one is set and otherwise a store that follows the app home.
 */
#include "Platform/Services/ShareAuthStore.h"

#include "Platform/Foundation/Log.h"

#include <mutex>

namespace svc {

namespace {

std::mutex g_mutex;
std::optional<KeychainStore>& overrideSlot() {
    static std::optional<KeychainStore> store;
    return store;
}

std::string serviceName(const std::string& sharerId) {
    return "VantleSharer." + sharerId;
}

} // namespace

KeychainStore& ShareAuthStore::keychain() {
    static KeychainStore appHome;
    std::lock_guard lock(g_mutex);
    // The mutex guards only the choice between override and default; the returned store locks its
    // own file access.
    return overrideSlot() ? *overrideSlot() : appHome;
}

void ShareAuthStore::setKeychainForTesting(std::optional<KeychainStore> store) {
    std::lock_guard lock(g_mutex);
    overrideSlot() = std::move(store);
}

fnd::Status ShareAuthStore::setValue(const std::string& key, const std::string& value,
                                     const std::string& sharerId) {
    return keychain().set(serviceName(sharerId), key, fnd::Data(value.begin(), value.end()));
}

std::optional<std::string> ShareAuthStore::value(const std::string& key, const std::string& sharerId) {
    auto found = keychain().find(serviceName(sharerId), key);
    if (!found) {
        fnd::logError("reading the sharing authorisation of " + sharerId, found.error());
        return std::nullopt;
    }
    // An absent item is nullopt without a log entry; only read failures are logged.
    if (!*found) return std::nullopt;
    return std::string((*found)->begin(), (*found)->end());
}

fnd::Status ShareAuthStore::removeValue(const std::string& key, const std::string& sharerId) {
    return keychain().remove(serviceName(sharerId), key);
}

fnd::Status ShareAuthStore::removeAll(const std::string& sharerId) {
    return keychain().removeService(serviceName(sharerId));
}

} // namespace svc
