/*
 * Checks that a signed-in account's token is kept as one generic-password item in the keychain
 * file, that this file and its folder are owner-only, and that no other file under home holds the
 * token. Each test reads the account back through AppUserAuthentication, both right away and after
 * launch(). launch() clears the in-memory state, reads the defaults again from disk and installs a
 * new keychain store on the same file. Further tests wrap the store in a counter to show that
 * eight threads asking at once cause one keychain read. Others show that a keychain that cannot be
 * read, or is damaged, reads as signed out.
 */
#include "Classes/API/AppUserKeychainTokenStore.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Returns the permission bits, including setuid, setgid and sticky, or 0 when stat fails, so a
// missing path can never match 0600 or 0700.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Counts the keychain reads of the real store it wraps.
class CountingStore final : public AppUserTokenStore {
public:
    explicit CountingStore(std::shared_ptr<AppUserTokenStore> inner) : m_inner(std::move(inner)) {}
    std::optional<AppUserToken> load() override {
        ++loads;
        return m_inner->load();
    }
    void store(const AppUserToken& t) override { m_inner->store(t); }
    void reset() override { m_inner->reset(); }
    // Atomic because the first-use test calls load() from eight threads at once; store and reset
    // are passed through uncounted.
    std::atomic<int> loads{0};

private:
    std::shared_ptr<AppUserTokenStore> m_inner;
};

class AppUserKeychainTokenStoreTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        // Pins the interface list that UIDeviceIdentifierAddition reads to one interface with a
        // fixed hardware address, before the first launch.
        UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{
            {"en0", false, std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}}});
        launch();
    }
    void TearDown() override {
        // Clears the authentication state and the interface override so neither carries into the
        // next test.
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::nullopt);
    }

    // A fresh process as far as the account is concerned: no in-memory token, a new keychain store
    // on the same file, the defaults read again from disk.
    void launch() {
        AppUserAuthentication::resetForTesting();
        fnd::UserDefaults::resetStandardUserDefaults();
        AppUserAuthentication::setTokenStore(std::make_shared<AppUserKeychainTokenStore>());
    }

    std::vector<svc::KeychainItem> tokenItems() {
        // A failed keychain read is reported but yields an empty list, so the size checks that
        // follow still run.
        auto items = keychain.items(AppUserKeychainTokenStore::kItemIdentifier);
        EXPECT_TRUE(items);
        return items.value_or(std::vector<svc::KeychainItem>{});
    }

    svc::KeychainStore keychain; // the same file the token store uses
};

TEST_F(AppUserKeychainTokenStoreTest, TheTokenIsOneGenericPasswordItem) {
    AppUserAuthentication::saveUserId("u7", "s3cr3tT0ken", "a@b.c", "nick", "");
    auto items = tokenItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].service, "VantleAppUserToken");
    EXPECT_EQ(items[0].account, "u7");
    EXPECT_EQ(std::string(items[0].data.begin(), items[0].data.end()), "s3cr3tT0ken");
    // The keychain lives under the test home at Library/Keychain/keychain.json; the file must be
    // owner read/write only and its folder owner-only.
    EXPECT_EQ(keychain.file(), home() / "Library" / "Keychain" / "keychain.json");
    EXPECT_EQ(modeOf(keychain.file()), 0600u);
    EXPECT_EQ(modeOf(keychain.file().parent_path()), 0700u);
    // The token is kept nowhere else (the defaults, for one).
    for (const auto& p : fnd::subpaths(home())) {
        if (!fs::is_regular_file(home() / p) || home() / p == keychain.file()) continue;
        auto bytes = fnd::readFile(home() / p);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->find("s3cr3tT0ken"), std::string::npos) << p;
    }
}

TEST_F(AppUserKeychainTokenStoreTest, EachStepHoldsInMemoryAndAfterARelaunch) {
    struct Step {
        const char* what;
        std::function<void()> run;
        std::optional<std::string> userId;
        std::optional<std::string> token;
        bool authorized;
    };
    // Each step runs once, then its expectations are checked twice: right after it, and again
    // after a launch(). The state left by that second launch is where the next step starts.
    const std::vector<Step> steps = {
        {"nothing yet", [] {}, std::nullopt, std::nullopt, false},
        {"sign in", [] { AppUserAuthentication::saveUserId("u1", "t1", "a@b.c", "one", ""); }, "u1", "t1",
         true},
        {"another account",
         [] { AppUserAuthentication::saveUserId("u2", "t2", "b@b.c", std::nullopt, std::nullopt); }, "u2",
         "t2", true},
        {"sign out", [] { AppUserAuthentication::resetKeychain(); }, std::nullopt, std::nullopt, false},
        {"sign out again", [] { AppUserAuthentication::resetKeychain(); }, std::nullopt, std::nullopt, false},
        {"sign in after signing out",
         [] { AppUserAuthentication::saveUserId("u3", "t3", "c@b.c", "three", "Three"); }, "u3", "t3", true},
        {"settings reset keeps the token",
         [] {
             // Wiping the persistent defaults domain leaves the keychain item, so userId and token
             // stay, but isAuthorized turns false for this step.
             auto& d = fnd::UserDefaults::standardUserDefaults();
             d.removePersistentDomain();
             EXPECT_TRUE(d.synchronize());
         },
         "u3", "t3", false},
    };
    for (const auto& step : steps) {
        step.run();
        for (const char* when : {"now", "after a relaunch"}) {
            EXPECT_EQ(AppUserAuthentication::userId(), step.userId) << step.what << ", " << when;
            EXPECT_EQ(AppUserAuthentication::token(), step.token) << step.what << ", " << when;
            EXPECT_EQ(AppUserAuthentication::isAuthorized(), step.authorized) << step.what << ", " << when;
            launch();
        }
        // One item while a user is signed in and none after sign-out; a second sign-out on an
        // already empty keychain must leave it empty.
        EXPECT_EQ(tokenItems().size(), step.userId ? 1u : 0u) << step.what;
    }
}

TEST_F(AppUserKeychainTokenStoreTest, FirstUseFromEightThreadsReadsTheKeychainOnce) {
    AppUserAuthentication::saveUserId("u9", "t9", "a@b.c", "n", "");
    struct Case {
        const char* what;
        std::function<std::string()> ask;
    };
    const std::vector<Case> cases = {
        {"getToken", [] { return AppUserAuthentication::getToken().secret.value_or("-"); }},
        {"userId", [] { return AppUserAuthentication::userId().value_or("-"); }},
        {"token", [] { return AppUserAuthentication::token().value_or("-"); }},
        {"credentials", [] { return AppUserAuthentication::credentials().token.value_or("-"); }},
        {"isAuthorized", [] { return std::string(AppUserAuthentication::isAuthorized() ? "yes" : "no"); }},
    };
    for (const auto& c : cases) {
        AppUserAuthentication::resetForTesting();
        // A fresh state and a new counting store for each accessor, so every case starts with
        // nothing loaded.
        auto counting = std::make_shared<CountingStore>(std::make_shared<AppUserKeychainTokenStore>());
        AppUserAuthentication::setTokenStore(counting);
        constexpr int kThreads = 8;
        // Each thread waits on the latch until all eight have arrived, so their first calls
        // overlap.
        std::latch go(kThreads);
        std::vector<std::string> answers(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                answers[i] = c.ask();
            });
        }
        for (auto& t : threads)
            t.join();
        // Exactly one load across all threads: the first-use read is shared, not repeated per
        // caller.
        EXPECT_EQ(counting->loads, 1) << c.what;
        for (const auto& a : answers)
            EXPECT_EQ(a, answers[0]) << c.what;
        // "-" stands for an empty answer; the token saved above must be seen by every thread.
        EXPECT_NE(answers[0], "-") << c.what;
    }
}

TEST_F(AppUserKeychainTokenStoreTest, AKeychainThatCannotBeReadMeansSignedOut) {
    // A folder in the place of the keychain file.
    ASSERT_TRUE(fnd::createDirectories(keychain.file()));
    launch();
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", "nick", "");
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(AppUserAuthentication::userId(), std::nullopt);
    EXPECT_EQ(AppUserAuthentication::token(), std::nullopt);
}

TEST_F(AppUserKeychainTokenStoreTest, ADamagedKeychainFileSignsOutWithoutHarm) {
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", "nick", "");
    // Overwrites the keychain with text that is not valid JSON.
    ASSERT_TRUE(fnd::writeFileAtomically(keychain.file(), "{ damaged"));
    launch();
    EXPECT_EQ(AppUserAuthentication::userId(), std::nullopt);
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
    // The next sign-in works again.
    AppUserAuthentication::saveUserId("u8", "tok8", "a@b.c", "nick", "");
    // The new sign-in must survive a relaunch, so the damaged file was replaced, not left blocking
    // writes.
    launch();
    EXPECT_EQ(AppUserAuthentication::userId(), "u8");
}

} // namespace
