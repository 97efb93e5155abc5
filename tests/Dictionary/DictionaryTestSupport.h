// Fixture of the dictionary tests: a signed-in user, a real store file in the temporary app home,
// imported StarDict dictionaries written into "ZqSDics", and recorders of the alerts, analytics
// events and settings refreshes the dictionary code produces.
#pragma once

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Settings/SettingsDescription.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Store/Context.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

#include "tests/StarDict/StarDictFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dictionary_test {

namespace fs = std::filesystem;

// kBuiltinName is the value of the shipped dictionary in the row's presets; kLocalDictKey holds
// the chosen index and is also the base from which the edited titles and values keys are made.
inline constexpr const char* kUser = "u1";
inline constexpr const char* kBuiltinName = "FreeDict-eng-jpn";
inline constexpr const char* kLocalDictKey = "localDictLanguage";

// Records the title, message and button of one showAlert call.
struct Alert {
    std::string title, message, button;
};

class DictionaryTest : public testing_support::AppTest {
protected:
    // The main thread's id is recorded before the hooks and observer are installed, because both
    // compare against it.
    DictionaryTest() {
        SettingsDescription::resetCache();
        ui::Pasteboard::general().clear();
        AppUserAuthentication::resetForTesting();
        AppUserAuthentication::saveUserId(kUser, "token", std::nullopt, std::nullopt, std::nullopt);
        m_mainThread = std::this_thread::get_id();
        DictionaryHooks::Hooks hooks;
        // Events are appended under the mutex because they may be logged from another thread;
        // alerts are expected on the main thread only, so they are pushed without a lock.
        hooks.logEvent = [this](const std::string& event, const fnd::Dictionary& parameters) {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(event, parameters);
        };
        hooks.showAlert = [this](const std::string& t, const std::string& m, const std::string& b) {
            EXPECT_EQ(std::this_thread::get_id(), m_mainThread);
            m_alerts.push_back({t, m, b});
        };
        DictionaryHooks::setHooks(std::move(hooks));
        // Counts each kRefreshSettingsNotification and fails the test if one is delivered off the
        // main thread.
        m_refreshObserver = fnd::NotificationCenter::defaultCenter().addObserver(
            kRefreshSettingsNotification, nullptr, [this](const fnd::Notification&) {
                EXPECT_EQ(std::this_thread::get_id(), m_mainThread);
                ++m_refreshes;
            });
    }

    ~DictionaryTest() override {
        // The observer and hooks capture this, so both are removed first to stop callbacks
        // reaching a fixture being torn down.
        m_refreshObserver.reset();
        DictionaryHooks::setHooks({});
        AppUserAuthentication::resetForTesting();
        SettingsDescription::resetCache();
        // Restores the resource bundle in case a test switched the main bundle to a temporary one.
        fnd::Bundle::setMainBundlePath(testing_support::TestEnvironment::resourcesPath());
    }

    fnd::UserDefaults& defaults() { return fnd::UserDefaults::standardUserDefaults(); }

    // A fresh application object and animator on the phone profile (suites that show views).
    static void resetInterface() {
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
    }

    // The application's store: one SQLite file in the app home.
    std::shared_ptr<store::Context> openStore() {
        // On failure the error description is reported through a failed expectation and a null
        // pointer is returned.
        auto context = store::Context::open(
            (fnd::AppHome::applicationSupport() / kVantleStoreFileName).string(), vantleModel());
        EXPECT_TRUE(context.has_value()) << (context ? "" : context.error().describe());
        return context ? *context : nullptr;
    }

    // An imported dictionary in "ZqSDics/<name>"; entries are written in index order.
    fs::path writeImportedDictionary(const std::string& name, std::vector<stardict_test::Entry> entries,
                                     const std::string& sameTypeSequence = "m") {
        const fs::path folder = LocalDictHelper::applicationLocalDictionaryPath() / name;
        fs::create_directories(folder);
        // Entries are sorted by word so the .idx records are written in index order.
        std::sort(entries.begin(), entries.end(),
                  [](const auto& a, const auto& b) { return a.word < b.word; });
        std::string dict, idx;
        for (const auto& e : entries) {
            // Each index record stores the definition's byte offset in the .dict data and its
            // length; definitions "ab" then "cde" give records (0, 2) and (2, 3).
            idx += stardict_test::idxRecord(e.word, static_cast<std::uint32_t>(dict.size()),
                                            static_cast<std::uint32_t>(e.definition.size()));
            dict += e.definition;
        }
        stardict_test::writeBytes(folder / (name + ".idx"), idx);
        stardict_test::writeBytes(folder / (name + ".dict"), dict);
        stardict_test::writeBytes(
            folder / (name + ".ifo"),
            stardict_test::ifoText(entries.size(), idx.size(), {{"sametypesequence", sameTypeSequence}}));
        return folder;
    }

    // Adds the dictionary to the settings list and chooses it.
    void chooseImported(const std::string& title, const std::string& name) {
        ASSERT_TRUE(DictSettingHandler::addNewLocalDict(title, name));
        const auto list = DictSettingHandler::readSettingList(DictSettingHandler::kDictionarySection,
                                                              DictSettingHandler::kLocalDictRow);
        ASSERT_TRUE(list.has_value());
        for (std::size_t i = 0; i < list->values.size(); ++i)
            if (list->values[i].asString() == name) defaults().setString(kLocalDictKey, std::to_string(i));
    }

    // Gives an empty vector when no edited values list is stored; a non-string element is shown as
    // "?".
    std::vector<std::string> storedValues(const std::string& key) {
        std::vector<std::string> out;
        if (auto a = defaults().arrayForKey(SettingsDescription::editedValuesKey(key)))
            for (const auto& v : *a)
                out.push_back(v.asString().value_or("?"));
        return out;
    }
    std::vector<std::string> storedTitles(const std::string& key) {
        std::vector<std::string> out;
        if (auto a = defaults().arrayForKey(SettingsDescription::editedTitlesKey(key)))
            for (const auto& v : *a)
                out.push_back(v.asString().value_or("?"));
        return out;
    }
    void storeLists(const std::string& key, const std::vector<std::string>& titles,
                    const std::vector<std::string>& values) {
        fnd::Array t(titles.begin(), titles.end()), v(values.begin(), values.end());
        // Both lists are written together through setEditedLists.
        SettingsDescription::setEditedLists(key, std::move(t), std::move(v));
    }

    std::vector<std::pair<std::string, fnd::Dictionary>> events() {
        // Returns a copy taken under the lock, so callers never touch m_events while another
        // thread appends.
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<Alert> m_alerts;
    // Incremented only by the refresh observer, which runs on the main thread.
    int m_refreshes = 0;
    std::thread::id m_mainThread;

private:
    // Guards m_events only; m_alerts and m_refreshes are touched on the main thread.
    std::mutex m_mutex;
    std::vector<std::pair<std::string, fnd::Dictionary>> m_events;
    std::unique_ptr<fnd::ObserverToken> m_refreshObserver;
};

} // namespace dictionary_test
