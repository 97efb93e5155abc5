/*
 * Adds sign-in through the application's own account to the Twitter sharer, plus a custom tweet
 * form. share uses the framework's path when already authorized; otherwise it shows the account
 * screen, and once Twitter is bound there it fetches an access token and secret from the
 * application's API on a background runner, stores them, and retries the pending action on the
 * main thread. After link shortening, the tweet text is filled from the item's template and shown
 * in CustomTwitterForm, which reports back through sendForm or sendDidCancel. The sharer is itself
 * the navigation container that presents the form.
 */
#include "Classes/Sharing/CustomTwitterSharer.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/Sharing/CustomTwitterForm.h"
#include "Classes/Sharing/CustomizedAppUserAuthViewController.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Services/ShareAuthStore.h"
#include "Platform/Services/ShareReplies.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Screen.h"

#include <mutex>

namespace {

// The mutex guards the replaceable runner. runInBackground copies the runner under the lock and
// calls it outside the lock, so a runner may itself call setBackgroundRunner without deadlocking.
std::mutex g_runnerMutex;
std::function<void(std::function<void()>)>& runnerSlot() {
    static std::function<void(std::function<void()>)> runner;
    return runner;
}

} // namespace

CustomTwitterSharer::CustomTwitterSharer() = default;
CustomTwitterSharer::~CustomTwitterSharer() = default;

std::shared_ptr<CustomTwitterSharer> CustomTwitterSharer::shareItem(const svc::ShareItem& item) {
    // Sharing begins at once; the returned pointer may be the only owner, which keeps the sharer
    // alive.
    auto sharer = std::make_shared<CustomTwitterSharer>();
    sharer->setItem(item);
    sharer->share();
    return sharer;
}

void CustomTwitterSharer::setBackgroundRunner(std::function<void(std::function<void()>)> runner) {
    std::lock_guard lock(g_runnerMutex);
    runnerSlot() = std::move(runner);
}

void CustomTwitterSharer::runInBackground(std::function<void()> job) {
    std::function<void(std::function<void()>)> runner;
    {
        std::lock_guard lock(g_runnerMutex);
        runner = runnerSlot();
    }
    // With no runner set, the job goes to the platform's background queue under the label
    // "twitter-token".
    if (runner)
        runner(std::move(job));
    else
        fnd::runInBackground(std::move(job), "twitter-token");
}

// --- share ---

void CustomTwitterSharer::share() {
    // When not authorized, the Share action is recorded so tryPendingAction can repeat it after
    // the account screen.
    if (isAuthorized()) {
        svc::TwitterSharer::share();
        return;
    }
    setPendingAction(PendingAction::Share);
    auto screen = std::make_shared<CustomizedAppUserAuthViewController>();
    screen->setDelegate(std::static_pointer_cast<CustomTwitterSharer>(shared_from_this()));
    // Loading the view is what sets up twitterBinding, so the check below needs it first.
    screen->view();
    if (!screen->twitterBinding()) {
        // Nobody is signed in: nothing to connect Twitter to, and nothing is shown.
        auto keep = shared_from_this();
        setPendingAction(PendingAction::None);
        return;
    }
    // The account screen is held until one of its outcomes calls hideAuthScreen.
    m_authScreen = screen;
    svc::SharePresenter::shared().showViewController(screen);
}

// --- the access values ---

std::size_t CustomTwitterSharer::rotation(std::string_view hexDigest) {
    // Sums the first two decimal digits 1-9 in the digest and skips hex letters and '0', e.g.
    // "a0f37c…" gives 3+7 = 10. The result lies between 0 and 18, and fewer than two such digits
    // give a smaller sum.
    std::size_t n = 0;
    int counted = 0;
    for (char c : hexDigest) {
        if (c < '1' || c > '9') continue;
        n += static_cast<std::size_t>(c - '0');
        if (++counted == 2) break;
    }
    return n;
}

std::string CustomTwitterSharer::rotate(const std::string& scrambled, std::size_t n) {
    // Rotates left by n, e.g. ("abcdef", 2) gives "cdefab"; an n at least as long as the string
    // leaves it unchanged.
    if (n >= scrambled.size()) return scrambled;
    return scrambled.substr(n) + scrambled.substr(0, n);
}

std::string CustomTwitterSharer::unscramble(const std::string& scrambled, const std::string& userId,
                                            const std::string& token, const std::string& word,
                                            const std::string& separator) {
    // The rotation comes from the SHA-1 hex digest of the user id, token and word joined by the
    // separator, so the same inputs always give the same result.
    return rotate(scrambled, rotation(fnd::sha1Hex(userId + separator + token + separator + word)));
}

std::string CustomTwitterSharer::decryptSecret(const std::string& scrambled) {
    // Missing credentials become empty strings, which still yields a result, just from a different
    // digest.
    const auto credentials = AppUserAuthentication::credentials();
    const auto settings = BuildSettings::shared();
    return unscramble(scrambled, credentials.userId.value_or(""), credentials.token.value_or(""),
                      settings->twitterSecretWord, settings->twitterSecretSeparator);
}

void CustomTwitterSharer::getTwitterLoginToken() {
    // Runs on the background runner, so the blocking API call stays off the main thread.
    const auto reply = VantleAPI::sharedAPI().getTwitterToken();
    std::optional<std::string> token;
    std::optional<std::string> secret;
    if (reply && reply->is_object()) {
        token = fnd::jsonString(*reply, "token");
        if (auto scrambled = fnd::jsonString(*reply, "secret"); scrambled && !scrambled->empty())
            secret = decryptSecret(*scrambled);
    }
    // Both values must be present and non-empty, and both must be stored, before this counts as
    // success.
    if (token && !token->empty() && secret && !secret->empty()) {
        const auto storedKey = svc::ShareAuthStore::setValue("accessKey", *token, kSharerId);
        const auto storedSecret = svc::ShareAuthStore::setValue("accessSecret", *secret, kSharerId);
        if (storedKey && storedSecret) return;
        fnd::logIfFailed("storing the Twitter access token", storedKey);
        fnd::logIfFailed("storing the Twitter access secret", storedSecret);
    }
    // Half a pair is no authorisation: the next share connects again.
    logout();
}

void CustomTwitterSharer::logout() {
    svc::TwitterSharer::logout(kSharerId);
}

// --- the framework's steps ---

void CustomTwitterSharer::shorteningFinished(const std::optional<std::string>& reply) {
    svc::SharePresenter::shared().hideActivity();
    // Any dismissal of the activity happens first. An invalid reply shows an alert and uses the
    // full item URL, an already short URL keeps that URL, and otherwise the shortened link is
    // used.
    const svc::ShortenerReply parsed = svc::parseShortenerReply(reply.value_or(""));
    std::string link;
    if (parsed.kind == svc::ShortenerReply::Kind::Invalid) {
        auto alert = std::make_shared<ui::AlertView>(
            svc::shareText("Shorten URL Error"), svc::shareText("We could not shorten the URL."),
            std::weak_ptr<ui::AlertViewDelegate>{}, svc::shareText("Continue"));
        alert->show();
        link = unescapedItemURL();
    } else if (parsed.kind == svc::ShortenerReply::Kind::AlreadyShort) {
        link = unescapedItemURL();
    } else {
        link = parsed.link;
    }
    item().setCustomValue("shortenURL", link);
    // The text is the caller's template; the title and the link are filled in as values.
    item().setCustomValue("status", item().text.empty() ? item().title + " " + link
                                                        : fnd::format(item().text, {item().title, link}));
    showForm();
}

void CustomTwitterSharer::showForm() {
    auto form = std::make_shared<CustomTwitterForm>();
    form->setDelegate(std::static_pointer_cast<CustomTwitterSharer>(shared_from_this()));
    form->setShareItem(item());
    // The text view exists only after loadView, so the form's view is loaded before the status
    // text is set.
    form->view();
    form->textView()->setText(item().customValue("status").value_or(""));
    form->setHasAttachment(false); // the items of this application carry no image
    // The form becomes this navigation container's only screen, and the container itself is
    // presented.
    setViewControllers({form}, false);
    svc::SharePresenter::shared().showViewController(shared_from_this());
}

// --- the web log-in's outcomes ---

void CustomTwitterSharer::hideAuthScreen() {
    // Drops the reference to the account screen and hides whatever SharePresenter is currently
    // showing.
    m_authScreen.reset();
    svc::SharePresenter::shared().hideCurrentViewController(true);
}

void CustomTwitterSharer::appUserAuthWebTwitterBinded(AppUserAuthViewController&) {
    auto weak =
        std::weak_ptr<CustomTwitterSharer>(std::static_pointer_cast<CustomTwitterSharer>(shared_from_this()));
    // The token is fetched off the main thread; back on the main thread the account screen is
    // hidden and the pending action retried, and a sharer released meanwhile does nothing.
    runInBackground([weak] {
        getTwitterLoginToken();
        fnd::RunLoop::main().post([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->hideAuthScreen();
            self->tryPendingAction();
        });
    });
}

void CustomTwitterSharer::appUserAuthWebSucceeded(AppUserAuthViewController&) {
    // The outcomes other than a Twitter binding clear the pending Share, so nothing is retried,
    // and they close the account screen.
    auto keep = shared_from_this(); // the pending action may have been all that held it
    setPendingAction(PendingAction::None);
    hideAuthScreen();
}

void CustomTwitterSharer::appUserAuthWebFailed(AppUserAuthViewController&) {
    auto keep = shared_from_this(); // the pending action may have been all that held it
    setPendingAction(PendingAction::None);
    hideAuthScreen();
}

void CustomTwitterSharer::appUserAuthWebCanceled(AppUserAuthViewController&) {
    auto keep = shared_from_this(); // the pending action may have been all that held it
    setPendingAction(PendingAction::None);
    hideAuthScreen();
}

bool CustomTwitterSharer::shouldAutorotateToInterfaceOrientation(int orientation) const {
    // The tablet allows every orientation; elsewhere only orientation value 1 is allowed.
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) return true;
    return orientation == 1;
}
