// Shared set-up of the storylet tests: a temporary app home with a real object store handed to
// DataHelper, a signed-in user, hooks that record what the shell would be asked, and record makers.
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Storylets/DataHelper.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace storylet_test {

namespace fs = std::filesystem;

// Two users, each with a token, so tests can switch who is signed in; SetUp signs in kUserA.
inline constexpr const char* kUserA = "u42";
inline constexpr const char* kTokenA = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kUserB = "u77";
inline constexpr const char* kTokenB = "fedcba9876543210fedcba9876543210";

// A record as the service's lists carry it.
inline fnd::Json makeRecord(const std::string& id, fnd::Date modified, bool hasAudio = true) {
    // The modified date fills both published_at and modified_at through formatServerDate. The
    // image fields are null with has_image false, and the tags list holds only "news".
    return fnd::Json{
        {"id", id},
        {"source_name", "Vantle News"},
        {"title", "Title " + id},
        {"excerpt", "Excerpt of " + id},
        {"tags", fnd::Json::array({"news"})},
        {"user_id", "u-writer"},
        {"user_nickname", "writer"},
        {"source_url", "https://news.example.org/" + id},
        {"storylet_url", "https://vantle.example.org/" + id},
        {"image_url", nullptr},
        {"image_credit", nullptr},
        {"has_image", false},
        {"has_audio", hasAudio},
        {"downloads_count", 3},
        {"favorites_count", 1},
        {"published_at", fnd::formatServerDate(modified)},
        {"modified_at", fnd::formatServerDate(modified)},
    };
}

// Moves the record into a shared pointer to const JSON, the StoryletRecordPtr the wrapper
// factories take.
inline StoryletRecordPtr share(fnd::Json j) {
    return std::make_shared<const fnd::Json>(std::move(j));
}

// What the shell was asked for, through the hooks.
struct HookLog {
    std::vector<ui::LocalNotification> notifications;
    // The badge number of the last scheduled notification, read back through the
    // applicationIconBadgeNumber hook.
    long badge = 0;
    // Ids handed out by beginBackgroundTask and ids passed to endBackgroundTask, so tests can
    // compare the two lists.
    std::vector<std::uint64_t> begun;
    std::vector<std::uint64_t> ended;
    std::vector<DownloadFailedAlert> alerts;
    std::vector<std::string> popups;
    std::vector<std::pair<std::string, std::string>> errors;
    // The wrapper treated as the current player item; isCurrentPlayerItem compares pointers, not
    // contents.
    std::shared_ptr<NewsWrapper> playerItem;
    bool multitasking = true;
    // The first background task id is 100; each begin returns it and then adds one, giving 100,
    // 101 and so on.
    std::uint64_t nextTask = 100;
};

class StoryletTest : public testing_support::AppTest {
protected:
    // Auth state is reset before signing in. The store is opened as a file in the test home, and
    // the helper is reset before it receives that context and the recording hooks. Two observers
    // then count the helper's progress and end notifications for the whole test.
    void SetUp() override {
        AppUserAuthentication::resetForTesting();
        signIn(kUserA, kTokenA);
        auto ctx = store::Context::open((home() / "Vantle.sqlite").string(), vantleModel());
        ASSERT_TRUE(ctx) << ctx.error().describe();
        m_context = *ctx;
        helper().resetForTesting();
        helper().setManagedObjectContext(m_context);
        installHooks();
        m_progressToken = fnd::NotificationCenter::defaultCenter().addObserver(
            DataHelper::kDownloadProgressNotification, nullptr,
            [this](const fnd::Notification&) { ++m_progressPosts; });
        m_endToken = fnd::NotificationCenter::defaultCenter().addObserver(
            DataHelper::kDownloadEndNotification, nullptr,
            [this](const fnd::Notification&) { ++m_endPosts; });
    }
    // The helper is reset while the context it was given still exists. The observer tokens, whose
    // callbacks capture this, are released before the context and the application state.
    void TearDown() override {
        helper().resetForTesting();
        m_progressToken.reset();
        m_endToken.reset();
        m_context.reset();
        AppUserAuthentication::resetForTesting();
        ui::Application::shared().reset();
    }

    static DataHelper& helper() { return DataHelper::localHelper(); }
    store::Context& context() { return *m_context; }

    // Saves only a user id and token; the three optional fields stay empty.
    void signIn(const std::string& user, const std::string& token) {
        AppUserAuthentication::saveUserId(user, token, std::nullopt, std::nullopt, std::nullopt);
    }

    void installHooks() {
        StoryletPlatformHooks hooks;
        hooks.multitaskingSupported = [this] { return m_log.multitasking; };
        // Records each id it hands out and returns it, then advances nextTask.
        hooks.beginBackgroundTask = [this] {
            m_log.begun.push_back(m_log.nextTask);
            return m_log.nextTask++;
        };
        hooks.endBackgroundTask = [this](std::uint64_t id) { m_log.ended.push_back(id); };
        hooks.localNotificationsAvailable = [] { return true; };
        // The system shows each at once while the application is in the background: the badge
        // becomes the notification's number.
        hooks.scheduleLocalNotification = [this](const ui::LocalNotification& n) {
            m_log.notifications.push_back(n);
            m_log.badge = n.applicationIconBadgeNumber;
        };
        hooks.applicationIconBadgeNumber = [this] { return m_log.badge; };
        hooks.showDownloadFailedAlert = [this](const DownloadFailedAlert& a) { m_log.alerts.push_back(a); };
        hooks.showFailurePopup = [this](const std::string& text) { m_log.popups.push_back(text); };
        hooks.logError = [this](const std::string& name, const std::string& message) {
            m_log.errors.emplace_back(name, message);
        };
        // A null wrapper never counts as current, even while playerItem is null.
        hooks.isCurrentPlayerItem = [this](const std::shared_ptr<NewsWrapper>& w) {
            return w && w == m_log.playerItem;
        };
        helper().setHooks(std::move(hooks));
    }

    // A stored row of the current user (or the given one), saved.
    NewsPtr storeRow(const std::string& id, fnd::Date modified, bool downloaded,
                     std::optional<std::string> user = std::nullopt) {
        // On failure, the EXPECT records the error and nullptr is returned, so the caller's
        // ASSERT_TRUE stops the test. The owner override and the downloaded flag are applied
        // before the save, so the stored row holds them.
        auto row = helper().persistNews(makeRecord(id, modified), nullptr, true);
        EXPECT_TRUE(row);
        if (!row) return nullptr;
        if (user) row->setUserId(*user);
        row->setHasDownloaded(downloaded);
        EXPECT_TRUE(context().save());
        return row;
    }

    // Puts files for the storylet in the downloaded-data folder.
    static void writeFiles(const std::string& id, bool audio = true, bool timeline = true,
                           bool translation = false) {
        // The folder is created first. The timed text holds one mark at zero followed by "Text of
        // <id>", so lyricsInfo yields that text with time 0. An ASSERT failure here returns from
        // this helper only.
        const fs::path dir = NewsWrapper::downloadedDataDirectory();
        ASSERT_TRUE(fnd::createDirectories(dir));
        if (audio) {
            ASSERT_TRUE(fnd::writeFileAtomically(dir / (id + ".mp3"), "ID3 audio of " + id));
        }
        if (timeline) {
            ASSERT_TRUE(fnd::writeFileAtomically(dir / (id + ".txt"), "[00:00.00]Text of " + id));
        }
        if (translation) {
            ASSERT_TRUE(fnd::writeFileAtomically(dir / (id + "..json"), "{}"));
        }
    }
    static bool hasFile(const std::string& name) {
        return fnd::fileExists(NewsWrapper::downloadedDataDirectory() / name);
    }

    // Turns the main loop until `done` holds (work on other threads reports through it).
    static bool pumpUntil(const std::function<bool()>& done,
                          double seconds = testing_support::kHungAfterSeconds) {
        // Each pass runs the main loop until idle, checks done, then sleeps 1 ms so other threads
        // can post. After the deadline, one last run and check catches work posted during the
        // final sleep.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            fnd::RunLoop::main().runUntilIdle();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        fnd::RunLoop::main().runUntilIdle();
        return done();
    }

    std::shared_ptr<store::Context> m_context;
    HookLog m_log;
    // Counts of progress and end notifications posted since SetUp.
    int m_progressPosts = 0;
    int m_endPosts = 0;
    std::unique_ptr<fnd::ObserverToken> m_progressToken;
    std::unique_ptr<fnd::ObserverToken> m_endToken;
};

} // namespace storylet_test
