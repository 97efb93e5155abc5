// Fixture of the sharer tests: the loopback service (one signed-in user, whose Twitter secret the
// service sends scrambled), the build settings pointing at it, a phone screen with a root screen
// for the sharing framework to present over, the sharers installed, and the background token
// fetches kept in a list that the test runs when it chooses. Main thread; one per test.
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/Sharing/CustomTwitterSharer.h"
#include "Classes/Sharing/FacebookSharer.h"
#include "Classes/Sharing/SharingHandOffs.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Services/ShareAuthStore.h"
#include "Platform/Services/Sharer.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sharing_test {

inline constexpr const char* kUser = "u7";
inline constexpr const char* kToken = "tok7";

class SharingTest : public testing_support::ServiceDoubleSuite<SharingTest, testing_support::AppTest> {
public:
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        return testing_support::ServiceDoubleProcess::Options::withUsers({std::string(kUser) + ":" + kToken});
    }

protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        // Send failures are expected here and checked through the records; keep stderr quiet.
        fnd::Log::setStderrLevel(std::nullopt);
        ASSERT_TRUE(m_settings.use(*s_double));
        useProfile(ui::DeviceProfile::phone());
        svc::SharePresenter::shared().resetForTesting();
        svc::sendRecords().clear();
        svc::setSendFailurePresenter([this](const std::string& title, const std::string& message) {
            failures.push_back(title + ": " + message);
        });
        FacebookSharer::resetClientForTesting();
        sharing::installSharers();
        CustomTwitterSharer::setBackgroundRunner(
            [this](std::function<void()> job) { backgroundJobs.push_back(std::move(job)); });
        AppUserAuthentication::saveUserId(kUser, kToken, std::nullopt, std::nullopt, std::nullopt);
        resetPosts();
    }
    void TearDown() override {
        fnd::Log::reset();
        CustomTwitterSharer::setBackgroundRunner(nullptr);
        svc::setSendFailurePresenter(nullptr);
        svc::SharePresenter::shared().resetForTesting();
        svc::ShareCenter::shared().reset();
        FacebookSharer::resetClientForTesting();
        closeScreen();
    }

    void useProfile(const ui::DeviceProfile& profile) {
        closeScreen();
        ui::applyDeviceProfile(profile);
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
    }
    void closeScreen() {
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        for (const auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        root.reset();
        window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }

    // Runs the loop until the condition holds (replies arrive on worker threads; screen
    // transitions need the clock to move), then lets the transitions end.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 400; ++i) {
            if (runUntil(done, 0.05)) {
                settle();
                return true;
            }
            advance(0.1);
        }
        return false;
    }
    void settle() {
        for (int i = 0; i < 8; ++i) {
            runUntilIdle();
            advance(0.5);
        }
    }
    void runBackgroundJobs() {
        auto jobs = std::move(backgroundJobs);
        backgroundJobs.clear();
        for (auto& job : jobs)
            job();
    }

    // The base URL of the service, e.g. "http://127.0.0.1:40123".
    std::string base() const { return s_double->baseURL(); }
    fnd::Json posts() const {
        auto reply = fetch("/_sharing/posts", "GET");
        return reply ? *reply : fnd::Json();
    }
    void resetPosts() const { (void)fetch("/_sharing/reset", "POST"); }
    fnd::Result<fnd::Json> fetch(const std::string& path, const std::string& method) const;

    void storeTwitterAccess(const std::string& key, const std::string& secret) {
        ASSERT_TRUE(svc::ShareAuthStore::setValue("accessKey", key, CustomTwitterSharer::kSharerId));
        ASSERT_TRUE(svc::ShareAuthStore::setValue("accessSecret", secret, CustomTwitterSharer::kSharerId));
    }

    std::vector<std::shared_ptr<ui::AlertView>> alerts() const { return ui::AlertView::visibleAlerts(); }

    testing_support::DoubleBuildSettings m_settings;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::vector<std::function<void()>> backgroundJobs;
    std::vector<std::string> failures;
};

} // namespace sharing_test
