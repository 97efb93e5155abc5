/*
 * Implements the client's session, its log-in through an outside dialog, and graph requests.
 * authorize builds the dialog URL and opens it through the process-wide openURL hook set by
 * setHooks. The dialog's answer comes back through handleOpenURL, which stores the token and the
 * expiry and tells the weakly held session delegate. request checks the host and the path, adds
 * the token, sends through the shared HTTP client and passes the parsed reply or the error to its
 * request delegate.
 */
#include "Platform/Services/SocialNetworkClient.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Services/OAuth1.h"
#include "Platform/Services/ShareReplies.h"

namespace svc {

namespace {

// Shared by every client; it stays empty until setHooks, and authorize fails without it.
std::function<bool(const std::string&)>& opener() {
    static std::function<bool(const std::string&)> f;
    return f;
}

std::string trimmedHost(std::string host) {
    while (host.ends_with('/'))
        host.pop_back();
    return host;
}

} // namespace

SocialNetworkClient::SocialNetworkClient(std::string appId, std::string graphHost, std::string dialogHost)
    : m_appId(std::move(appId)), m_graphHost(trimmedHost(std::move(graphHost))),
      m_dialogHost(trimmedHost(std::move(dialogHost))) {}

void SocialNetworkClient::setHooks(Hooks hooks) {
    opener() = std::move(hooks.openURL);
}

bool SocialNetworkClient::isSessionValid() const {
    if (!m_token || m_token->empty()) return false;
    // A token without an expiry counts as valid; the comparison is strict, so a token that expires
    // at the current second is already invalid.
    return !m_expiry || m_expiry->secondsSince1970 > fnd::now().secondsSince1970;
}

void SocialNetworkClient::authorize(const std::vector<std::string>& permissions,
                                    std::weak_ptr<SocialSessionDelegate> delegate,
                                    const std::string& localAppId) {
    fnd::requireMainThread("SocialNetworkClient::authorize");
    m_sessionDelegate = std::move(delegate);
    m_localAppId = localAppId;
    // Failures here reach the delegate as not cancelled.
    if (!isWebURL(m_dialogHost) || !opener()) {
        fnd::Log::write(fnd::LogLevel::Warning, "social log-in: no http(s) dialog host or no way to open it");
        if (auto d = m_sessionDelegate.lock()) d->clientDidNotLogin(false);
        return;
    }
    const std::string url =
        m_dialogHost + "/dialog/oauth?client_id=" + fnd::percentEscape(m_appId) +
        "&redirect_uri=" + fnd::percentEscape(handBackScheme() + "://authorize") +
        "&type=user_agent&display=touch&scope=" + fnd::percentEscape(fnd::join(permissions, ","));
    // The delegate hears only a failure to open here; a successful log-in arrives later through
    // handleOpenURL.
    if (!opener()(url))
        if (auto d = m_sessionDelegate.lock()) d->clientDidNotLogin(false);
}

bool SocialNetworkClient::handleOpenURL(const std::string& url) {
    const LoginHandBack back = parseLoginHandBack(url, handBackScheme());
    // URLs that are not this client's hand-back are left for other handlers.
    if (!back.matches) return false;
    auto delegate = m_sessionDelegate.lock();
    // A hand-back without a token is a failed or cancelled log-in, but the URL still counts as
    // handled.
    if (!back.token) {
        if (delegate) delegate->clientDidNotLogin(back.cancelled);
        return true;
    }
    m_token = back.token;
    // A missing, zero or negative lifetime leaves the token without expiry; 3600 gives an expiry
    // one hour from now.
    if (back.expiresIn && *back.expiresIn > 0)
        m_expiry = fnd::now().addingSeconds(*back.expiresIn);
    else
        m_expiry.reset();
    if (delegate) delegate->clientDidLogin();
    return true;
}

void SocialNetworkClient::logout() {
    m_token.reset();
    m_expiry.reset();
}

void SocialNetworkClient::request(const std::string& graphPath, Parameters parameters,
                                  const std::string& method, std::weak_ptr<SocialRequestDelegate> delegate) {
    fnd::requireMainThread("SocialNetworkClient::request");
    // The path is refused when empty, when it contains "..", or when it has any of ?, #, %,
    // backslash or space, so it cannot climb out of the host's paths or bring its own query.
    const bool pathOK = !graphPath.empty() && graphPath.find("..") == std::string::npos &&
                        graphPath.find_first_of("?#%\\ ") == std::string::npos;
    if (!isWebURL(m_graphHost) || !pathOK) {
        // The failure is posted to a later run-loop turn, so the delegate never hears it before
        // request has returned.
        fnd::RunLoop::main().post([delegate] {
            if (auto d = delegate.lock())
                d->requestDidFail(fnd::Error(kGraphErrorDomain, 10000, "The request could not be made."));
        });
        return;
    }
    parameters.emplace_back("format", "json");
    net::Request request;
    // A leading slash is dropped: "/me/feed" and "me/feed" both give "<host>/me/feed".
    request.url = m_graphHost + "/" + (graphPath.front() == '/' ? graphPath.substr(1) : graphPath);
    // Uppercased so that "get" also takes the GET branch below.
    request.method = fnd::toUpper(method);
    request.useCookies = false;
    request.timeout = 30;
    request.maxResponseBytes = 1 << 20;
    if (request.method == "GET") {
        // The token stays out of the URL (URLs end up in logs and histories).
        if (m_token) request.headers.emplace_back("Authorization", "OAuth " + *m_token);
        request.url += "?" + oauth1::encodeForm(parameters);
    } else {
        if (m_token) parameters.emplace_back("access_token", *m_token);
        request.body = oauth1::encodeForm(parameters);
        request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    // The delegate is held weakly, so a reply that arrives after the delegate is gone is dropped.
    net::HTTPClient::shared().sendAsync(std::move(request), [delegate](fnd::Result<net::Response> reply) {
        auto d = delegate.lock();
        if (!d) return;
        if (!reply) {
            d->requestDidFail(reply.error());
            return;
        }
        auto parsed = parseGraphReply(reply->status, reply->body);
        if (parsed)
            d->requestDidLoad(*parsed);
        else
            d->requestDidFail(parsed.error());
    });
}

} // namespace svc
