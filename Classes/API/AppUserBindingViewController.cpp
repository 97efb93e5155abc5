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

std::string localized(const std::string& key) { return fnd::Bundle::mainBundle().localizedString(key, std::string()); }

gfx::Image image(const char* name) { return gfx::Image::named(name).value_or(gfx::Image()); }

std::shared_ptr<ui::Button> makeButton(const gfx::Rect& frame, const char* background, const char* highlighted,
                                       double fontSize) {
    auto b = std::make_shared<ui::Button>(frame);
    if (background) b->setBackgroundImage(image(background).stretchable(8, 0));
    if (highlighted) b->setBackgroundImage(image(highlighted).stretchable(8, 0), ui::ControlState::Highlighted);
    b->setTitleColor(gfx::Color::white());
    b->setTitleColor(gfx::Color::white().withAlpha(0.5), ui::ControlState::Disabled);
    b->titleLabel().setFont(gfx::Font::boldSystemFont(fontSize));
    return b;
}

} // namespace

AppUserBindingViewController::AppUserBindingViewController() = default;

AppUserBindingViewController::~AppUserBindingViewController() { resignForkeyboardNotifications(); }

void AppUserBindingViewController::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(gfx::Color::rgb255(31, 58, 95));
    buildForm();
}

void AppUserBindingViewController::buildForm() {
    auto root = view();
    const gfx::Rect bounds = root->bounds();
    const double w = bounds.width();
    const double h = bounds.height();
    const double x = std::floor((w - 280) / 2);
    const double top = h >= 540 ? 150 : 110;

    m_backgroundBtn = std::make_shared<ui::Button>(bounds);
    m_backgroundBtn->setAutoresizingMask(ui::kFlexibleSize);
    bool tall = !VantleAppDelegate::isRunningOniPad() && ui::Screen::mainScreen().bounds().height() >= 568;
    m_backgroundBtn->setImage(image(tall ? "login_bg-568h@2x.png" : "login_bg.png"));
    m_backgroundBtn->adjustsImageWhenHighlighted = false;
    m_backgroundBtn->setIdentifier("backgroundBtn");
    root->addSubview(m_backgroundBtn);

    auto fieldBg = [&](double y) {
        auto v = std::make_shared<ui::ImageView>(gfx::Rect{x, y, 280, 44});
        v->setImage(image("login_field_bg.png").stretchable(8, 0));
        v->setHighlightedImage(image("login_field_bg_highlighted.png").stretchable(8, 0));
        v->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
        root->addSubview(v);
        return v;
    };
    auto textField = [&](double y, const char* id) {
        auto f = std::make_shared<ui::TextField>(gfx::Rect{x + 12, y + 7, 256, 30});
        f->font = gfx::Font::systemFont(16);
        f->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
        f->returnKeyType = ui::ReturnKeyType::Next;
        f->setIdentifier(id);
        root->addSubview(f);
        return f;
    };
    m_emailTextFieldBg = fieldBg(top);
    m_emailTextField = textField(top, "emailTextField");
    m_emailTextField->keyboardType = ui::KeyboardType::EmailAddress;
    m_nicknameTextFieldBg = fieldBg(top + 52);
    m_nicknameTextField = textField(top + 52, "nicknameTextField");
    m_passwordTextFieldBg = fieldBg(top + 104);
    m_passwordTextField = textField(top + 104, "passwordTextField");
    m_passwordTextField->secureTextEntry = true;
    m_passwordTextField->returnKeyType = ui::ReturnKeyType::Done;

    m_bindingButton = makeButton({x, top + 160, 280, 44}, "login_button_bg.png", "login_button_bg_on.png", 18);
    m_bindingButton->setIdentifier("bindingButton");
    root->addSubview(m_bindingButton);
    m_cancelButton = makeButton({x, top + 214, 280, 40}, "login_guest_button_bg.png", nullptr, 16);
    m_cancelButton->setIdentifier("cancelButton");
    root->addSubview(m_cancelButton);

    m_closeKeyboardToolbar = std::make_shared<ui::View>(gfx::Rect{0, h - 40, w, 40});
    m_closeKeyboardToolbar->setBackgroundColor(gfx::Color::rgb255(50, 55, 65).withAlpha(0.9));
    m_closeKeyboardToolbar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    m_closeKeyboardToolbar->setHidden(true);
    m_closeKeyboardBtn = makeButton({w - 80, 5, 72, 30}, "login_button_bg.png", "login_button_bg_on.png", 14);
    m_closeKeyboardBtn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    m_closeKeyboardToolbar->addSubview(m_closeKeyboardBtn);
    root->addSubview(m_closeKeyboardToolbar);

    auto on = [this](ui::Button& b, void (AppUserBindingViewController::*action)()) {
        b.addTarget(ui::ControlEvent::TouchUpInside, [this, action](ui::Control&) { (this->*action)(); }, this);
    };
    on(*m_bindingButton, &AppUserBindingViewController::bindingButtonPressed);
    on(*m_cancelButton, &AppUserBindingViewController::cancelButtonPressed);
    on(*m_backgroundBtn, &AppUserBindingViewController::backgroundPressed);
    on(*m_closeKeyboardBtn, &AppUserBindingViewController::backgroundPressed);
    auto self = std::static_pointer_cast<AppUserBindingViewController>(shared_from_this());
    for (auto* f : {m_emailTextField.get(), m_nicknameTextField.get(), m_passwordTextField.get()})
        f->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(self));
}

void AppUserBindingViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    m_bindingButton->setTitle(localized("新規登録（無料）"));
    m_emailTextField->setPlaceholder(localized("Emailアドレス"));
    m_nicknameTextField->setPlaceholder(localized("ユーザー名（変更不可）"));
    m_passwordTextField->setPlaceholder(localized("パスワード"));
    m_cancelButton->setTitle(localized("Cancel"));
    m_closeKeyboardBtn->setTitle(localized("Done"));

    auto root = view();
    m_loadingIndicator = std::make_shared<LoadingIndicatorView>(root->frame());
    m_loadingIndicator->setAutoresizingMask(ui::kFlexibleSize);
    root->addSubview(m_loadingIndicator);
    m_loadingIndicator->stopAnimating();
    registerForKeyboardNotifications();
}

void AppUserBindingViewController::viewDidUnload() {
    resignForkeyboardNotifications();
    m_loadingIndicator.reset();
    m_bindingButton.reset();
    m_cancelButton.reset();
    m_emailTextFieldBg.reset();
    m_passwordTextField.reset();
    m_nicknameTextFieldBg.reset();
    m_nicknameTextField.reset();
    m_passwordTextFieldBg.reset();
    m_emailTextField.reset();
    m_closeKeyboardToolbar.reset();
    m_backgroundBtn.reset();
    m_closeKeyboardBtn.reset();
    ui::ViewController::viewDidUnload();
}

// ---------------------------------------------------------------------------------------------
// Binding

void AppUserBindingViewController::bindingButtonPressed() {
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
    if (fnd::utf16Length(password) < kMinimumPasswordLength) {
        NonblockingAlertView::showFailureAlertViewWithMessage(localized("Password should be at least 6 characters.."));
        return;
    }
    if (!VantleAppDelegate::hasInternetConnection(true)) return;

    m_busy = true;
    if (m_loadingIndicator) m_loadingIndicator->startAnimating();
    m_bindingButton->setEnabled(false);

    std::weak_ptr<AppUserBindingViewController> weak =
        std::static_pointer_cast<AppUserBindingViewController>(shared_from_this());
    std::weak_ptr<VantleAppDelegate> app;
    if (auto* a = VantleAppDelegate::appDelegate()) app = a->weak_from_this();
    // A queue of its own for each binding; the job holds the queue, which ends when the job is done.
    auto queue = std::make_shared<fnd::SerialQueue>(kBindingQueueName);
    queue->async([queue, weak, app, email, nickname, password] {
        auto reply = VantleAPI::sharedAPI().bindAccountToEmail(email, nickname, password);
        const bool bound = reply && *reply;
        if (!reply) {
            if (auto a = app.lock()) a->processApiError(reply.error(), true);
        }
        fnd::RunLoop::main().post(
            [weak, bound, email, nickname] {
                // What the service accepted is what is stored - not whatever the fields hold now.
                if (bound) AppUserAuthentication::bindUserToEmail(email, nickname, std::nullopt);
                auto self = weak.lock();
                if (!self) return;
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

void AppUserBindingViewController::dismissSelfAnimated(bool animated) {
    if (presentingViewController()) dismissViewController(animated);
}

// ---------------------------------------------------------------------------------------------
// Fields and keyboard

void AppUserBindingViewController::backgroundPressed() {
    if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
}

ui::ImageView* AppUserBindingViewController::backgroundOf(const ui::TextField& f) const {
    if (&f == m_emailTextField.get()) return m_emailTextFieldBg.get();
    if (&f == m_nicknameTextField.get()) return m_nicknameTextFieldBg.get();
    return m_passwordTextFieldBg.get();
}

bool AppUserBindingViewController::shouldBeginEditing(ui::TextField& f) {
    if (auto* bg = backgroundOf(f)) bg->setHighlighted(true);
    return true;
}

bool AppUserBindingViewController::shouldEndEditing(ui::TextField& f) {
    if (auto* bg = backgroundOf(f)) bg->setHighlighted(false);
    return true;
}

bool AppUserBindingViewController::shouldReturn(ui::TextField& f) {
    if (&f == m_emailTextField.get()) {
        m_nicknameTextField->becomeFirstResponder();
    } else if (&f == m_nicknameTextField.get()) {
        m_passwordTextField->becomeFirstResponder();
    } else {
        f.resignFirstResponder();
        if (!m_emailTextField->text().empty() && !m_passwordTextField->text().empty()) bindingButtonPressed();
    }
    return false;
}

void AppUserBindingViewController::registerForKeyboardNotifications() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    std::weak_ptr<AppUserBindingViewController> weak =
        std::static_pointer_cast<AppUserBindingViewController>(shared_from_this());
    m_keyboardShown = center.addObserver(ui::kKeyboardDidShowNotification, nullptr, [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWasShown(n);
    });
    m_keyboardHiding = center.addObserver(ui::kKeyboardWillHideNotification, nullptr, [weak](const fnd::Notification& n) {
        if (auto s = weak.lock()) s->keyboardWillBeHidden(n);
    });
}

void AppUserBindingViewController::resignForkeyboardNotifications() {
    m_keyboardShown.reset();
    m_keyboardHiding.reset();
}

void AppUserBindingViewController::keyboardWasShown(const fnd::Notification& note) {
    if (VantleAppDelegate::isRunningOniPad() || !m_closeKeyboardToolbar || !isViewLoaded()) return;
    auto it = note.userInfo.find(ui::kKeyboardFrameEndUserInfoKey);
    if (it == note.userInfo.end()) return;
    auto keyboard = ui::rectFromValue(it->second);
    if (!keyboard) return;
    gfx::Rect bar = m_closeKeyboardToolbar->frame();
    bar.origin.y = view()->bounds().height() - keyboard->height() - bar.height();
    m_closeKeyboardToolbar->setFrame(bar);
    m_closeKeyboardToolbar->setHidden(false);
    view()->bringSubviewToFront(m_closeKeyboardToolbar.get());
}

void AppUserBindingViewController::keyboardWillBeHidden(const fnd::Notification&) {
    if (VantleAppDelegate::isRunningOniPad() || !m_closeKeyboardToolbar) return;
    m_closeKeyboardToolbar->setHidden(true);
}
