#include "Platform/Services/PushRegistrationStandIn.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Application.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using svc::PushRegistrationStandIn;

// Keeps every token and error the application reports, in arrival order, so tests can count and
// compare them.
class TokenRecorder final : public ui::ApplicationDelegate {
public:
    void didRegisterForRemoteNotifications(ui::Application&, const fnd::Data& token) override {
        tokens.push_back(token);
    }
    void didFailToRegisterForRemoteNotifications(ui::Application&, const std::string& error) override {
        errors.push_back(error);
    }
    std::vector<fnd::Data> tokens;
    std::vector<std::string> errors;
};

class PushRegistrationStandInTest : public testing_support::AppTest {
protected:
    // The delegate is installed only after the reset, so each test starts from a bare application
    // with just this recorder attached.
    void SetUp() override {
        ui::Application::shared().reset();
        ui::Application::shared().setDelegate(recorder);
    }
    void TearDown() override { ui::Application::shared().reset(); }

    // The wiring the application does at launch.
    void install(std::shared_ptr<PushRegistrationStandIn> standIn) {
        ui::Application::shared().setRemoteRegistrationHandler([standIn](unsigned) {
            standIn->registrationRequested(
                [](const fnd::Data& token) { ui::Application::shared().deliverDeviceToken(token); },
                [](const std::string& error) { ui::Application::shared().failRemoteRegistration(error); });
        });
    }

    // Handed to the application through setDelegate in SetUp; tests read its vectors after the
    // loop has run.
    std::shared_ptr<TokenRecorder> recorder = std::make_shared<TokenRecorder>();
};

TEST_F(PushRegistrationStandInTest, TokenArrivesOnTheNextTurnAndStaysTheSameAcrossRuns) {
    auto standIn = std::make_shared<PushRegistrationStandIn>();
    install(standIn);
    auto& app = ui::Application::shared();
    app.registerForRemoteNotificationTypes(ui::RemoteNotificationType::Badge |
                                           ui::RemoteNotificationType::Alert);
    // The enabled types report the mask just registered, before any token has come back.
    EXPECT_EQ(app.enabledRemoteNotificationTypes(), 5u);
    EXPECT_TRUE(recorder->tokens.empty()); // not within the call
    // Running the loop lets the deferred delivery reach the delegate.
    runUntilIdle();
    ASSERT_EQ(recorder->tokens.size(), 1u);
    // A device token is 32 bytes long.
    EXPECT_EQ(recorder->tokens[0].size(), 32u);

    // The next run of the application: a new stand-in on the same home.
    install(std::make_shared<PushRegistrationStandIn>());
    app.registerForRemoteNotificationTypes(1);
    runUntilIdle();
    ASSERT_EQ(recorder->tokens.size(), 2u);
    EXPECT_EQ(recorder->tokens[1], recorder->tokens[0]);
    EXPECT_TRUE(recorder->errors.empty());

    const fs::path file = standIn->file();
    EXPECT_EQ(file, home() / "Library" / "Application Support" / "Push" / "device-token");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Only the permission bits are compared; 0600 means the owner alone may read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each case leaves a file of the wrong length (0, 31 or 33 bytes) where the token lives.
// deviceToken must then return a fresh 32-byte token, and the same token on a second call.
TEST_F(PushRegistrationStandInTest, ADamagedTokenFileIsReplaced) {
    struct Case {
        const char* what;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"empty", ""}, {"short", std::string(31, 'a')}, {"long", std::string(33, 'a')}};
    for (const auto& c : cases) {
        PushRegistrationStandIn standIn;
        ASSERT_TRUE(fnd::createDirectories(standIn.file().parent_path()));
        ASSERT_TRUE(fnd::writeFileAtomically(standIn.file(), c.content));
        auto token = standIn.deviceToken();
        ASSERT_TRUE(token) << c.what;
        EXPECT_EQ(token->size(), 32u) << c.what;
        EXPECT_EQ(*standIn.deviceToken(), *token) << c.what;
    }
}

TEST_F(PushRegistrationStandInTest, DevicesGetDifferentTokens) {
    // Two explicit paths act as two devices; tokens made independently must differ.
    PushRegistrationStandIn one(home() / "one" / "token"), two(home() / "two" / "token");
    auto a = one.deviceToken(), b = two.deviceToken();
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
}

TEST_F(PushRegistrationStandInTest, AnUnwritableHomeFailsTheRegistration) {
    // A file where the token's folder should be.
    auto standIn = std::make_shared<PushRegistrationStandIn>();
    // A plain file written at the token folder's path makes creating that folder fail.
    ASSERT_TRUE(fnd::writeFileAtomically(standIn->file().parent_path(), "x"));
    install(standIn);
    // The failure must come through the error callback exactly once, and no token may reach the
    // delegate.
    ui::Application::shared().registerForRemoteNotificationTypes(7);
    runUntilIdle();
    EXPECT_TRUE(recorder->tokens.empty());
    EXPECT_EQ(recorder->errors.size(), 1u);
}

// With no registration handler installed, registering reaches neither delegate method, even after
// the loop runs.
TEST_F(PushRegistrationStandInTest, WithoutAHandlerNothingIsDelivered) {
    ui::Application::shared().registerForRemoteNotificationTypes(7);
    runUntilIdle();
    EXPECT_TRUE(recorder->tokens.empty());
    EXPECT_TRUE(recorder->errors.empty());
}

} // namespace
