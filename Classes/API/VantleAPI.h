// VantleAPI: the one client of the service's JSON API - builds signed request URLs, runs each
// request synchronously through the HTTP client, decodes the reply and maps every failure to an
// error of the API error domain. A process-wide singleton holding no request state; called only
// from background work (a thread of its own or a serial queue), never on the main thread.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Codes of the API error domain.
enum class VantleAPIErrorCode : long {
    Unauthorized = 401,       // the service refused the session or the login
    Forbidden = 403,          // the service refused the request
    TimestampRejected = 1001, // the request's timestamp was not accepted
    Failed = -1,              // anything else
};

// The API error domain (a build setting: the service's domain name).
std::string VantleAPIErrorDomain();

// Size caps of what the service sends, by kind. No real reply comes near them; they keep a broken
// or hostile reply (a gzip bomb, an endless body) from filling the memory or the disk.
inline constexpr std::uint64_t kMaxJsonReplyBytes = 8u << 20;         // a JSON reply, timed text included
inline constexpr std::uint64_t kMaxAudioDownloadBytes = 256u << 20;   // a storylet's audio
inline constexpr std::uint64_t kMaxImageDownloadBytes = 16u << 20;    // an avatar or a storylet's image
inline constexpr std::uint64_t kMaxDictionaryPackageBytes = 1u << 30; // a dictionary package

// The service's "code" member as a number, whether it comes as a number or as text of digits
// ({"code":"401"}); none when missing or of another form.
std::optional<long long> serviceReplyCode(const fnd::Json& reply);
// The reply has a "code" member that is neither a whole number nor text of digits (401.7, " 401",
// null, true): such a reply is malformed. It must never pass for one without a code, which would
// read as success.
bool hasMalformedServiceReplyCode(const fnd::Json& reply);

// Receives the progress of a download (0 to 1), on the thread making the call.
class VantleAPIRequestDelegate {
public:
    virtual ~VantleAPIRequestDelegate() = default;
    virtual void setProgress(float /*progress*/) {}
};

// The request options the executor reads; fromDictionary() reads them under their wire keys
// "HTTP_METHOD", "HTTP_BODY", "CONTENT_TYPE", "SHOULD_GZIP_REQUEST_BODY", "ALLOW_GZIP_RESPONSE" and
// "DOWNLOAD_PATH" (a missing key keeps the default).
struct VantleAPIOptions {
    std::string httpMethod = "GET";
    std::optional<std::string> httpBody;
    std::string contentType = "application/json";
    bool shouldGzipRequestBody = false;
    bool allowGzipResponse = true;
    std::optional<std::filesystem::path> downloadPath;
    // A download past this fails and keeps the earlier file (the smallest kind unless told).
    std::uint64_t maxDownloadBytes = kMaxImageDownloadBytes;

    static VantleAPIOptions fromDictionary(const fnd::Dictionary& options);
};

// The base of a request URL: parts joined with no separator (a host's base URL and "/api/v1/").
struct VantleAPIBaseParts {
    std::vector<std::string> parts;
};

class VantleAPI {
public:
    static VantleAPI& sharedAPI();
    // "Vantle v<version>"
    static std::string userAgent();

    static VantleAPIBaseParts apiBase();     // the API host
    static VantleAPIBaseParts messageBase(); // the message host

    // --- request URLs ---
    // Path words are percent-escaped, so an identifier can never add a path level or a query.
    std::string path(const VantleAPIBaseParts& base, const std::vector<std::string>& paths,
                     const fnd::Dictionary& args, bool needSign, bool needTimestamp = true) const;
    std::string path(const std::vector<std::string>& paths, const fnd::Dictionary& args, bool needSign,
                     bool needTimestamp = true) const;
    // The signature over the full parameter dictionary (without "sign"), with the current token.
    std::string signWithArgs(const fnd::Dictionary& args) const;
    // The same with a given token (nullopt: no one is signed in).
    static std::string signWithArgs(const fnd::Dictionary& args, const std::optional<std::string>& token);

    // --- the executor ---
    // The decoded JSON (an object or an array), or for a download the HTTP status as a JSON string.
    fnd::Result<fnd::Json> call(const VantleAPIBaseParts& base, const std::vector<std::string>& paths,
                                const fnd::Dictionary& args, bool needSign,
                                const VantleAPIOptions& options = {},
                                std::weak_ptr<VantleAPIRequestDelegate> delegate = {}) const;
    fnd::Result<fnd::Json> call(const std::vector<std::string>& paths, const fnd::Dictionary& args,
                                bool needSign, const VantleAPIOptions& options = {},
                                std::weak_ptr<VantleAPIRequestDelegate> delegate = {}) const;
    // nullopt when the call succeeded. `json` may be null (no JSON).
    std::optional<fnd::Error> convertServerError(long status, const std::optional<fnd::Error>& requestError,
                                                 const fnd::Json* json, bool mustHaveJSON) const;

    // --- endpoints ---
    fnd::Result<fnd::Json> popularStoryletsWithPage(long page) const;
    fnd::Result<fnd::Json> storyletsWithSource(const std::string& source, long page) const;
    fnd::Result<fnd::Json> myStoryletsWithPage(long page) const;
    fnd::Result<fnd::Json> myFavoritesWithPage(long page) const;
    fnd::Result<fnd::Json> searchStorylet(const std::string& query, long page) const;
    fnd::Result<fnd::Json> storyletsWithIDArray(const std::vector<std::string>& ids) const;
    // The reply's "timeline" text; nullopt when the reply has none.
    fnd::Result<std::optional<std::string>> timelineWithID(const std::string& id) const;
    // The HTTP status as decimal text; the audio replaces destinationPath only when it all came.
    fnd::Result<std::string> audioWithID(const std::string& id, const std::filesystem::path& destinationPath,
                                         std::weak_ptr<VantleAPIRequestDelegate> delegate = {}) const;
    fnd::Result<fnd::Json> translateWithID(const std::string& id) const;
    // No request: the signed URL of the storylet's image, without "timestamp".
    std::string imageURLWithID(const std::string& id) const;
    // The reply's "time"; nullopt when missing or unreadable.
    fnd::Result<std::optional<fnd::Date>> favoriteWithID(const std::string& id) const;
    fnd::Result<std::optional<fnd::Date>> unfavoriteWithID(const std::string& id) const;
    fnd::Result<fnd::Json> syncWords(const fnd::Json& words, std::optional<fnd::Date> lastSync) const;
    bool clearArchivedWords() const;
    // The reply's "last_sync"; nullopt when missing or unreadable.
    fnd::Result<std::optional<fnd::Date>> postUseLogs(const fnd::Json& logs) const;
    fnd::Result<fnd::Json> getUseLogsAndReturnError() const;
    // false without a request when the file is missing or empty.
    fnd::Result<bool> postUserAvatar(const std::filesystem::path& file) const;
    fnd::Result<bool> getUserAvatarToPath(const std::filesystem::path& path) const;
    bool changeFullname(const std::string& name) const;
    std::optional<fnd::Json> getCurrentDownloadLocation() const;
    bool changeCurrentDownloadLocation(const std::string& location) const;
    fnd::Result<fnd::Json> loginWithEmail(const std::string& email, const std::string& password) const;
    fnd::Result<fnd::Json> automaticSignUp() const;
    fnd::Result<bool> bindAccountToEmail(const std::string& email, const std::string& nickname,
                                         const std::string& password) const;
    std::optional<fnd::Json> getTwitterToken() const;
    std::optional<fnd::Json> getAlertViewMessage() const;
    std::optional<fnd::Json> getNewsListViewMessage(const std::string& source) const;

    // --- set-up ---
    // The connect and inactivity time-out of one attempt (10 seconds; tests shorten it). Setting it
    // sets the deadline below to the same value.
    static void setRequestTimeout(double seconds);
    static double requestTimeout();
    // The time one attempt of a JSON call may take in all, however slowly the bytes keep coming
    // (10 seconds, so a call ends within three attempts of it). Downloads have none: a long one
    // that keeps flowing ends normally, and only the inactivity time-out applies to it.
    static void setRequestDeadline(double seconds);
    static double requestDeadline();
    // The parts of the "device" parameter besides the system version (from fnd::ProcessInfo):
    // the device model, the hardware model string and the system name.
    static void setDeviceDescription(std::string model, std::string machine, std::string systemName);
    static std::string deviceParameter();

    VantleAPI(const VantleAPI&) = delete;
    VantleAPI& operator=(const VantleAPI&) = delete;

private:
    VantleAPI() = default;
    fnd::Result<fnd::Json> post(const std::vector<std::string>& paths, bool needSign,
                                const fnd::Json& body) const;
};
