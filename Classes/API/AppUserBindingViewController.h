// AppUserBindingViewController: turns the device's guest account into the user's own - e-mail
// address, a user name that cannot be changed later and a password, bound to the signed-in account
// by the service. Main thread only; presented (and owned) by the window's root screen on behalf of
// the application delegate. It has no delegate.
#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>

class LoadingIndicatorView;

class AppUserBindingViewController : public ui::ViewController, public ui::TextFieldDelegate {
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
    ui::View* closeKeyboardToolbar() const { return m_closeKeyboardToolbar.get(); }

    // True from the start of a binding until its outcome has been handled.
    bool isBusy() const { return m_busy; }

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;

    // --- actions ---
    void bindingButtonPressed();
    void cancelButtonPressed() { dismissSelfAnimated(true); }
    void backgroundPressed();

    void stopIndicator();
    void dismissSelfAnimated(bool animated);

    // --- fields ---
    bool shouldBeginEditing(ui::TextField& field) override;
    bool shouldEndEditing(ui::TextField& field) override;
    bool shouldReturn(ui::TextField& field) override;

private:
    void buildForm();
    ui::ImageView* backgroundOf(const ui::TextField& field) const;
    void registerForKeyboardNotifications();
    void resignForkeyboardNotifications();
    void keyboardWasShown(const fnd::Notification& note);
    void keyboardWillBeHidden(const fnd::Notification& note);

    std::shared_ptr<LoadingIndicatorView> m_loadingIndicator;
    std::shared_ptr<ui::Button> m_bindingButton;
    std::shared_ptr<ui::Button> m_cancelButton;
    std::shared_ptr<ui::ImageView> m_emailTextFieldBg;
    std::shared_ptr<ui::TextField> m_passwordTextField;
    std::shared_ptr<ui::ImageView> m_nicknameTextFieldBg;
    std::shared_ptr<ui::TextField> m_nicknameTextField;
    std::shared_ptr<ui::ImageView> m_passwordTextFieldBg;
    std::shared_ptr<ui::TextField> m_emailTextField;
    std::shared_ptr<ui::View> m_closeKeyboardToolbar;
    std::shared_ptr<ui::Button> m_backgroundBtn;
    std::shared_ptr<ui::Button> m_closeKeyboardBtn;

    bool m_busy = false;
    std::unique_ptr<fnd::ObserverToken> m_keyboardShown;
    std::unique_ptr<fnd::ObserverToken> m_keyboardHiding;
};
