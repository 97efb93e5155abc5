/*
 * Keeps the sign-in token as one keychain item under kItemIdentifier. load() reads the item's
 * account as the key and its data bytes as the secret, store() replaces the item with the given
 * pair, and reset() removes it.
 */
#include "Classes/API/AppUserKeychainTokenStore.h"
#include "Platform/Foundation/Log.h"

AppUserKeychainTokenStore::AppUserKeychainTokenStore(std::shared_ptr<svc::KeychainStore> keychain)
    : m_keychain(keychain ? std::move(keychain) : std::make_shared<svc::KeychainStore>()) {}

std::optional<AppUserToken> AppUserKeychainTokenStore::load() {
    auto items = m_keychain->items(kItemIdentifier);
    if (!items) return std::nullopt;
    // An empty list means nothing was stored yet, which differs from nullopt, where the keychain
    // could not be read.
    if (items->empty()) return AppUserToken{};
    // Only store() writes this item and it always leaves exactly one.
    const auto& item = items->front();
    return AppUserToken{item.account, std::string(item.data.begin(), item.data.end())};
}

void AppUserKeychainTokenStore::store(const AppUserToken& token) {
    // A missing key or secret is written as empty text, so it loads back as an empty string rather
    // than as missing.
    const std::string secret = token.secret.value_or("");
    fnd::logIfFailed("keeping the sign-in token in the keychain",
                     m_keychain->replaceService(kItemIdentifier, token.key.value_or(""),
                                                fnd::Data(secret.begin(), secret.end())));
}

void AppUserKeychainTokenStore::reset() {
    fnd::logIfFailed("removing the sign-in token from the keychain",
                     m_keychain->removeService(kItemIdentifier));
}
