/*
 * Tests the app delegate's account and message handling. Service alert messages are stored by a
 * numeric stamp, shown or hidden after reading, and may open only web links, including when
 * fetched on a worker thread from a service double. API errors lead to a pop-up, the login screen
 * or nothing, depending on their domain, code, description and the screen on top. The login,
 * binding, help and startup screens are presented in order. Each test starts signed out, in
 * English, on the phone profile, and ends by dismissing every alert before closing the app.
 */
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/AppUserBindingViewController.h"
#include "Classes/API/AppUserLoginViewController.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/App/AppShellTestSupport.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

fnd::Dictionary message(const char* updateAt, const char* msg, bool hideAfterRead = false,
                        const char* link = "") {
    fnd::Dictionary d{{"msg", msg}, {"title", "Vantle"}, {"link", link}, {"hideAfterRead", hideAfterRead}};
    // A null stamp leaves updateAt out altogether, unlike an empty stamp.
    if (updateAt) d["updateAt"] = updateAt;
    return d;
}

class VantleAppDelegateAccountsTest : public AppShellTest {
protected:
    VantleAppDelegateAccountsTest() {
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        AppUserAuthentication::resetForTesting();
        resetUserInfo();
        useProfile(ui::DeviceProfile::phone());
    }
    ~VantleAppDelegateAccountsTest() override {
        for (auto& a : ui::AlertView::visibleAlerts())
            a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        closeApp();
        UserInfoHelper::resetForTesting();
        AppUserAuthentication::resetForTesting();
    }

    static fnd::UserDefaults& defaults() { return fnd::UserDefaults::standardUserDefaults(); }
    static void signIn() {
        // Stores a user id and token, which is what the account checks below treat as authorised.
        AppUserAuthentication::saveUserId("u1", "token-u1", "aki@example.com", "Aki", std::nullopt);
    }

    // The service message alerts on screen now; each is dismissed with its cancel button after
    // being read, so the next step starts with none.
    std::vector<std::string> takeAlerts() {
        // Lets queued alert presentations run before the visible alerts are read.
        runUntilIdle();
        std::vector<std::string> shown;
        for (auto& a : ui::AlertView::visibleAlerts()) {
            EXPECT_EQ(a->tag(), VantleAppDelegate::kServerMessageAlertTag);
            shown.push_back(a->message());
            a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        }
        runUntilIdle();
        return shown;
    }
    template <typename T> T* modalAs() const {
        // Null when nothing is presented or the top screen is of another type.
        return dynamic_cast<T*>(root->presentedViewController().get());
    }
};

// ---- the service's alert message ----

TEST_F(VantleAppDelegateAccountsTest, NewerMessagesReplaceTheStoredOneAndHiddenMessagesStayHidden) {
    struct Step {
        const char* name;
        std::optional<fnd::Dictionary> incoming;
        std::vector<std::string> shown;
        bool hiddenAfter;
        std::string storedMsg;
    };
    // Stamps compare as numbers, so "10" is newer than "9". An equal, missing, empty or older
    // stamp leaves the stored message and its hidden flag untouched. A nullopt call re-shows the
    // stored message unless it is hidden. A newer message with empty text still replaces the
    // stored one but shows nothing.
    const std::vector<Step> steps = {
        {"nothing stored, nothing new", std::nullopt, {}, false, ""},
        {"first message, hidden after read", message("9", "nine", true), {"nine"}, true, "nine"},
        {"same message again", message("9", "nine", true), {}, true, "nine"},
        {"equal stamp keeps the stored message and its flag", message("9", "changed nine"), {}, true, "nine"},
        {"no stamp is ignored", message(nullptr, "no stamp"), {}, true, "nine"},
        {"empty stamp is ignored", message("", "empty stamp"), {}, true, "nine"},
        {"10 is newer than 9", message("10", "ten"), {"ten"}, false, "ten"},
        {"without hideAfterRead it shows at every activation", std::nullopt, {"ten"}, false, "ten"},
        {"older stamp is ignored", message("8", "eight"), {"ten"}, false, "ten"},
        {"newer message without text shows nothing", message("11", ""), {}, false, ""},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        app->showServerAlertViewMessage(s.incoming);
        EXPECT_EQ(takeAlerts(), s.shown);
        EXPECT_EQ(defaults().boolForKey(VantleAppDelegate::kServerMessageHiddenKey), s.hiddenAfter);
        auto stored = defaults().dictionaryForKey(VantleAppDelegate::kServerMessageDictKey);
        // Skips the stored checks when no message is expected and none was stored.
        if (s.storedMsg.empty() && !stored) continue;
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)["msg"].asString(), s.storedMsg);
    }
}

TEST_F(VantleAppDelegateAccountsTest, HideAfterReadShowsOnceOverTwoActivations) {
    app->showServerAlertViewMessage(message("20240101", "once", true));
    EXPECT_EQ(takeAlerts(), std::vector<std::string>{"once"});
    app->showServerAlertViewMessage(message("20240101", "once", true));
    // The repeated message and the nullopt call both stay silent once a hide-after-read message
    // has been read.
    EXPECT_TRUE(takeAlerts().empty());
    app->showServerAlertViewMessage(std::nullopt);
    EXPECT_TRUE(takeAlerts().empty());
}

TEST_F(VantleAppDelegateAccountsTest, AlertButtonsAndTheLinkOpenOnlyWebAddresses) {
    struct Case {
        const char* link;
        bool tapOK;
        bool opens;
    };
    // Only http and https links open, with the scheme matched case-insensitively, and only when OK
    // is tapped. An empty link gives a single OK button.
    const std::vector<Case> cases = {
        {"", false, false},
        {"https://vantle.example.com/news", false, false},
        {"https://vantle.example.com/news", true, true},
        {"HTTP://vantle.example.com/old", true, true},
        {"tel:0123456789", true, false},
        {"ZqVantlePro://register", true, false},
        {"mailto:support@example.com", true, false},
    };
    // The stamp rises in every case, so each message is newer than the stored one and is shown.
    long stamp = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.link) + (c.tapOK ? " OK" : " cancel"));
        ui::Application::shared().clearOpenedURLs();
        app->showServerAlertViewMessage(message(std::to_string(++stamp).c_str(), "hello", false, c.link));
        runUntilIdle();
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        auto alert = alerts[0];
        EXPECT_EQ(alert->tag(), VantleAppDelegate::kServerMessageAlertTag);
        EXPECT_EQ(alert->title(), "Vantle");
        if (std::string(c.link).empty()) {
            ASSERT_EQ(alert->numberOfButtons(), 1);
            EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), L("OK"));
            alert->tapButton(alert->cancelButtonIndex());
        } else {
            ASSERT_EQ(alert->numberOfButtons(), 2);
            EXPECT_EQ(alert->buttonTitleAtIndex(alert->cancelButtonIndex()), L("Cancel"));
            EXPECT_EQ(alert->buttonTitleAtIndex(alert->firstOtherButtonIndex()), L("OK"));
            alert->tapButton(c.tapOK ? alert->firstOtherButtonIndex() : alert->cancelButtonIndex());
        }
        // The clock is advanced so the dismissal finishes before the alert list and the opened
        // links are checked.
        advance(1);
        runUntilIdle();
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        if (c.opens)
            EXPECT_EQ(ui::Application::shared().openedURLs(), std::vector<std::string>{c.link});
        else
            EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
    }
}

TEST_F(VantleAppDelegateAccountsTest, MessageIsFetchedOnABackgroundThreadFromTheService) {
    auto started = testing_support::ServiceDoubleProcess::start();
    ASSERT_TRUE(started) << started.error().describe();
    auto& service = **started;
    testing_support::DoubleBuildSettings settings;
    ASSERT_TRUE(settings.use(service));

    // Runs the fetch on a worker thread while the main loop is pumped until it finishes, then
    // collects the alerts it caused.
    auto fetch = [&] {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            app->getServerAlertViewInBackground();
            done = true;
            fnd::RunLoop::main().post([] {}); // wakes the waiting loop
        });
        EXPECT_TRUE(runUntil([&] { return done.load(); }, testing_support::kHungAfterSeconds));
        worker.join();
        return takeAlerts();
    };

    // Null members are dropped before storing; a null hideAfterRead counts as false.
    ASSERT_TRUE(service.control("message", {{"alertview",
                                             {{"updateAt", "30"},
                                              {"msg", "From the service"},
                                              {"title", "News"},
                                              {"link", nullptr},
                                              {"hideAfterRead", nullptr}}}}));
    EXPECT_EQ(fetch(), std::vector<std::string>{"From the service"});
    auto stored = defaults().dictionaryForKey(VantleAppDelegate::kServerMessageDictKey);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count("link"), 0u);
    EXPECT_EQ(stored->count("hideAfterRead"), 0u);
    EXPECT_FALSE(defaults().boolForKey(VantleAppDelegate::kServerMessageHiddenKey));
    // Shown again on the second fetch, because hideAfterRead is false.
    EXPECT_EQ(fetch(), std::vector<std::string>{"From the service"});

    // A failed fetch shows nothing, not even the stored message.
    ASSERT_TRUE(service.control("mode", {{"mode", "html500"}}));
    EXPECT_TRUE(fetch().empty());
}

// ---- service errors ----

TEST_F(VantleAppDelegateAccountsTest, ApiErrorsArePresentedByCodeAndScreen) {
    enum class Modal { None, Login, Binding };
    struct Case {
        long code;
        Modal modal;
        bool showMessage;
        std::string popUp;
        bool loginPresented;
        std::optional<std::string> description = std::nullopt;
    };
    // Built with an empty argument; the checks below make sure the placeholder was replaced and
    // the text is not empty.
    const std::string network = fnd::format(L("error.msg.networkError"), {""});
    // An invalid timestamp (1001) shows its message only when asked. A 403 never pops up, and the
    // login counts as presented only if it was already up. A 401 brings up the login unless the
    // binding screen is on top. Over the login, a shown 401 gives the login-failed text; over the
    // binding screen it gives the error's description. Other codes give the network text when
    // shown. A quiet call never pops up.
    const std::vector<Case> cases = {
        {1001, Modal::None, true, L("error.msg.invalidTimestamp"), false},
        {1001, Modal::None, false, "", false},
        {403, Modal::None, true, "", false},
        {403, Modal::Login, true, "", true},
        {401, Modal::Login, true, L("Login Failed. Please check your Email and password again."), true},
        {401, Modal::Login, false, "", true},
        {401, Modal::Binding, true, "That address is taken", false, "That address is taken"},
        {401, Modal::Binding, false, "", false, "That address is taken"},
        {401, Modal::None, true, "", true},
        {401, Modal::None, false, "", true},
        {-1, Modal::None, true, network, false},
        {500, Modal::Binding, true, network, false},
        {-1, Modal::None, false, "", false},
    };
    ASSERT_EQ(network.find("%@"), std::string::npos);
    ASSERT_FALSE(network.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " modal " + std::to_string(int(c.modal)) +
                     (c.showMessage ? " show" : " quiet"));
        // Each case starts with no screen presented and no pop-up.
        if (root->presentedViewController()) root->dismissViewController(false);
        settle();
        clearPopUp();
        if (c.modal == Modal::Login) app->presentLoginViewController();
        if (c.modal == Modal::Binding) app->presentBindingViewController();
        settle();
        app->processApiError(fnd::Error(VantleAPIErrorDomain(), c.code, c.description), c.showMessage);
        settle();
        EXPECT_EQ(popUp(), c.popUp);
        EXPECT_EQ(modalAs<AppUserLoginViewController>() != nullptr, c.loginPresented);
    }
}

TEST_F(VantleAppDelegateAccountsTest, ApiErrorFromABackgroundThreadWaitsForThePresentation) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // A quiet 401 from a worker thread must not return before the login is on screen.
        app->processApiError(fnd::Error(VantleAPIErrorDomain(), 401, std::nullopt), false);
        done = true;
        fnd::RunLoop::main().post([] {}); // wakes the waiting loop
    });
    EXPECT_TRUE(runUntil([&] { return done.load(); }, testing_support::kHungAfterSeconds));
    worker.join();
    // The login screen was asked for before the caller went on.
    EXPECT_NE(modalAs<AppUserLoginViewController>(), nullptr);
}

TEST_F(VantleAppDelegateAccountsTest, ErrorsOfOtherDomainsAreNetworkErrors) {
    // A foreign domain is treated as a network error even with code 401, so no login appears.
    app->processApiError(fnd::Error("NSURLErrorDomain", 401, std::nullopt), true);
    settle();
    EXPECT_EQ(modalAs<AppUserLoginViewController>(), nullptr);
    EXPECT_EQ(popUp(), fnd::format(L("error.msg.networkError"), {""}));
}

// ---- account screens and covers ----

TEST_F(VantleAppDelegateAccountsTest, LoginScreenIsPresentedOnceWithTheDelegate) {
    app->presentLoginViewController();
    auto* login = modalAs<AppUserLoginViewController>();
    ASSERT_NE(login, nullptr);
    // The delegate is the app itself. Asking again while the login is up keeps the same screen.
    EXPECT_EQ(login->delegate().get(), static_cast<AppUserLoginViewControllerDelegate*>(app.get()));
    settle();
    app->presentLoginViewController();
    settle();
    EXPECT_EQ(modalAs<AppUserLoginViewController>(), login);

    // The binding screen replaces it, and is not presented twice either.
    app->presentBindingViewController();
    auto* binding = modalAs<AppUserBindingViewController>();
    ASSERT_NE(binding, nullptr);
    settle();
    app->presentBindingViewController();
    settle();
    EXPECT_EQ(modalAs<AppUserBindingViewController>(), binding);
    // Login replaces the binding screen in the same way that binding replaced it.
    app->presentLoginViewController();
    settle();
    EXPECT_NE(modalAs<AppUserLoginViewController>(), nullptr);
}

TEST_F(VantleAppDelegateAccountsTest, LoginWaitsForTheHelpPagesToClose) {
    app->presentHelpViewController(true);
    auto help = std::dynamic_pointer_cast<HelpViewController>(root->presentedViewController());
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->closeCoversAtStart());
    EXPECT_EQ(root->modalPresentationStyle, ui::ModalPresentationStyle::CurrentContext);
    app->presentLoginViewController();
    // The login request is held back while the help pages are up.
    EXPECT_EQ(root->presentedViewController(), help);
    runUntilIdle();

    app->helpViewControllerDidFinish(*help);
    EXPECT_EQ(help->delegate(), nullptr);
    settle();
    // Finishing the help clears its delegate and switches the root to FullScreen before the login
    // is presented.
    EXPECT_EQ(root->modalPresentationStyle, ui::ModalPresentationStyle::FullScreen);
    EXPECT_NE(modalAs<AppUserLoginViewController>(), nullptr);
}

TEST_F(VantleAppDelegateAccountsTest, ClosingTheStartupCoverChecksTheAccount) {
    struct Case {
        bool authorised;
        bool loginExpected;
        std::size_t pulls;
    };
    // Signed out: the login appears and nothing is pulled. Authorised: no login and exactly one
    // pull, whose second member is true.
    const std::vector<Case> cases = {{false, true, 0}, {true, false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorised ? "authorised" : "signed out");
        if (root->presentedViewController()) root->dismissViewController(false);
        // Clears any sign-in left by the previous case.
        AppUserAuthentication::resetKeychain();
        if (c.authorised) signIn();
        sync->pulls.clear();
        app->presentStartupViewController();
        auto startup = std::dynamic_pointer_cast<StartupViewController>(root->presentedViewController());
        ASSERT_TRUE(startup);
        EXPECT_EQ(root->modalPresentationStyle, ui::ModalPresentationStyle::CurrentContext);
        runUntilIdle();
        app->startupViewControllerDidFinish(*startup);
        settle();
        // The startup cover is gone and the root is back to FullScreen in both cases.
        EXPECT_EQ(root->modalPresentationStyle, ui::ModalPresentationStyle::FullScreen);
        EXPECT_EQ(modalAs<AppUserLoginViewController>() != nullptr, c.loginExpected);
        EXPECT_EQ(modalAs<StartupViewController>(), nullptr);
        ASSERT_EQ(sync->pulls.size(), c.pulls);
        if (c.pulls) {
            EXPECT_TRUE(sync->pulls[0].second);
        }
    }
}

TEST_F(VantleAppDelegateAccountsTest, CheckUserAuthenticationPullsForAnAuthorisedAccount) {
    signIn();
    app->checkUserAuthentication();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    ASSERT_EQ(sync->pulls.size(), 1u);
    // The pull is for the signed-in user's id.
    EXPECT_EQ(sync->pulls[0].first, "u1");
    EXPECT_TRUE(sync->pulls[0].second);

    // Without stored credentials the same check presents the login instead.
    AppUserAuthentication::resetKeychain();
    app->checkUserAuthentication();
    settle();
    EXPECT_NE(modalAs<AppUserLoginViewController>(), nullptr);
}

} // namespace
