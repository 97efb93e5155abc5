// Fixture for the account screens: the loopback service double (one suite-wide process), a phone
// profile, a key window whose root screen presents the screens, the application delegate of the
// account flow, a signed-out account and a recorder of the authentication notification.
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/API/VantleAPI.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/Reachability.h"
#include "Platform/UI/Controls.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/App/AppShellTestSupport.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class AccountScreensTest : public testing_support::ServiceDoubleSuite<AccountScreensTest, AppShellTest> {
public:
    static constexpr const char* kUser = "u42";
    static constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
    static constexpr const char* kEmail = "reader@example.com";
    static constexpr const char* kPassword = "secret1";

    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        return testing_support::ServiceDoubleProcess::Options::withUsers(
            {std::string(kUser) + ":" + kToken + ":" + kEmail + ":" + kPassword + ":reader"});
    }

protected:
    AccountScreensTest() { useProfile(ui::DeviceProfile::phone()); }

    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        ASSERT_TRUE(m_settings.use(*s_double));
        VantleAPI::setRequestTimeout(10);
        net::Reachability::setOverride(true);
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{
            {"en0", false, std::array<std::uint8_t, 6>{0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}});
        resetUserInfo();
        m_authenticated = fnd::NotificationCenter::defaultCenter().addObserver(
            kAppUserDidAuthenticateNotification, nullptr,
            [this](const fnd::Notification&) { ++authentications; });
    }

    void TearDown() override {
        m_authenticated.reset();
        closeApp();
        UserInfoHelper::resetForTesting();
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::nullopt);
        net::Reachability::setOverride(std::nullopt);
    }

    // Waits (in real time, the clock standing still) for the background work to land.
    void waitFor(const std::function<bool()>& done) { ASSERT_TRUE(runUntil(done, 15)); }

    static void type(ui::TextField* field, const std::string& text) {
        ASSERT_NE(field, nullptr);
        field->setText(text);
    }

    std::vector<fnd::Json> requestsTo(const std::string& path) { return s_double->requestsTo(path); }
    static std::string bodyOf(const fnd::Json& request) {
        return fnd::base64Decode(fnd::jsonString(request, "body_b64").value_or("")).value_or("<bad>");
    }
    void replyMode(fnd::Json mode) { ASSERT_TRUE(s_double->control("mode", mode)); }

    // Where a view shows on the screen.
    static gfx::Rect onScreen(const ui::View& v) {
        gfx::Rect r = v.convertRectTo(v.bounds(), nullptr);
        if (const ui::Window* w = v.window()) r = r.offsetBy(w->frame().minX(), w->frame().minY());
        return r;
    }
    // With the phone's keyboard up, views the user needs lie in sight: under the status bar and
    // over the bar that sits on the keyboard.
    static void expectAboveTheKeyboardBar(const ui::View& bar, std::initializer_list<const ui::View*> views) {
        ASSERT_TRUE(ui::Keyboard::shared().isVisible());
        ASSERT_FALSE(bar.isHidden());
        const gfx::Rect barOnScreen = onScreen(bar);
        EXPECT_EQ(barOnScreen.maxY(), ui::Keyboard::shared().frame().minY());
        for (const ui::View* v : views) {
            const gfx::Rect r = onScreen(*v);
            EXPECT_LE(r.maxY(), barOnScreen.minY()) << v->identifier();
            EXPECT_GE(r.minY(), 20) << v->identifier();
        }
    }

    static std::filesystem::path pngDir() {
        std::filesystem::path dir = "/tmp/accounts-png";
        std::filesystem::create_directories(dir);
        return dir;
    }

    testing_support::DoubleBuildSettings m_settings;
    int authentications = 0;
    std::unique_ptr<fnd::ObserverToken> m_authenticated;
};
