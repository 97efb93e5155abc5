// AppUserAuthentication: the signed-in account of the device - the service's user id and session
// token (one in-memory copy behind one lock, kept by a token store) and the e-mail, nickname and
// full name (user defaults). Class operations only; safe from the main thread and from the
// background service calls, which sign with one consistent (user id, token) pair via credentials().
#pragma once

#include "Platform/Foundation/Json.h"

#include <memory>
#include <optional>
#include <string>

// The stored token: the service's user id (key) and the session token (secret).
struct AppUserToken {
    std::optional<std::string> key;
    std::optional<std::string> secret;
};

// One consistent reading of the signed-in user: both from the same moment, each nullopt when empty.
struct AppUserCredentials {
    std::optional<std::string> userId;
    std::optional<std::string> token;
};

// Where the token is kept between launches. The default keeps it in memory only.
class AppUserTokenStore {
public:
    virtual ~AppUserTokenStore() = default;
    // nullopt when the item cannot be opened (the account then counts as signed out).
    virtual std::optional<AppUserToken> load() = 0;
    virtual void store(const AppUserToken& token) = 0;
    virtual void reset() = 0;
};

class AppUserAuthentication {
public:
    static AppUserToken getToken();
    static AppUserCredentials credentials();

    static void saveUserId(const std::string& userId, const std::string& token,
                           const std::optional<std::string>& email,
                           const std::optional<std::string>& nickname,
                           const std::optional<std::string>& fullname);
    // Signs in from an account record as the service sends it ("xuser", "xtoken", "xemail",
    // "xnickname", "xfullname"; JSON null counts as absent). A record without a non-empty "xuser"
    // and "xtoken" is not a login: nothing is saved and the answer is false.
    static bool saveAccountRecord(const fnd::Json& record);
    static void bindUserToEmail(const std::optional<std::string>& email,
                                const std::optional<std::string>& nickname,
                                const std::optional<std::string>& fullname);

    static std::optional<std::string> userId();
    static std::optional<std::string> token();
    static std::optional<std::string> email();
    static std::optional<std::string> nickname();
    static std::optional<std::string> fullname();
    static std::optional<std::string> nicknameOrFullName();
    static bool isAuthorized();
    static bool isGuest();
    static void fullNameChanged(const std::optional<std::string>& fullname);
    static void resetKeychain();

    // The token store in use (the keychain in the application); the in-memory copy is re-read
    // from it on next use.
    static void setTokenStore(std::shared_ptr<AppUserTokenStore> store);
    // Drops the in-memory copy and puts back an empty in-memory store (tests).
    static void resetForTesting();
};
