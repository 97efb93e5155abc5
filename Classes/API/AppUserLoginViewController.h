// AppUserLoginViewController: the modal screen through which a device without an authorised account
// gets one - e-mail log-in, one-tap guest sign-up, and a flip to the service's web pages for sign-up,
// Twitter sign-in and password reset. Main thread only; presented (and owned) by the window's root
// screen on behalf of the application delegate, which is its delegate.
#pragma once

#include "Classes/API/AccountFormViewController.h"
#include "Classes/API/AppUserAuthViewController.h"
#include "Classes/API/AppUserLoginViewControllerDelegate.h"
#include "Platform/Foundation/Json.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class LoadingIndicatorView;
class AppUserLoginViewController;

// The service's web pages (sign-up, Twitter sign-in, password reset) as the login form flips to
// them: the web log-in screen (AppUserAuthViewController) unless a maker says otherwise. The pages
// report how a flow ended through the form's appUserAuthWeb*() operations. Main thread only;
// owned by the login screen.
class AppUserLoginWebPages {
public:
    virtual ~AppUserLoginWebPages() = default;
    // The pages' view, swapped in for the form.
    virtual std::shared_ptr<ui::View> view() = 0;
    virtual void login() = 0;
    virtual void twitterLogin() = 0;
    virtual void resetUserPassword() = 0;
    // The pages stop reporting to the form.
    virtual void detach() = 0;
};

class AppUserLoginViewController : public AccountFormViewController,
                                   public ui::AlertViewDelegate,
                                   public AppUserAuthViewControllerDelegate {
public:
    // Makes the web pages for a form; none (the default) makes the web log-in screen.
    using WebPagesMaker =
        std::function<std::shared_ptr<AppUserLoginWebPages>(std::weak_ptr<AppUserLoginViewController>)>;
    static void setWebPagesMaker(WebPagesMaker maker);

    static constexpr const char* kBackgroundImageName = "login_bg.png";
    static constexpr const char* kTallBackgroundImageName = "login_bg-568h@2x.png";
    static constexpr const char* kSignUpQueueName = "AutomaticSignUpQueue";
    // Duration of the flip between the form and the web pages.
    static constexpr double kFlipDuration = 0.6;

    AppUserLoginViewController();
    ~AppUserLoginViewController() override;

    void setDelegate(std::weak_ptr<AppUserLoginViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<AppUserLoginViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    // --- the form (null until the view is loaded) ---
    ui::Button* loginButton() const { return m_loginButton.get(); }
    ui::Button* signUpButton() const { return m_signUpButton.get(); }
    ui::ImageView* emailTextFieldBg() const { return m_emailTextFieldBg.get(); }
    ui::ImageView* passwordTextFieldBg() const { return m_passwordTextFieldBg.get(); }
    ui::TextField* emailTextField() const { return m_emailTextField.get(); }
    ui::TextField* passwordTextField() const { return m_passwordTextField.get(); }
    ui::View* contentView() const { return m_contentView.get(); }
    // What the flip to the web pages turns over (inside the screen's view, which stays behind it).
    ui::View* flipContainer() const { return m_flipContainer.get(); }
    AppUserLoginWebPages* signUpViewController() const { return m_signUpViewController.get(); }
    LoadingIndicatorView* loadingIndicator() const { return m_loadingIndicator.get(); }
    ui::Button* forgotPassBtn() const { return m_forgotPassBtn.get(); }
    ui::Button* twitterLoginButton() const { return m_twitterLoginButton.get(); }
    ui::Button* anonymousLoginButton() const { return m_anonymousLoginButton.get(); }

    // True from the start of a log-in or guest sign-up until its outcome has been handled.
    bool isBusy() const { return m_busy; }

    // --- view life ---
    void viewDidLoad() override;
    void viewDidUnload() override;

    // --- actions ---
    void loginButtonPressed();
    void anonymousLoginButtonPressed();
    void signUpButtonPressed();
    void twitterLoginButtonPressed();
    void forgotPassBtnPressed();
    void closeKeyboard() {}
    void addPressDownEffect(ui::Button& sender);
    void cancelPressDownEffect(ui::Button& sender);
    void popUpByNavigationButton();

    // --- the web pages' outcomes (the web page controller has stored the account on success) ---
    void appUserAuthWebSucceeded();
    void appUserAuthWebFailed();
    void appUserAuthWebCanceled();
    void appUserAuthWebSucceeded(AppUserAuthViewController&) override { appUserAuthWebSucceeded(); }
    void appUserAuthWebFailed(AppUserAuthViewController&) override { appUserAuthWebFailed(); }
    void appUserAuthWebCanceled(AppUserAuthViewController&) override { appUserAuthWebCanceled(); }

    // --- fields and alerts ---
    bool shouldReturn(ui::TextField& field) override;
    void didDismissWithButtonIndex(ui::AlertView& alert, long index) override;

    // --- outcome handling (main thread) ---
    void loginProcessFinished(const fnd::Json& record);
    void loginProcessFailed();
    void loginSucceed();
    void loginFailed();
    void stopIndicator();
    void flipToSignUpViewController();
    void flipBackToLoginView();

    // The address the forgotten-password alert opens in the browser.
    static std::string passwordResetURL();

private:
    struct Outcome;
    void buildForm() override;
    ui::ImageView* backgroundOf(const ui::TextField& field) const override;
    std::vector<ui::View*> formViews() const override;
    ui::View* formActionButton() const override;
    void startBusy();
    void setEntryButtonsEnabled(bool enabled);
    std::shared_ptr<AppUserLoginViewController> self();
    static void handleRecord(const std::weak_ptr<AppUserLoginViewController>& weakSelf,
                             const std::weak_ptr<AppUserLoginViewControllerDelegate>& delegate,
                             const fnd::Json& record);
    static void handleFailure(const std::weak_ptr<AppUserLoginViewController>& weakSelf,
                              const std::weak_ptr<AppUserLoginViewControllerDelegate>& delegate);

    std::shared_ptr<ui::Button> m_loginButton;
    std::shared_ptr<ui::Button> m_signUpButton;
    std::shared_ptr<ui::ImageView> m_emailTextFieldBg;
    std::shared_ptr<ui::ImageView> m_passwordTextFieldBg;
    std::shared_ptr<ui::TextField> m_emailTextField;
    std::shared_ptr<ui::TextField> m_passwordTextField;
    std::shared_ptr<ui::View> m_flipContainer;
    std::shared_ptr<ui::View> m_contentView;
    std::shared_ptr<AppUserLoginWebPages> m_signUpViewController;
    std::shared_ptr<LoadingIndicatorView> m_loadingIndicator;
    std::shared_ptr<ui::Button> m_forgotPassBtn;
    std::shared_ptr<ui::Button> m_twitterLoginButton;
    std::weak_ptr<AppUserLoginViewControllerDelegate> m_delegate;
    std::shared_ptr<ui::Button> m_anonymousLoginButton;

    bool m_busy = false;
    // A log-in has been handled: later outcomes (a second reply, the web pages) are ignored.
    bool m_succeeded = false;
};
