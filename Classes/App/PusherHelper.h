// PusherHelper: registers the device's remote-notification token with the service's push host,
// with tags naming the application, its version and the user's language. One per process
// (shared()); configured at launch and used on the main thread; the request runs in the HTTP
// client and reports back on the main thread. Failures are silent and never retried.
#pragma once

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Net/HTTPClient.h"

#include <optional>
#include <string>

class PusherHelper {
public:
    // How the last registration ended (tests and diagnostics; the application ignores it).
    enum class Outcome { None = 0, Pending = 1, Succeeded = 2, Failed = 3 };

    static PusherHelper& shared();

    void configure(const std::string& appId, const std::string& appSecret);

    // Every byte as two upper-case hexadecimal digits, no separators.
    static std::string parseToken(const fnd::Data& token);

    // {"tags": [N, "N:V", "N:L", "N:V:L"]} with N the application name without blanks, V the
    // version and L the language.
    static fnd::Json registrationInfo(const std::string& appName, const std::string& appVersion,
                                      const std::string& language);
    // The same for this application: AppInfoHelper's name and version and the bundle's preferred
    // language.
    static fnd::Json registrationInfo();

    // PUT <push host>/api/device_tokens/<token text>, basic authentication (appId, appSecret),
    // the JSON of info as the body when given.
    void registerDeviceToken(const fnd::Data& token, const std::optional<fnd::Json>& info);

    // The HTTP client's call-backs of the registration request (main thread).
    void requestFinished(const net::Response& response);
    void requestFailed(const fnd::Error& error);

    const std::string& appId() const { return m_appId; }
    const std::string& appSecret() const { return m_appSecret; }
    const std::string& deviceToken() const { return m_deviceToken; }
    Outcome lastOutcome() const { return m_outcome; }

    // Forgets the configuration and the last token; replies still on their way are dropped (tests).
    void resetForTesting();

    PusherHelper(const PusherHelper&) = delete;
    PusherHelper& operator=(const PusherHelper&) = delete;

private:
    PusherHelper() = default;

    std::string m_appId;
    std::string m_appSecret;
    std::string m_deviceToken;
    Outcome m_outcome = Outcome::None;
    unsigned m_generation = 0;
};
