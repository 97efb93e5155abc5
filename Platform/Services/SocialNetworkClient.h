// SocialNetworkClient: the part of the social network's client the Facebook sharer uses — a
// session (access token and expiry), the log-in dialog opened outside the application and handed
// back as a URL, and graph requests (form POSTs or GETs to <graph host>/<path>, answered through a
// request delegate). One client per process, made with the application identifier. Main thread
// only; delegates are held weakly. The token travels only in request bodies, never in a URL or log.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace svc {

class SocialSessionDelegate {
public:
    virtual ~SocialSessionDelegate() = default;
    virtual void clientDidLogin() {}
    virtual void clientDidNotLogin(bool /*cancelled*/) {}
};

class SocialRequestDelegate {
public:
    virtual ~SocialRequestDelegate() = default;
    virtual void requestDidLoad(const std::string& /*replyJson*/) {}
    virtual void requestDidFail(const fnd::Error& /*error*/) {}
};

class SocialNetworkClient {
public:
    using Parameters = std::vector<std::pair<std::string, std::string>>;

    // `graphHost` and `dialogHost`: http(s) base URLs from the build settings.
    SocialNetworkClient(std::string appId, std::string graphHost, std::string dialogHost);

    const std::string& appId() const { return m_appId; }
    const std::optional<std::string>& accessToken() const { return m_token; }
    const std::optional<fnd::Date>& expirationDate() const { return m_expiry; }
    void setAccessToken(std::optional<std::string> token) { m_token = std::move(token); }
    void setExpirationDate(std::optional<fnd::Date> date) { m_expiry = std::move(date); }
    // A token is there and its expiry (when it has one) is still ahead on the clock.
    bool isSessionValid() const;

    // Opens the log-in dialog outside the application; it comes back to
    // "fb<appId><localAppId>://authorize..." (handleOpenURL).
    void authorize(const std::vector<std::string>& permissions, std::weak_ptr<SocialSessionDelegate> delegate,
                   const std::string& localAppId);
    // The scheme the dialog comes back to.
    std::string handBackScheme() const { return "fb" + m_appId + m_localAppId; }
    // True when the URL was this client's hand-back (the session delegate has been told).
    bool handleOpenURL(const std::string& url);
    void logout();

    // Sends the parameters with the access token; the outcome reaches the delegate on the main
    // thread. Without a usable host the delegate hears a failure on the next turn.
    void request(const std::string& graphPath, Parameters parameters, const std::string& method,
                 std::weak_ptr<SocialRequestDelegate> delegate);

    // What the client needs from the application: how the log-in dialog is opened (the shell
    // hands over the application's openURL). Without `openURL` the dialog fails to open.
    struct Hooks {
        std::function<bool(const std::string& url)> openURL;
    };
    static void setHooks(Hooks hooks);

private:
    std::string m_appId;
    std::string m_graphHost;
    std::string m_dialogHost;
    std::string m_localAppId;
    std::optional<std::string> m_token;
    std::optional<fnd::Date> m_expiry;
    std::weak_ptr<SocialSessionDelegate> m_sessionDelegate;
};

} // namespace svc
