// AppUserBindingViewController: turns the device's guest account into the user's own - e-mail
// address, a user name that cannot be changed later and a password, bound to the signed-in account
// by the service. Main thread only; presented (and owned) by the window's root screen on behalf of
// the application delegate. It has no delegate.
#pragma once

#include "Classes/API/AccountFormViewController.h"
#include "Platform/UI/Controls.h"

#include <memory>
#include <string>

class LoadingIndicatorView;

class AppUserBindingViewController : public AccountFormViewController {
public:
    static constexpr const char* kBindingQueueName = "BindingUserQueue";
    // A password needs at least this many characters.
    static constexpr std::size_t kMinimumPasswordLength = 6;

    AppUserBindingViewController();
    ~AppUserBindingViewController() override;

    // --- the form (null until the view is loaded) ---
    LoadingIndicatorView* loadingIndicator() const { return m_loadingIndicator.get(); }
    ui::Button* bindingButton() const { return m_bindingButton.get(); }
    ui::Button* cancelButton() const { return m_cancelButton.get(); }
    ui::ImageView* emailTextFieldBg() const { return m_emailTextFieldBg.get(); }
    ui::TextField* passwordTextField() const { return m_passwordTextField.get(); }
    ui::ImageView* nicknameTextFieldBg() const { return m_nicknameTextFieldBg.get(); }
    ui::TextField* nicknameTextField() const { return m_nicknameTextField.get(); }
    ui::ImageView* passwordTextFieldBg() const { return m_passwordTextFieldBg.get(); }
    ui::TextField* emailTextField() const { return m_emailTextField.get(); }

    // True from the start of a binding until its outcome has been handled.
    bool isBusy() const { return m_busy; }

    void viewDidLoad() override;
    void viewDidUnload() override;

    // --- actions ---
    void bindingButtonPressed();
    void cancelButtonPressed() { dismissSelfAnimated(true); }

    void stopIndicator();

    // --- fields ---
    bool shouldReturn(ui::TextField& field) override;

private:
    void buildForm() override;
    ui::ImageView* backgroundOf(const ui::TextField& field) const override;
    std::vector<ui::View*> formViews() const override;
    ui::View* formActionButton() const override;

    std::shared_ptr<LoadingIndicatorView> m_loadingIndicator;
    std::shared_ptr<ui::Button> m_bindingButton;
    std::shared_ptr<ui::Button> m_cancelButton;
    std::shared_ptr<ui::ImageView> m_emailTextFieldBg;
    std::shared_ptr<ui::TextField> m_passwordTextField;
    std::shared_ptr<ui::ImageView> m_nicknameTextFieldBg;
    std::shared_ptr<ui::TextField> m_nicknameTextField;
    std::shared_ptr<ui::ImageView> m_passwordTextFieldBg;
    std::shared_ptr<ui::TextField> m_emailTextField;

    bool m_busy = false;
};
