// The binding screen. The service call runs on a serial queue of its own; the outcome comes back to
// the main thread holding the screen only weakly, so a binding the service accepted is stored even
// when the user closed the screen while it was out.
#include "Classes/API/AppUserBindingViewController.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Screen.h"

#include <cmath>

namespace {

// Looks the key up in the main bundle's localized strings, passing an empty string as the second
// argument.
std::string localized(const std::string& key) {
    return fnd::Bundle::mainBundle().localizedString(key, std::string());
}

} // namespace

AppUserBindingViewController::AppUserBindingViewController() = default;

AppUserBindingViewController::~AppUserBindingViewController() = default;

void AppUserBindingViewController::buildForm() {
    auto root = view();
    // Centres the form horizontally. floor keeps x on a whole point; for example a 375-wide view
    // and a 280-wide form give floor(47.5) = 47.
    const double x = std::floor((root->bounds().width() - kFormWidth) / 2);
    const double top = formTop(formArea(root->bounds()));

    // Phones whose screen is at least 568 points tall get the taller background; iPad always gets
    // the standard one.
    bool tall = !VantleAppDelegate::isRunningOniPad() && ui::Screen::mainScreen().bounds().height() >= 568;
    addBackgroundButton(*root, tall ? "login_bg-568h@2x.png" : "login_bg.png");

    // Rows sit 52 points apart. Each text field lies over its own background image, which
    // backgroundOf maps back to the field.
    m_emailTextFieldBg = addFieldBackground(*root, x, top);
    m_emailTextField = addTextField(*root, x, top, "emailTextField", ui::ReturnKeyType::Next);
    m_emailTextField->keyboardType = ui::KeyboardType::EmailAddress;
    m_nicknameTextFieldBg = addFieldBackground(*root, x, top + 52);
    m_nicknameTextField = addTextField(*root, x, top + 52, "nicknameTextField", ui::ReturnKeyType::Next);
    m_passwordTextFieldBg = addFieldBackground(*root, x, top + 104);
    m_passwordTextField = addTextField(*root, x, top + 104, "passwordTextField", ui::ReturnKeyType::Done);
    m_passwordTextField->secureTextEntry = true;

    // The binding button sits 160 points below the form top, and the cancel button 54 points below
    // that.
    m_bindingButton = makeButton({x, top + 160, kFormWidth, 44}, "login_button_bg.png",
                                 "login_button_bg_on.png", gfx::Color::white(), 18);
    m_bindingButton->setIdentifier("bindingButton");
    root->addSubview(m_bindingButton);
    m_cancelButton = makeButton({x, top + 214, kFormWidth, 40}, "login_guest_button_bg.png", nullptr,
                                gfx::Color::white(), 16);
    m_cancelButton->setIdentifier("cancelButton");
    root->addSubview(m_cancelButton);

    addKeyboardBar(*root);

    onTap(*m_bindingButton, &AppUserBindingViewController::bindingButtonPressed);
    onTap(*m_cancelButton, &AppUserBindingViewController::cancelButtonPressed);
}

void AppUserBindingViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Titles and placeholders are set here, which relies on the form's controls already existing.
    m_bindingButton->setTitle(localized("新規登録（無料）"));
    m_emailTextField->setPlaceholder(localized("Emailアドレス"));
    m_nicknameTextField->setPlaceholder(localized("ユーザー名（変更不可）"));
    m_passwordTextField->setPlaceholder(localized("パスワード"));
    m_cancelButton->setTitle(localized("Cancel"));
    m_closeKeyboardBtn->setTitle(localized("Done"));

    m_loadingIndicator = addLoadingIndicator();
    registerForKeyboardNotifications();
}

// After this the controls are null, which is why bindingButtonPressed and stopIndicator check them
// before use.
void AppUserBindingViewController::viewDidUnload() {
    m_loadingIndicator.reset();
    m_bindingButton.reset();
    m_cancelButton.reset();
    m_emailTextFieldBg.reset();
    m_passwordTextField.reset();
    m_nicknameTextFieldBg.reset();
    m_nicknameTextField.reset();
    m_passwordTextFieldBg.reset();
    m_emailTextField.reset();
    AccountFormViewController::viewDidUnload();
}

// ---------------------------------------------------------------------------------------------
// Binding

void AppUserBindingViewController::bindingButtonPressed() {
    // m_busy blocks a second binding while one is out; a null email field means the view was
    // unloaded.
    if (m_busy || !m_emailTextField) return;
    const std::string email = m_emailTextField->text();
    const std::string nickname = m_nicknameTextField->text();
    const std::string password = m_passwordTextField->text();
    if (email.empty()) {
        NonblockingAlertView::showFailureAlertViewWithMessage(localized("Email should not be empty."));
        return;
    }
    if (nickname.empty()) {
        NonblockingAlertView::showFailureAlertViewWithMessage(localized("Username should not be empty."));
        return;
    }
    // The length is counted in UTF-16 units, so a character outside the basic plane counts as 2.
    if (fnd::utf16Length(password) < kMinimumPasswordLength) {
        NonblockingAlertView::showFailureAlertViewWithMessage(
            localized("Password should be at least 6 characters.."));
        return;
    }
    if (!VantleAppDelegate::hasInternetConnection(true)) return;

    // Set before dispatch and cleared only by stopIndicator on the main thread.
    m_busy = true;
    if (m_loadingIndicator) m_loadingIndicator->startAnimating();
    m_bindingButton->setEnabled(false);

    // A weak reference, so the background job does not keep the screen alive.
    std::weak_ptr<AppUserBindingViewController> weak =
        std::static_pointer_cast<AppUserBindingViewController>(shared_from_this());
    std::weak_ptr<VantleAppDelegate> app;
    // With no app delegate, app stays empty and API errors go unreported.
    if (auto* a = VantleAppDelegate::appDelegate()) app = a->weak_from_this();
    // A queue of its own for each binding; the job holds the queue, which ends when the job is done.
    auto queue = std::make_shared<fnd::SerialQueue>(kBindingQueueName);
    // The reply belongs to the account that asked: one signed in meanwhile is not renamed by it.
    const auto asker = AppUserAuthentication::userId();
    // The field texts are captured as copies, so edits made while the call is out do not change
    // what is sent. The lambda also holds queue, keeping the queue alive until the job ends.
    queue->async([queue, weak, app, email, nickname, password, asker] {
        auto reply = VantleAPI::sharedAPI().bindAccountToEmail(email, nickname, password);
        // An error counts as not bound. A success holding false counts as a refusal, which is not
        // passed to processApiError.
        const bool bound = reply && *reply;
        if (!reply) {
            if (auto a = app.lock()) a->processApiError(reply.error(), true);
        }
        fnd::RunLoop::main().post(
            [weak, bound, email, nickname, asker] {
                // What the service accepted is what is stored - not whatever the fields hold now.
                if (bound && asker && asker == AppUserAuthentication::userId())
                    AppUserAuthentication::bindUserToEmail(email, nickname, std::nullopt);
                auto self = weak.lock();
                if (!self) return;
                // Re-enables the form in both outcomes; only a successful binding also closes the
                // screen.
                self->stopIndicator();
                if (bound) self->dismissSelfAnimated(true);
            },
            true);
    });
}

void AppUserBindingViewController::stopIndicator() {
    m_busy = false;
    if (m_loadingIndicator) m_loadingIndicator->stopAnimating();
    if (m_bindingButton) m_bindingButton->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Fields

std::vector<ui::View*> AppUserBindingViewController::formViews() const {
    // Each row lists its background before its field, then the binding button; the cancel button
    // is left out.
    return {m_emailTextFieldBg.get(),  m_emailTextField.get(),      m_nicknameTextFieldBg.get(),
            m_nicknameTextField.get(), m_passwordTextFieldBg.get(), m_passwordTextField.get(),
            m_bindingButton.get()};
}

ui::View* AppUserBindingViewController::formActionButton() const {
    return m_bindingButton.get();
}

// Any field other than email or nickname, including one from outside this form, maps to the
// password background.
ui::ImageView* AppUserBindingViewController::backgroundOf(const ui::TextField& f) const {
    if (&f == m_emailTextField.get()) return m_emailTextFieldBg.get();
    if (&f == m_nicknameTextField.get()) return m_nicknameTextFieldBg.get();
    return m_passwordTextFieldBg.get();
}

bool AppUserBindingViewController::shouldReturn(ui::TextField& f) {
    if (&f == m_emailTextField.get()) {
        m_nicknameTextField->becomeFirstResponder();
    } else if (&f == m_nicknameTextField.get()) {
        m_passwordTextField->becomeFirstResponder();
    } else {
        f.resignFirstResponder();
        // Submits only when email and password are non-empty; an empty nickname is caught by
        // bindingButtonPressed's own checks.
        if (!m_emailTextField->text().empty() && !m_passwordTextField->text().empty()) bindingButtonPressed();
    }
    // Always false, so the return key itself inserts nothing.
    return false;
}
