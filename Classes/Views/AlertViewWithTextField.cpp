/*
 * Builds an alert that holds a single-line text field. The message is padded with blank lines to
 * make room for the field. The field and a non-interactive shadow view are added at a fixed place
 * on the alert. show lifts the alert above the keyboard, and layoutSubviews moves the field and
 * shadow just under the alert's lowest text. The shadow view strokes the field's top edge with a
 * dark shadow and a line below its bottom with a light glow.
 */
#include "Classes/Views/AlertViewWithTextField.h"

#include "Classes/Views/ProgressAlertView.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace {

constexpr double kFieldX = 12;
constexpr double kFieldY = 80;
constexpr double kFieldWidth = 260;
constexpr double kFieldHeight = 30;
constexpr double kKeyboardGap = 8;
constexpr double kStatusBarHeight = 20;

} // namespace

gfx::Rect UITextFieldInAlertView::placeholderRectForBounds(const gfx::Rect& bounds) const {
    // Fixed insets that ignore the field's width: the placeholder starts 8 points in, the editing
    // text 5, both 4 down.
    return {8, 4, 222, bounds.height()};
}

gfx::Rect UITextFieldInAlertView::editingRectForBounds(const gfx::Rect& bounds) const {
    return {5, 4, 225, bounds.height()};
}

void TextFieldShadowView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect r = bounds();
    // Saved and restored so the shadow and colour settings do not stay on the context.
    ctx.save();
    ctx.setStrokeColor(gfx::Color::black());
    ctx.setLineWidth(1);
    ctx.setShadow({0, 1}, 3, gfx::Color::black());
    ctx.strokeLine({r.minX(), r.minY()}, {r.maxX(), r.minY()});
    ctx.setShadow({0, 0}, 2, gfx::Color::white());
    ctx.strokeLine({r.minX(), r.maxY() + 1}, {r.maxX(), r.maxY() + 1});
    ctx.restore();
}

AlertViewWithTextField::AlertViewWithTextField(const std::string& title, const std::string& message,
                                               std::weak_ptr<ui::AlertViewDelegate> delegate,
                                               const std::string& cancelButtonTitle,
                                               const std::string& otherButtonTitle)
    : ui::AlertView(title, message + "\n\n\n", std::move(delegate), cancelButtonTitle, {otherButtonTitle}) {
    m_textField =
        std::make_shared<UITextFieldInAlertView>(gfx::Rect(kFieldX, kFieldY, kFieldWidth, kFieldHeight));
    m_textField->font = gfx::Font::systemFont(18);
    m_textField->borderStyle = ui::TextBorderStyle::Line;
    m_textField->setBackgroundColor(gfx::Color::white());
    m_textField->clearButtonMode = ui::TextFieldViewMode::WhileEditing;
    addSubview(m_textField);

    m_shadowView = std::make_shared<TextFieldShadowView>(
        gfx::Rect(kFieldX, kFieldY, kFieldWidth, kFieldHeight + deltaHeight()));
    m_shadowView->setBackgroundColor(gfx::Color::clear());
    m_shadowView->setOpaque(false);
    // Laid over the field, so it must not take touches, or taps would never reach the field.
    m_shadowView->setUserInteractionEnabled(false);
    addSubview(m_shadowView);
}

void AlertViewWithTextField::show() {
    // Focus is taken before showing, so the keyboard test below can find the keyboard up.
    m_textField->becomeFirstResponder();
    ui::AlertView::show();
    // The platform centres its alerts on the screen, where the keyboard would cover the field and
    // the buttons: rise until the bottom clears the keyboard, but not under the status bar.
    if (!ui::Keyboard::shared().isVisible() || !window()) return;
    // The keyboard's top, converted into the window's coordinates by subtracting the window's
    // origin.
    const double keyboardTop = ui::Keyboard::shared().frame().minY() - window()->frame().minY();
    const double half = bounds().height() * 0.5;
    gfx::Point c = center();
    // Example: half height 100, keyboard top 264, centre 240 gives min(240, 156) = 156, then
    // max(156, 120) = 156, leaving the bottom 8 points above the keyboard; a tall alert stops at
    // the status bar instead.
    c.y = std::max(std::min(c.y, keyboardTop - kKeyboardGap - half), kStatusBarHeight + half);
    setCenter(c);
    // Rounded to whole points so the text is not drawn on fractional pixels.
    setFrame(frame().integral());
}

void AlertViewWithTextField::layoutSubviews() {
    ui::AlertView::layoutSubviews();
    // Nothing is placed before the alert has a size.
    if (bounds().isZero()) return;
    const gfx::Rect text = lowestTextFrameOfAlert(*this);
    const double bottom = text.isZero() ? 0 : text.maxY();
    const gfx::Size field = m_textField->bounds().size;
    // Example: text bottom 120 and a field 30 high give y = 120 - 15 - 10 = 95.
    const double y = bottom - field.height * 0.5 - 10;
    m_textField->setFrame(gfx::Rect(kFieldX, y, field.width, field.height).integral());
    // The shadow keeps the field's origin, so the two move together.
    m_shadowView->setFrame(gfx::Rect(kFieldX, y, field.width, field.height + deltaHeight()).integral());
}
