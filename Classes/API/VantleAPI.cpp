/*
 * Builds and sends the service's requests. Each URL gets device, app and timestamp parameters, and
 * optionally a user id and a signature, all in sorted key order. call sends it through the shared
 * HTTP client and turns transport failures, HTTP statuses and the reply's "code" member into
 * errors in the API error domain. A reply is a JSON object or array, or for downloads a file
 * written to the given path once the body is checked not to be a service error. Timeouts and the
 * device text live in one locked Config, and the signature's inner hash is cached per settings
 * snapshot and token. The endpoint methods supply paths, arguments and options, and pick members
 * out of replies.
 */
#include "Classes/API/VantleAPI.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/HTTPClient.h"

#include <sys/utsname.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace {

// The page size sent as per_page by every paged endpoint.
constexpr long kPerPage = 25;
// The platform's text for a missing object, which the service expects in the token's place.
constexpr const char* kMissingObjectText = "(null)";
// A service error is a small JSON object; a bigger download is never one.
constexpr std::uintmax_t kMaxServiceErrorBytes = 64 * 1024;

// A single process-wide instance guarded by its own mutex; the deadline starts equal to the
// timeout and is reset with it.
struct Config {
    std::mutex mutex;
    double timeout = 10;
    double deadline = 10;
    std::string model = "iPhone";
    std::string machine;
    std::string systemName = "iPhone OS";
    // The "device" text as last made, and the system version it was made with: it is the same on
    // every request until the description or the version changes.
    std::optional<std::string> device;
    std::string deviceVersion;
};

Config& config() {
    static Config c;
    return c;
}

// Read once per process; the result is an empty string when uname fails.
const std::string& hardwareMachine() {
    static const std::string machine = [] {
        utsname u{};
        return uname(&u) == 0 ? std::string(u.machine) : std::string();
    }();
    return machine;
}

// The inner hash of the signature depends only on the build settings and the session token, so it
// is kept for the pair it was made for: a new login, a sign-out or new settings make it again.
struct InnerHash {
    std::mutex mutex;
    std::shared_ptr<const BuildSettings> settings; // held, so a new snapshot never reuses its address
    std::optional<std::string> token;
    std::string hash;
};

std::string innerHash(const std::shared_ptr<const BuildSettings>& settings,
                      const std::optional<std::string>& token) {
    static InnerHash cache;
    {
        std::lock_guard lock(cache.mutex);
        // Compares snapshot pointers, not contents, so reloading identical settings still
        // recomputes once. The hash is computed outside the lock; two threads that miss together
        // both compute it, and the later store wins with the same value.
        if (cache.settings == settings && cache.token == token) return cache.hash;
    }
    // A missing token is replaced by the "(null)" text, so signed-out requests hash the key
    // together with "(null)".
    std::string hash = fnd::md5Hex(BuildSettings::fillFrame(
        settings->signingFrame, settings->requestSigningKey, token ? *token : kMissingObjectText));
    std::lock_guard lock(cache.mutex);
    cache.settings = settings;
    cache.token = token;
    cache.hash = hash;
    return hash;
}

// Non-string values become whatever asString renders, or empty when it renders nothing.
std::string valueText(const fnd::Value& v) {
    return v.asString().value_or("");
}

// Every error here carries the domain of the settings snapshot current at the time of the call.
fnd::Error apiError(VantleAPIErrorCode code, std::optional<std::string> description = std::nullopt) {
    return fnd::Error(VantleAPIErrorDomain(), long(code), std::move(description));
}

// A download whose body is the service's JSON error is no download. A service may gzip-encode it
// though the download asked for no gzip: it is read inflated then.
bool isServiceErrorFile(const std::filesystem::path& file, const net::Response& response) {
    std::error_code ec;
    auto size = std::filesystem::file_size(file, ec);
    // The size is checked before reading, so a large audio file is never loaded into memory; an
    // empty file is not treated as a service error.
    if (ec || size == 0 || size > kMaxServiceErrorBytes) return false;
    auto bytes = fnd::readFile(file);
    if (!bytes) return false;
    // Inflation is capped at the same 64 KiB limit.
    auto text = response.decodedContent(*bytes, kMaxServiceErrorBytes);
    if (!text) return false;
    auto json = fnd::parseJson(*text);
    if (!json || !json->is_object()) return false;
    // A JSON object without a code member counts as a good download.
    return hasMalformedServiceReplyCode(*json) || serviceReplyCode(*json).value_or(0) >= 300;
}

// Returns nullopt when the member is missing or does not parse as a server date.
std::optional<fnd::Date> dateMember(const fnd::Json& reply, std::string_view key) {
    auto text = fnd::jsonString(reply, key);
    if (!text) return std::nullopt;
    return fnd::parseServerDate(*text);
}

} // namespace

// Accepts an integer member, or a string of 1 to 18 ASCII digits; at most 18 digits keeps the
// value below the long long maximum. "404" gives 404, while "-1", "4a" and "" give nullopt.
std::optional<long long> serviceReplyCode(const fnd::Json& reply) {
    if (auto number = fnd::jsonInteger(reply, "code")) return number;
    auto text = fnd::jsonString(reply, "code");
    if (!text || text->empty() || text->size() > 18) return std::nullopt;
    long long value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// True only when a code member exists but neither form above reads it, such as "abc" or a 19-digit
// string; a missing code is not malformed.
bool hasMalformedServiceReplyCode(const fnd::Json& reply) {
    return reply.is_object() && fnd::jsonMember(reply, "code") && !serviceReplyCode(reply);
}

std::string VantleAPIErrorDomain() {
    return BuildSettings::shared()->apiErrorDomain;
}

// A key holding null counts as absent and leaves that option at its default.
VantleAPIOptions VantleAPIOptions::fromDictionary(const fnd::Dictionary& options) {
    VantleAPIOptions o;
    auto get = [&](const char* key) -> const fnd::Value* {
        auto it = options.find(key);
        return it == options.end() || it->second.isNull() ? nullptr : &it->second;
    };
    if (auto* v = get("HTTP_METHOD"); v && v->string()) o.httpMethod = *v->string();
    // The body may be raw data or a string; any other kind of value is ignored.
    if (auto* v = get("HTTP_BODY")) {
        if (v->data())
            o.httpBody = std::string(v->data()->begin(), v->data()->end());
        else if (v->string())
            o.httpBody = *v->string();
    }
    if (auto* v = get("CONTENT_TYPE"); v && v->string()) o.contentType = *v->string();
    // A value that asBool cannot read turns gzip of the request body off and leaves gzip of the
    // reply on.
    if (auto* v = get("SHOULD_GZIP_REQUEST_BODY")) o.shouldGzipRequestBody = v->asBool().value_or(false);
    if (auto* v = get("ALLOW_GZIP_RESPONSE")) o.allowGzipResponse = v->asBool().value_or(true);
    if (auto* v = get("DOWNLOAD_PATH"); v && v->string()) o.downloadPath = *v->string();
    return o;
}

VantleAPI& VantleAPI::sharedAPI() {
    static VantleAPI api;
    return api;
}

std::string VantleAPI::userAgent() {
    return "Vantle v" + AppInfoHelper::appVersion();
}

VantleAPIBaseParts VantleAPI::apiBase() {
    return {{BuildSettings::shared()->apiHost, "/api/v1/"}};
}
VantleAPIBaseParts VantleAPI::messageBase() {
    return {{BuildSettings::shared()->messageHost, "/api/v1/"}};
}

// Setting the timeout also resets the deadline to it, so setRequestDeadline must be called
// afterwards. Zero or a negative value gives 10 seconds.
void VantleAPI::setRequestTimeout(double seconds) {
    std::lock_guard lock(config().mutex);
    config().timeout = seconds > 0 ? seconds : 10;
    config().deadline = config().timeout;
}

void VantleAPI::setRequestDeadline(double seconds) {
    std::lock_guard lock(config().mutex);
    config().deadline = seconds > 0 ? seconds : 10;
}

double VantleAPI::requestDeadline() {
    std::lock_guard lock(config().mutex);
    return config().deadline;
}

double VantleAPI::requestTimeout() {
    std::lock_guard lock(config().mutex);
    return config().timeout;
}

// Clearing device makes deviceParameter rebuild the text on its next call.
void VantleAPI::setDeviceDescription(std::string model, std::string machine, std::string systemName) {
    std::lock_guard lock(config().mutex);
    config().model = std::move(model);
    config().machine = std::move(machine);
    config().systemName = std::move(systemName);
    config().device.reset();
}

std::string VantleAPI::deviceParameter() {
    // The system version is read outside the lock, and a change in it also triggers a rebuild. For
    // example, model "iPhone", machine "M", name "iPhone OS" and version "17.0" give
    // "iPhone_M_iPhone OS_17.0".
    std::string version = fnd::ProcessInfo::systemVersion();
    std::lock_guard lock(config().mutex);
    Config& c = config();
    if (!c.device || c.deviceVersion != version) {
        // An empty machine from setDeviceDescription falls back to uname's value.
        const std::string& machine = c.machine.empty() ? hardwareMachine() : c.machine;
        c.device = c.model + "_" + machine + "_" + c.systemName + "_" + version;
        c.deviceVersion = std::move(version);
    }
    return *c.device;
}

// ---- request URLs and signatures ----

std::string VantleAPI::path(const VantleAPIBaseParts& base, const std::vector<std::string>& paths,
                            const fnd::Dictionary& args, bool needSign, bool needTimestamp) const {
    // The fixed parameters below overwrite any same-named keys in args.
    fnd::Dictionary params = args;
    params["uuid"] = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    params["device"] = deviceParameter();
    params["app_type"] = "0";
    params["pro"] = "1";
    if (needTimestamp) {
        char stamp[64];
        // Seconds since 1970 with six decimals; the timestamp is one of the signed parameters, so
        // signatures differ from request to request.
        std::snprintf(stamp, sizeof stamp, "%.6f", fnd::now().secondsSince1970);
        params["timestamp"] = std::string(stamp);
    }
    params["app"] = AppInfoHelper::appName();
    params["ver"] = AppInfoHelper::appVersion();
    if (needSign) {
        // One reading of the account, so the user id and the token always belong together.
        AppUserCredentials who = AppUserAuthentication::credentials();
        // A signed-out user gets no userid parameter but is still signed, with "(null)" standing
        // for the token.
        if (who.userId) params["userid"] = *who.userId;
        // A caller-supplied "sign" is removed first, so it is neither signed nor left over once
        // the new one is set.
        params.erase("sign");
        params["sign"] = signWithArgs(params, who.token);
    }

    // std::map keeps the keys in ascending byte order, which is the service's order.
    std::string query;
    query.reserve(320);
    // Appends each pair as "&key=value"; the leading ampersand is removed after the loop.
    for (const auto& [key, value] : params) {
        query += '&';
        query += key;
        query += '=';
        // A string goes to the escaper as it is, without a copy.
        if (const std::string* text = value.string())
            query += fnd::escapeQueryValue(*text);
        else
            query += fnd::escapeQueryValue(valueText(value));
    }
    if (!query.empty()) query.erase(0, 1);

    std::string url;
    // Base parts are concatenated without separators, which is why the hosts carry no trailing
    // slash and the second part supplies "/api/v1/". With paths {"storylets","mine"} this gives
    // "<host>/api/v1/storylets/mine.json?" followed by the query.
    for (const auto& part : base.parts)
        url += part;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) url += '/';
        url += fnd::percentEscape(paths[i]);
    }
    url += ".json?";
    url += query;
    return url;
}

std::string VantleAPI::path(const std::vector<std::string>& paths, const fnd::Dictionary& args, bool needSign,
                            bool needTimestamp) const {
    return path(apiBase(), paths, args, needSign, needTimestamp);
}

// Reads the current token on its own; path uses the two-argument form instead, so its user id and
// token come from one reading.
std::string VantleAPI::signWithArgs(const fnd::Dictionary& args) const {
    return signWithArgs(args, AppUserAuthentication::credentials().token);
}

// Joins the key and value of every parameter except "sign" with no separators, in map order, so
// {"app":"A","q":"x"} gives "appAqx". That text and the inner hash fill the signing frame's two
// markers, and the MD5 of the result is the signature.
std::string VantleAPI::signWithArgs(const fnd::Dictionary& args, const std::optional<std::string>& token) {
    auto settings = BuildSettings::shared();
    std::string joined;
    for (const auto& [key, value] : args) {
        if (key == "sign") continue;
        joined += key;
        if (const std::string* text = value.string())
            joined += *text;
        else
            joined += valueText(value);
    }
    return fnd::md5Hex(BuildSettings::fillFrame(settings->signingFrame, joined, innerHash(settings, token)));
}

// ---- the executor ----

std::optional<fnd::Error> VantleAPI::convertServerError(long status,
                                                        const std::optional<fnd::Error>& requestError,
                                                        const fnd::Json* json, bool mustHaveJSON) const {
    // Checks run in this order: missing JSON where JSON is required, a malformed code, a code of
    // 300 or more, and finally the HTTP status and the transport error.
    if (!json && mustHaveJSON) return apiError(VantleAPIErrorCode::Failed);
    if (json && json->is_object()) {
        // A reply that lies about its code is no answer at all, whatever the HTTP status says.
        if (hasMalformedServiceReplyCode(*json)) return apiError(VantleAPIErrorCode::Failed);
        long long code = serviceReplyCode(*json).value_or(0);
        std::optional<std::string> description;
        // The "error" text is passed through fnd::L, and it reaches the error as its description
        // only when the code is 300 or more.
        if (auto text = fnd::jsonString(*json, "error"); text && !text->empty()) description = fnd::L(*text);
        if (code >= 300) {
            // Codes 401, 403 and 1001 keep their own value, and every other code from 300 up
            // becomes Failed. For example, {"code":"403"} on HTTP 200 gives error 403, while
            // {"code":500} gives Failed.
            auto mapped = (code == 401 || code == 403 || code == 1001) ? VantleAPIErrorCode(code)
                                                                       : VantleAPIErrorCode::Failed;
            return apiError(mapped, std::move(description));
        }
    }
    // A JSON array, or an object whose code is below 300, ends here: HTTP 500 with {"code":200}
    // still fails.
    if (status < 300 && !requestError) return std::nullopt;
    return apiError(VantleAPIErrorCode::Failed);
}

fnd::Result<fnd::Json> VantleAPI::call(const VantleAPIBaseParts& base, const std::vector<std::string>& paths,
                                       const fnd::Dictionary& args, bool needSign,
                                       const VantleAPIOptions& options,
                                       std::weak_ptr<VantleAPIRequestDelegate> delegate) const {
    net::Request request;
    // Requests made through call are always timestamped.
    request.url = path(base, paths, args, needSign, true);
    request.method = options.httpMethod;
    request.headers = {{"User-Agent", userAgent()}, {"Content-Type", options.contentType}};
    request.timeout = requestTimeout();
    // Transport timeouts are retried twice before failing.
    request.retriesOnTimeout = 2;
    request.gzipBody = options.shouldGzipRequestBody;
    request.acceptGzip = options.allowGzipResponse;
    if (options.httpBody) request.body = *options.httpBody;
    if (options.downloadPath) {
        request.downloadPath = options.downloadPath;
        request.maxDownloadBytes = options.maxDownloadBytes;
        // Decides whether the downloaded file is kept: a status of 300 or more, or a body that
        // reads as a service error, rejects it.
        request.acceptDownload = [](const net::Response& r, const std::filesystem::path& temp) {
            return r.status < 300 && !isServiceErrorFile(temp, r);
        };
        request.rejectedBodyBytes = kMaxServiceErrorBytes;
    } else {
        // A JSON reply costs several times its size once parsed.
        request.maxResponseBytes = kMaxJsonReplyBytes;
        // A reply trickled a byte at a time never trips the inactivity time-out; the caller waits
        // on this thread, so each attempt also ends at its deadline.
        request.deadline = requestDeadline();
    }
    // The delegate is checked once here and captured weakly, so the progress callback neither
    // keeps it alive nor reports to one that is gone.
    if (!delegate.expired()) {
        request.progress = [delegate](std::uint64_t received, std::int64_t expected) {
            // Unknown lengths (expected of zero or less) report nothing; the fraction is clamped,
            // so 150 bytes of an expected 100 reports 1.0.
            if (expected <= 0) return;
            if (auto d = delegate.lock())
                d->setProgress(std::min(1.0f, float(double(received) / double(expected))));
        };
    }

    auto response = net::HTTPClient::shared().send(request);
    if (!response) {
        // Too large a reply says so; the other transport failures keep the service's usual error.
        if (response.error().domain == net::kURLErrorDomain &&
            response.error().code == long(net::URLErrorCode::DataLengthExceedsMaximum))
            return fnd::fail(apiError(VantleAPIErrorCode::Failed, fnd::L("error.msg.replyTooLarge")));
        // With a request error present, convertServerError always returns Failed, so the optional
        // holds a value here.
        return fnd::fail(*convertServerError(0, response.error(), nullptr, false));
    }

    // A download refused by the accept check counts as failed even with a 2xx status.
    const bool failed = response->status >= 300 || (options.downloadPath && !response->savedToFile);
    if (failed) {
        // The earlier file at the download path is left as it was; no partial file remains.
        auto json = fnd::parseJson(response->body);
        // Only objects and arrays are read as a reply. When convertServerError finds nothing, for
        // example a 2xx status with an unsaved download, the fallback is Failed.
        const fnd::Json* reply = json && (json->is_object() || json->is_array()) ? &*json : nullptr;
        auto error = convertServerError(response->status, std::nullopt, reply, false);
        return fnd::fail(error ? *error : apiError(VantleAPIErrorCode::Failed));
    }
    if (options.downloadPath) {
        // A failure to exclude the file from backups is logged, and the download still succeeds.
        if (auto r = fnd::setExcludedFromBackup(*options.downloadPath); !r)
            fnd::logWarning("excluding a download from backups", r.error());
        // A successful download returns its HTTP status as a JSON string, such as "200", which
        // audioWithID hands back to its caller.
        return fnd::Json(std::to_string(response->status));
    }
    auto json = fnd::parseJson(response->body);
    // Because mustHaveJSON is set, an empty or non-JSON 2xx body becomes an error.
    const bool usable = json && (json->is_object() || json->is_array());
    if (auto error = convertServerError(response->status, std::nullopt, usable ? &*json : nullptr, true))
        return fnd::fail(*error);
    return std::move(*json);
}

fnd::Result<fnd::Json> VantleAPI::call(const std::vector<std::string>& paths, const fnd::Dictionary& args,
                                       bool needSign, const VantleAPIOptions& options,
                                       std::weak_ptr<VantleAPIRequestDelegate> delegate) const {
    return call(apiBase(), paths, args, needSign, options, std::move(delegate));
}

fnd::Result<fnd::Json> VantleAPI::post(const std::vector<std::string>& paths, bool needSign,
                                       const fnd::Json& body) const {
    VantleAPIOptions options;
    options.httpMethod = "POST";
    // A null body sends no body at all; clearArchivedWords relies on this.
    if (!body.is_null()) options.httpBody = fnd::dumpJson(body);
    return call(paths, {}, needSign, options);
}

// ---- endpoints ----

fnd::Result<fnd::Json> VantleAPI::popularStoryletsWithPage(long page) const {
    return call({"storylets"}, {{"page", page}, {"per_page", kPerPage}}, false);
}

fnd::Result<fnd::Json> VantleAPI::storyletsWithSource(const std::string& source, long page) const {
    return call({"storylets"}, {{"source", source}, {"page", page}, {"per_page", kPerPage}}, false);
}

fnd::Result<fnd::Json> VantleAPI::myStoryletsWithPage(long page) const {
    return call({"storylets", "mine"}, {{"page", page}, {"per_page", kPerPage}}, true);
}

fnd::Result<fnd::Json> VantleAPI::myFavoritesWithPage(long page) const {
    return call({"storylets", "favorites"}, {{"page", page}, {"per_page", kPerPage}}, true);
}

fnd::Result<fnd::Json> VantleAPI::searchStorylet(const std::string& query, long page) const {
    return call({"storylets", "search"}, {{"q", query}, {"page", page}, {"per_page", kPerPage}}, false);
}

// The IDs are joined with commas, so {"a","b"} becomes "a,b"; escaping is left to the query
// builder.
fnd::Result<fnd::Json> VantleAPI::storyletsWithIDArray(const std::vector<std::string>& ids) const {
    std::string joined;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) joined += ',';
        joined += ids[i];
    }
    return call({"storylets", "by_ids"}, {{"ids", joined}}, false);
}

fnd::Result<std::optional<std::string>> VantleAPI::timelineWithID(const std::string& id) const {
    // A reply without a "timeline" string gives nullopt, which is not an error.
    auto reply = call({"storylets", id, "timeline"}, {{"oid", id}}, true);
    if (!reply) return fnd::fail(reply.error());
    return fnd::jsonString(*reply, "timeline");
}

fnd::Result<std::string> VantleAPI::audioWithID(const std::string& id,
                                                const std::filesystem::path& destinationPath,
                                                std::weak_ptr<VantleAPIRequestDelegate> delegate) const {
    VantleAPIOptions options;
    options.downloadPath = destinationPath;
    // Caps the audio download at kMaxAudioDownloadBytes.
    options.maxDownloadBytes = kMaxAudioDownloadBytes;
    // MP3 does not compress: asking for gzip would only open the door to an inflating reply.
    options.allowGzipResponse = false;
    auto reply = call({"storylets", id, "audio"}, {{"oid", id}}, true, options, std::move(delegate));
    if (!reply) return fnd::fail(reply.error());
    // Returns the status text from call, or an empty string when the reply is not a string.
    return reply->is_string() ? reply->get<std::string>() : std::string();
}

fnd::Result<fnd::Json> VantleAPI::translateWithID(const std::string& id) const {
    return call({"storylets", id, "translate"}, {{"oid", id}}, true);
}

// Only builds a signed URL without a timestamp, and sends nothing; the URL stays the same while
// settings, credentials and device text are unchanged.
std::string VantleAPI::imageURLWithID(const std::string& id) const {
    return path({"storylets", id, "image"}, {{"z", id}, {"oid", id}}, true, false);
}

fnd::Result<std::optional<fnd::Date>> VantleAPI::favoriteWithID(const std::string& id) const {
    VantleAPIOptions options;
    options.httpMethod = "POST";
    auto reply = call({"storylets", id, "favorite"}, {{"oid", id}}, true, options);
    if (!reply) return fnd::fail(reply.error());
    // Gives nullopt when "time" is missing or unparseable; only a failed call is an error.
    return dateMember(*reply, "time");
}

fnd::Result<std::optional<fnd::Date>> VantleAPI::unfavoriteWithID(const std::string& id) const {
    VantleAPIOptions options;
    options.httpMethod = "POST";
    auto reply = call({"storylets", id, "unfavorite"}, {{"oid", id}}, true, options);
    if (!reply) return fnd::fail(reply.error());
    return dateMember(*reply, "time");
}

fnd::Result<fnd::Json> VantleAPI::syncWords(const fnd::Json& words, std::optional<fnd::Date> lastSync) const {
    fnd::Json body = fnd::Json::object();
    // A non-array words value is sent as an empty array, and with no last sync the date is sent as
    // an empty string.
    body["words"] = words.is_array() ? words : fnd::Json::array();
    body["last_sync"] = lastSync ? fnd::formatServerDate(*lastSync) : std::string();
    return post({"words", "sync"}, true, body);
}

bool VantleAPI::clearArchivedWords() const {
    return post({"words", "clear_archives"}, true, nullptr).has_value();
}

fnd::Result<std::optional<fnd::Date>> VantleAPI::postUseLogs(const fnd::Json& logs) const {
    auto reply = post({"usages"}, true, logs);
    if (!reply) return fnd::fail(reply.error());
    return dateMember(*reply, "last_sync");
}

fnd::Result<fnd::Json> VantleAPI::getUseLogsAndReturnError() const {
    return call({"usages"}, {}, true);
}

fnd::Result<bool> VantleAPI::postUserAvatar(const std::filesystem::path& file) const {
    // A missing or empty file returns false without sending anything; only a failed request
    // returns an error.
    if (!fnd::fileExists(file) || fnd::sizeOfItem(file) == 0) return false;
    auto bytes = fnd::readFile(file);
    if (!bytes || bytes->empty()) return false;
    VantleAPIOptions options;
    options.httpMethod = "POST";
    options.httpBody = std::move(*bytes);
    options.contentType = "image/png";
    auto reply = call({"users", "upload_avatar"}, {}, true, options);
    if (!reply) return fnd::fail(reply.error());
    return true;
}

fnd::Result<bool> VantleAPI::getUserAvatarToPath(const std::filesystem::path& path) const {
    // Without a signed-in user there is no avatar to ask for.
    auto user = AppUserAuthentication::userId();
    // Here having no signed-in user is an error, even though the avatar request itself goes
    // unsigned.
    if (!user) return fnd::fail(apiError(VantleAPIErrorCode::Failed));
    VantleAPIOptions options;
    options.downloadPath = path;
    auto reply = call({"users", *user, "avatar"}, {}, false, options);
    if (!reply) return fnd::fail(reply.error());
    return true;
}

// True only when the call returned usable JSON and no error code; the reply's content is ignored.
bool VantleAPI::changeFullname(const std::string& name) const {
    return post({"users", "change_name"}, true, fnd::Json{{"name", name}}).has_value();
}

// Every error, including a transport failure, collapses to nullopt.
std::optional<fnd::Json> VantleAPI::getCurrentDownloadLocation() const {
    auto reply = call({"users", "download_location"}, {}, true);
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

bool VantleAPI::changeCurrentDownloadLocation(const std::string& location) const {
    return post({"users", "change_location"}, true, fnd::Json{{"location", location}}).has_value();
}

fnd::Result<fnd::Json> VantleAPI::loginWithEmail(const std::string& email,
                                                 const std::string& password) const {
    return post({"sessions"}, false, fnd::Json{{"email", email}, {"password", password}});
}

fnd::Result<fnd::Json> VantleAPI::automaticSignUp() const {
    std::string guid = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    // The password is the SHA-256 hex of the device identifier, so one device identifier always
    // yields the same guest credentials.
    return post({"users"}, false, fnd::Json{{"guid", guid}, {"password", fnd::sha256Hex(guid)}});
}

fnd::Result<bool> VantleAPI::bindAccountToEmail(const std::string& email, const std::string& nickname,
                                                const std::string& password) const {
    auto reply = post({"users", "bind_account"}, true,
                      fnd::Json{{"email", email}, {"nickname", nickname}, {"password", password}});
    if (!reply) return fnd::fail(reply.error());
    return true;
}

std::optional<fnd::Json> VantleAPI::getTwitterToken() const {
    auto reply = call({"users", "twitter"}, {}, true);
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

std::optional<fnd::Json> VantleAPI::getAlertViewMessage() const {
    // The message endpoints use messageBase's host and send the text that fnd::L returns for the
    // language key.
    auto reply = call(messageBase(), {"msg", "alertview"}, {{"lang", fnd::L("CurrentLanguageKey")}}, true);
    if (!reply) return std::nullopt;
    return std::move(*reply);
}

std::optional<fnd::Json> VantleAPI::getNewsListViewMessage(const std::string& source) const {
    auto reply = call(messageBase(), {"msg", "newslist"},
                      {{"source", source}, {"lang", fnd::L("CurrentLanguageKey")}}, true);
    if (!reply) return std::nullopt;
    return std::move(*reply);
}
