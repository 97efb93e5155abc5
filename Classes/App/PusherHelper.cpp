/*
 * Registers this device's push token with the push service. The token is hex-encoded and sent in
 * an asynchronous PUT, using basic authentication with the credentials given to configure and,
 * optionally, JSON tags naming the app, version and language. The reply is stored as an outcome. A
 * generation counter lets resetForTesting detach a request still in flight, so its reply changes
 * nothing.
 */
#include "Classes/App/PusherHelper.h"

#include "Classes/API/BuildSettings.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"

PusherHelper& PusherHelper::shared() {
    static PusherHelper helper;
    return helper;
}

void PusherHelper::configure(const std::string& appId, const std::string& appSecret) {
    m_appId = appId;
    m_appSecret = appSecret;
}

std::string PusherHelper::parseToken(const fnd::Data& token) {
    // This gives upper-case hex of the raw bytes: 0x0a 0xff becomes "0AFF", and an empty token
    // gives an empty string.
    return fnd::hexEncode(std::string_view(reinterpret_cast<const char*>(token.data()), token.size()),
                          fnd::HexCase::Upper);
}

fnd::Json PusherHelper::registrationInfo(const std::string& appName, const std::string& appVersion,
                                         const std::string& language) {
    std::string name;
    // Only spaces and tabs are dropped from the name; other whitespace stays.
    for (char c : appName)
        if (c != ' ' && c != '\t') name += c;
    // With the name "My App", version V and language L, the tags are MyApp, MyApp:V, MyApp:L and
    // MyApp:V:L.
    return fnd::Json{{"tags", fnd::Json::array({name, name + ":" + appVersion, name + ":" + language,
                                                name + ":" + appVersion + ":" + language})}};
}

fnd::Json PusherHelper::registrationInfo() {
    return registrationInfo(AppInfoHelper::appName(), AppInfoHelper::appVersion(),
                            fnd::Bundle::mainBundle().preferredLanguage());
}

void PusherHelper::registerDeviceToken(const fnd::Data& token, const std::optional<fnd::Json>& info) {
    m_deviceToken = parseToken(token);

    net::Request request;
    request.url = BuildSettings::shared()->pushHost + "/api/device_tokens/" + m_deviceToken;
    request.method = "PUT";
    request.basicAuth = net::BasicAuth{m_appId, m_appSecret};
    request.useCookies = false;
    // Without info, the PUT has no body and no content type.
    if (info) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = fnd::dumpJson(*info);
    }
    // Only resetForTesting changes the generation, so the replies of earlier registrations are
    // still applied to the outcome.
    m_outcome = Outcome::Pending;
    const unsigned generation = m_generation;
    // The helper lives for the process, so the completion may refer to it directly.
    net::HTTPClient::shared().sendAsync(std::move(request),
                                        [this, generation](fnd::Result<net::Response> reply) {
                                            if (generation != m_generation) return;
                                            if (reply)
                                                requestFinished(*reply);
                                            else
                                                requestFailed(reply.error());
                                        });
}

void PusherHelper::requestFinished(const net::Response& response) {
    // Any status outside 200 to 299 counts as a failure with a bad-server-response error.
    if (response.status < 200 || response.status >= 300) {
        requestFailed(fnd::Error(net::kURLErrorDomain, long(net::URLErrorCode::BadServerResponse)));
        return;
    }
    m_outcome = Outcome::Succeeded;
}

void PusherHelper::requestFailed(const fnd::Error&) {
    // Nothing else: the next launch registers again.
    m_outcome = Outcome::Failed;
}

void PusherHelper::resetForTesting() {
    m_appId.clear();
    m_appSecret.clear();
    m_deviceToken.clear();
    m_outcome = Outcome::None;
    ++m_generation;
}
