// BuildSettings: the build's configuration values - service base URLs, the API error domain, the
// request-signing key and frames, third-party keys - read from a property list at start, never
// written into code and never logged. shared() hands out an immutable snapshot; thread-safe.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class BuildSettings {
public:
    // Base URLs: scheme and host (and port), no trailing slash.
    std::string apiHost;
    std::string messageHost;
    std::string webHost;
    std::string pushHost;
    std::string reportHost;
    std::string storeWebHost; // the application store's web host name
    std::string apiErrorDomain;
    std::string requestSigningKey; // 128 lower-case hexadecimal digits
    std::string signingFrame;      // two "%@" placeholders
    std::string bindingFrame;      // two "%@" placeholders
    std::string analyticsKey;
    std::string crashReportIdentifier;
    std::string pushAppSecret;
    std::string twitterConsumerKey;
    std::string twitterConsumerSecret;
    std::string twitterSecretWord;
    std::string twitterSecretSeparator;
    std::string facebookAppId;
    // The sharers' third parties: http(s) base URLs, no trailing slash.
    std::string twitterHost;      // status updates
    std::string shortenerHost;    // link shortening
    std::string graphHost;        // the social network's graph API
    std::string socialDialogHost; // the social network's log-in dialog
    std::string supportAddress;
    // Every key of the file, for settings read by one caller only.
    fnd::Dictionary values;

    std::optional<std::string> string(const std::string& key) const;

    // Reads and checks a settings file (the hosts, the domain, the key and the frames must be there
    // and well formed). Errors name the offending key, never its value.
    static fnd::Result<BuildSettings> load(const std::filesystem::path& file);

    // The settings in force. On first use they are read from $VANTLE_BUILD_SETTINGS when set, else
    // from the main bundle's "BuildSettings.plist"; a file that cannot be read leaves every value
    // empty, so requests fail instead of going somewhere unintended.
    static std::shared_ptr<const BuildSettings> shared();
    // The application calls this at start; tests point it at their own file or values.
    static fnd::Status loadShared(const std::filesystem::path& file);
    static void setShared(BuildSettings settings);

    // Fills the "%@" placeholders of a frame in order (text of the parts is never re-read as format).
    static std::string fillFrame(std::string_view frame, std::string_view first, std::string_view second);
};

inline constexpr const char* kBuildSettingsErrorDomain = "BuildSettingsErrorDomain";
