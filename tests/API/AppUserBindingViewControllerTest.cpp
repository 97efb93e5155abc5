#include "Classes/API/AppUserBindingViewController.h"

#include "Classes/Views/LoadingIndicatorView.h"
#include "tests/API/AccountScreensTestSupport.h"

#include <gtest/gtest.h>

namespace {

class AppUserBindingViewControllerTest : public AccountScreensTest {
protected:
    void TearDown() override {
        binding.reset();
        AccountScreensTest::TearDown();
    }

    // A guest account made by the service double, signed in.
    void signInAsGuest() {
        auto record = VantleAPI::sharedAPI().automaticSignUp();
        ASSERT_TRUE(record) << record.error().describe();
        AppUserAuthentication::saveUserId(
            *fnd::jsonString(*record, "xuser"), *fnd::jsonString(*record, "xtoken"),
            fnd::jsonString(*record, "xemail"), fnd::jsonString(*record, "xnickname"),
            fnd::jsonString(*record, "xfullname"));
        ASSERT_TRUE(AppUserAuthentication::isGuest());
        s_double->reset();
    }

    void present() {
        app->presentBindingViewController();
        settle();
        binding = std::dynamic_pointer_cast<AppUserBindingViewController>(root->presentedViewController());
        ASSERT_TRUE(binding);
    }
    void fill(const std::string& email, const std::string& nickname, const std::string& password) {
        type(binding->emailTextField(), email);
        type(binding->nicknameTextField(), nickname);
        type(binding->passwordTextField(), password);
    }
    std::vector<fnd::Json> bindRequests() { return requestsTo("/api/v1/users/bind_account.json"); }

    std::shared_ptr<AppUserBindingViewController> binding;
};

TEST_F(AppUserBindingViewControllerTest, InputIsCheckedInOrderBeforeAnythingIsSent) {
    struct Case {
        const char* email;
        const char* nickname;
        const char* password;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"", "", "", "Email should not be empty."},
        {"", "nick", "secret1", "Email should not be empty."},
        {"new@example.com", "", "secret1", "Username should not be empty."},
        {"new@example.com", "", "", "Username should not be empty."},
        {"new@example.com", "nick", "", "Password should be at least 6 characters.."},
        {"new@example.com", "nick", "12345", "Password should be at least 6 characters.."},
        {"new@example.com", "nick", "ひらがなかな", nullptr}, // six characters, though more bytes
    };
    signInAsGuest();
    present();
    net::Reachability::setOverride(false); // an accepted input stops at the connection test
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.email) + "/" + c.nickname + "/" + c.password);
        clearPopUp();
        fill(c.email, c.nickname, c.password);
        binding->bindingButtonPressed();
        EXPECT_FALSE(binding->isBusy());
        if (c.message) {
            EXPECT_EQ(popUp(), L(c.message));
            EXPECT_FALSE(L(c.message).empty());
        } else {
            EXPECT_NE(popUp(), L("Password should be at least 6 characters.."));
        }
    }
    EXPECT_EQ(L("Password should be at least 6 characters.."), "Password should be at least 6 characters..");
    EXPECT_TRUE(bindRequests().empty());
    EXPECT_TRUE(AppUserAuthentication::isGuest());
}

TEST_F(AppUserBindingViewControllerTest, BindingStoresWhatWasSentAndCloses) {
    signInAsGuest();
    const auto userId = AppUserAuthentication::userId();
    const auto token = AppUserAuthentication::token();
    present();
    fill("own@example.com", "Aki", "123456");
    binding->bindingButtonPressed();
    ASSERT_TRUE(binding->isBusy());
    EXPECT_FALSE(binding->bindingButton()->isEnabled());
    EXPECT_TRUE(binding->cancelButton()->isEnabled());
    EXPECT_EQ(binding->loadingIndicator()->alpha(), 1);
    binding->bindingButtonPressed(); // no second request while one is out
    // What the fields hold after the tap is not what the service accepted.
    type(binding->emailTextField(), "typed-later@example.com");
    type(binding->nicknameTextField(), "Later");
    waitFor([&] { return !binding->isBusy(); });

    auto sent = bindRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(fnd::jsonString(sent[0], "method"), "POST");
    EXPECT_NE(fnd::jsonString(sent[0], "query").value_or("").find("sign="), std::string::npos);
    auto body = fnd::parseJson(bodyOf(sent[0]));
    ASSERT_TRUE(body);
    EXPECT_EQ(*body, (fnd::Json{{"email", "own@example.com"}, {"nickname", "Aki"}, {"password", "123456"}}));

    EXPECT_EQ(AppUserAuthentication::email(), "own@example.com");
    EXPECT_EQ(AppUserAuthentication::nickname(), "Aki");
    EXPECT_EQ(AppUserAuthentication::fullname(), "");
    EXPECT_EQ(AppUserAuthentication::userId(), userId);
    EXPECT_EQ(AppUserAuthentication::token(), token);
    EXPECT_FALSE(AppUserAuthentication::isGuest());
    EXPECT_TRUE(AppUserAuthentication::isAuthorized());
    EXPECT_EQ(binding->loadingIndicator()->alpha(), 0);
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(AppUserBindingViewControllerTest, RefusalsLeaveTheAccountAndTheScreen) {
    struct Case {
        const char* name;
        fnd::Json mode;
        std::string popUp;
    };
    const std::vector<Case> cases = {
        {"taken",
         {{"mode", "json"},
          {"status", 401},
          {"count", 1},
          {"body", {{"code", 401}, {"error", "This e-mail address is already taken."}}}},
         "This e-mail address is already taken."},
        {"refused in a 200 reply",
         {{"mode", "json"}, {"count", 1}, {"body", {{"code", 401}, {"error", "Nickname in use"}}}},
         "Nickname in use"},
        {"timestamp",
         {{"mode", "json"}, {"count", 1}, {"body", {{"code", 1001}}}},
         L("error.msg.invalidTimestamp")},
        {"forbidden", {{"mode", "json"}, {"count", 1}, {"body", {{"code", 403}}}}, ""},
        {"server failure",
         {{"mode", "html500"}, {"count", 1}},
         fnd::format(L("error.msg.networkError"), {""})},
    };
    signInAsGuest();
    const auto guestEmail = AppUserAuthentication::email();
    present();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_double->reset();
        replyMode(c.mode);
        clearPopUp();
        fill("own@example.com", "Aki", "123456");
        binding->bindingButtonPressed();
        ASSERT_TRUE(binding->isBusy());
        waitFor([&] { return !binding->isBusy(); });
        EXPECT_EQ(popUp(), c.popUp);
        EXPECT_EQ(AppUserAuthentication::email(), guestEmail);
        EXPECT_TRUE(AppUserAuthentication::isGuest());
        EXPECT_TRUE(binding->bindingButton()->isEnabled());
        EXPECT_EQ(root->presentedViewController(), binding);
    }
}

TEST_F(AppUserBindingViewControllerTest, CancellingDuringABindingStillStoresItsOutcome) {
    signInAsGuest();
    present();
    std::weak_ptr<AppUserBindingViewController> weak = binding;
    fill("leaving@example.com", "Aki", "123456");
    binding->bindingButtonPressed();
    binding->cancelButtonPressed();
    settle();
    EXPECT_EQ(root->presentedViewController(), nullptr);
    binding.reset();
    EXPECT_TRUE(weak.expired());
    waitFor([] { return !AppUserAuthentication::isGuest(); });
    EXPECT_EQ(AppUserAuthentication::email(), "leaving@example.com");
    EXPECT_EQ(AppUserAuthentication::nickname(), "Aki");
}

TEST_F(AppUserBindingViewControllerTest, ReturnKeyWalksTheFieldsAndBindsFromThePassword) {
    signInAsGuest();
    present();
    binding->emailTextField()->becomeFirstResponder();
    EXPECT_TRUE(binding->emailTextFieldBg()->isHighlighted());
    binding->emailTextField()->returnKey();
    EXPECT_TRUE(binding->nicknameTextField()->isFirstResponder());
    EXPECT_FALSE(binding->emailTextFieldBg()->isHighlighted());
    EXPECT_TRUE(binding->nicknameTextFieldBg()->isHighlighted());
    binding->nicknameTextField()->returnKey();
    EXPECT_TRUE(binding->passwordTextField()->isFirstResponder());
    EXPECT_TRUE(binding->passwordTextFieldBg()->isHighlighted());

    // E-mail and password given, no user name: its message.
    fill("own@example.com", "", "123456");
    clearPopUp();
    binding->passwordTextField()->returnKey();
    EXPECT_FALSE(binding->passwordTextField()->isFirstResponder());
    EXPECT_FALSE(binding->passwordTextFieldBg()->isHighlighted());
    EXPECT_EQ(popUp(), L("Username should not be empty."));
    EXPECT_TRUE(bindRequests().empty());
}

// While the phone's keyboard is up the form rises so that the field being typed in can be seen, the
// form's top staying on the screen; it goes back down with the keyboard. Three fields under the
// picture's title leave no room above the keyboard for the binding button as well, on either phone,
// as long as the picture's top stays on the screen: the button waits under the bar (the password's
// return key binds).
TEST_F(AppUserBindingViewControllerTest, TheFieldBeingTypedInStaysAboveTheKeyboard) {
    for (const auto& profile : {ui::DeviceProfile::phone(), ui::DeviceProfile::phone568()}) {
        binding.reset();
        useProfile(profile);
        present();
        const std::vector<std::pair<ui::TextField*, ui::ImageView*>> rows = {
            {binding->emailTextField(), binding->emailTextFieldBg()},
            {binding->nicknameTextField(), binding->nicknameTextFieldBg()},
            {binding->passwordTextField(), binding->passwordTextFieldBg()},
        };
        const auto laidOut = [&] {
            std::vector<gfx::Rect> frames;
            for (auto [field, background] : rows) {
                frames.push_back(field->frame());
                frames.push_back(background->frame());
            }
            frames.push_back(binding->bindingButton()->frame());
            frames.push_back(binding->cancelButton()->frame());
            return frames;
        };
        const auto before = laidOut();
        for (auto [field, background] : rows) {
            SCOPED_TRACE(profile.name + " " + field->identifier());
            field->becomeFirstResponder();
            advance(ui::kKeyboardAnimationDuration + 0.01);
            expectAboveTheKeyboardBar(*binding->closeKeyboardToolbar(), {field, background});
            EXPECT_GE(onScreen(*binding->emailTextFieldBg()).minY(), 20)
                << "the form's top stays on the screen";
            EXPECT_GE(onScreen(*binding->bindingButton()).minY(),
                      onScreen(*binding->closeKeyboardToolbar()).minY());
        }
        ASSERT_TRUE(ui::Window::writeScreenshotPNG(pngDir() / ("binding-" + profile.name + "-keyboard.png")));
        binding->backgroundPressed();
        advance(ui::kKeyboardAnimationDuration + 0.01);
        EXPECT_EQ(laidOut(), before);
    }
}

TEST_F(AppUserBindingViewControllerTest, ScreenIsDrawnOnBothPhones) {
    struct Case {
        ui::DeviceProfile profile;
        const char* png;
    };
    const std::vector<Case> cases = {
        {ui::DeviceProfile::phone(), "binding-phone.png"},
        {ui::DeviceProfile::phone568(), "binding-phone568.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile.name);
        binding.reset();
        useProfile(c.profile);
        present();
        EXPECT_EQ(binding->bindingButton()->titleForState(ui::ControlState::Normal), L("新規登録（無料）"));
        EXPECT_EQ(binding->cancelButton()->titleForState(ui::ControlState::Normal), L("Cancel"));
        EXPECT_EQ(binding->emailTextField()->placeholder(), L("Emailアドレス"));
        EXPECT_EQ(binding->nicknameTextField()->placeholder(), L("ユーザー名（変更不可）"));
        EXPECT_EQ(binding->passwordTextField()->placeholder(), L("パスワード"));
        gfx::Image shot = window->render(2);
        ASSERT_TRUE(shot.writePNG(pngDir() / c.png));
        // Every control lies inside the screen.
        for (auto* v : std::initializer_list<ui::View*>{binding->bindingButton(), binding->cancelButton(),
                                                        binding->passwordTextField()}) {
            gfx::Rect r = v->convertRectTo(v->bounds(), nullptr);
            EXPECT_LE(r.maxY(), c.profile.screenSize.height);
        }
    }
}

} // namespace
