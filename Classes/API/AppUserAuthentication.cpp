/*
 * Keeps the signed-in account in two places: the user id and session token live in one
 * process-wide TokenState guarded by a mutex, while e-mail, nickname and full name go to the
 * standard user defaults. Every token read goes through current(), so the first access after
 * startup or after setTokenStore reads the store once and later reads use the in-memory copy.
 * Writes update the copy and the store together. Sign-ins go through saveUserId, which then writes
 * the profile fields via bindUserToEmail, and resetKeychain clears both halves.
 */
#include "Classes/API/AppUserAuthentication.h"

#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"

#include <mutex>

namespace {

constexpr const char* kEmailKey = "VantleAppUserEmail";
constexpr const char* kNicknameKey = "VantleAppUserNickname";
constexpr const char* kFullnameKey = "VantleAppUserFullname";

// The default store: its load never returns nullopt, so with it the account is never treated as
// unopenable, and reset leaves an empty token rather than nullopt.
class MemoryTokenStore final : public AppUserTokenStore {
public:
    std::optional<AppUserToken> load() override { return m_token; }
    void store(const AppUserToken& token) override { m_token = token; }
    void reset() override { m_token = AppUserToken{}; }

private:
    AppUserToken m_token;
};

// The one in-memory copy of the stored token, loaded from the store at most once.
struct TokenState {
    std::mutex mutex;
    // Swapped by setTokenStore, which substitutes a fresh MemoryTokenStore for null, so this
    // pointer is never null.
    std::shared_ptr<AppUserTokenStore> store = std::make_shared<MemoryTokenStore>();
    bool loaded = false;
    std::optional<AppUserToken> token; // nullopt: the store could not be opened

    // The caller must hold mutex. After a nullopt load the value stays nullopt until setTokenStore
    // clears loaded, so a failing store is not retried on every call.
    std::optional<AppUserToken>& current() {
        if (!loaded) {
            token = store->load();
            loaded = true;
        }
        return token;
    }
};

TokenState& state() {
    static TokenState s;
    return s;
}

// Folds both nullopt and "" into nullopt, so callers test only has_value; for example a key of ""
// reads as no user id.
std::optional<std::string> nonEmpty(const std::optional<std::string>& s) {
    if (s && !s->empty()) return s;
    return std::nullopt;
}

} // namespace

AppUserToken AppUserAuthentication::getToken() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An unopenable store (nullopt) reads as an empty token, the same as signed out.
    return s.current().value_or(AppUserToken{});
}

AppUserCredentials AppUserAuthentication::credentials() {
    // Both fields come from one getToken call under one lock, so the pair cannot mix a user id
    // from before a concurrent saveUserId with a token from after it.
    AppUserToken t = getToken();
    return {nonEmpty(t.key), nonEmpty(t.secret)};
}

void AppUserAuthentication::saveUserId(const std::string& userId, const std::string& token,
                                       const std::optional<std::string>& email,
                                       const std::optional<std::string>& nickname,
                                       const std::optional<std::string>& fullname) {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        AppUserToken t{userId, token};
        // Forces the lazy load first, so s.token shows whether the store could be opened before
        // anything is written.
        s.current();
        // A store that cannot be opened keeps nothing: the account stays signed out.
        if (s.token) {
            s.token = t;
            s.store->store(t);
        }
    }
    // Runs outside the lock and even when the store could not be opened, so the profile fields are
    // written in that case too.
    bindUserToEmail(email, nickname, fullname);
}

bool AppUserAuthentication::saveAccountRecord(const fnd::Json& record) {
    auto user = nonEmpty(fnd::jsonString(record, "xuser"));
    auto token = nonEmpty(fnd::jsonString(record, "xtoken"));
    // For example {"xuser":"42","xtoken":""} gives an empty token, so nothing is written and the
    // answer is false.
    if (!user || !token) return false;
    saveUserId(*user, *token, fnd::jsonString(record, "xemail"), fnd::jsonString(record, "xnickname"),
               fnd::jsonString(record, "xfullname"));
    return true;
}

void AppUserAuthentication::bindUserToEmail(const std::optional<std::string>& email,
                                            const std::optional<std::string>& nickname,
                                            const std::optional<std::string>& fullname) {
    auto& d = fnd::UserDefaults::standardUserDefaults();
    // An absent value is stored as an empty string, not removed.
    d.setString(kEmailKey, email.value_or(""));
    d.setString(kNicknameKey, nickname.value_or(""));
    d.setString(kFullnameKey, fullname.value_or(""));
    fnd::logIfFailed("saving the signed-in user to user defaults", d.synchronize());
}

std::optional<std::string> AppUserAuthentication::userId() {
    return nonEmpty(getToken().key);
}
std::optional<std::string> AppUserAuthentication::token() {
    return nonEmpty(getToken().secret);
}

std::optional<std::string> AppUserAuthentication::email() {
    return fnd::UserDefaults::standardUserDefaults().stringForKey(kEmailKey);
}
std::optional<std::string> AppUserAuthentication::nickname() {
    return fnd::UserDefaults::standardUserDefaults().stringForKey(kNicknameKey);
}
std::optional<std::string> AppUserAuthentication::fullname() {
    return fnd::UserDefaults::standardUserDefaults().stringForKey(kFullnameKey);
}

std::optional<std::string> AppUserAuthentication::nicknameOrFullName() {
    if (auto full = fullname(); full && !full->empty()) return full;
    return nickname();
}

bool AppUserAuthentication::isAuthorized() {
    std::optional<AppUserToken> t;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        t = s.current();
    }
    // The token is copied out before the lock is released, so user defaults are read unlocked.
    // This requires a name entry in user defaults and a non-empty secret; the key is not checked.
    return t && nicknameOrFullName() && t->secret && !t->secret->empty();
}

bool AppUserAuthentication::isGuest() {
    auto mail = email();
    if (!mail) return false;
    // With no '@', find returns npos and substr keeps the whole address, so "abc@x" and "abc" both
    // compare "abc". An empty local part never counts as a guest.
    std::string local = mail->substr(0, mail->find('@'));
    return !local.empty() && local == UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
}

void AppUserAuthentication::fullNameChanged(const std::optional<std::string>& fullname) {
    auto& d = fnd::UserDefaults::standardUserDefaults();
    // nullopt removes the key here, whereas bindUserToEmail writes "" for an absent value.
    if (fullname)
        d.setString(kFullnameKey, *fullname);
    else
        d.removeObjectForKey(kFullnameKey);
    fnd::logIfFailed("saving the signed-in user to user defaults", d.synchronize());
}

void AppUserAuthentication::resetKeychain() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.store->reset();
        s.token = AppUserToken{};
        // Marks the empty token as loaded so the store is not re-read. This also turns an
        // unopenable-store nullopt into an empty token, so a later saveUserId writes again.
        s.loaded = true;
    }
    auto& d = fnd::UserDefaults::standardUserDefaults();
    d.removeObjectForKey(kEmailKey);
    d.removeObjectForKey(kNicknameKey);
    d.removeObjectForKey(kFullnameKey);
    fnd::logIfFailed("saving the signed-in user to user defaults", d.synchronize());
}

void AppUserAuthentication::setTokenStore(std::shared_ptr<AppUserTokenStore> store) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.store = store ? std::move(store) : std::make_shared<MemoryTokenStore>();
    // Clearing both makes the next current() read the new store.
    s.loaded = false;
    s.token.reset();
}

void AppUserAuthentication::resetForTesting() {
    setTokenStore(nullptr);
}
