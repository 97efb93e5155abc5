// Fixture base for tests of the application's screens: a key window whose root screen presents
// them, the application delegate, a recorder standing in for the profile synchronisation, and
// helpers for the pop-up and for letting animations end. Main thread; one per test.
#pragma once

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSync.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Stands in for the profile synchronisation and records the pulls a log-in wakes up.
class PullRecorder : public UserInfoSyncService {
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

class AppShellTest : public testing_support::AppTest {
protected:
    // A fresh application on the profile: window, root screen and delegate.
    void useProfile(const ui::DeviceProfile& profile) {
        closeApp();
        ui::applyDeviceProfile(profile);
        window = std::make_shared<ui::Window>();
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        app = std::make_shared<VantleAppDelegate>();
        app->setWindow(window);
        ui::Application::shared().setDelegate(app);
    }
    // Takes the application down again: no delegate, window or animations are left.
    void closeApp() {
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        ui::Application::shared().setDelegate(nullptr);
        app.reset();
        root.reset();
        window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }
    // A fresh profile helper whose synchronisation is the recorder.
    void resetUserInfo() {
        UserInfoHelper::resetForTesting();
        sync = std::make_shared<PullRecorder>();
        UserInfoHelper::sharedHelper().setUserInfoSync(sync);
    }

    // Lets a transition or a pop-up's animation run to its end.
    void settle() {
        runUntilIdle();
        advance(1);
        runUntilIdle();
    }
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

    static std::string L(const std::string& key) {
        return fnd::Bundle::mainBundle().localizedString(key, std::string());
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<VantleAppDelegate> app;
    std::shared_ptr<PullRecorder> sync;
};
