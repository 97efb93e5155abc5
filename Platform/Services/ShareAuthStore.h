// ShareAuthStore: the values a sharer needs to post for the user (access tokens, their secrets and
// expiry), kept per sharer on the keychain, never in the user defaults or a log. The sharer's
// identifier names the keychain service ("VantleSharer.<identifier>"), the value's key its
// account. Thread-safe: the token fetch writes from a background thread, the main thread reads.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Services/KeychainStore.h"

#include <optional>
#include <string>

namespace svc {

class ShareAuthStore {
public:
    // The app home's keychain unless a test points the store at another file.
    static KeychainStore& keychain();
    static void setKeychainForTesting(std::optional<KeychainStore> store);

    static fnd::Status setValue(const std::string& key, const std::string& value,
                                const std::string& sharerId);
    // nullopt when absent or unreadable (an unreadable keychain is logged, without the value).
    static std::optional<std::string> value(const std::string& key, const std::string& sharerId);
    static fnd::Status removeValue(const std::string& key, const std::string& sharerId);
    // Every value of the sharer (its log-out).
    static fnd::Status removeAll(const std::string& sharerId);
};

} // namespace svc
