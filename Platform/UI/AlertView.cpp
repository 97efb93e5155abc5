/*
 * Shows modal alerts and action sheets, each in its own full-screen overlay window at alert level,
 * over a dimmed backdrop. show or present builds the buttons from the stored titles, sizes and
 * places the panel, adds it to a static list that keeps it alive, makes the overlay the key window
 * and animates it in. A button tap runs tapButton, which sends clickedButtonAtIndex and then
 * dismisses; dismissal sends willDismiss, animates out, and then its finish step drops the window,
 * hands the key back, leaves the list and sends didDismiss. sizeThatFits or contentHeight must add
 * up the same vertical steps that layoutSubviews walks, or buttons would fall outside the panel.
 */
#include "Platform/UI/AlertView.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace ui {

namespace {

// The alert's fixed width; text, fields and buttons are inset 12 on each side, leaving 260 for
// content.
constexpr double kAlertWidth = 284;
// The lowest top edge an alert centred above the keyboard is given, unless it does not fit.
constexpr double kStatusBarHeight = 20;
// Each button row also takes 8 points of spacing, so a row costs 51.
constexpr double kButtonHeight = 43;

// Holds a strong reference to every shown alert, so an alert stays alive while on screen even when
// its creator drops it; the vector is made on first use.
std::vector<std::shared_ptr<AlertView>>& shownAlerts() {
    static std::vector<std::shared_ptr<AlertView>> v;
    return v;
}

std::vector<std::shared_ptr<ActionSheet>>& shownSheets() {
    static std::vector<std::shared_ptr<ActionSheet>> v;
    return v;
}

// The overlay is screen-sized at alert level; its first subview is a 40% black dimming view that
// resizes with the window, and the panel is added above it.
std::shared_ptr<Window> overlayWindow() {
    auto w = std::make_shared<Window>(Screen::mainScreen().bounds());
    w->setWindowLevel(kWindowLevelAlert);
    auto dim = std::make_shared<View>(w->bounds());
    dim->setBackgroundColor(gfx::Color::black().withAlpha(0.4));
    dim->setAutoresizingMask(kFlexibleSize);
    w->addSubview(dim);
    return w;
}

// The overlay window takes the keys; the one before gets them back when it goes.
Window* takeKey(Window* overlay) {
    // Read before makeKeyAndVisible, which would otherwise make the overlay itself the key window.
    Window* previous = Application::shared().keyWindow();
    overlay->makeKeyAndVisible();
    return previous;
}

void giveKeyBack(Window* previous) {
    const auto& ws = Application::shared().windows();
    // The earlier key window may have been closed meanwhile; it gets the key back only if the
    // application still lists it, and a null one is skipped.
    if (previous && std::find(ws.begin(), ws.end(), previous) != ws.end()) previous->makeKeyWindow();
}

// Cancel and destructive buttons get the bold font; the half-black shadow sits one point above the
// title.
std::shared_ptr<Button> panelButton(const std::string& title, bool bold, gfx::Color fill) {
    auto b = std::make_shared<Button>();
    b->setTitle(title);
    b->titleLabel().setFont(bold ? gfx::Font::boldSystemFont(17) : gfx::Font::systemFont(17));
    b->setTitleShadowColor(gfx::Color::black().withAlpha(0.5));
    b->titleLabel().setShadowOffset({0, -1});
    b->setBackgroundColor(fill);
    b->layer().cornerRadius = 6;
    b->layer().borderWidth = 1;
    b->layer().borderColor = gfx::Color::white().withAlpha(0.3);
    return b;
}

// The title is bold 18, the message plain 16, both white, centred and word-wrapped.
text::TextStyle labelStyle(bool title) {
    text::TextStyle s;
    s.font = title ? gfx::Font::boldSystemFont(18) : gfx::Font::systemFont(16);
    s.color = gfx::Color::white();
    s.alignment = text::TextAlignment::Center;
    s.numberOfLines = 0;
    s.lineBreakMode = text::LineBreakMode::WordWrap;
    return s;
}

// A sheet's title: small and grey over the buttons.
text::TextStyle sheetTitleStyle() {
    // Starts from the message style, so alignment and wrapping carry over and only font and colour
    // differ.
    auto s = labelStyle(false);
    s.font = gfx::Font::systemFont(13);
    s.color = gfx::Color::gray(0.85);
    return s;
}

} // namespace

// --- AlertView ---

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : View(gfx::Rect{0, 0, kAlertWidth, 120}), m_title(std::move(title)), m_message(std::move(message)),
      m_delegate(std::move(delegate)) {
    // Not opaque, so outside the rounded corners drawn in drawRect the overlay shows through.
    setOpaque(false);
    if (cancelButtonTitle) {
        // A cancel button, when given, is always index 0 and the others follow in order; these are
        // the indices the delegate receives.
        m_cancelIndex = 0;
        m_buttonTitles.push_back(*cancelButtonTitle);
    }
    for (auto& t : otherButtonTitles)
        m_buttonTitles.push_back(std::move(t));
}

AlertView::~AlertView() = default;

void AlertView::setTitle(std::string t) {
    m_title = std::move(t);
    // The title's height moves everything below it, so layout and drawing are both redone.
    setNeedsLayout();
    setNeedsDisplay();
}

void AlertView::setMessage(std::string m) {
    m_message = std::move(m);
    setNeedsLayout();
    setNeedsDisplay();
}

// Only the title is stored; build, which show calls, turns titles into buttons, so a title added
// while the alert is shown gets no button until the next show.
long AlertView::addButtonWithTitle(std::string title) {
    m_buttonTitles.push_back(std::move(title));
    return long(m_buttonTitles.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(long index) const {
    // An out-of-range index gives an empty string.
    if (index < 0 || index >= long(m_buttonTitles.size())) return {};
    return m_buttonTitles[std::size_t(index)];
}

// With the cancel button at 0 this returns 1; with only a cancel button, or none at all, it
// returns -1.
long AlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < long(m_buttonTitles.size()); ++i)
        if (i != m_cancelIndex) return i;
    return -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(long index) const {
    // m_buttons is filled by build, so this is null for every index before the first show.
    if (index < 0 || index >= long(m_buttons.size())) return nullptr;
    return m_buttons[std::size_t(index)];
}

void AlertView::setAlertViewStyle(AlertViewStyle s) {
    m_style = s;
    for (auto& f : m_fields)
        f->removeFromSuperview();
    m_fields.clear();
    // Default has no fields, LoginAndPasswordInput two, every other style one.
    int count = s == AlertViewStyle::Default ? 0 : (s == AlertViewStyle::LoginAndPasswordInput ? 2 : 1);
    for (int i = 0; i < count; ++i) {
        // 31 high; layout steps 37 per field, leaving a 6-point gap.
        auto f = std::make_shared<TextField>(gfx::Rect{0, 0, kAlertWidth - 24, 31});
        f->borderStyle = TextBorderStyle::RoundedRect;
        // Secure for SecureTextInput and for the second, password field of the login style.
        f->secureTextEntry =
            s == AlertViewStyle::SecureTextInput || (s == AlertViewStyle::LoginAndPasswordInput && i == 1);
        m_fields.push_back(f);
        addSubview(f);
    }
    // The frame is sized only in show, so a style set while shown moves the fields without growing
    // the panel.
    setNeedsLayout();
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(long index) const {
    if (index < 0 || index >= long(m_fields.size())) return nullptr;
    return m_fields[std::size_t(index)];
}

double AlertView::messageHeight() const {
    // An empty message measures 0, but callers still add the 12-point gap below it.
    if (m_message.empty()) return 0;
    return text::measureText(m_message, labelStyle(false), {kAlertWidth - 24, text::kUnlimited}).height;
}

gfx::Rect AlertView::titleFrame() const {
    // A null frame for no title lets messageFrame start at the top margin of 16.
    if (m_title.empty()) return gfx::Rect::null();
    return {12, 16, kAlertWidth - 24,
            text::measureText(m_title, labelStyle(true), {kAlertWidth - 24, text::kUnlimited}).height};
}

gfx::Rect AlertView::messageFrame() const {
    if (m_message.empty()) return gfx::Rect::null();
    double y = 16;
    gfx::Rect title = titleFrame();
    // 8 points below the title.
    if (!title.isNull()) y = title.maxY() + 8;
    return {12, y, kAlertWidth - 24, messageHeight()};
}

// The argument is ignored; the width is always kAlertWidth. A title 22 high, a message 40 high, no
// fields and two buttons give 16+22+8+40+12+51+8 = 157.
gfx::Size AlertView::sizeThatFits(gfx::Size) const {
    double h = 16;
    if (!m_title.empty())
        h += text::measureText(m_title, labelStyle(true), {kAlertWidth - 24, text::kUnlimited}).height + 8;
    h += messageHeight() + 12;
    h += double(m_fields.size()) * 37;
    // Two buttons side by side, more in a column.
    std::size_t n = m_buttonTitles.size();
    // Up to two buttons share one row; three buttons take three rows, 3 × 51 = 153.
    h += n == 0 ? 0 : (n <= 2 ? kButtonHeight + 8 : double(n) * (kButtonHeight + 8));
    // A further 8 below the last row, whose own spacing is already counted.
    return {kAlertWidth, h + 8};
}

// Old buttons are removed first, so showing again after a dismissal does not pile up duplicates.
void AlertView::build() {
    for (auto& b : m_buttons)
        b->removeFromSuperview();
    m_buttons.clear();
    for (long i = 0; i < long(m_buttonTitles.size()); ++i) {
        bool cancel = i == m_cancelIndex;
        auto b = panelButton(m_buttonTitles[std::size_t(i)], cancel,
                             cancel ? gfx::Color::rgb255(60, 75, 110) : gfx::Color::rgb255(90, 110, 150));
        // The button is a subview the alert owns; capturing the alert weakly keeps the handler
        // from holding it alive.
        std::weak_ptr<View> weak = weak_from_this();
        // i is the title index, which the delegate gets as the button index.
        b->addTarget(ControlEvent::TouchUpInside, [weak, i](Control&) {
            if (auto self = std::static_pointer_cast<AlertView>(weak.lock())) self->tapButton(i);
        });
        m_buttons.push_back(b);
        addSubview(b);
    }
}

// Walks the same steps as sizeThatFits so the buttons land inside the bounds it gave.
void AlertView::layoutSubviews() {
    double y = 16;
    if (!m_title.empty())
        y += text::measureText(m_title, labelStyle(true), {kAlertWidth - 24, text::kUnlimited}).height + 8;
    y += messageHeight() + 12;
    for (auto& f : m_fields) {
        f->setFrame({12, y, kAlertWidth - 24, 31});
        y += 37;
    }
    std::size_t n = m_buttons.size();
    // With two buttons the cancel button sits on the left.
    if (n == 2) {
        // With cancel at 0, the cancel button is the left one.
        long left = m_cancelIndex == 1 ? 1 : 0;
        // (284 − 24 − 8) / 2 = 126 per button; the second starts at 12 + 126 + 8 = 146.
        double w = (kAlertWidth - 24 - 8) / 2;
        m_buttons[std::size_t(left)]->setFrame({12, y, w, kButtonHeight});
        m_buttons[std::size_t(1 - left)]->setFrame({12 + w + 8, y, w, kButtonHeight});
    } else {
        // In a column the cancel button goes last.
        std::vector<std::size_t> order;
        // Titles [Cancel, A, B] with cancel at 0 are placed in the order 1, 2, 0.
        for (std::size_t i = 0; i < n; ++i)
            if (long(i) != m_cancelIndex) order.push_back(i);
        if (m_cancelIndex >= 0 && std::size_t(m_cancelIndex) < n) order.push_back(std::size_t(m_cancelIndex));
        for (auto i : order) {
            m_buttons[i]->setFrame({12, y, kAlertWidth - 24, kButtonHeight});
            y += kButtonHeight + 8;
        }
    }
}

std::vector<DrawnText> AlertView::drawnTexts() const {
    std::vector<DrawnText> out;
    // An empty text is skipped, so the null frame titleFrame or messageFrame gives for it is never
    // measured.
    for (const auto& [text, frame, title] :
         {std::tuple{m_title, titleFrame(), true}, std::tuple{m_message, messageFrame(), false}})
        if (!text.empty())
            out.push_back(
                {text, frame, text::measureText(text, labelStyle(title), {frame.width(), text::kUnlimited})});
    return out;
}

void AlertView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    // The 2-point stroke is centred on the path; insetting by 1 keeps its outer half inside the
    // bounds.
    gfx::Rect b = bounds().insetBy(1, 1);
    if (b.isNull()) return;
    // Saved and restored so the fill, stroke and width set here do not carry over to later drawing
    // on the context.
    ctx.save();
    ctx.setFillColor(gfx::Color::rgb255(20, 35, 75).withAlpha(0.92));
    ctx.beginPath();
    ctx.addRoundedRect(b, 10);
    ctx.fillPath();
    ctx.setStrokeColor(gfx::Color::white().withAlpha(0.8));
    ctx.setLineWidth(2);
    ctx.beginPath();
    ctx.addRoundedRect(b, 10);
    ctx.strokePath();
    if (!m_title.empty()) text::drawText(ctx, m_title, titleFrame(), labelStyle(true));
    if (!m_message.empty()) text::drawText(ctx, m_message, messageFrame(), labelStyle(false));
    ctx.restore();
}

void AlertView::show() {
    // A second show while shown is ignored.
    if (m_visible) return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // The list's reference keeps the alert alive until its dismissal finishes or discardAll runs.
    shownAlerts().push_back(self);
    m_visible = true;
    m_dismissing = false;
    // Buttons must exist before layoutIfNeeded places them.
    build();
    gfx::Size s = sizeThatFits({});
    m_window = overlayWindow();
    setBounds({{}, s});
    // Flexible margins keep it centred when the overlay window is resized.
    setCenter(m_window->bounds().center());
    setAutoresizingMask(kFlexibleMargins);
    m_window->addSubview(self);
    m_previousKey = takeKey(m_window.get());
    // Frames are set before the delegate hears of it and before a field takes focus.
    layoutIfNeeded();
    if (auto d = m_delegate.lock()) d->willPresentAlertView(*this);
    // A focused field of an input style takes the keyboard.
    if (!m_fields.empty()) m_fields.front()->becomeFirstResponder();
    // The keyboard is drawn over every window: an alert shown while it is up (or that brings it up)
    // is centred in the room above it, so that its buttons can be reached.
    if (Keyboard::shared().isVisible()) {
        // Window 480 high, keyboard top 264, alert 157: top = max(20, 53.5) = 53.5, the centre y
        // is 132. An alert 300 high gives max(0, −36) = 0, so its top edge goes to 0.
        const double room = std::min(m_window->bounds().height(), Keyboard::shared().frame().minY());
        const double top = std::max(kStatusBarHeight, (room - s.height) / 2);
        setCenter({m_window->bounds().midX(), std::min(top, std::max(0.0, room - s.height)) + s.height / 2});
    }
    // The start state is set without animation, so the animation runs from transparent at 1.2
    // scale to full size.
    performWithoutAnimation([&] {
        setAlpha(0);
        setTransform(gfx::AffineTransform::scale(1.2, 1.2));
    });
    std::weak_ptr<View> weak = self;
    animate(
        kAlertAnimationDuration,
        [&] {
            setAlpha(1);
            setTransform(gfx::AffineTransform::identity());
        },
        [weak](bool) {
            auto a = std::static_pointer_cast<AlertView>(weak.lock());
            if (!a || !a->m_visible) return;
            if (auto d = a->m_delegate.lock()) d->didPresentAlertView(*a);
        });
}

void AlertView::tapButton(long index) {
    // Taps during the dismissal are dropped, so the delegate hears of one click.
    if (!m_visible || m_dismissing) return;
    // The delegate's callback might release the last other reference; this one keeps the alert
    // alive until the method returns.
    auto keep = shared_from_this();
    if (auto d = m_delegate.lock()) d->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!m_visible || m_dismissing) return;
    // Set before any callback, so a dismissal started from willDismiss returns early.
    m_dismissing = true;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto d = m_delegate.lock()) d->willDismissWithButtonIndex(*this, index);
    // Focus is given up before the overlay window goes away.
    for (auto& f : m_fields)
        if (f->isFirstResponder()) f->resignFirstResponder();
    // finish owns a strong reference, so the alert outlives leaving its window and the list until
    // didDismiss returns.
    auto finish = [self, index](bool) {
        self->m_visible = false;
        self->removeFromSuperview();
        self->m_window.reset();
        giveKeyBack(self->m_previousKey);
        std::erase(shownAlerts(), self);
        if (auto d = self->m_delegate.lock()) d->didDismissWithButtonIndex(*self, index);
    };
    if (animated)
        animate(
            kAlertAnimationDuration, [&] { setAlpha(0); }, finish);
    else
        finish(true);
}

// Returns a copy, so callers may dismiss while walking it.
std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
    return shownAlerts();
}

// Drops every alert without delegate callbacks and without handing the key back; the list is
// emptied before the loop walks its old contents.
void AlertView::discardAll() {
    for (const auto& a : std::exchange(shownAlerts(), {})) {
        a->m_visible = false;
        a->m_dismissing = false;
        a->removeFromSuperview();
        a->m_window.reset();
        // A dismissal still animating then runs finish with no window to give the key back to.
        a->m_previousKey = nullptr;
    }
}

// --- ActionSheet ---

ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle,
                         std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : View(gfx::Rect{0, 0, 320, 100}), m_title(std::move(title)), m_delegate(std::move(delegate)) {
    // The platform's order: destructive first, then the others, cancel last.
    if (destructiveButtonTitle) {
        // The destructive button, when given, is index 0; others follow and cancel comes last.
        m_destructiveIndex = 0;
        m_buttonTitles.push_back(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles)
        m_buttonTitles.push_back(std::move(t));
    if (cancelButtonTitle) {
        // With destructive, two others and cancel, the indices are 0, 1–2 and 3.
        m_cancelIndex = long(m_buttonTitles.size());
        m_buttonTitles.push_back(*cancelButtonTitle);
    }
}

ActionSheet::~ActionSheet() = default;

long ActionSheet::addButtonWithTitle(std::string title) {
    // Appended after any cancel button; layout still puts the 6-point gap before the cancel button
    // wherever it sits.
    m_buttonTitles.push_back(std::move(title));
    return long(m_buttonTitles.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= long(m_buttonTitles.size())) return {};
    return m_buttonTitles[std::size_t(index)];
}

long ActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < long(m_buttonTitles.size()); ++i)
        if (i != m_cancelIndex && i != m_destructiveIndex) return i;
    return -1;
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(long index) const {
    if (index < 0 || index >= long(m_buttons.size())) return nullptr;
    return m_buttons[std::size_t(index)];
}

namespace {

// The anchored panel of a tablet: as wide as a phone's sheet, an arrow pointing at what was tapped,
// kept this far from the screen's edges.
constexpr double kSheetPanelWidth = 320;
// Both the arrow's depth and the half-width of its base.
constexpr double kSheetArrow = 12;
constexpr double kSheetScreenMargin = 8;

} // namespace

void ActionSheet::setActionSheetStyle(ActionSheetStyle s) {
    m_style = s;
    // The style picks button colours in makeButtons, which runs at presentation, and the fill in
    // drawRect.
    setNeedsDisplay();
}

// A sheet sliding up spans its own bounds, the window width once presented; an anchored panel is
// fixed at 320.
double ActionSheet::panelWidth() const {
    return m_anchor.isNull() ? bounds().width() : kSheetPanelWidth;
}

// The height of the buttons' panel; an anchored one has no cancel button and adds its arrow.
double ActionSheet::contentHeight() const {
    // Unanchored, with a title 16 high and three buttons including cancel: 12+16+12+153+6+8 = 207.
    const bool anchored = !m_anchor.isNull();
    double h = 12;
    if (!m_title.empty())
        h += text::measureText(m_title, labelStyle(false), {panelWidth() - 40, text::kUnlimited}).height + 12;
    // An anchored panel hides its cancel button, so that row is not counted.
    const long shown = long(m_buttonTitles.size()) - (anchored && m_cancelIndex >= 0 ? 1 : 0);
    h += double(shown) * (kButtonHeight + 8);
    if (m_cancelIndex >= 0 && !anchored) h += 6;
    // Anchored, the same title and buttons give 12+16+12+102+8+12 = 162.
    return h + 8 + (anchored ? kSheetArrow : 0);
}

void ActionSheet::makeButtons() {
    for (auto& b : m_buttons)
        b->removeFromSuperview();
    m_buttons.clear();
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    const bool black =
        m_style == ActionSheetStyle::BlackTranslucent || m_style == ActionSheetStyle::BlackOpaque;
    for (long i = 0; i < long(m_buttonTitles.size()); ++i) {
        // Destructive red wins over cancel grey; other buttons follow the style.
        gfx::Color fill = i == m_destructiveIndex ? gfx::Color::rgb255(200, 30, 30)
                          : i == m_cancelIndex    ? gfx::Color::rgb255(50, 50, 55)
                          : black                 ? gfx::Color::rgb255(70, 70, 74)
                                                  : gfx::Color::rgb255(230, 230, 232);
        const bool plain = i != m_cancelIndex && i != m_destructiveIndex;
        auto b = panelButton(m_buttonTitles[std::size_t(i)], !plain, fill);
        if (plain && !black) {
            // Dark titles on the light buttons: a dark shadow above them would read as a grey
            // second copy of the title; a light one below lifts them off the fill instead.
            b->setTitleColor(gfx::Color::black());
            b->setTitleShadowColor(gfx::Color::white().withAlpha(0.8));
            b->titleLabel().setShadowOffset({0, 1});
        }
        // A panel beside what was tapped is cancelled by a tap outside it, not by a button.
        b->setHidden(i == m_cancelIndex && !m_anchor.isNull());
        std::weak_ptr<View> weak = self;
        b->addTarget(ControlEvent::TouchUpInside, [weak, i](Control&) {
            if (auto s = std::static_pointer_cast<ActionSheet>(weak.lock())) s->tapButton(i);
        });
        m_buttons.push_back(b);
        addSubview(b);
    }
}

void ActionSheet::showInView(View* view) {
    // The view is not used; the sheet slides up from the bottom of the overlay.
    if (m_visible) return;
    (void)view;
    // Clears an anchor left from an earlier showFromRect.
    m_anchor = gfx::Rect::null();
    present(true);
}

void ActionSheet::showFromRect(const gfx::Rect& rect, View* view, bool animated) {
    if (m_visible) return;
    m_anchor = gfx::Rect::null();
    // Only a tablet anchors; elsewhere the anchor stays null and the sheet slides up.
    if (view && Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
        // Converted to the view's window coordinates, then offset by that window's frame, then
        // clipped to the screen.
        m_anchor = view->convertRectTo(rect, nullptr);
        if (const View* w = view->window())
            m_anchor = m_anchor.offsetBy(w->frame().minX(), w->frame().minY());
        m_anchor = m_anchor.intersection(Screen::mainScreen().bounds());
        // An anchor off the screen has nothing to point at: the sheet slides up as on a phone.
        if (m_anchor.isEmpty()) m_anchor = gfx::Rect::null();
    }
    present(animated);
}

void ActionSheet::present(bool animated) {
    // Registered before anything else, keeping the sheet alive until its dismissal finishes.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    shownSheets().push_back(self);
    m_visible = true;
    m_dismissing = false;
    m_window = overlayWindow();
    const gfx::Rect wb = m_window->bounds();
    const bool anchored = !m_anchor.isNull();
    gfx::Rect shown, start;
    if (anchored) {
        // The screen stays as it is behind the panel; a tap anywhere else is the cancel button.
        for (auto& v : m_window->subviews())
            v->setBackgroundColor(gfx::Color::clear());
        // Added before the sheet, so the sheet lies above it and takes its own touches; a tap
        // outside passes whatever m_cancelIndex holds to tapButton.
        auto outside = std::make_shared<Button>(wb, ButtonType::Custom);
        outside->setAutoresizingMask(kFlexibleSize);
        std::weak_ptr<View> weak = self;
        outside->addTarget(ControlEvent::TouchUpInside, [weak](Control&) {
            if (auto s = std::static_pointer_cast<ActionSheet>(weak.lock())) s->tapButton(s->m_cancelIndex);
        });
        m_window->addSubview(outside);
        setFrame({0, 0, kSheetPanelWidth, 100});
        const double h = contentHeight();
        // Width 768, anchor midX 740: 740 − 160 = 580, capped at 768 − 8 − 320 = 440. The max
        // keeps the upper bound from falling below the margin on narrow screens.
        const double x =
            std::clamp(m_anchor.midX() - kSheetPanelWidth / 2, kSheetScreenMargin,
                       std::max(kSheetScreenMargin, wb.width() - kSheetScreenMargin - kSheetPanelWidth));
        // Below what was tapped when it fits there, else above it, else over its lower part.
        double y = m_anchor.maxY();
        // Anchor 500–540 on a 1024-high screen with h 162: below ends at 702, which fits; from 900
        // it would end at 1102, so y becomes 900 − 162 = 738.
        if (y + h > wb.height() - kSheetScreenMargin) y = m_anchor.minY() - h;
        if (y < kSheetScreenMargin)
            y = std::clamp(m_anchor.midY(), kSheetScreenMargin,
                           std::max(kSheetScreenMargin, wb.height() - kSheetScreenMargin - h));
        shown = {x, y, kSheetPanelWidth, h};
        // An anchored panel fades in where it stays rather than sliding.
        start = shown;
    } else {
        // The width is set first because panelWidth reads it when contentHeight measures the
        // title.
        setFrame({0, wb.height(), wb.width(), 100});
        shown = {0, wb.height() - contentHeight(), wb.width(), contentHeight()};
        // Starts just below the window's bottom edge and slides up into place.
        start = shown.offsetBy(0, shown.height());
    }
    setFrame(start);
    // After the frame is set, so arrowOnTop and the button layout see the final position of an
    // anchored panel.
    makeButtons();
    m_window->addSubview(self);
    m_previousKey = takeKey(m_window.get());
    layoutIfNeeded();
    if (auto d = m_delegate.lock()) d->willPresentActionSheet(*this);
    std::weak_ptr<View> weak = self;
    auto presented = [weak](bool) {
        auto s = std::static_pointer_cast<ActionSheet>(weak.lock());
        if (!s || !s->m_visible) return;
        if (auto d = s->m_delegate.lock()) d->didPresentActionSheet(*s);
    };
    if (!animated) {
        setFrame(shown);
        // Without animation, didPresent is sent at once.
        return presented(true);
    }
    if (anchored) performWithoutAnimation([&] { setAlpha(0); });
    animate(
        kActionSheetAnimationDuration,
        [&] {
            setFrame(shown);
            setAlpha(1);
        },
        presented);
}

// The arrow of an anchored panel is on the side facing what was tapped.
namespace {
// The anchor's centre above the panel's centre means the panel sits below it and the arrow points
// up.
bool arrowOnTop(const gfx::Rect& anchor, const gfx::Rect& frame) {
    return anchor.midY() < frame.midY();
}
} // namespace

void ActionSheet::layoutSubviews() {
    const bool anchored = !m_anchor.isNull();
    // Content moves down past an arrow on top; an arrow below takes its room at the bottom, where
    // contentHeight also adds it.
    double y = 12 + (anchored && arrowOnTop(m_anchor, frame()) ? kSheetArrow : 0);
    double w = bounds().width();
    if (!m_title.empty())
        y += text::measureText(m_title, labelStyle(false), {w - 40, text::kUnlimited}).height + 12;
    for (long i = 0; i < long(m_buttons.size()); ++i) {
        if (m_buttons[std::size_t(i)]->isHidden()) continue;
        // The 6 points contentHeight adds for the cancel row; a hidden cancel button is skipped
        // before this.
        if (i == m_cancelIndex) y += 6;
        m_buttons[std::size_t(i)]->setFrame({20, y, w - 40, kButtonHeight});
        y += kButtonHeight + 8;
    }
}

void ActionSheet::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    const gfx::Color fill = m_style == ActionSheetStyle::BlackTranslucent ? gfx::Color::black().withAlpha(0.8)
                            : m_style == ActionSheetStyle::BlackOpaque
                                ? gfx::Color::black()
                                : gfx::Color::rgb255(40, 45, 55).withAlpha(0.92);
    ctx.save();
    ctx.setFillColor(fill);
    if (m_anchor.isNull()) {
        ctx.fillRect(b);
    } else {
        // A rounded panel with its arrow pointing at the anchor.
        const bool up = arrowOnTop(m_anchor, frame());
        // The rounded body leaves out the arrow's strip.
        const gfx::Rect panel = up ? gfx::Rect(0, kSheetArrow, b.width(), b.height() - kSheetArrow)
                                   : gfx::Rect(0, 0, b.width(), b.height() - kSheetArrow);
        // Tip x in the panel's coordinates; at 20 the 12-wide half-base ends 8 in, clear of the
        // 8-point corner radius.
        const double tip = std::clamp(m_anchor.midX() - frame().minX(), 20.0, b.width() - 20);
        ctx.beginPath();
        ctx.addRoundedRect(panel, 8);
        ctx.fillPath();
        ctx.beginPath();
        if (up) {
            ctx.moveTo({tip - kSheetArrow, kSheetArrow});
            ctx.lineTo({tip, 0});
            ctx.lineTo({tip + kSheetArrow, kSheetArrow});
        } else {
            ctx.moveTo({tip - kSheetArrow, b.height() - kSheetArrow});
            ctx.lineTo({tip, b.height()});
            ctx.lineTo({tip + kSheetArrow, b.height() - kSheetArrow});
        }
        ctx.closePath();
        ctx.fillPath();
    }
    if (!m_title.empty()) text::drawText(ctx, m_title, titleFrame(), sheetTitleStyle());
    ctx.restore();
}

gfx::Rect ActionSheet::titleFrame() const {
    if (m_title.empty()) return gfx::Rect::null();
    const double width = bounds().width() - 40;
    // Matches the arrow offset layoutSubviews uses.
    const double top = !m_anchor.isNull() && arrowOnTop(m_anchor, frame()) ? kSheetArrow : 0;
    return {20, top + 12, width,
            text::measureText(m_title, sheetTitleStyle(), {width, text::kUnlimited}).height};
}

std::vector<DrawnText> ActionSheet::drawnTexts() const {
    if (m_title.empty()) return {};
    const gfx::Rect frame = titleFrame();
    return {
        {m_title, frame, text::measureText(m_title, sheetTitleStyle(), {frame.width(), text::kUnlimited})}};
}

void ActionSheet::tapButton(long index) {
    if (!m_visible || m_dismissing) return;
    auto keep = shared_from_this();
    if (auto d = m_delegate.lock()) d->clickedButtonAtIndex(*this, index);
    dismissWithClickedButtonIndex(index, true);
}

void ActionSheet::dismissWithClickedButtonIndex(long index, bool animated) {
    if (!m_visible || m_dismissing) return;
    m_dismissing = true;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto d = m_delegate.lock()) d->willDismissWithButtonIndex(*this, index);
    // As for alerts, finish holds the sheet until didDismiss returns.
    auto finish = [self, index](bool) {
        self->m_visible = false;
        self->removeFromSuperview();
        self->m_window.reset();
        giveKeyBack(self->m_previousKey);
        std::erase(shownSheets(), self);
        if (auto d = self->m_delegate.lock()) d->didDismissWithButtonIndex(*self, index);
    };
    if (!animated) return finish(true);
    // Taken before the animation; the sliding sheet moves down by its own height, out of sight
    // below the window.
    gfx::Rect f = frame();
    if (!m_anchor.isNull())
        animate(
            kActionSheetAnimationDuration, [&] { setAlpha(0); }, finish);
    else
        animate(
            kActionSheetAnimationDuration, [&] { setFrame(f.offsetBy(0, f.height())); }, finish);
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleSheets() {
    return shownSheets();
}

// Drops every sheet without delegate callbacks or handing back the key, as AlertView::discardAll
// does.
void ActionSheet::discardAll() {
    for (const auto& s : std::exchange(shownSheets(), {})) {
        s->m_visible = false;
        s->m_dismissing = false;
        s->removeFromSuperview();
        s->m_window.reset();
        s->m_previousKey = nullptr;
    }
}

} // namespace ui
