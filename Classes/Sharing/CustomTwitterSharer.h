// CustomTwitterSharer: the Twitter sharer everywhere in the application. It never runs a Twitter
// sign-in of its own: the user connects Twitter to the service account on the service's web pages
// (CustomizedAppUserAuthViewController), and the sharer then fetches the access token and its
// scrambled secret from the service (getTwitterLoginToken, on a background thread). It shows the
// application's tweet composer, filled from the item's template. Main thread except for
// getTwitterLoginToken; one sharer per share, kept alive by the framework while it works.
#pragma once

#include "Classes/API/AppUserAuthViewController.h"
#include "Platform/Services/TwitterSharer.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CustomizedAppUserAuthViewController;

class CustomTwitterSharer : public svc::TwitterSharer, public AppUserAuthViewControllerDelegate {
public:
    static constexpr const char* kSharerId = "CustomTwitterSharer";

    CustomTwitterSharer();
    ~CustomTwitterSharer() override;

    // The share entry: a sharer for the item, running its share.
    static std::shared_ptr<CustomTwitterSharer> shareItem(const svc::ShareItem& item);

    std::string sharerId() const override { return kSharerId; }
    // Authorised: the framework routes the item to the composer. Otherwise the service's Twitter
    // page opens for the signed-in account (nothing opens without one), and the share waits.
    void share() override;

    // Fetches the access values from the service and stores them, or logs the sharer out when the
    // reply lacks either. Synchronous: call it on a background thread.
    static void getTwitterLoginToken();
    // The secret for the signed-in account.
    static std::string decryptSecret(const std::string& scrambled);
    // The rotation itself: n from the SHA-1 of "userId<sep>token<sep>word" (the first two digits
    // 1-9 of its hex form, added); the text from n on, then its first n characters, when n is
    // less than the text's length; otherwise the text unchanged.
    static std::string unscramble(const std::string& scrambled, const std::string& userId,
                                  const std::string& token, const std::string& word,
                                  const std::string& separator);
    // Its two steps: n from 40 hex digits (0 when no digit 1-9 occurs), and the rotation by n.
    static std::size_t rotation(std::string_view hexDigest);
    static std::string rotate(const std::string& scrambled, std::size_t n);
    static void logout();

    // Framework steps replaced here.
    void shorteningFinished(const std::optional<std::string>& reply) override;
    void showForm() override;

    // AppUserAuthViewControllerDelegate
    void appUserAuthWebTwitterBinded(AppUserAuthViewController& screen) override;
    void appUserAuthWebSucceeded(AppUserAuthViewController& screen) override;
    void appUserAuthWebFailed(AppUserAuthViewController& screen) override;
    void appUserAuthWebCanceled(AppUserAuthViewController& screen) override;

    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // The web log-in screen while it is up (tests).
    std::shared_ptr<CustomizedAppUserAuthViewController> authScreen() const { return m_authScreen; }

    // How the fetch runs in the background; tests may run it inline.
    static void setBackgroundRunner(std::function<void(std::function<void()>)> runner);
    static void runInBackground(std::function<void()> job);

private:
    void hideAuthScreen();
    std::shared_ptr<CustomizedAppUserAuthViewController> m_authScreen;
};
