#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Classes/API/VantleAPI.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

class AppUserAuthenticationTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{
            {"en0", false, std::array<std::uint8_t, 6>{1, 2, 3, 4, 5, 6}}});
    }
    void TearDown() override {
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::nullopt);
    }
};

TEST_F(AppUserAuthenticationTest, SignedOutAtFirst) {
    EXPECT_EQ(AppUserAuthentication::userId(), std::nullopt);
    EXPECT_EQ(AppUserAuthentication::token(), std::nullopt);
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
    EXPECT_FALSE(AppUserAuthentication::isGuest());
    auto who = AppUserAuthentication::credentials();
    EXPECT_FALSE(who.userId);
    EXPECT_FALSE(who.token);
}

TEST_F(AppUserAuthenticationTest, SavingSignsInAndMissingTextsBecomeEmpty) {
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", std::nullopt, std::nullopt);
    EXPECT_EQ(AppUserAuthentication::userId(), "u7");
    EXPECT_EQ(AppUserAuthentication::token(), "tok");
    EXPECT_EQ(AppUserAuthentication::email(), "a@b.c");
    EXPECT_EQ(AppUserAuthentication::nickname(), "");
    EXPECT_EQ(AppUserAuthentication::fullname(), "");
    EXPECT_EQ(AppUserAuthentication::nicknameOrFullName(), "");
    EXPECT_TRUE(AppUserAuthentication::isAuthorized());
    // The texts are written to disk at once.
    fnd::UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(AppUserAuthentication::email(), "a@b.c");
}

TEST_F(AppUserAuthenticationTest, NameFallsBackToNickname) {
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", "nick", "Full Name");
    EXPECT_EQ(AppUserAuthentication::nicknameOrFullName(), "Full Name");
    AppUserAuthentication::fullNameChanged(std::nullopt);
    EXPECT_EQ(AppUserAuthentication::fullname(), std::nullopt);
    EXPECT_EQ(AppUserAuthentication::nicknameOrFullName(), "nick");
    AppUserAuthentication::fullNameChanged("New");
    EXPECT_EQ(AppUserAuthentication::nicknameOrFullName(), "New");
}

TEST_F(AppUserAuthenticationTest, ResetSignsOut) {
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", "nick", "");
    AppUserAuthentication::resetKeychain();
    EXPECT_EQ(AppUserAuthentication::userId(), std::nullopt);
    EXPECT_EQ(AppUserAuthentication::token(), std::nullopt);
    EXPECT_EQ(AppUserAuthentication::nickname(), std::nullopt);
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
}

TEST_F(AppUserAuthenticationTest, RemovedDefaultsEndTheAuthorisationButNotTheToken) {
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", "nick", "");
    fnd::UserDefaults::standardUserDefaults().removePersistentDomain();
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(AppUserAuthentication::token(), "tok");
}

TEST_F(AppUserAuthenticationTest, GuestIsTheDeviceIdentifierBeforeTheAt) {
    const std::string device = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    struct Case {
        std::optional<std::string> email;
        bool guest;
    };
    const std::vector<Case> cases = {
        {device + "@guest.vantle.example.com", true},
        {device, true}, // no "@": compared whole
        {device + "x@guest", false},
        {"reader@example.com", false},
        {"@" + device, false},
        {"", false},
    };
    for (const auto& c : cases) {
        AppUserAuthentication::bindUserToEmail(c.email, "n", "");
        EXPECT_EQ(AppUserAuthentication::isGuest(), c.guest) << c.email.value_or("(none)");
    }
}

// A store that cannot be opened: nothing is read or kept.
class BrokenStore final : public AppUserTokenStore {
public:
    std::optional<AppUserToken> load() override { return std::nullopt; }
    void store(const AppUserToken&) override { ++stores; }
    void reset() override {}
    int stores = 0;
};

TEST_F(AppUserAuthenticationTest, UnopenableStoreMeansSignedOut) {
    auto broken = std::make_shared<BrokenStore>();
    AppUserAuthentication::setTokenStore(broken);
    AppUserAuthentication::saveUserId("u7", "tok", "a@b.c", "nick", "");
    EXPECT_FALSE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(AppUserAuthentication::userId(), std::nullopt);
    EXPECT_EQ(broken->stores, 0);
}

TEST_F(AppUserAuthenticationTest, CredentialsAreAlwaysOneConsistentPair) {
    AppUserAuthentication::saveUserId("u1", "t1", "a@b.c", "n", "");
    std::atomic<bool> stop{false}, reading{false};
    std::thread writer([&] {
        // The writes begin once the reads have: on a loaded machine this thread could otherwise do
        // all of its writes before the first read.
        while (!reading)
            std::this_thread::yield();
        for (int i = 0; i < 300; ++i) {
            AppUserAuthentication::saveUserId(i % 2 ? "u2" : "u1", i % 2 ? "t2" : "t1", "a@b.c", "n", "");
        }
        stop = true;
    });
    int mismatches = 0, reads = 0;
    while (!stop) {
        auto who = AppUserAuthentication::credentials();
        ++reads;
        reading = true;
        if (!who.userId || !who.token || who.userId->substr(1) != who.token->substr(1)) ++mismatches;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mismatches, 0);
}

TEST_F(AppUserAuthenticationTest, AccountRecordsSignInOnlyWithAUserAndAToken) {
    struct Case {
        const char* what;
        fnd::Json record;
        bool saved;
        std::optional<std::string> nickname; // after saving
        std::optional<std::string> fullname;
    };
    const fnd::Json null = nullptr;
    const std::vector<Case> cases = {
        {"null nickname and full name",
         {{"xuser", "u1"}, {"xtoken", "t1"}, {"xemail", "a@b.c"}, {"xnickname", null}, {"xfullname", null}},
         true,
         "",
         ""},
        {"no nickname and full name", {{"xuser", "u1"}, {"xtoken", "t1"}}, true, "", ""},
        {"every field",
         {{"xuser", "u1"},
          {"xtoken", "t1"},
          {"xemail", "a@b.c"},
          {"xnickname", "nick"},
          {"xfullname", "Full"}},
         true,
         "nick",
         "Full"},
        {"empty token",
         {{"xuser", "u1"}, {"xtoken", ""}, {"xnickname", "nick"}},
         false,
         std::nullopt,
         std::nullopt},
        {"null token", {{"xuser", "u1"}, {"xtoken", null}}, false, std::nullopt, std::nullopt},
        {"no token", {{"xuser", "u1"}}, false, std::nullopt, std::nullopt},
        {"token not a string", {{"xuser", "u1"}, {"xtoken", 5}}, false, std::nullopt, std::nullopt},
        {"empty user", {{"xuser", ""}, {"xtoken", "t1"}}, false, std::nullopt, std::nullopt},
        {"null user", {{"xuser", null}, {"xtoken", "t1"}}, false, std::nullopt, std::nullopt},
        {"not an object", fnd::Json::array({"xuser", "u1", "xtoken", "t1"}), false, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        AppUserAuthentication::resetKeychain();
        EXPECT_EQ(AppUserAuthentication::saveAccountRecord(c.record), c.saved) << c.what;
        EXPECT_EQ(AppUserAuthentication::isAuthorized(), c.saved) << c.what;
        EXPECT_EQ(AppUserAuthentication::token(), c.saved ? std::optional<std::string>("t1") : std::nullopt)
            << c.what;
        EXPECT_EQ(AppUserAuthentication::nickname(), c.nickname) << c.what;
        EXPECT_EQ(AppUserAuthentication::fullname(), c.fullname) << c.what;
        if (c.saved) {
            EXPECT_EQ(AppUserAuthentication::nicknameOrFullName(),
                      c.fullname->empty() ? c.nickname : c.fullname)
                << c.what;
        }
    }
}

// A request built while another thread switches accounts is signed with the token of the user id
// it carries.
TEST_F(AppUserAuthenticationTest, RequestsSignWithOneConsistentPair) {
    AppUserAuthentication::saveUserId("u1", "t1", "a@b.c", "n", "");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            AppUserAuthentication::saveUserId(i % 2 ? "u2" : "u1", i % 2 ? "t2" : "t1", "a@b.c", "n", "");
        stop = true;
    });
    int checked = 0, mismatches = 0;
    while (!stop || checked == 0) {
        const std::string url = VantleAPI::sharedAPI().path({"users", "me"}, {{"page", "2"}}, true, false);
        fnd::Dictionary params;
        std::string sign;
        std::string query = url.substr(url.find('?') + 1);
        std::size_t pos = 0;
        while (pos < query.size()) {
            std::size_t amp = query.find('&', pos);
            if (amp == std::string::npos) amp = query.size();
            std::string item = query.substr(pos, amp - pos);
            std::string key = item.substr(0, item.find('='));
            std::string value = fnd::percentUnescape(item.substr(item.find('=') + 1)).value_or("");
            if (key == "sign")
                sign = value;
            else
                params[key] = value;
            pos = amp + 1;
        }
        const std::string user = params["userid"].asString().value_or("");
        const std::string token = user == "u1" ? "t1" : "t2";
        if (sign != VantleAPI::signWithArgs(params, token)) ++mismatches;
        ++checked;
    }
    writer.join();
    EXPECT_GT(checked, 0);
    EXPECT_EQ(mismatches, 0);
}

} // namespace
