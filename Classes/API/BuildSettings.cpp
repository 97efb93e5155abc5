/*
 * Loads the build's settings from a property-list dictionary, copies the known keys into named
 * fields, trims trailing slashes from the host URLs, and rejects a file whose API host, error
 * domain, signing key or signing frames are missing or malformed. A process-wide snapshot is
 * created lazily from the environment variable's path or the bundle's file. loadShared or
 * setShared later replace it whole under one mutex, so holders of an older snapshot keep reading
 * it unchanged. fillFrame substitutes at most two "%@" markers and is how the request signer
 * combines these frames with its inputs.
 */
#include "Classes/API/BuildSettings.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/PropertyList.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace {

// Guards only the g_shared pointer; a published snapshot is const and never changes afterwards.
std::mutex g_mutex;
std::shared_ptr<const BuildSettings> g_shared;

// Counts non-overlapping "%@" markers, resuming two characters past each hit: "%@%@" gives 2,
// "%@@" gives 1, and "%%@" gives 1 because the search finds the marker at position 1.
std::size_t countPlaceholders(std::string_view frame) {
    std::size_t n = 0;
    for (std::size_t pos = frame.find("%@"); pos != std::string_view::npos; pos = frame.find("%@", pos + 2))
        ++n;
    return n;
}

// Returns true for an empty string too; load pairs it with a length check of 128, so an empty key
// still fails.
bool isLowerHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An environment variable that is set but empty counts as unset. When the chosen file fails to
// load, its error is dropped and an all-empty snapshot is returned; there is no fallback from the
// variable's file to the bundle file.
std::shared_ptr<const BuildSettings> loadDefault() {
    std::filesystem::path file;
    if (const char* env = std::getenv("VANTLE_BUILD_SETTINGS"); env && *env)
        file = env;
    else if (auto found = fnd::Bundle::mainBundle().pathForResource("BuildSettings", "plist"))
        file = *found;
    if (!file.empty())
        if (auto loaded = BuildSettings::load(file))
            return std::make_shared<const BuildSettings>(std::move(*loaded));
    return std::make_shared<const BuildSettings>();
}

} // namespace

// Returns nullopt when the key is absent and also when the stored value is one that asString
// cannot render.
std::optional<std::string> BuildSettings::string(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second.asString();
}

fnd::Result<BuildSettings> BuildSettings::load(const std::filesystem::path& file) {
    auto plist = fnd::readPropertyList(file);
    if (!plist) return fnd::fail(plist.error());
    const fnd::Dictionary* dict = plist->dictionary();
    if (!dict) return fnd::fail(kBuildSettingsErrorDomain, 1, "build settings: not a dictionary");
    BuildSettings s;
    // The whole dictionary is kept so that string() can still serve keys that have no named field.
    s.values = *dict;
    // Missing or non-string keys become empty strings here; only the checks below decide which of
    // them are required.
    auto text = [&](const char* key) { return s.string(key).value_or(""); };
    s.apiHost = text("APIHost");
    s.messageHost = text("MessageHost");
    s.webHost = text("WebHost");
    s.pushHost = text("PushHost");
    s.reportHost = text("ReportHost");
    s.storeWebHost = text("StoreWebHost");
    s.apiErrorDomain = text("APIErrorDomain");
    s.requestSigningKey = text("RequestSigningKey");
    s.signingFrame = text("SigningFrame");
    s.bindingFrame = text("BindingFrame");
    s.analyticsKey = text("AnalyticsKey");
    s.crashReportIdentifier = text("CrashReportIdentifier");
    s.pushAppSecret = text("PushAppSecret");
    s.twitterConsumerKey = text("TwitterConsumerKey");
    s.twitterConsumerSecret = text("TwitterConsumerSecret");
    s.twitterSecretWord = text("TwitterSecretWord");
    s.twitterSecretSeparator = text("TwitterSecretSeparator");
    s.facebookAppId = text("FacebookAppId");
    s.twitterHost = text("TwitterHost");
    s.shortenerHost = text("ShortenerHost");
    s.graphHost = text("GraphHost");
    s.socialDialogHost = text("SocialDialogHost");
    s.supportAddress = text("SupportAddress");

    for (auto* host : {&s.apiHost, &s.messageHost, &s.webHost, &s.pushHost, &s.reportHost, &s.twitterHost,
                       &s.shortenerHost, &s.graphHost, &s.socialDialogHost})
        while (host->ends_with('/'))
            host->pop_back();
    if (s.apiHost.empty()) return fnd::fail(kBuildSettingsErrorDomain, 2, "build settings: APIHost missing");
    if (s.apiErrorDomain.empty())
        return fnd::fail(kBuildSettingsErrorDomain, 2, "build settings: APIErrorDomain missing");
    // The error messages name the key only, never the offending value.
    if (s.requestSigningKey.size() != 128 || !isLowerHex(s.requestSigningKey))
        return fnd::fail(kBuildSettingsErrorDomain, 3, "build settings: RequestSigningKey malformed");
    if (countPlaceholders(s.signingFrame) != 2)
        return fnd::fail(kBuildSettingsErrorDomain, 3, "build settings: SigningFrame malformed");
    // BindingFrame is optional: an empty one passes, but a non-empty one needs exactly two
    // markers.
    if (!s.bindingFrame.empty() && countPlaceholders(s.bindingFrame) != 2)
        return fnd::fail(kBuildSettingsErrorDomain, 3, "build settings: BindingFrame malformed");
    return s;
}

std::shared_ptr<const BuildSettings> BuildSettings::shared() {
    std::lock_guard lock(g_mutex);
    // Loaded on the first call only. A failed load is kept as the empty snapshot until loadShared
    // or setShared replaces it.
    if (!g_shared) g_shared = loadDefault();
    return g_shared;
}

fnd::Status BuildSettings::loadShared(const std::filesystem::path& file) {
    auto loaded = load(file);
    // A file that fails to load leaves the current snapshot in force.
    if (!loaded) return fnd::fail(loaded.error());
    setShared(std::move(*loaded));
    return {};
}

void BuildSettings::setShared(BuildSettings settings) {
    // The snapshot is built before the lock is taken, so the critical section is just the pointer
    // swap.
    auto next = std::make_shared<const BuildSettings>(std::move(settings));
    std::lock_guard lock(g_mutex);
    g_shared = std::move(next);
}

// Replaces only the first two markers; a third stays literal, so "a%@b%@c%@" with "X" and "Y"
// gives "aXbYc%@".
std::string BuildSettings::fillFrame(std::string_view frame, std::string_view first,
                                     std::string_view second) {
    std::string out;
    out.reserve(frame.size() + first.size() + second.size());
    int filled = 0;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // Inserted text is appended and then skipped, never scanned, so a "%@" inside first is not
        // filled with second. A lone trailing '%' is copied as it is.
        if (filled < 2 && frame[i] == '%' && i + 1 < frame.size() && frame[i + 1] == '@') {
            out += filled == 0 ? first : second;
            ++filled;
            ++i;
        } else {
            out += frame[i];
        }
    }
    return out;
}
