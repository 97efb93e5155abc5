/*
 * Runs a Facebook share. The sharer takes the client's live session, or rebuilds it from the
 * stored token and expiry; when neither works it asks the client to sign in, and once authorised
 * it posts the item's feed parameters. The single client lives in a function-local slot: client()
 * makes it on first use and only resetClientForTesting drops it, while logout reaches it only if
 * it exists. Sign-in replies arrive in clientDidLogin, which stores both values and retries the
 * waiting action, or in clientDidNotLogin, which drops that action. A send holds the sharer in
 * m_sending until requestDidLoad or requestDidFail lets it go.
 */
#include "Classes/Sharing/FacebookSharer.h"

#include "Classes/API/BuildSettings.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Services/ShareAuthStore.h"
#include "Platform/Services/ShareReplies.h"

#include <charconv>
#include <cmath>

namespace {

// Holds the process's one client. A function-local static is made on the first call, so logout can
// test the slot without making a client.
std::unique_ptr<svc::SocialNetworkClient>& clientSlot() {
    static std::unique_ptr<svc::SocialNetworkClient> client;
    return client;
}

// Reads the whole string as a finite number of seconds, so "1500000000.000000" gives 1500000000.
// Trailing text such as "12x", an empty string, an out-of-range value, infinity or NaN all give
// nullopt.
std::optional<double> parseSeconds(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace

svc::SocialNetworkClient& FacebookSharer::client() {
    auto& slot = clientSlot();
    if (!slot) {
        const auto settings = BuildSettings::shared();
        // The client is built once from the build settings. Settings changed later take effect
        // only after resetClientForTesting.
        slot = std::make_unique<svc::SocialNetworkClient>(settings->facebookAppId, settings->graphHost,
                                                          settings->socialDialogHost);
    }
    return *slot;
}

void FacebookSharer::resetClientForTesting() {
    clientSlot().reset();
}

std::vector<std::string> FacebookSharer::permissions() {
    return fnd::split(fnd::replaceAll("read_stream,publish_stream,offline_access", " ", ""), ",");
}

FacebookSharer::FacebookSharer() {
    (void)client();
    // The sign-in dialog comes back as a URL posted under kHandleOpenURL. The observer passes its
    // "URL" string to the client and ignores a notification without that key or with a value that
    // is not a string. The token is kept in m_openURLObserver.
    m_openURLObserver = fnd::NotificationCenter::defaultCenter().addObserver(
        kHandleOpenURL, nullptr, [this](const fnd::Notification& n) {
            auto it = n.userInfo.find("URL");
            if (it == n.userInfo.end()) return;
            if (auto url = it->second.asString()) client().handleOpenURL(*url);
        });
}

FacebookSharer::~FacebookSharer() = default;

std::shared_ptr<FacebookSharer> FacebookSharer::shareItem(const svc::ShareItem& item) {
    auto sharer = std::make_shared<FacebookSharer>();
    sharer->setItem(item);
    sharer->share();
    return sharer;
}

// The live session is tried first. Otherwise the session is rebuilt from the keychain values, and
// the method returns false without touching the client when either value is missing or the expiry
// does not parse. Once both are loaded the client decides, so an expiry already past still gives
// false.
bool FacebookSharer::isAuthorized() const {
    auto& c = client();
    if (c.isSessionValid()) return true;
    const auto token = authValue("accessToken");
    const auto expiry = authValue("expirationDate");
    if (!token || !expiry) return false;
    const auto seconds = parseSeconds(*expiry);
    if (!seconds) return false;
    c.setAccessToken(*token);
    c.setExpirationDate(fnd::Date::fromSince1970(*seconds));
    return c.isSessionValid();
}

// The client gets this sharer as its session delegate. Its answer comes back through
// clientDidLogin or clientDidNotLogin.
void FacebookSharer::promptAuthorization() {
    client().authorize(permissions(), std::static_pointer_cast<FacebookSharer>(shared_from_this()),
                       kLocalAppId);
}

void FacebookSharer::clientDidLogin() {
    // keep holds a strong reference, so the sharer lives through the steps below even if its other
    // owners let go during them.
    auto keep = shared_from_this();
    const auto& c = client();
    if (c.accessToken()) setAuthValue("accessToken", *c.accessToken());
    // A token without an expiry does not expire: it is stored as the far future.
    const double expiry = c.expirationDate() ? c.expirationDate()->secondsSince1970 : 64092211200.0;
    // The expiry is written with "%f", which parseSeconds reads back in isAuthorized. When the
    // client has no token, the stored token stays as it was while a new expiry is still written.
    setAuthValue("expirationDate", fnd::format("%f", {expiry}));
    tryPendingAction();
}

void FacebookSharer::clientDidNotLogin(bool) {
    auto keep = shared_from_this();
    // A failed or cancelled sign-in clears the waiting action, so a later sign-in does not resume
    // this share.
    setPendingAction(PendingAction::None);
}

void FacebookSharer::logout() {
    // Clears every stored value for this sharer and logs a failure instead of stopping. It then
    // ends the client's session, but only if a client was ever made.
    fnd::logIfFailed("logging out of Facebook", svc::ShareAuthStore::removeAll(kSharerId));
    if (clientSlot()) clientSlot()->logout();
}

svc::SocialNetworkClient::Parameters FacebookSharer::feedParameters(const svc::ShareItem& item) {
    svc::SocialNetworkClient::Parameters p;
    // Each parameter goes in only when its source is present, so an item with just a URL yields
    // only "link".
    if (!item.url.empty()) p.emplace_back("link", item.url);
    if (!item.title.empty()) p.emplace_back("name", item.title);
    if (auto v = item.customValue("caption")) p.emplace_back("caption", *v);
    if (auto v = item.customValue("description")) p.emplace_back("description", *v);
    if (auto v = item.customValue("imageURL")) p.emplace_back("picture", *v);
    // The text is the caller's template; the title is filled in as a value.
    if (!item.text.empty()) p.emplace_back("message", fnd::format(item.text, {item.title}));
    return p;
}

bool FacebookSharer::send() {
    // Reports the start, then pins the sharer in m_sending before the request so it survives until
    // a reply. It returns true whatever happens, because the outcome arrives later through the
    // request delegate.
    sendDidStart();
    m_sending = std::static_pointer_cast<FacebookSharer>(shared_from_this());
    client().request(kGraphPath, feedParameters(item()), "POST", m_sending);
    return true;
}

void FacebookSharer::requestDidLoad(const std::string&) {
    // Moving m_sending into a local releases the pin, but only after sendDidFinish has returned.
    auto keep = std::move(m_sending);
    sendDidFinish();
}

void FacebookSharer::requestDidFail(const fnd::Error& error) {
    auto keep = std::move(m_sending);
    // Kept, a refused token would be sent again (and refused) until its stored expiry, which for a
    // token without one is never: forgotten, the next share offers the log-in.
    if (svc::isRefusedTokenError(error)) logout();
    sendDidFailWithError(error);
}
