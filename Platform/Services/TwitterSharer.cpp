/*
 * Implements the Twitter sharer: its configuration, its authorisation from the stored access
 * values, the routing of an item into a status text, and the signed status update. share calls
 * routeItem, which either fills "status" at once and calls showForm, or shortens the URL
 * asynchronously and finishes in shorteningFinished. The form then leads to send, which signs a
 * POST with OAuth 1.0 and reports its start, finish or failure.
 */
#include "Platform/Services/TwitterSharer.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Services/ShareAuthStore.h"
#include "Platform/Services/ShareReplies.h"
#include "Platform/Services/URLShortener.h"

#include <cmath>
#include <mutex>

namespace svc {

namespace {

// Guards the process-wide configuration while it is replaced or read.
std::mutex g_configMutex;
TwitterSharer::Configuration& configSlot() {
    static TwitterSharer::Configuration c;
    return c;
}

// A host that does not parse as a URL counts as unreachable.
bool reachable(const std::string& host) {
    auto url = fnd::URL::parse(host);
    return url && net::Reachability::isHostReachable(url->host);
}

} // namespace

void TwitterSharer::setConfiguration(Configuration configuration) {
    // Trailing slashes are dropped so that apiHost joined with "/1.1/statuses/update.json" has no
    // double slash.
    for (auto* host : {&configuration.apiHost, &configuration.shortenerHost})
        while (host->ends_with('/'))
            host->pop_back();
    std::lock_guard lock(g_configMutex);
    configSlot() = std::move(configuration);
}

const TwitterSharer::Configuration& TwitterSharer::configuration() {
    std::lock_guard lock(g_configMutex);
    return configSlot();
}

bool TwitterSharer::isAuthorized() const {
    auto key = authValue("accessKey");
    auto secret = authValue("accessSecret");
    // Both access values must be present and non-empty.
    return key && !key->empty() && secret && !secret->empty();
}

// Like the base share, but an authorised sharer routes the item towards the form instead of
// sending it at once.
void TwitterSharer::share() {
    if (!isAuthorized()) {
        setPendingAction(PendingAction::Share);
        promptAuthorization();
        return;
    }
    routeItem();
}

std::string TwitterSharer::unescapedItemURL() const {
    // When the escapes do not decode, the URL is used as written.
    return fnd::percentUnescape(item().url).value_or(item().url);
}

void TwitterSharer::routeItem() {
    if (!item().url.empty()) {
        // With the shortener unreachable, the status is the title, a space and the full URL.
        if (!reachable(configuration().shortenerHost)) {
            item().setCustomValue("status", item().title + " " + unescapedItemURL());
            showForm();
            return;
        }
        SharePresenter::shared().displayActivity(shareText("Shortening URL..."));
        // Nobody else holds the sharer while it waits for the short link.
        auto keep = std::static_pointer_cast<TwitterSharer>(shared_from_this());
        URLShortener::shorten(configuration().shortenerHost, item().url,
                              [keep](std::optional<std::string> body) { keep->shorteningFinished(body); });
        return;
    }
    // An item without a URL uses its text as the finished status, or the title when the text is
    // empty.
    item().setCustomValue("status", item().text.empty() ? item().title : item().text);
    showForm();
}

void TwitterSharer::shorteningFinished(const std::optional<std::string>& reply) {
    SharePresenter::shared().hideActivity();
    // A failed shortening is parsed as an empty reply; any reply that is not a link falls back to
    // the full unescaped URL.
    const ShortenerReply parsed = parseShortenerReply(reply.value_or(""));
    const std::string link = parsed.kind == ShortenerReply::Kind::Link ? parsed.link : unescapedItemURL();
    // The link is also kept under "shortenURL" for the form step.
    item().setCustomValue("shortenURL", link);
    item().setCustomValue("status", item().title + " " + link);
    showForm();
}

bool TwitterSharer::send() {
    // A copy, so a configuration replaced during the send does not change the values that get
    // signed.
    const Configuration config = configuration();
    const auto token = authValue("accessKey");
    const auto tokenSecret = authValue("accessSecret");
    const std::string status = item().customValue("status").value_or("");
    // With a missing host or access value, the failure is reported at once and false is returned,
    // with no Started report before it.
    if (!isWebURL(config.apiHost) || !token || !tokenSecret) {
        sendDidFailWithError(
            fnd::Error(kTwitterErrorDomain, 0, shareText("There was an error while sharing")));
        return false;
    }
    const std::string url = config.apiHost + "/1.1/statuses/update.json";
    // The signature covers these body parameters, so the body sent below must encode the same
    // pairs.
    const oauth1::Parameters body{{"status", status}};
    const oauth1::Credentials credentials{config.consumerKey, config.consumerSecret, *token, *tokenSecret};
    // The timestamp is whole seconds, floored: 1000.7 seconds since 1970 gives "1000".
    const auto protocol = oauth1::signedProtocolParameters(
        "POST", url, body, credentials, oauth1::makeNonce(),
        std::to_string(static_cast<long long>(std::floor(fnd::now().secondsSince1970))));

    net::Request request;
    request.url = url;
    request.method = "POST";
    request.body = oauth1::encodeForm(body);
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Authorization", oauth1::authorizationHeader(protocol)}};
    request.useCookies = false;
    request.timeout = 30;
    request.maxResponseBytes = 1 << 20;
    // Started is recorded just before the asynchronous send, so the reply handler later adds
    // Finished or Failed after it.
    sendDidStart();
    // The sharer stays alive until the reply, even when its screen is gone.
    auto keep = std::static_pointer_cast<TwitterSharer>(shared_from_this());
    net::HTTPClient::shared().sendAsync(std::move(request), [keep](fnd::Result<net::Response> reply) {
        if (!reply) {
            keep->sendDidFailWithError(reply.error());
            return;
        }
        auto outcome = parseStatusUpdateReply(reply->status, reply->body);
        if (outcome) {
            keep->sendDidFinish();
            return;
        }
        // A refused token stays refused: forgotten, the next share asks for the log-in again
        // instead of failing the same way.
        if (isRefusedTokenError(outcome.error())) logout(keep->sharerId());
        keep->sendDidFailWithError(outcome.error());
    });
    return true;
}

void TwitterSharer::logout(const std::string& sharerId) {
    fnd::logIfFailed("logging out of Twitter", ShareAuthStore::removeAll(sharerId));
}

} // namespace svc
