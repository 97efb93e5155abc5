/*
 * Provides an on-screen keyboard singleton and a set of drawn UIKit-style controls: text field,
 * text view, switch, slider, page control, activity indicator, progress bar and search bar. The
 * keyboard computes its key rectangles from the main screen's size and turns each lifted touch
 * into insertText, deleteBackward or returnKey on whichever TextInput is the current first
 * responder. Text fields and text views call Keyboard::inputFocused and inputUnfocused as they
 * gain and lose focus, so moving focus between inputs keeps the keyboard up, and showing or hiding
 * it posts will/did notifications carrying its begin and end frames. Text edits are addressed in
 * UTF-16 units, converted to UTF-8 byte offsets before the std::string is changed, and each edit
 * is first offered to the weakly held delegate, which may refuse it. The remaining controls keep a
 * clamped value, redraw through setNeedsDisplay, and report user changes with
 * sendActionsForControlEvents.
 */
#include "Platform/UI/Controls.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui {

// Packs a rect into a dictionary under the four keys that rectFromValue reads back, so the two
// functions round-trip.
fnd::Value rectValue(const gfx::Rect& r) {
    fnd::Dictionary d;
    d["x"] = r.origin.x;
    d["y"] = r.origin.y;
    d["width"] = r.size.width;
    d["height"] = r.size.height;
    return d;
}

// Returns nullopt unless the value is a dictionary and all four keys yield a double; a zero
// coordinate still counts, because only an empty optional fails.
std::optional<gfx::Rect> rectFromValue(const fnd::Value& v) {
    if (!v.dictionary()) return std::nullopt;
    auto x = v["x"].asDouble(), y = v["y"].asDouble(), w = v["width"].asDouble(), h = v["height"].asDouble();
    if (!x || !y || !w || !h) return std::nullopt;
    return gfx::Rect{*x, *y, *w, *h};
}

// --- Keyboard ---

Keyboard& Keyboard::shared() {
    // A function-local static, so every caller shares one keyboard and its visible and
    // pending-hide state.
    static Keyboard k;
    return k;
}

// Docked to the bottom of the main screen: 264 points tall on a pad, 216 elsewhere. On a 320x480
// phone screen that gives {0, 264, 320, 216}.
gfx::Rect Keyboard::frame() const {
    gfx::Rect s = Screen::mainScreen().bounds();
    double h = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad ? 264 : 216;
    return {0, s.height() - h, s.width(), h};
}

gfx::Rect Keyboard::hiddenFrame() const {
    // Moved down by its own height, so the hidden frame starts at the screen's bottom edge, just
    // out of view; the show and hide notifications animate between it and frame().
    return frame().offsetBy(0, frame().height());
}

// Rebuilt from frame() on every call, so the keys follow screen size and idiom; touchLiftedAt
// relies on this to hit-test against the same rectangles that are drawn.
std::vector<KeyboardKey> Keyboard::keys() const {
    using Action = KeyboardKey::Action;
    static const char* const kLetters[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const gfx::Rect f = frame();
    // Four rows of equal height, and ten key widths across with 3 points of margin at each side.
    // On a 320-wide phone keyW is 31.4 and rowH is 54, so each cap is 42 tall with 6 points of gap
    // above and below.
    const double rowH = f.height() / 4;
    const double keyW = (f.width() - 6) / 10;
    std::vector<KeyboardKey> keys;
    auto cap = [&](int row, double x, double w, std::string label, Action action, std::string text) {
        keys.push_back(
            {{x, f.minY() + row * rowH + 6, w, rowH - 12}, std::move(label), action, std::move(text)});
    };
    // Three rows of ten, nine and nine keys, each row centred; the third starts with shift and ends
    // with delete around its seven letters.
    const int counts[3] = {10, 9, 9};
    for (int row = 0; row < 3; ++row) {
        // A row shorter than ten keys is shifted by half a key width per missing key: for the
        // nine-key rows on the phone that is 15.7 points, which centres them.
        const double start = f.minX() + 3 + (10 - counts[row]) * keyW / 2;
        for (int k = 0; k < counts[row]; ++k) {
            const double x = start + k * keyW + 3;
            if (row == 2 && k == 0) {
                cap(row, x, keyW - 6, "\u21e7", Action::None, {});
            } else if (row == 2 && k == counts[row] - 1) {
                cap(row, x, keyW - 6, "\u232b", Action::Backspace, {});
            } else {
                // The third row's first slot is shift, so its letters are read one index back: k
                // runs 1..7 over "zxcvbnm" at indexes 0..6.
                const std::string letter(1, kLetters[row][row == 2 ? k - 1 : k]);
                cap(row, x, keyW - 6, letter, Action::Type, letter);
            }
        }
    }
    // The bottom row: a full stop, the wide space bar, "@" and return.
    const double left = f.minX() + 3;
    // Bottom-row positions are fixed fractions of keyW and are not derived from the letter rows.
    cap(3, left, keyW - 6, ".", Action::Type, ".");
    cap(3, left + keyW * 2.5, keyW * 5, "space", Action::Type, " ");
    cap(3, left + keyW * 7.65, keyW * 0.95, "@", Action::Type, "@");
    cap(3, left + keyW * 8.8, keyW * 1.1, "\u21b5", Action::Return, {});
    return keys;
}

bool Keyboard::takesTouchAt(gfx::Point screenPoint) const {
    // Up without a text input to type into, it is on its way down (at the end of this turn).
    return m_visible && frame().contains(screenPoint) &&
           dynamic_cast<TextInput*>(Responder::currentFirstResponder()) != nullptr;
}

void Keyboard::touchLiftedAt(gfx::Point screenPoint) {
    if (!m_visible) return;
    // The first key whose frame contains the point handles it and the loop stops there; shift has
    // Action::None, so it swallows the tap and does nothing.
    for (const auto& key : keys()) {
        if (!key.frame.contains(screenPoint)) continue;
        switch (key.action) {
        case KeyboardKey::Action::Type:
            type(key.text);
            break;
        case KeyboardKey::Action::Backspace:
            backspace();
            break;
        case KeyboardKey::Action::Return:
            pressReturn();
            break;
        case KeyboardKey::Action::None:
            break;
        }
        return;
    }
}

namespace {
// Builds the userInfo that both show and hide post: begin and end frames as rect dictionaries, the
// animation duration, and the curve as its integer value.
fnd::Dictionary keyboardInfo(const gfx::Rect& from, const gfx::Rect& to) {
    fnd::Dictionary info;
    info[kKeyboardFrameBeginUserInfoKey] = rectValue(from);
    info[kKeyboardFrameEndUserInfoKey] = rectValue(to);
    info[kKeyboardAnimationDurationUserInfoKey] = kKeyboardAnimationDuration;
    info[kKeyboardAnimationCurveUserInfoKey] = int(AnimationCurve::EaseInOut);
    return info;
}
} // namespace

void Keyboard::show() {
    // Repeated calls return early, so each will-notification is posted once per change of state.
    if (m_visible) return;
    m_visible = true;
    Window::noteScreenChange();
    auto info = keyboardInfo(hiddenFrame(), frame());
    fnd::NotificationCenter::defaultCenter().post(kKeyboardWillShowNotification, nullptr, info);
    // The did-notification is delayed by the animation duration and is sent only if the keyboard
    // is still shown then. A show followed by a hide within that time therefore posts WillShow,
    // WillHide and DidHide, but no DidShow.
    fnd::RunLoop::main().performAfter(kKeyboardAnimationDuration, [info] {
        if (Keyboard::shared().m_visible)
            fnd::NotificationCenter::defaultCenter().post(kKeyboardDidShowNotification, nullptr, info);
    });
}

void Keyboard::hide() {
    // Mirror of show: the frames are swapped, and the delayed DidHide is dropped if the keyboard
    // has come back up in the meantime.
    if (!m_visible) return;
    m_visible = false;
    Window::noteScreenChange();
    auto info = keyboardInfo(frame(), hiddenFrame());
    fnd::NotificationCenter::defaultCenter().post(kKeyboardWillHideNotification, nullptr, info);
    fnd::RunLoop::main().performAfter(kKeyboardAnimationDuration, [info] {
        if (!Keyboard::shared().m_visible)
            fnd::NotificationCenter::defaultCenter().post(kKeyboardDidHideNotification, nullptr, info);
    });
}

namespace {

// Depth-first, in subview order, which sets the tab order. A hidden view is skipped along with its
// whole subtree, and a TextInput that cannot become first responder is left out.
void collectTextInputs(View& view, std::vector<View*>& out) {
    if (view.isHidden()) return;
    if (dynamic_cast<TextInput*>(&view) && view.canBecomeFirstResponder()) out.push_back(&view);
    for (const auto& sub : view.subviews())
        collectTextInputs(*sub, out);
}

} // namespace

void Keyboard::pressTab() {
    auto* current = Responder::currentFirstResponder();
    auto* currentView = dynamic_cast<View*>(current);
    // With no focused view, the search falls back to the key window.
    Window* window = currentView ? currentView->window() : Application::shared().keyWindow();
    if (!window) return;
    std::vector<View*> inputs;
    collectTextInputs(*window, inputs);
    if (inputs.empty()) return;
    auto it = std::find(inputs.begin(), inputs.end(), currentView);
    // Picks the input after the current one, wrapping to the first. If the focused responder is
    // not in the list (not a view, hidden, or not a text input), the first input is chosen. With
    // one input that is already focused, next equals current and nothing happens.
    View* next = (it == inputs.end() || std::next(it) == inputs.end()) ? inputs.front() : *std::next(it);
    if (next != currentView) next->becomeFirstResponder();
}

void Keyboard::pressEscape() {
    // The responder may refuse to resign (a text field's delegate can veto it), in which case
    // focus stays where it is.
    if (auto* current = Responder::currentFirstResponder()) current->resignFirstResponder();
}

void Keyboard::clearFocusedText() {
    auto* current = Responder::currentFirstResponder();
    // A text field goes through clear(), so its delegate may refuse. A text view is emptied with
    // setText, which skips its delegate and the change notification.
    if (auto* field = dynamic_cast<TextField*>(current))
        field->clear();
    else if (auto* view = dynamic_cast<TextView*>(current))
        view->setText("");
}

void Keyboard::inputFocused() {
    // Dropping the token cancels an inputUnfocused hide still waiting from the same turn, so
    // tabbing from one field to another does not flash the keyboard down and up.
    m_pendingHide.reset();
    show();
}

void Keyboard::inputUnfocused() {
    // Going down waits for the end of the turn: focus moving to the next field keeps it up.
    m_pendingHide = std::make_shared<int>(0);
    fnd::RunLoop::main().performAfter(0, std::weak_ptr<void>(m_pendingHide), "keyboardHide", [this] {
        m_pendingHide.reset();
        // Checked again when the task runs: if another TextInput took focus in the same turn, the
        // keyboard stays up.
        if (!dynamic_cast<TextInput*>(Responder::currentFirstResponder())) hide();
    });
}

void Keyboard::reset() {
    // Drops state without posting hide notifications or noting a screen change.
    m_visible = false;
    m_pendingHide.reset();
}

void Keyboard::type(const std::string& text) {
    // Each of these three is a no-op when the first responder is not a TextInput.
    if (auto* in = dynamic_cast<TextInput*>(Responder::currentFirstResponder())) in->insertText(text);
}

void Keyboard::backspace() {
    if (auto* in = dynamic_cast<TextInput*>(Responder::currentFirstResponder())) in->deleteBackward();
}

void Keyboard::pressReturn() {
    if (auto* in = dynamic_cast<TextInput*>(Responder::currentFirstResponder())) in->returnKey();
}

// --- TextField ---

TextField::TextField(const gfx::Rect& frame) : Control(frame) {
    setOpaque(false);
}

void TextField::setText(std::string t) {
    // An unchanged string skips the redraw. This path sends no EditingChanged, no delegate call
    // and no change notification; only user edits through replace do.
    if (t == m_text) return;
    m_text = std::move(t);
    setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
    // An already-focused field returns true without asking the delegate again.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = m_delegate.lock(); d && !d->shouldBeginEditing(*this)) return false;
    return Control::becomeFirstResponder();
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    // A delegate that returns false from shouldEndEditing keeps the field focused, and the
    // keyboard stays up.
    if (auto d = m_delegate.lock(); d && !d->shouldEndEditing(*this)) return false;
    return Control::resignFirstResponder();
}

void TextField::didBecomeFirstResponder() {
    m_editing = true;
    // The text is cleared directly, bypassing replace, so no delegate check or change events fire
    // for it.
    if (clearsOnBeginEditing) m_text.clear();
    setNeedsDisplay();
    Keyboard::shared().inputFocused();
    // If the field is owned by a shared_ptr, this holds a strong reference until the method
    // returns, so a delegate or action that removes the field from its last owner cannot destroy
    // it while the remaining steps still use it.
    auto keep = weak_from_this().lock();
    if (auto d = m_delegate.lock()) d->didBeginEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidBegin);
}

void TextField::didResignFirstResponder() {
    m_editing = false;
    setNeedsDisplay();
    // Only schedules a hide; the keyboard goes down at the end of the turn if no other text input
    // has taken focus.
    Keyboard::shared().inputUnfocused();
    auto keep = weak_from_this().lock();
    if (auto d = m_delegate.lock()) d->didEndEditing(*this);
    sendActionsForControlEvents(ControlEvent::EditingDidEnd);
}

bool TextField::replace(std::size_t location, std::size_t length, const std::string& with) {
    // Location and length are UTF-16 units. Both are clamped to the text before the delegate sees
    // them: for "héllo" (five units), replace(3, 10, "") becomes length 2.
    std::size_t len16 = fnd::utf16Length(m_text);
    location = std::min(location, len16);
    length = std::min(length, len16 - location);
    if (auto d = m_delegate.lock(); d && !d->shouldChangeCharacters(*this, location, length, with))
        return false;
    // UTF-16 positions are converted to UTF-8 byte offsets: in "héllo", unit 3 is byte 4, because
    // 'é' takes two bytes.
    std::size_t a = fnd::utf8IndexFromUtf16(m_text, location);
    std::size_t b = fnd::utf8IndexFromUtf16(m_text, location + length);
    m_text.replace(a, b - a, with);
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::EditingChanged);
    // The notification names this field as its object; observers can filter on it.
    fnd::NotificationCenter::defaultCenter().post(kTextFieldTextDidChangeNotification, this);
    return true;
}

void TextField::insertText(const std::string& text) {
    // A lone newline is treated as the return key and is never inserted, so the field stays
    // single-line. Any other text is appended at the end, as there is no caret position to insert
    // at.
    if (text == "\n") {
        returnKey();
        return;
    }
    replace(fnd::utf16Length(m_text), 0, text);
}

void TextField::deleteBackward() {
    std::u16string u = fnd::toUtf16(m_text);
    if (u.empty()) return;
    std::size_t n = 1;
    // If the last two units form a surrogate pair (high surrogate D800–DBFF then low DC00–DFFF,
    // tested by masking with FC00), both are removed, so a character outside the Basic
    // Multilingual Plane is deleted whole.
    if (u.size() >= 2 && (u.back() & 0xFC00) == 0xDC00 && (u[u.size() - 2] & 0xFC00) == 0xD800) n = 2;
    replace(u.size() - n, n, "");
}

bool TextField::returnKey() {
    auto keep = weak_from_this().lock();
    bool ok = true;
    if (auto d = m_delegate.lock()) ok = d->shouldReturn(*this);
    // With no delegate, return always succeeds. The field does not resign focus itself; an
    // EditingDidEndOnExit target or the delegate must do that.
    if (ok) sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
    return ok;
}

void TextField::clear() {
    if (auto d = m_delegate.lock(); d && !d->shouldClear(*this)) return;
    // Goes through replace, so the delegate is asked twice: shouldClear, then
    // shouldChangeCharacters for the whole range.
    replace(0, fnd::utf16Length(m_text), "");
}

void TextField::touchesEnded(const TouchSet& touches, const Event* event) {
    Control::touchesEnded(touches, event);
    if (!isEnabled() || touches.empty()) return;
    const gfx::Point p = touches.front()->locationInView(this);
    // A touch that ends outside the bounds neither focuses nor clears.
    if (!bounds().contains(p)) return;
    // A tap on the clear button empties the field (the delegate may refuse); elsewhere it focuses.
    if (isClearButtonShown() && clearButtonRectForBounds(bounds()).insetBy(-6, -6).contains(p)) {
        clear();
        return;
    }
    becomeFirstResponder();
}

namespace {

constexpr double kClearButtonSize = 19;

double borderInset(TextBorderStyle style) {
    return style == TextBorderStyle::None ? 0 : 7;
}

} // namespace

bool TextField::isClearButtonShown() const {
    // An empty field never shows the button, whatever the mode.
    if (m_text.empty()) return false;
    switch (clearButtonMode) {
    case TextFieldViewMode::Never:
        return false;
    case TextFieldViewMode::WhileEditing:
        return m_editing;
    case TextFieldViewMode::UnlessEditing:
        return !m_editing;
    case TextFieldViewMode::Always:
        return true;
    }
    return false;
}

gfx::Rect TextField::clearButtonRectForBounds(const gfx::Rect& b) const {
    const double inset = borderInset(borderStyle);
    // Right-aligned inside the border inset and centred vertically. For a 200x31 rounded field: x
    // = 200 - 7 - 19 = 174, y = floor(12 / 2) = 6.
    return {b.maxX() - inset - kClearButtonSize, b.minY() + std::floor((b.height() - kClearButtonSize) / 2),
            kClearButtonSize, kClearButtonSize};
}

gfx::Rect TextField::textRectForBounds(const gfx::Rect& b) const {
    const double inset = borderInset(borderStyle);
    double right = inset;
    // When the clear button is shown, its width plus a 4-point gap is taken from the text area: a
    // 200-wide rounded field gets a text width of 200 - 7 - 30 = 163.
    if (isClearButtonShown()) right += kClearButtonSize + 4;
    return {b.minX() + inset, b.minY(), std::max(0.0, b.width() - inset - right), b.height()};
}

gfx::Rect TextField::placeholderRectForBounds(const gfx::Rect& b) const {
    return textRectForBounds(b);
}

gfx::Rect TextField::editingRectForBounds(const gfx::Rect& b) const {
    return textRectForBounds(b);
}

void TextField::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    if (!background.isNull()) {
        // A background image replaces every drawn border style.
        ctx.drawImage(background, b);
    } else if (borderStyle == TextBorderStyle::RoundedRect || borderStyle == TextBorderStyle::Bezel) {
        // Insetting by half a point centres the 1-point stroke inside the bounds rather than
        // straddling their edge.
        gfx::Rect r = b.insetBy(0.5, 0.5);
        if (!r.isNull()) {
            ctx.save();
            ctx.setFillColor(gfx::Color::white());
            ctx.beginPath();
            ctx.addRoundedRect(r, borderStyle == TextBorderStyle::RoundedRect ? 6 : 0);
            ctx.fillPath();
            ctx.setStrokeColor(gfx::Color::gray(0.6));
            ctx.setLineWidth(1);
            ctx.beginPath();
            ctx.addRoundedRect(r, borderStyle == TextBorderStyle::RoundedRect ? 6 : 0);
            ctx.strokePath();
            ctx.restore();
        }
    } else if (borderStyle == TextBorderStyle::Line) {
        ctx.save();
        ctx.setStrokeColor(gfx::Color::black());
        ctx.strokeRect(b.insetBy(0.5, 0.5));
        ctx.restore();
    }
    const bool showPlaceholder = m_text.empty();
    std::string shown = m_text;
    if (secureTextEntry) {
        shown.clear();
        // One bullet per UTF-16 unit, so a character stored as a surrogate pair shows as two
        // bullets.
        for (std::size_t i = 0; i < fnd::utf16Length(m_text); ++i)
            shown += "\u2022";
    }
    text::TextStyle style;
    style.font = font;
    style.color = showPlaceholder ? gfx::Color::gray(0.7) : textColor;
    style.alignment = textAlignment;
    const std::string& s = showPlaceholder ? m_placeholder : shown;
    const gfx::Rect area = showPlaceholder ? placeholderRectForBounds(b)
                                           : (m_editing ? editingRectForBounds(b) : textRectForBounds(b));
    const gfx::Size lineSize =
        text::measureText(s.empty() ? "M" : s, style, {text::kUnlimited, text::kUnlimited});
    const double top = area.minY() + std::floor((area.height() - lineSize.height) / 2);
    if (m_editing && !showPlaceholder) {
        // The caret stands after the last character; a text wider than the field scrolls so the
        // caret and the characters before it stay in view.
        constexpr double kCaretWidth = 2;
        const double textWidth = s.empty() ? 0 : lineSize.width;
        // Measures how far the text plus caret and a 1-point gap runs past the area. With area
        // width 100 and text width 120: overflow = 120 + 2 + 1 - 100 = 23, x moves 23 left, and
        // the caret ends exactly at the area's right edge.
        const double overflow = std::max(0.0, textWidth + kCaretWidth + 1 - area.width());
        double x = area.minX() - overflow;
        // Centre and right alignment are honoured only while everything fits; once it overflows,
        // the line is always pinned so its end stays visible.
        if (overflow == 0 && textAlignment == text::TextAlignment::Center)
            x = area.minX() + std::floor((area.width() - textWidth) / 2);
        if (overflow == 0 && textAlignment == text::TextAlignment::Right)
            x = area.maxX() - textWidth - kCaretWidth - 1;
        ctx.save();
        ctx.clipToRect({area.minX(), area.minY(), area.width(), area.height()});
        text::TextStyle line = style;
        line.alignment = text::TextAlignment::Left;
        line.lineBreakMode = text::LineBreakMode::Clip;
        // Drawn left-aligned and clipped into a box exactly as wide as the text, since x already
        // carries the alignment and scroll offset.
        text::drawText(ctx, s, {x, top, textWidth + 1, lineSize.height}, line);
        ctx.setFillColor(gfx::Color::rgb255(66, 107, 242));
        ctx.fillRect({x + textWidth + 1, top, kCaretWidth, lineSize.height});
        ctx.restore();
    } else {
        // When not editing, or when showing the placeholder, a long line is cut with an ellipsis
        // instead of scrolled.
        style.lineBreakMode = text::LineBreakMode::TruncateTail;
        const gfx::Rect tr{area.minX(), top, area.width(), lineSize.height};
        if (!s.empty()) text::drawText(ctx, s, tr, style);
        if (m_editing) {
            // An empty field being edited: the caret at the start of the line.
            double x = tr.minX();
            if (textAlignment == text::TextAlignment::Center) x = tr.minX() + std::floor(tr.width() / 2);
            if (textAlignment == text::TextAlignment::Right) x = tr.maxX() - 2;
            ctx.save();
            ctx.setFillColor(gfx::Color::rgb255(66, 107, 242));
            ctx.fillRect({x, tr.minY(), 2, tr.height()});
            ctx.restore();
        }
    }
    if (isClearButtonShown()) {
        // A grey disc with a white cross.
        const gfx::Rect cb = clearButtonRectForBounds(b);
        ctx.save();
        ctx.setFillColor(gfx::Color::gray(0.7));
        ctx.fillEllipse(cb);
        ctx.setStrokeColor(gfx::Color::white());
        ctx.setLineWidth(2);
        // Half-length of each arm of the cross, measured from the button's centre.
        const double c = 3.5;
        ctx.strokeLine({cb.midX() - c, cb.midY() - c}, {cb.midX() + c, cb.midY() + c});
        ctx.strokeLine({cb.midX() + c, cb.midY() - c}, {cb.midX() - c, cb.midY() + c});
        ctx.restore();
    }
}

// --- TextView ---

TextView::TextView(const gfx::Rect& frame) : ScrollView(frame) {
    setBackgroundColor(gfx::Color::white());
    // Vertical bounce is turned off by default.
    alwaysBounceVertical = false;
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    m_textDelegate = d;
    // The same object serves as both text and scroll delegate; if it has already expired, the
    // scroll view receives an empty pointer.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TextView::setText(std::string t) {
    m_text = std::move(t);
    std::size_t len = fnd::utf16Length(m_text);
    // Replacing the text puts a zero-length caret at its end and notifies neither delegate nor
    // observers.
    m_selection = {len, 0};
    relayout();
}

void TextView::setSelectedRange(std::size_t location, std::size_t length) {
    std::size_t len = fnd::utf16Length(m_text);
    location = std::min(location, len);
    // Clamped like TextField::replace, so the selection always lies inside the text.
    m_selection = {location, std::min(length, len - location)};
    setNeedsDisplay();
    if (auto d = m_textDelegate.lock()) d->didChangeSelection(*this);
}

void TextView::relayout() {
    // Wraps at the bounds width minus the horizontal insets; the content size is that wrapped
    // height plus the vertical insets, so empty text leaves only the insets.
    double w = std::max(0.0, bounds().width() - textInset.left - textInset.right);
    text::TextStyle style;
    style.font = m_font;
    style.numberOfLines = 0;
    style.lineBreakMode = text::LineBreakMode::WordWrap;
    gfx::Size s = m_text.empty() ? gfx::Size{} : text::measureText(m_text, style, {w, text::kUnlimited});
    setContentSize({bounds().width(), s.height + textInset.top + textInset.bottom});
    setNeedsDisplay();
}

void TextView::setBounds(const gfx::Rect& b) {
    double oldWidth = bounds().width();
    ScrollView::setBounds(b);
    // Wrapping depends only on width, so a height-only change skips the re-measure.
    if (bounds().width() != oldWidth) relayout();
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = m_textDelegate.lock(); d && !d->shouldBeginEditing(*this)) return false;
    return ScrollView::becomeFirstResponder();
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (auto d = m_textDelegate.lock(); d && !d->shouldEndEditing(*this)) return false;
    return ScrollView::resignFirstResponder();
}

void TextView::didBecomeFirstResponder() {
    Keyboard::shared().inputFocused();
    setNeedsDisplay();
    if (auto d = m_textDelegate.lock()) d->didBeginEditing(*this);
}

void TextView::didResignFirstResponder() {
    Keyboard::shared().inputUnfocused();
    setNeedsDisplay();
    if (auto d = m_textDelegate.lock()) d->didEndEditing(*this);
}

bool TextView::replaceSelection(const std::string& with) {
    auto [loc, len] = m_selection;
    // The delegate sees the raw selection in UTF-16 units; on refusal, neither text nor selection
    // changes.
    if (auto d = m_textDelegate.lock(); d && !d->shouldChangeText(*this, loc, len, with)) return false;
    std::size_t a = fnd::utf8IndexFromUtf16(m_text, loc), b = fnd::utf8IndexFromUtf16(m_text, loc + len);
    m_text.replace(a, b - a, with);
    // The caret lands after the inserted text: selection {2, 3} replaced by "ab" becomes {4, 0}.
    m_selection = {loc + fnd::utf16Length(with), 0};
    relayout();
    // The delegate is locked again here, since the text delegate could have been replaced or
    // released during shouldChangeText.
    if (auto d = m_textDelegate.lock()) d->didChange(*this);
    fnd::NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
    return true;
}

void TextView::insertText(const std::string& text) {
    if (editable) replaceSelection(text);
}

void TextView::deleteBackward() {
    if (!editable) return;
    // With no selection, the character before the caret (two units for a surrogate pair) is
    // selected first, so the deletion shares the delegate check and notifications of
    // replaceSelection.
    if (m_selection.second == 0) {
        if (m_selection.first == 0) return;
        std::u16string u = fnd::toUtf16(m_text);
        std::size_t n = 1;
        std::size_t at = m_selection.first;
        if (at >= 2 && (u[at - 1] & 0xFC00) == 0xDC00 && (u[at - 2] & 0xFC00) == 0xD800) n = 2;
        m_selection = {at - n, n};
    }
    replaceSelection("");
}

bool TextView::returnKey() {
    // Always reports true, even when the view is not editable and nothing is inserted.
    insertText("\n");
    return true;
}

void TextView::touchesEnded(const TouchSet& touches, const Event* event) {
    ScrollView::touchesEnded(touches, event);
    // Only a touch that did not scroll focuses the view.
    if (editable && !isDragging()) becomeFirstResponder();
}

void TextView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (m_text.empty()) return;
    text::TextStyle style;
    style.font = m_font;
    style.color = textColor;
    style.alignment = textAlignment;
    style.numberOfLines = 0;
    style.lineBreakMode = text::LineBreakMode::WordWrap;
    double w = std::max(0.0, bounds().width() - textInset.left - textInset.right);
    // Laid out at the same width as relayout, at least as tall as the visible bounds; drawing
    // stops at the text itself, and the caret and selection are not drawn.
    text::drawText(ctx, m_text,
                   {textInset.left, textInset.top, w, std::max(contentSize().height, bounds().height())},
                   style);
}

// --- Switch ---

Switch::Switch(const gfx::Rect& frame) : Control(gfx::Rect(frame.origin, {79, 27})) {
    setOpaque(false);
}

// The animation flag is ignored, and a programmatic change sends no ValueChanged.
void Switch::setOn(bool on, bool) {
    if (on == m_on) return;
    m_on = on;
    setNeedsDisplay();
}

void Switch::endTrackingWithTouch(const Touch& touch, const Event*) {
    // A touch lifted within 20 points outside the bounds still toggles, and only this path sends
    // ValueChanged.
    if (!bounds().insetBy(-20, -20).contains(touch.locationInView(this))) return;
    m_on = !m_on;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void Switch::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds().insetBy(0.5, 0.5);
    if (b.isNull()) return;
    double r = b.height() / 2;
    ctx.save();
    if (!isEnabled()) ctx.setAlpha(0.5);
    // The on colour falls back to a blue default when onTintColor is unset.
    ctx.setFillColor(m_on ? onTintColor.value_or(gfx::Color::rgb255(0, 127, 234)) : gfx::Color::gray(0.93));
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.fillPath();
    ctx.setStrokeColor(gfx::Color::gray(0.6));
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.addRoundedRect(b, r);
    ctx.strokePath();
    text::TextStyle style;
    style.font = gfx::Font::boldSystemFont(15);
    style.alignment = text::TextAlignment::Center;
    style.color = m_on ? gfx::Color::white() : gfx::Color::gray(0.45);
    double knob = b.height();
    // The label sits in the part of the track not covered by the knob: left of it when on, right
    // of it when off.
    gfx::Rect label = m_on ? gfx::Rect{b.minX(), b.minY() + 4, b.width() - knob, b.height()}
                           : gfx::Rect{b.minX() + knob, b.minY() + 4, b.width() - knob, b.height()};
    text::drawText(ctx, m_on ? "ON" : "OFF", label, style);
    // The knob is a circle as tall as the track, pinned to the right end when on and the left end
    // when off.
    gfx::Rect k{m_on ? b.maxX() - knob : b.minX(), b.minY(), knob, knob};
    ctx.setShadow({0, 1}, 2, gfx::Color::black().withAlpha(0.4));
    ctx.setFillColor(isHighlighted() ? gfx::Color::gray(0.85) : gfx::Color::white());
    ctx.fillEllipse(k);
    ctx.restore();
}

// --- Slider ---

Slider::Slider(const gfx::Rect& frame) : Control(frame) {
    setOpaque(false);
}

void Slider::setValue(double v, bool) {
    // Clamped to [min, max]; if max is below min, every value collapses to minimumValue. Setting
    // it programmatically sends no action.
    v = std::clamp(v, minimumValue, std::max(minimumValue, maximumValue));
    if (v == m_value) return;
    m_value = v;
    setNeedsDisplay();
}

gfx::Size Slider::thumbSize() const {
    return thumbImage.isNull() ? gfx::Size{23, 23} : thumbImage.size();
}

gfx::Rect Slider::thumbRect() const {
    gfx::Rect b = bounds();
    gfx::Size t = thumbSize();
    double span = maximumValue - minimumValue;
    // With a zero or negative span the thumb sits at the left end. The thumb's left edge travels
    // from minX to maxX minus its width: a 223-wide slider with a 23-point thumb at value 0.5
    // gives x = 100.
    double f = span > 0 ? (m_value - minimumValue) / span : 0;
    double x = b.minX() + f * std::max(0.0, b.width() - t.width);
    return {x, b.midY() - t.height / 2, t.width, t.height};
}

double Slider::valueAt(gfx::Point p) const {
    gfx::Rect b = bounds();
    // Inverse of thumbRect, reading the touch as the thumb's centre; the divisor is kept at least
    // 1 so a slider no wider than its thumb does not divide by zero. In the example above, p.x =
    // 111.5 gives (111.5 - 11.5) / 200 = 0.5.
    double w = std::max(1.0, b.width() - thumbSize().width);
    double f = std::clamp((p.x - b.minX() - thumbSize().width / 2) / w, 0.0, 1.0);
    return minimumValue + f * (maximumValue - minimumValue);
}

bool Slider::beginTrackingWithTouch(const Touch& touch, const Event*) {
    // Resets the flag that endTrackingWithTouch uses to decide whether a non-continuous slider
    // reports a change.
    m_changed = false;
    // Only a touch on (or near) the thumb drags it.
    return thumbRect().insetBy(-10, -10).contains(touch.locationInView(this));
}

bool Slider::continueTrackingWithTouch(const Touch& touch, const Event*) {
    // Writes m_value directly rather than through setValue; valueAt already keeps it within the
    // range when max ≥ min.
    double v = valueAt(touch.locationInView(this));
    if (v != m_value) {
        m_value = v;
        m_changed = true;
        setNeedsDisplay();
        if (continuous) sendActionsForControlEvents(ControlEvent::ValueChanged);
    }
    return true;
}

void Slider::endTrackingWithTouch(const Touch&, const Event*) {
    // A non-continuous slider sends one ValueChanged when the drag ends, and only if the value
    // moved.
    if (m_changed && !continuous) sendActionsForControlEvents(ControlEvent::ValueChanged);
    m_changed = false;
}

void Slider::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    gfx::Rect thumb = thumbRect();
    gfx::Rect track{b.minX() + 2, b.midY() - 4.5, std::max(0.0, b.width() - 4), 9};
    ctx.save();
    if (!maximumTrackImage.isNull())
        ctx.drawImage(maximumTrackImage, track);
    else {
        ctx.setFillColor(gfx::Color::gray(0.85));
        ctx.beginPath();
        ctx.addRoundedRect(track, 4.5);
        ctx.fillPath();
    }
    // The filled part of the track runs from its left end to the thumb's centre.
    gfx::Rect filled{track.minX(), track.minY(), std::max(0.0, thumb.midX() - track.minX()), track.height()};
    if (!minimumTrackImage.isNull())
        ctx.drawImage(minimumTrackImage, filled);
    else if (filled.width() > 0) {
        ctx.setFillColor(gfx::Color::rgb255(40, 120, 230));
        ctx.beginPath();
        ctx.addRoundedRect(filled, 4.5);
        ctx.fillPath();
    }
    const gfx::Image& ti =
        isHighlighted() && !highlightedThumbImage.isNull() ? highlightedThumbImage : thumbImage;
    if (!ti.isNull())
        ctx.drawImage(ti, thumb);
    else {
        ctx.setShadow({0, 1}, 2, gfx::Color::black().withAlpha(0.4));
        ctx.setFillColor(gfx::Color::white());
        ctx.fillEllipse(thumb);
    }
    ctx.restore();
}

// --- PageControl ---

PageControl::PageControl(const gfx::Rect& frame) : Control(frame) {
    setOpaque(false);
}

void PageControl::setNumberOfPages(long n) {
    // Negative counts become zero, and the current page is pulled back into range; with no pages
    // it is 0.
    m_pages = std::max(0L, n);
    m_current = std::clamp(m_current, 0L, std::max(0L, m_pages - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(long p) {
    // A programmatic change sends no ValueChanged.
    p = std::clamp(p, 0L, std::max(0L, m_pages - 1));
    if (p == m_current) return;
    m_current = p;
    setNeedsDisplay();
}

void PageControl::endTrackingWithTouch(const Touch& touch, const Event*) {
    if (m_pages <= 0) return;
    gfx::Point p = touch.locationInView(this);
    if (!bounds().contains(p)) return;
    // Dots are 7 points wide on a 16-point pitch, so n dots span 16n - 9. With 3 pages centred at
    // x = 100, the row starts at 80.5 and page 1's centre is 80.5 + 16 + 3.5 = 100.
    double dotsWidth = 16.0 * double(m_pages) - 9;
    double dotX = bounds().midX() - dotsWidth / 2 + 16.0 * double(m_current) + 3.5;
    // A tap left of the current dot's centre moves back one page, anywhere to its right moves
    // forward one; a step past either end is ignored.
    long next = p.x < dotX ? m_current - 1 : m_current + 1;
    if (next < 0 || next >= m_pages) return;
    m_current = next;
    setNeedsDisplay();
    sendActionsForControlEvents(ControlEvent::ValueChanged);
}

void PageControl::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    // Nothing is drawn with no pages, or with one page when hidesForSinglePage is set.
    if (m_pages <= 0 || (hidesForSinglePage && m_pages == 1)) return;
    gfx::Rect b = bounds();
    double dotsWidth = 16.0 * double(m_pages) - 9;
    double x = std::floor(b.midX() - dotsWidth / 2);
    ctx.save();
    for (long i = 0; i < m_pages; ++i) {
        ctx.setFillColor(i == m_current
                             ? currentPageIndicatorTintColor.value_or(gfx::Color::white())
                             : pageIndicatorTintColor.value_or(gfx::Color::white().withAlpha(0.35)));
        ctx.fillEllipse({x + 16.0 * double(i), std::floor(b.midY() - 3.5), 7, 7});
    }
    ctx.restore();
}

// --- ActivityIndicatorView ---

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorStyle style)
    : View(gfx::Rect::zero()), m_style(style) {
    setOpaque(false);
    setUserInteractionEnabled(false);
    // Sized to its style and hidden until startAnimating.
    setBounds({{}, sizeThatFits({})});
    setHidden(true);
}

void ActivityIndicatorView::setStyle(ActivityIndicatorStyle s) {
    m_style = s;
    // Changing the style resizes the view around its existing centre.
    gfx::Point c = center();
    setBounds({{}, sizeThatFits({})});
    setCenter(c);
    setNeedsDisplay();
}

gfx::Size ActivityIndicatorView::sizeThatFits(gfx::Size) const {
    return m_style == ActivityIndicatorStyle::WhiteLarge ? gfx::Size{37, 37} : gfx::Size{20, 20};
}

void ActivityIndicatorView::startAnimating() {
    if (m_animating) return;
    m_animating = true;
    setHidden(false);
    // One step of the spokes every twelfth of a second.
    m_timer = std::make_shared<int>(0);
    std::weak_ptr<int> alive = m_timer;
    fnd::RunLoop::main().scheduleTimer(1.0 / 12, true, std::weak_ptr<void>(m_timer),
                                       [this, alive](fnd::Timer& t) {
                                           if (!alive.lock()) return t.invalidate();
                                           setNeedsDisplay();
                                       });
    setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
    if (!m_animating) return;
    m_animating = false;
    m_timer.reset();
    if (hidesWhenStopped) setHidden(true);
    setNeedsDisplay();
}

void ActivityIndicatorView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    gfx::Color c = color.value_or(m_style == ActivityIndicatorStyle::Gray ? gfx::Color::gray(0.45)
                                                                          : gfx::Color::white());
    // The highlighted spoke comes from the monotonic clock at 12 steps per second, not from a
    // counter, so the timer only needs to request redraws.
    int step = m_animating ? int(std::fmod(fnd::clock().monotonic() * 12, 12.0)) : 0;
    double r = std::min(b.width(), b.height()) / 2;
    ctx.save();
    ctx.setLineCap(gfx::LineCap::Round);
    ctx.setLineWidth(r * 0.18);
    for (int i = 0; i < 12; ++i) {
        double a = 2 * std::numbers::pi * i / 12.0;
        // A spoke's age is how many steps behind the current one it is. Alpha falls as 1 - age/14,
        // from full down to 3/14 for the oldest, which leaves a fading tail.
        int age = (step - i + 12) % 12;
        ctx.setStrokeColor(c.withAlpha(c.alpha * (1.0 - age / 14.0)));
        ctx.strokeLine({b.midX() + std::cos(a) * r * 0.5, b.midY() + std::sin(a) * r * 0.5},
                       {b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9});
    }
    ctx.restore();
}

// --- ProgressView ---

ProgressView::ProgressView(ProgressViewStyle style)
    : View(gfx::Rect{0, 0, 150, 9}), progressViewStyle(style) {
    setOpaque(false);
}

void ProgressView::setProgress(double p, bool) {
    // Non-finite input becomes 0, and the result is clamped to [0, 1].
    p = std::clamp(std::isfinite(p) ? p : 0.0, 0.0, 1.0);
    if (p == m_progress) return;
    m_progress = p;
    setNeedsDisplay();
}

void ProgressView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    double r = b.height() / 2;
    gfx::Rect done{b.minX(), b.minY(), b.width() * m_progress, b.height()};
    ctx.save();
    if (!trackImage.isNull())
        ctx.drawImage(trackImage, b);
    else {
        ctx.setFillColor(trackTintColor.value_or(
            progressViewStyle == ProgressViewStyle::Bar ? gfx::Color::gray(0.3) : gfx::Color::gray(0.9)));
        ctx.beginPath();
        ctx.addRoundedRect(b, r);
        ctx.fillPath();
    }
    if (done.width() > 0) {
        if (!progressImage.isNull())
            ctx.drawImage(progressImage, done);
        else {
            ctx.setFillColor(progressTintColor.value_or(gfx::Color::rgb255(40, 120, 230)));
            ctx.beginPath();
            // The corner radius is capped at half the filled width, so a short fill never gets a
            // radius wider than itself.
            ctx.addRoundedRect(done, std::min(r, done.width() / 2));
            ctx.fillPath();
        }
    }
    ctx.restore();
}

// --- SearchBar ---

struct SearchBar::FieldRelay : TextFieldDelegate {
    SearchBar* bar = nullptr;
    bool shouldBeginEditing(TextField&) override {
        auto d = bar->m_delegate.lock();
        // With no search bar delegate, editing is allowed.
        return !d || d->shouldBeginEditing(*bar);
    }
    void didBeginEditing(TextField&) override {
        if (auto d = bar->m_delegate.lock()) d->textDidBeginEditing(*bar);
    }
    void didEndEditing(TextField&) override {
        if (auto d = bar->m_delegate.lock()) d->textDidEndEditing(*bar);
    }
    bool shouldReturn(TextField&) override {
        if (auto d = bar->m_delegate.lock()) d->searchButtonClicked(*bar);
        // Return always succeeds, after telling the delegate the search button was clicked, so the
        // field then sends EditingDidEndOnExit.
        return true;
    }
};

SearchBar::SearchBar(const gfx::Rect& frame) : View(frame) {
    m_field = std::make_shared<TextField>();
    m_field->borderStyle = TextBorderStyle::RoundedRect;
    m_field->font = gfx::Font::systemFont(14);
    m_field->returnKeyType = ReturnKeyType::Search;
    m_relay = std::make_shared<FieldRelay>();
    m_relay->bar = this;
    // The field keeps the relay only weakly; m_relay is what keeps it alive for the bar's
    // lifetime.
    m_field->setDelegate(m_relay);
    // User edits reach the delegate through EditingChanged; the field's setText does not fire it,
    // which is why SearchBar::setText calls textDidChange itself.
    m_field->addTarget(ControlEvent::EditingChanged, [this](Control&) {
        if (auto d = m_delegate.lock()) d->textDidChange(*this, m_field->text());
    });
    addSubview(m_field);
}

std::string SearchBar::text() const {
    return m_field->text();
}
void SearchBar::setText(std::string t) {
    m_field->setText(std::move(t));
    if (auto d = m_delegate.lock()) d->textDidChange(*this, m_field->text());
}
std::string SearchBar::placeholder() const {
    return m_field->placeholder();
}
void SearchBar::setPlaceholder(std::string p) {
    m_field->setPlaceholder(std::move(p));
}

// The button is created lazily when first shown and destroyed when hidden; the animation flag is
// ignored.
void SearchBar::setShowsCancelButton(bool s, bool) {
    if (s == m_showsCancel) return;
    m_showsCancel = s;
    if (s && !m_cancel) {
        m_cancel = std::make_shared<Button>();
        m_cancel->setTitle(fnd::L("Cancel"));
        m_cancel->titleLabel().setFont(gfx::Font::boldSystemFont(12));
        m_cancel->setBackgroundColor(gfx::Color::white().withAlpha(0.25));
        m_cancel->layer().cornerRadius = 5;
        m_cancel->addTarget(ControlEvent::TouchUpInside, [this](Control&) {
            if (auto d = m_delegate.lock()) d->cancelButtonClicked(*this);
        });
        addSubview(m_cancel);
    } else if (!s && m_cancel) {
        m_cancel->removeFromSuperview();
        m_cancel.reset();
    }
    setNeedsLayout();
}

void SearchBar::layoutSubviews() {
    gfx::Rect b = bounds();
    double right = b.width() - 8;
    if (m_cancel) {
        // The cancel button is 60x30 with an 8-point right margin, and the field stops 6 points
        // before it. At width 320 the button sits at x = 252 and the field is 238 wide; without it
        // the field is 304 wide.
        m_cancel->setFrame({b.width() - 68, std::floor((b.height() - 30) / 2), 60, 30});
        right = b.width() - 74;
    }
    m_field->setFrame({8, std::floor((b.height() - 31) / 2), std::max(0.0, right - 8), 31});
}

void SearchBar::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    // A background image replaces the gradient completely.
    if (!backgroundImage.isNull()) {
        ctx.drawImage(backgroundImage, b);
        return;
    }
    gfx::Color base = tintColor.value_or(gfx::Color::rgb255(176, 188, 205));
    ctx.save();
    ctx.clipToRect(b);
    // A vertical gradient from the tint at 80% alpha at the top to the opaque tint at the bottom,
    // clipped to the bounds.
    ctx.drawLinearGradient(gfx::Gradient(base.withAlpha(0.8), base), {0, b.minY()}, {0, b.maxY()});
    ctx.restore();
}

} // namespace ui
