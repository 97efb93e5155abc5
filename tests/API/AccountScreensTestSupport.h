// Fixture for the account screens: the loopback service double (one suite-wide process), a phone
// profile, a key window whose root screen presents the screens, the application delegate of the
// account flow, a signed-out account and a recorder of the authentication notification.
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/Reachability.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Stands in for the profile synchronisation, which a log-in wakes up.
class QuietSync : public UserInfoSyncService {
public:
    void setUserInfoDB(UserInfoDBManager*) override {}
    void setDelegate(std::weak_ptr<UserInfoSyncDelegate>) override {}
    void syncToServer(const std::optional<std::string>&, const std::optional<std::string>&) override {}
    void syncFromServer(const std::optional<std::string>& userId, bool force) override {
        pulls.push_back({userId, force});
    }
    void userDataCleared() override {}
    std::vector<std::pair<std::optional<std::string>, bool>> pulls;
};

class AccountScreensTest : public testing_support::AppTest {
protected:
    static constexpr const char* kUser = "u42";
    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kEmail = "reader@example.com";
    static constexpr const char* kPassword = "secret1";

    static void SetUpTestSuite() {
        testing_support::ServiceDoubleProcess::Options options;
        options.users = {std::string(kUser) + ":" + kToken + ":" + kEmail + ":" + kPassword + ":reader"};
        auto started = testing_support::ServiceDoubleProcess::start(options);
        ASSERT_TRUE(started) << started.error().describe();
        s_double = std::move(*started);
    }
    static void TearDownTestSuite() { s_double.reset(); }

    AccountScreensTest() { useProfile(ui::DeviceProfile::phone()); }

    void SetUp() override {
        ASSERT_TRUE(s_double);
        s_double->reset();
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        m_previousSettings = BuildSettings::shared();
        auto settings = BuildSettings::load(std::filesystem::path(VANTLE_SOURCE_ROOT) / "Resources/BuildSettings.plist");
        ASSERT_TRUE(settings);
        settings->apiHost = s_double->baseURL();
        settings->messageHost = s_double->baseURL();
        settings->webHost = s_double->baseURL();
        BuildSettings::setShared(*settings);
        VantleAPI::setRequestTimeout(10);
        net::Reachability::setOverride(true);
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{
            {"en0", false, std::array<std::uint8_t, 6>{0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}});
        UserInfoHelper::resetForTesting();
        sync = std::make_shared<QuietSync>();
        UserInfoHelper::sharedHelper().setUserInfoSync(sync);
        m_authenticated = fnd::NotificationCenter::defaultCenter().addObserver(
            kAppUserDidAuthenticateNotification, nullptr, [this](const fnd::Notification&) { ++authentications; });
    }

    void TearDown() override {
        m_authenticated.reset();
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        ui::Application::shared().setDelegate(nullptr);
        app.reset();
        root.reset();
        window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        UserInfoHelper::resetForTesting();
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::nullopt);
        net::Reachability::setOverride(std::nullopt);
        if (m_previousSettings) BuildSettings::setShared(*m_previousSettings);
    }

    // A fresh application on the profile: window, root screen and delegate.
    void useProfile(const ui::DeviceProfile& profile) {
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        ui::Application::shared().setDelegate(nullptr);
        app.reset();
        root.reset();
        window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(profile);
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        app = std::make_shared<VantleAppDelegate>();
        app->setWindow(window);
        ui::Application::shared().setDelegate(app);
    }

    // Lets a transition or a pop-up's animation run to its end.
    void settle() {
        runUntilIdle();
        advance(1);
        runUntilIdle();
    }

    // Waits (in real time, the clock standing still) for the background work to land.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(runUntil(done, 15)); }

    // The text of the failure pop-up on screen, or "" when none is.
    std::string popUp() {
        runUntilIdle();
        auto alert = NonblockingAlertView::currentAlert();
        return alert && alert->label() ? alert->label()->text() : std::string();
    }
    // Takes the pop-up off the screen, so the next one is told apart.
    void clearPopUp() {
        runUntilIdle();
        if (auto alert = NonblockingAlertView::currentAlert()) alert->hideMessageView(false);
        runUntilIdle();
    }

    static std::string L(const std::string& key) { return fnd::Bundle::mainBundle().localizedString(key, std::string()); }

    static void type(ui::TextField* field, const std::string& text) {
        ASSERT_NE(field, nullptr);
        field->setText(text);
    }

    std::vector<fnd::Json> requestsTo(const std::string& path) { return s_double->requestsTo(path); }
    static std::string bodyOf(const fnd::Json& request) {
        return fnd::base64Decode(fnd::jsonString(request, "body_b64").value_or("")).value_or("<bad>");
    }
    void replyMode(fnd::Json mode) { ASSERT_TRUE(s_double->control("mode", mode)); }

    static std::filesystem::path pngDir() {
        std::filesystem::path dir = "/tmp/accounts-png";
        std::filesystem::create_directories(dir);
        return dir;
    }

    static inline std::unique_ptr<testing_support::ServiceDoubleProcess> s_double;
    std::shared_ptr<const BuildSettings> m_previousSettings;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<VantleAppDelegate> app;
    std::shared_ptr<QuietSync> sync;
    int authentications = 0;
    std::unique_ptr<fnd::ObserverToken> m_authenticated;
};
