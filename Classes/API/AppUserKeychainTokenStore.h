// AppUserKeychainTokenStore: keeps the signed-in account's token in the keychain - one
// generic-password item "VantleAppUserToken" whose account attribute is the user id and whose
// value data is the session token. Thread-safe (the keychain store is); owned by
// AppUserAuthentication once the application hands it over at launch.
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Platform/Services/KeychainStore.h"

#include <memory>

class AppUserKeychainTokenStore final : public AppUserTokenStore {
public:
    static constexpr const char* kItemIdentifier = "VantleAppUserToken";

    // With no keychain given, the app home's keychain file.
    explicit AppUserKeychainTokenStore(std::shared_ptr<svc::KeychainStore> keychain = nullptr);

    // The item's account and data; an item never stored reads as missing key and secret. nullopt
    // when the keychain cannot be read.
    std::optional<AppUserToken> load() override;
    // Makes (key, secret) the item's content; write failures are not reported.
    void store(const AppUserToken& token) override;
    // Removes the item.
    void reset() override;

    const std::shared_ptr<svc::KeychainStore>& keychain() const { return m_keychain; }

private:
    std::shared_ptr<svc::KeychainStore> m_keychain;
};
