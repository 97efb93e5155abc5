/*
 * Implements the tweet editor: a text view with a toolbar under it that holds a
 * remaining-characters counter and two buttons that insert the item's title or its short link at
 * the cursor. loadView builds the whole layout in code from a 320×460 frame and lets autoresizing
 * fit it to the real view. On phones, keyboard notifications are observed only while the screen is
 * visible, and they move the toolbar above the keyboard and shrink the text view to match. save
 * checks the length against the limit and hands the text to the weakly held sharer, while cancel
 * only reports the cancel; both hide the screen through SharePresenter.
 */
#include "Classes/Sharing/CustomTwitterForm.h"

#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"

namespace {

// The title insets pad the button's text and are also added to its measured width in
// createFunctionButtonWithTitle.
constexpr double kTitleInsetTop = 2, kTitleInsetLeft = 10, kTitleInsetBottom = 2, kTitleInsetRight = 10;
// The text view reaches this far under the bar's top edge (the bar's picture has a soft top).
constexpr double kBarOverlap = 6;

// A missing image becomes an empty image instead of a failure, so the layout still builds.
gfx::Image namedImage(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

// Looks up a key in the main bundle's strings, with an empty default.
std::string localized(const std::string& key) {
    return fnd::Bundle::mainBundle().localizedString(key, std::string());
}

} // namespace

CustomTwitterForm::CustomTwitterForm() {
    // Bar items run while the screen is alive (its bar goes with it), so `this` is safe to call.
    auto call = [this](void (CustomTwitterForm::*op)()) {
        return [this, op] {
            auto keep = weak_from_this().lock();
            if (keep) (this->*op)();
        };
    };
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(
        ui::BarButtonSystemItem::Cancel, call(&CustomTwitterForm::cancel)));
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(
        svc::shareText("Send to Twitter"), ui::BarButtonItemStyle::Done, call(&CustomTwitterForm::save)));
}

CustomTwitterForm::~CustomTwitterForm() = default;

bool CustomTwitterForm::isRuningOniPad() {
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad;
}

bool CustomTwitterForm::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return isRuningOniPad() || orientation == 1;
}

// --- the view ---

void CustomTwitterForm::loadView() {
    // Everything is laid out against a 320×460 frame; the flexible masks then stretch the layout
    // to the real size.
    auto root = std::make_shared<ui::View>(gfx::Rect{0, 0, 320, 460});
    root->setAutoresizingMask(ui::kFlexibleSize);
    root->setAutoresizesSubviews(true);
    root->setBackgroundColor(gfx::Color::white());
    setView(root);

    const bool pad = isRuningOniPad();
    // The text view is 156 points tall on the tablet and 416 points on phones.
    m_textView = std::make_shared<ui::TextView>(gfx::Rect{0, 0, 320, pad ? 156.0 : 416.0});
    m_textView->setDelegate(std::static_pointer_cast<CustomTwitterForm>(shared_from_this()));
    m_textView->setFont(gfx::Font::systemFont(15));
    m_textView->setBackgroundColor(gfx::Color::white());
    m_textView->setAutoresizesSubviews(true);
    m_textView->setAutoresizingMask(ui::kFlexibleSize);
    root->addSubview(m_textView);

    m_toolBar = std::make_shared<ui::View>();
    m_toolBar->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    root->addSubview(m_toolBar);
    auto background = std::make_shared<ui::ImageView>(namedImage("twitter_editor_bg.png").stretchable(10, 0));
    background->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    const double barHeight = background->image().size().height;
    // The bar starts kBarOverlap (6) above the bottom of the text view, e.g. at y 410 on phones,
    // and takes its height from the background image.
    m_toolBar->setFrame({0, m_textView->frame().maxY() - kBarOverlap, 320, barHeight});
    background->setFrame({0, 0, 320, barHeight});
    m_toolBar->addSubview(background);

    m_counter = createCounter();
    m_toolBar->addSubview(m_counter);

    m_titleButton = createFunctionButtonWithTitle(localized("function button title"), 17);
    // The title button is hidden when the item has no title, and the link button when no shortened
    // link has been stored; the link button is still placed 10 points to the right of the title
    // button.
    m_titleButton->setHidden(m_shareItem.title.empty());
    m_toolBar->addSubview(m_titleButton);
    m_linkButton =
        createFunctionButtonWithTitle(localized("function button link"), m_titleButton->frame().maxX() + 10);
    m_linkButton->setHidden(!m_shareItem.customValue("shortenURL"));
    m_toolBar->addSubview(m_linkButton);
    // The button targets capture the screen weakly, so the controls never keep their own screen
    // alive.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    m_titleButton->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<CustomTwitterForm>(weak.lock())) self->titleButtonPressed();
    });
    m_linkButton->addTarget(ui::ControlEvent::TouchUpInside, [weak](ui::Control&) {
        if (auto self = std::static_pointer_cast<CustomTwitterForm>(weak.lock())) self->linkButtonPressed();
    });

    if (pad) {
        // Below the bar the tablet shows the paper of the screens behind, not a white gap.
        m_toolBar->setClipsToBounds(false);
        const gfx::Rect bar = m_toolBar->frame();
        auto filler = std::make_shared<ui::ImageView>(namedImage("bg_image~iPad.png"));
        // The filler starts just below the bar's own bounds, which is visible only because
        // clipping is off, and reaches down to y 460.
        filler->setFrame({0, bar.height(), bar.width(), 460 - bar.maxY()});
        filler->setAutoresizingMask(ui::kFlexibleSize);
        filler->setContentMode(ui::ContentMode::TopLeft);
        m_toolBar->addSubview(filler);
    }
}

std::shared_ptr<ui::Label> CustomTwitterForm::createCounter() {
    // Sits at the right of the bar; the flexible left margin keeps it at the right edge when the
    // bar widens.
    auto counter = std::make_shared<ui::Label>(gfx::Rect{270, 16, 42, 21});
    counter->setBackgroundColor(gfx::Color::clear());
    counter->setOpaque(false);
    counter->setFont(gfx::Font::boldSystemFont(14));
    counter->setTextAlignment(text::TextAlignment::Center);
    counter->setAdjustsFontSizeToFitWidth(true);
    counter->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                 ui::Autoresizing::FlexibleBottomMargin);
    counter->setTextColor(gfx::Color::gray(0.4));
    counter->setShadowColor(gfx::Color::white());
    counter->setShadowOffset({0, 1});
    return counter;
}

std::shared_ptr<ui::Button> CustomTwitterForm::createFunctionButtonWithTitle(const std::string& title,
                                                                             double originX) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle(title);
    button->setTitleEdgeInsets({kTitleInsetTop, kTitleInsetLeft, kTitleInsetBottom, kTitleInsetRight});
    button->setBackgroundImage(namedImage("profile_share_func_btn_bg.png").stretchable(30, 0));
    const gfx::Font font = gfx::Font::boldSystemFont(13);
    button->titleLabel().setFont(font);
    button->setTitleColor(gfx::Color::gray(0.4));
    text::TextStyle style;
    style.font = font;
    const double width = text::measureText(title, style).width;
    // Width is both insets plus the measured title, e.g. a 60-point title gives an 80-point
    // button.
    button->setFrame({originX, 13, kTitleInsetLeft + kTitleInsetRight + width, 30});
    return button;
}

// --- appearance ---

void CustomTwitterForm::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    setLogoAsNavigationItemTitle(*this);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // Each appearance replaces the constructor's system Cancel item with the custom left button,
    // which still calls cancel.
    setCustomLeftButtonWithName(*this, svc::shareText("Cancel"), [weak] {
        if (auto self = std::static_pointer_cast<CustomTwitterForm>(weak.lock())) self->cancel();
    });
    // Only phones move the layout for the keyboard, so only phones observe it; viewWillDisappear
    // stops the observing.
    if (!isRuningOniPad()) registerForKeyboardNotifications();
    updateCounter();
}

void CustomTwitterForm::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // Giving the text view focus brings the keyboard up as soon as the screen is on screen.
    if (m_textView) m_textView->becomeFirstResponder();
}

void CustomTwitterForm::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (!isRuningOniPad()) resignForkeyboardNotifications();
}

void CustomTwitterForm::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // Reports the dismissal to SharePresenter after the screen has fully left.
    svc::SharePresenter::shared().viewWasDismissed();
}

// --- editing ---

void CustomTwitterForm::updateCounter() {
    if (!m_counter || !m_textView) return;
    // Counts UTF-16 code units against kTweetLimit only, so the result goes negative past the
    // limit, e.g. 150 units shows "-10".
    const long left =
        static_cast<long>(kTweetLimit) - static_cast<long>(fnd::utf16Length(m_textView->text()));
    m_counter->setText(fnd::format("%i", {left}));
}

void CustomTwitterForm::insertStringToTextView(const std::string& text) {
    if (!m_textView) return;
    const std::string current = m_textView->text();
    // The selection's start is in UTF-16 units and is converted to a UTF-8 byte offset, e.g.
    // cursor 2 in "héllo" becomes byte 3.
    const std::size_t at = fnd::utf8IndexFromUtf16(current, m_textView->selectedRange().first);
    m_textView->setText(current.substr(0, at) + text + " " + current.substr(at));
}

void CustomTwitterForm::titleButtonPressed() {
    insertStringToTextView(m_shareItem.title);
}

void CustomTwitterForm::linkButtonPressed() {
    // Inserts nothing but the space when no short link is stored; the button is hidden in that
    // case.
    insertStringToTextView(m_shareItem.customValue("shortenURL").value_or(""));
}

void CustomTwitterForm::showAlert(const std::string& title, const std::string& message) {
    auto alert = std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>{},
                                                 svc::shareText("Close"));
    alert->show();
}

void CustomTwitterForm::save() {
    const std::string text = m_textView ? m_textView->text() : std::string();
    // An attachment lowers the limit, e.g. 120 units pass without one but are refused with one;
    // the alert text always names 140.
    const std::size_t limit = m_hasAttachment ? kTweetLimitWithAttachment : kTweetLimit;
    const std::size_t length = fnd::utf16Length(text);
    if (length > limit) {
        showAlert(svc::shareText("Message is too long"),
                  svc::shareText("Twitter posts can only be 140 characters in length."));
        return;
    }
    if (length == 0) {
        showAlert(svc::shareText("Message is empty"),
                  svc::shareText("You must enter a message in order to post."));
        return;
    }
    // Holds this screen while the sharer is told and the screen is hidden, since hiding can
    // release the last owner.
    auto keep = weak_from_this().lock();
    if (auto sharer = m_delegate.lock()) sharer->sendForm(text);
    svc::SharePresenter::shared().hideCurrentViewController(true);
}

void CustomTwitterForm::cancel() {
    auto keep = weak_from_this().lock();
    // Cancel hides the screen first and only then tells the sharer, with the screen held by keep
    // throughout.
    svc::SharePresenter::shared().hideCurrentViewController(true);
    if (auto sharer = m_delegate.lock()) sharer->sendDidCancel();
}

// --- the keyboard (phones) ---

void CustomTwitterForm::registerForKeyboardNotifications() {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto& center = fnd::NotificationCenter::defaultCenter();
    // The tokens are kept in members; resignForkeyboardNotifications releases both, and the weak
    // captures mean a gone screen ignores the notifications.
    m_keyboardShown =
        center.addObserver(ui::kKeyboardDidShowNotification, nullptr, [weak](const fnd::Notification& n) {
            if (auto self = std::static_pointer_cast<CustomTwitterForm>(weak.lock()))
                self->keyboardWasShown(n);
        });
    m_keyboardHiding =
        center.addObserver(ui::kKeyboardWillHideNotification, nullptr, [weak](const fnd::Notification& n) {
            if (auto self = std::static_pointer_cast<CustomTwitterForm>(weak.lock()))
                self->keyboardWillBeHidden(n);
        });
}

void CustomTwitterForm::resignForkeyboardNotifications() {
    m_keyboardShown.reset();
    m_keyboardHiding.reset();
}

void CustomTwitterForm::keyboardWasShown(const fnd::Notification& notification) {
    if (!m_toolBar || !m_textView || !viewIfLoaded()) return;
    auto it = notification.userInfo.find(ui::kKeyboardFrameEndUserInfoKey);
    if (it == notification.userInfo.end()) return;
    const auto keyboard = ui::rectFromValue(it->second);
    if (!keyboard) return;
    const gfx::Rect viewFrame = viewIfLoaded()->frame();
    gfx::Rect bar = m_toolBar->frame();
    // Puts the bar right above the keyboard and makes the text run down under it, e.g. a view maxY
    // of 460, a 216-point keyboard and a 44-point bar give a bar at y 200 and a text height of
    // 206.
    bar.origin.y = viewFrame.maxY() - keyboard->height() - bar.height();
    m_toolBar->setFrame(bar);
    gfx::Rect text = m_textView->frame();
    text.size.height = bar.minY() - viewFrame.minY() + kBarOverlap;
    m_textView->setFrame(text);
}

void CustomTwitterForm::keyboardWillBeHidden(const fnd::Notification&) {
    if (!m_toolBar || !m_textView || !viewIfLoaded()) return;
    const gfx::Rect bounds = viewIfLoaded()->bounds();
    const double barHeight = m_toolBar->frame().height();
    // Restores the resting layout: the text fills the height less the bar, plus the 6-point
    // overlap, and the bar sits below it.
    m_textView->setFrame({0, 0, bounds.width(), bounds.height() + kBarOverlap - barHeight});
    m_toolBar->setFrame({0, m_textView->frame().maxY() - kBarOverlap, bounds.width(), barHeight});
}
