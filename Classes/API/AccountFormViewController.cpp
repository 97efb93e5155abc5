// The account screens' shared form. The keyboard bar only shows on the phone: the iPad's keyboard
// has a key of its own that closes it.
#include "Classes/API/AccountFormViewController.h"

#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Platform/Graphics/Font.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

AccountFormViewController::~AccountFormViewController() {
    resignForkeyboardNotifications();
}

void AccountFormViewController::loadView() {
    ui::ViewController::loadView();
    view()->setBackgroundColor(gfx::Color::rgb255(31, 58, 95));
    buildForm();
}

void AccountFormViewController::viewDidUnload() {
    resignForkeyboardNotifications();
    m_formLift = 0;
    m_closeKeyboardToolbar.reset();
    m_closeKeyboardBtn.reset();
    m_backgroundBtn.reset();
    ui::ViewController::viewDidUnload();
}

void AccountFormViewController::dismissSelfAnimated(bool animated) {
    if (presentingViewController()) dismissViewController(animated);
}

// ---------------------------------------------------------------------------------------------
// Building the form

gfx::Rect AccountFormViewController::formArea(const gfx::Rect& bounds) {
    if (!VantleAppDelegate::isRunningOniPad() && bounds.height() <= 568) return bounds;
    constexpr double kArtWidth = 320, kArtHeight = 480;
    return {std::floor((bounds.width() - kArtWidth) / 2), std::floor((bounds.height() - kArtHeight) / 2),
            kArtWidth, kArtHeight};
}

// A missing image name yields an empty gfx::Image instead of an empty optional, so callers can use
// the result without checking.
gfx::Image AccountFormViewController::formImage(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image());
}

// Each background argument is applied only when non-null. The Disabled state uses the same title
// colour at half alpha, so a disabled button reads as greyed without a separate colour.
std::shared_ptr<ui::Button> AccountFormViewController::makeButton(const gfx::Rect& frame,
                                                                  const char* background,
                                                                  const char* highlighted,
                                                                  gfx::Color titleColor, double fontSize) {
    auto b = std::make_shared<ui::Button>(frame);
    if (background) b->setBackgroundImage(formImage(background).stretchable(8, 0));
    if (highlighted)
        b->setBackgroundImage(formImage(highlighted).stretchable(8, 0), ui::ControlState::Highlighted);
    b->setTitleColor(titleColor);
    b->setTitleColor(titleColor.withAlpha(0.5), ui::ControlState::Disabled);
    b->titleLabel().setFont(gfx::Font::boldSystemFont(fontSize));
    return b;
}

// The button covers the parent's full bounds and resizes with it, so a tap anywhere outside a
// field ends editing through backgroundPressed. Highlight dimming is turned off so the picture
// does not flash on a tap. liftForm moves it together with the form.
void AccountFormViewController::addBackgroundButton(ui::View& parent, const char* image) {
    m_backgroundBtn = std::make_shared<ui::Button>(parent.bounds());
    m_backgroundBtn->setAutoresizingMask(ui::kFlexibleSize);
    m_backgroundBtn->setImage(formImage(image));
    m_backgroundBtn->adjustsImageWhenHighlighted = false;
    m_backgroundBtn->setIdentifier("backgroundBtn");
    parent.addSubview(m_backgroundBtn);
    onTap(*m_backgroundBtn, &AccountFormViewController::backgroundPressed);
}

std::shared_ptr<ui::ImageView> AccountFormViewController::addFieldBackground(ui::View& parent, double x,
                                                                             double y) {
    // One form row: 44 high and kFormWidth wide, keeping its horizontal place as the parent
    // resizes. The highlighted image is the one shouldBeginEditing lights up.
    auto v = std::make_shared<ui::ImageView>(gfx::Rect{x, y, kFormWidth, 44});
    v->setImage(formImage("login_field_bg.png").stretchable(8, 0));
    v->setHighlightedImage(formImage("login_field_bg_highlighted.png").stretchable(8, 0));
    v->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin | ui::Autoresizing::FlexibleRightMargin);
    parent.addSubview(v);
    return v;
}

std::shared_ptr<ui::TextField> AccountFormViewController::addTextField(ui::View& parent, double x, double y,
                                                                       const char* identifier,
                                                                       ui::ReturnKeyType returnKey) {
    // The field sits inside a row from addFieldBackground at the same x and y: inset 12 on each
    // side (280 - 24 = 256 wide) and 7 from the top, so 7 + 30 + 7 fills the 44-high row.
    auto f = std::make_shared<ui::TextField>(gfx::Rect{x + 12, y + 7, kFormWidth - 24, 30});
    f->font = gfx::Font::systemFont(16);
    f->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    f->returnKeyType = returnKey;
    f->setIdentifier(identifier);
    parent.addSubview(f);
    // shared_from_this needs this controller to already be owned by a shared_ptr. The delegate is
    // weak, so the field never keeps its screen alive.
    auto self = std::static_pointer_cast<AccountFormViewController>(shared_from_this());
    f->setDelegate(std::weak_ptr<ui::TextFieldDelegate>(self));
    return f;
}

void AccountFormViewController::addKeyboardBar(ui::View& parent) {
    const double w = parent.bounds().width();
    const double h = parent.bounds().height();
    // The bar starts 40 high along the parent's bottom and stays hidden. keyboardWasShown moves it
    // to sit just above the keyboard, and keyboardWillBeHidden hides it again.
    m_closeKeyboardToolbar = std::make_shared<ui::View>(gfx::Rect{0, h - 40, w, 40});
    m_closeKeyboardToolbar->setBackgroundColor(gfx::Color::rgb255(50, 55, 65).withAlpha(0.9));
    m_closeKeyboardToolbar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth |
                                                ui::Autoresizing::FlexibleTopMargin);
    m_closeKeyboardToolbar->setHidden(true);
    // The Done button is 72 wide and sits 8 points from the bar's right edge (w - 80 + 72 = w -
    // 8). It keeps that place when the bar widens.
    m_closeKeyboardBtn = makeButton({w - 80, 5, 72, 30}, "login_button_bg.png", "login_button_bg_on.png",
                                    gfx::Color::white(), 14);
    m_closeKeyboardBtn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin);
    m_closeKeyboardToolbar->addSubview(m_closeKeyboardBtn);
    parent.addSubview(m_closeKeyboardToolbar);
    // The bar's button uses the same action as the background tap: whichever field holds the
    // keyboard gives it up.
    onTap(*m_closeKeyboardBtn, &AccountFormViewController::backgroundPressed);
}

std::shared_ptr<LoadingIndicatorView> AccountFormViewController::addLoadingIndicator() {
    auto root = view();
    // The indicator is added last, so it lies over everything already in the root view. It is
    // stopped straight away, so it stays idle until a screen starts it.
    auto indicator = std::make_shared<LoadingIndicatorView>(root->frame());
    indicator->setAutoresizingMask(ui::kFlexibleSize);
    root->addSubview(indicator);
    indicator->stopAnimating();
    return indicator;
}

// ---------------------------------------------------------------------------------------------
// Fields and keyboard

void AccountFormViewController::backgroundPressed() {
    // When no responder holds focus, nothing happens.
    if (auto* r = ui::Responder::currentFirstResponder()) r->resignFirstResponder();
}

// Always allows editing. It only lights the field's row; backgroundOf may return null, in which
// case nothing is lit.
bool AccountFormViewController::shouldBeginEditing(ui::TextField& f) {
    if (auto* bg = backgroundOf(f)) bg->setHighlighted(true);
    return true;
}

void AccountFormViewController::didBeginEditing(ui::TextField&) {
    // The focus moved to another field while the keyboard stayed up: that field must be seen too.
    if (m_closeKeyboardToolbar && !m_closeKeyboardToolbar->isHidden()) keepFormAboveKeyboardBar();
}

// Always allows editing to end, and turns off the row highlight set in shouldBeginEditing.
bool AccountFormViewController::shouldEndEditing(ui::TextField& f) {
    if (auto* bg = backgroundOf(f)) bg->setHighlighted(false);
    return true;
}

void AccountFormViewController::registerForKeyboardNotifications() {
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The observers capture only a weak pointer, so a pending notification neither keeps the
    // screen alive nor reaches it after it is gone. This also relies on shared_from_this, so the
    // controller must be held by a shared_ptr.
    std::weak_ptr<AccountFormViewController> weak =
        std::static_pointer_cast<AccountFormViewController>(shared_from_this());
    m_keyboardShown =
        center.addObserver(ui::kKeyboardDidShowNotification, nullptr, [weak](const fnd::Notification& n) {
            if (auto s = weak.lock()) s->keyboardWasShown(n);
        });
    m_keyboardHiding =
        center.addObserver(ui::kKeyboardWillHideNotification, nullptr, [weak](const fnd::Notification& n) {
            if (auto s = weak.lock()) s->keyboardWillBeHidden(n);
        });
}

// Only the two tokens are held here; dropping them is all this does. The destructor and
// viewDidUnload both call it.
void AccountFormViewController::resignForkeyboardNotifications() {
    m_keyboardShown.reset();
    m_keyboardHiding.reset();
}

void AccountFormViewController::keyboardWasShown(const fnd::Notification& note) {
    // The bar and lift exist only on the phone, and only once addKeyboardBar has run on a loaded
    // view. A notification without the end-frame key, or with a value that does not read as a
    // rectangle, is ignored.
    if (VantleAppDelegate::isRunningOniPad() || !m_closeKeyboardToolbar || !isViewLoaded()) return;
    auto it = note.userInfo.find(ui::kKeyboardFrameEndUserInfoKey);
    if (it == note.userInfo.end()) return;
    auto keyboard = ui::rectFromValue(it->second);
    if (!keyboard) return;
    gfx::Rect bar = m_closeKeyboardToolbar->frame();
    // Places the bar directly on top of the keyboard. For example, a view 460 high, a keyboard 216
    // high and a 40-high bar give y = 460 - 216 - 40 = 204.
    bar.origin.y = view()->bounds().height() - keyboard->height() - bar.height();
    m_closeKeyboardToolbar->setFrame(bar);
    m_closeKeyboardToolbar->setHidden(false);
    // Brought to the front so that views added to the parent after the bar cannot cover it.
    if (auto* parent = m_closeKeyboardToolbar->superview())
        parent->bringSubviewToFront(m_closeKeyboardToolbar.get());
    keepFormAboveKeyboardBar();
}

void AccountFormViewController::keyboardWillBeHidden(const fnd::Notification&) {
    // Hides the bar and drops the form back to its laid-out place. This is the counterpart of
    // keyboardWasShown.
    if (VantleAppDelegate::isRunningOniPad() || !m_closeKeyboardToolbar) return;
    m_closeKeyboardToolbar->setHidden(true);
    liftForm(0);
}

void AccountFormViewController::keepFormAboveKeyboardBar() {
    // Room left between the button and the bar.
    constexpr double kGap = 6;
    ui::View* button = formActionButton();
    // Frames are compared in the parent's coordinates, so the button and the bar must share a
    // parent. Otherwise nothing is lifted.
    if (!button || !m_closeKeyboardToolbar || button->superview() != m_closeKeyboardToolbar->superview())
        return;
    // Where the form's views are laid out when not raised.
    auto laidOut = [this](const ui::View& v) { return v.frame().offsetBy(0, m_formLift); };
    // How far the form must rise for a view to stand clear above the bar.
    const double barTop = m_closeKeyboardToolbar->frame().minY();
    auto liftFor = [&](const gfx::Rect& r) { return std::max(0.0, r.maxY() + kGap - barTop); };
    double forField = 0;
    // Only a focused text field in the button's parent, with a background row, adds its own need.
    // With no such field, forField stays 0.
    if (auto* field = dynamic_cast<ui::TextField*>(ui::Responder::currentFirstResponder());
        field && field->superview() == button->superview())
        if (auto* background = backgroundOf(*field)) forField = liftFor(laidOut(*background));
    // The form's top stays on the screen.
    double formTop = laidOut(*button).minY();
    for (ui::View* v : formViews())
        if (v) formTop = std::min(formTop, laidOut(*v).minY());
    // The lift can never exceed the topmost laid-out view's y, so the form's top reaches y = 0 at
    // most. A form already above 0 is clamped to 0.
    const double formMost = std::max(0.0, formTop);
    // The button is brought up too only as far as the picture behind, which rises with the form,
    // keeps its top on the screen: past it, the picture's title goes under the status bar. Where
    // that leaves no room for the button, it waits under the bar (the keyboard's return key sends
    // the form), and the form rises only as far as the field being typed in needs.
    double most = formMost;
    if (auto* holder = m_backgroundBtn ? m_backgroundBtn->superview() : nullptr) {
        // The picture's laid-out frame is converted to window coordinates, then offset by the
        // window's own origin. This measures its top from the screen's top, where the status bar
        // lies.
        double pictureTop = holder->convertRectTo(laidOut(*m_backgroundBtn), nullptr).minY();
        if (auto* window = holder->window()) pictureTop += window->frame().minY();
        most = std::min(most, std::max(0.0, pictureTop));
    }
    const double forBoth = std::max(forField, liftFor(laidOut(*button)));
    // For example, with barTop 204, a button maxY of 300 and a field-row maxY of 200: the button
    // needs 102 and the field needs 2. If the picture's top is at 20 on screen, most is 20. Since
    // 102 > 20, the form rises only min(2, formMost) = 2.
    liftForm(forBoth <= most ? forBoth : std::min(forField, formMost));
}

void AccountFormViewController::liftForm(double lift) {
    // Only the difference from the current lift is applied, so repeated calls with the same value
    // leave frames alone. Null views in the list are skipped.
    const double by = lift - m_formLift;
    if (by == 0) return;
    auto lifted = formViews();
    // The background picture moves with the form, so the two stay aligned like a scrolled page.
    lifted.push_back(m_backgroundBtn.get());
    for (ui::View* v : lifted)
        if (v) v->setFrame(v->frame().offsetBy(0, -by));
    m_formLift = lift;
}
