// Set-up of the reader tests: the storylet store on a real object store with a signed-in user
// (the storylet tests' fixture), the phone profile, a fresh application object and animator, and a
// key window to show screens in.
#pragma once

#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Services/Sharing.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "tests/Storylets/StoryletTestSupport.h"

#include <memory>
#include <string>

class ReaderFixture : public storylet_test::StoryletTest {
protected:
    void SetUp() override {
        StoryletTest::SetUp();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        ZqMusicPlayer::resetSharedPlayer();
        svc::ShareCenter::shared().reset();
        window = std::make_shared<ui::Window>();
        window->setBackgroundColor(gfx::Color::white());
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
        window.reset();
        ZqMusicPlayer::resetSharedPlayer();
        svc::ShareCenter::shared().reset();
        ui::Animator::shared().reset();
        StoryletTest::TearDown();
    }

    // The text of the pop-up on screen after the main loop's next turn ("" when none).
    std::string shownMessage() {
        runUntilIdle();
        auto alert = NonblockingAlertView::currentAlert();
        return alert ? alert->label()->text() : std::string();
    }

    std::shared_ptr<ui::Window> window;
};

// The reader's screens as a learner meets them: the usage counters on the test's store and a
// navigation controller at the window's root to push the reader on.
class ReaderScreenFixture : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        UserInfoHelper::resetForTesting();
        TimeCounter::resetForTesting();
        UserInfoHelper::sharedHelper().userInfoDB().setManagedObjectContext(m_context);
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
    }
    void TearDown() override {
        nav.reset();
        UserInfoHelper::resetForTesting();
        ReaderFixture::TearDown();
    }

    std::shared_ptr<ui::NavigationController> nav;
};
