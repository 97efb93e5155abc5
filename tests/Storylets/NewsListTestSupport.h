// Fixture of the storylet tab's screens: the loopback service (real HTTP) with a list of storylets
// of our own, a real object store, a phone window whose navigation controller holds the list
// screen, and helpers that count the service's list requests. The clock is the manual one.
#pragma once

#include "Classes/API/VantleAPI.h"
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Storylets/NewsViewController.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/Reachability.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "StoryletTestSupport.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <filesystem>
#include <string>
#include <vector>

namespace storylet_test {

// `count` records of one folder, ids from `firstId`, newest first; every fifth has no audio.
inline fnd::Json folderRecords(const std::string& folder, int firstId, int count, fnd::Date newest) {
    fnd::Json list = fnd::Json::array();
    for (int i = 0; i < count; ++i) {
        fnd::Json r = makeRecord(std::to_string(firstId + i), newest.addingSeconds(-3600.0 * i), i % 5 != 4);
        r["folders"] = fnd::Json::array({folder});
        r["source_name"] = folder;
        list.push_back(std::move(r));
    }
    return list;
}

class NewsListTest : public testing_support::ServiceDoubleSuite<NewsListTest, StoryletTest> {
public:
    // Longer than any animation or delayed call of the screens.
    static constexpr double kSettleSeconds = 2;
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        testing_support::ServiceDoubleProcess::Options options;
        options.users = {std::string(kUserA) + ":" + kTokenA};
        return options;
    }

protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        ASSERT_TRUE(m_settings.use(*s_double));
        VantleAPI::setRequestTimeout(10);
        net::Reachability::setOverride(true);
        ZqMusicPlayer::resetSharedPlayer();
        fnd::Json all = folderRecords("voa_special", 2001, 60, clock().now());
        for (auto& r : folderRecords("voa_standard", 3001, 5, clock().now()))
            all.push_back(r);
        ASSERT_TRUE(s_double->control("storylets", all));
        s_double->reset();
    }
    void TearDown() override {
        for (auto& sheet : ui::ActionSheet::visibleSheets())
            sheet->dismissWithClickedButtonIndex(0, false);
        for (auto& alert : ui::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        // Animations still running hold views in their completions: let them end while every
        // view is alive, so none is left for the process's exit.
        advance(kSettleSeconds);
        closeScreen();
        // Animations still running hold views; dropped here, not by the animator's static
        // destructor at exit, when what those views use is already gone.
        ui::Animator::shared().reset();
        advance(kSettleSeconds);
        ZqMusicPlayer::resetSharedPlayer();
        net::Reachability::setOverride(std::nullopt);
        StoryletTest::TearDown();
    }

    // The list screen in a navigation controller in a key phone window, shown.
    void openScreen() {
        window = std::make_shared<ui::Window>();
        screen = std::make_shared<NewsViewController>();
        navigation = std::make_shared<ui::NavigationController>(screen);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        runUntilIdle();
    }
    void closeScreen() {
        if (!window) return;
        // Let background work that is still on its way land while the screen is alive.
        waitForWorkToEnd();
        window->setRootViewController(nullptr);
        window.reset();
        navigation.reset();
        screen.reset();
        runUntilIdle();
    }
    // Runs the main loop until everything set going has ended: the screen's fetches on jobs of their
    // own, replies on their way, the page cache's writes. Only then does "nothing more was asked"
    // mean something, and it means it however slow the machine is.
    bool waitForWorkToEnd() {
        const bool ended = fnd::waitForWorkInProgress(testing_support::kHungAfterSeconds);
        runUntilIdle();
        return ended;
    }
    // The screen leaves and comes back (the tab was switched away and back).
    void reopen() {
        screen->beginAppearanceTransition(false, false);
        screen->endAppearanceTransition();
        screen->beginAppearanceTransition(true, false);
        screen->endAppearanceTransition();
        runUntilIdle();
    }

    std::vector<fnd::Json> listRequests() const { return s_double->requestsTo("/api/v1/storylets.json"); }
    static std::string queryValue(const fnd::Json& request, const std::string& key) {
        const std::string q = request.value("query", "");
        const std::string needle = key + "=";
        std::size_t at = 0;
        while ((at = q.find(needle, at)) != std::string::npos) {
            if (at == 0 || q[at - 1] == '&') {
                const auto end = q.find('&', at);
                return q.substr(at + needle.size(),
                                end == std::string::npos ? std::string::npos : end - at - needle.size());
            }
            at += needle.size();
        }
        return "";
    }
    long rows() { return screen->newsTableView().numberOfRows(0); }
    bool waitForRows(long n) {
        return runUntil([&] { return rows() == n; }, testing_support::kHungAfterSeconds);
    }
    void choose(const std::string& key) {
        auto* folder = screen->folderView().folderWithKey(key);
        ASSERT_NE(folder, nullptr);
        folder->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
        runUntilIdle();
    }
    void pullToRefresh() {
        auto& table = screen->newsTableView();
        table.setContentOffset({0, NewsViewController::kPullThreshold - 5});
        screen->scrollViewDidEndDragging(table, false);
    }
    static std::filesystem::path pngDir() {
        std::filesystem::path dir = "/tmp/storylets-png";
        std::filesystem::create_directories(dir);
        return dir;
    }

    testing_support::DoubleBuildSettings m_settings;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<NewsViewController> screen;
    std::shared_ptr<ui::NavigationController> navigation;
};

} // namespace storylet_test
