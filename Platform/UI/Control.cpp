/*
 * Implements the target-action control base, the label, the image view and the button on top of
 * View. Touch callbacks on Control turn the first touch into highlight changes, tracking-hook
 * calls and control events, which then run the matching stored actions. Button keeps per-state
 * maps of titles, colours and images, and stateChanged pushes the values for the current state
 * into its own Label and ImageView. layoutSubviews then places those two subviews through the
 * content, title and image rect methods. Label measures, fits and draws plain or attributed text,
 * and ImageView picks and draws a still, highlighted or animated frame.
 */
#include "Platform/UI/Control.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/Text/TextLayout.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ui {

// --- Control ---

Control::Control(const gfx::Rect& frame) : View(frame) {}

// A target with no action or no event bits is dropped silently, so every stored target can fire
// for at least one event.
void Control::addTarget(ControlEvents events, Action action, const void* owner) {
    if (action && events) m_targets.push_back({events, std::move(action), owner});
}

// Clears only the given bits on each target of this owner, then drops targets left with no bits.
// For example, removing TouchDown from a target on TouchDown|TouchUpInside keeps it for
// TouchUpInside. A null owner matches targets added without one.
void Control::removeTargets(const void* owner, ControlEvents events) {
    for (auto& t : m_targets)
        if (t.owner == owner) t.events &= ~events;
    std::erase_if(m_targets, [](const Target& t) { return t.events == 0; });
}

// Counts targets listening to any of the given bits, not to all of them.
std::size_t Control::targetCount(ControlEvents events) const {
    return std::size_t(
        std::count_if(m_targets.begin(), m_targets.end(), [&](auto& t) { return (t.events & events) != 0; }));
}

void Control::sendActionsForControlEvents(ControlEvents events) {
    // Holds a strong reference, when one can be had, so an action that removes the control from
    // its parent cannot destroy it mid-loop.
    auto keep = weak_from_this().lock();
    // Iterates over a copy, so actions may add or remove targets without invalidating the loop.
    // Targets added during the loop do not fire for this event.
    auto targets = m_targets;
    for (auto& t : targets)
        if (t.events & events) t.action(*this);
}

void Control::setEnabled(bool e) {
    if (e == m_enabled) return;
    m_enabled = e;
    // Disabling drops the highlight by writing the field directly, so a subclass's setHighlighted
    // is not called. Button::setEnabled runs stateChanged afterwards to catch up.
    if (!e) m_highlighted = false;
    setNeedsDisplay();
}

void Control::setSelected(bool s) {
    if (s == m_selected) return;
    m_selected = s;
    setNeedsDisplay();
}

void Control::setHighlighted(bool h) {
    if (h == m_highlighted) return;
    m_highlighted = h;
    setNeedsDisplay();
}

// Builds a bit set, so Highlighted plus Selected gives 5 and a disabled, selected control gives 6.
// Button uses these values as its map keys.
ControlState Control::state() const {
    unsigned s = 0;
    if (m_highlighted) s |= unsigned(ControlState::Highlighted);
    if (!m_enabled) s |= unsigned(ControlState::Disabled);
    if (m_selected) s |= unsigned(ControlState::Selected);
    return ControlState(s);
}

// The base control always accepts tracking. Subclasses return false to stop receiving
// continueTracking calls for the rest of the touch.
bool Control::beginTrackingWithTouch(const Touch&, const Event*) {
    return true;
}
bool Control::continueTrackingWithTouch(const Touch&, const Event*) {
    return true;
}
void Control::endTrackingWithTouch(const Touch&, const Event*) {}
void Control::cancelTrackingWithEvent(const Event*) {}

// A finger dragged a little outside still counts as inside, as on the device.
bool Control::insideForTracking(const Touch& t) const {
    // Grows the bounds by 70 points on each side. A 100x44 control still counts a touch at y = -60
    // as inside, but not one at y = -80.
    return bounds().insetBy(-70, -70).contains(t.locationInView(this));
}

View* Control::hitTest(gfx::Point p, const Event* event) {
    return View::hitTest(p, event);
}

void Control::touchesBegan(const TouchSet& touches, const Event* event) {
    // A disabled control ignores touch-down entirely, so no tracking or highlight starts. Only the
    // first touch of the set is used.
    if (!m_enabled || touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& t = *touches.front();
    m_touchInside = true;
    m_tracking = beginTrackingWithTouch(t, event);
    setHighlighted(true);
    ControlEvents ev = ControlEvent::TouchDown;
    // A second or later tap in a sequence sends TouchDownRepeat together with TouchDown in one
    // call.
    if (t.tapCount() > 1) ev |= ControlEvent::TouchDownRepeat;
    sendActionsForControlEvents(ev);
}

void Control::touchesMoved(const TouchSet& touches, const Event* event) {
    if (!m_enabled || touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& t = *touches.front();
    bool inside = insideForTracking(t);
    bool was = m_touchInside;
    m_touchInside = inside;
    // Once a hook returns false, tracking stays off for the rest of this touch, because the hook
    // is only asked again while m_tracking is true.
    if (m_tracking) m_tracking = continueTrackingWithTouch(t, event);
    setHighlighted(inside);
    ControlEvents ev = inside ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside;
    // Every move sends DragInside or DragOutside. Enter or Exit is added only on the move that
    // crosses the 70-point margin.
    if (inside != was) ev |= inside ? ControlEvent::TouchDragEnter : ControlEvent::TouchDragExit;
    sendActionsForControlEvents(ev);
}

void Control::touchesEnded(const TouchSet& touches, const Event* event) {
    // Runs even when disabled, so the tracking and highlight state set earlier is always reset.
    // Only the actions are skipped.
    if (touches.empty()) return;
    auto keep = weak_from_this().lock();
    const Touch& t = *touches.front();
    bool inside = insideForTracking(t);
    if (m_tracking) endTrackingWithTouch(t, event);
    m_tracking = false;
    m_touchInside = inside;
    // The highlight is cleared before the TouchUp actions run, so an action already sees the
    // control unhighlighted.
    setHighlighted(false);
    if (!m_enabled) return;
    sendActionsForControlEvents(inside ? ControlEvent::TouchUpInside : ControlEvent::TouchUpOutside);
}

// Unlike the other touch handlers, this one sends TouchCancel whether or not the control is
// enabled.
void Control::touchesCancelled(const TouchSet&, const Event* event) {
    auto keep = weak_from_this().lock();
    if (m_tracking) cancelTrackingWithEvent(event);
    m_tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEvent::TouchCancel);
}

// --- Label ---

Label::Label(const gfx::Rect& frame) : View(frame) {
    // A label takes no touches, so touches pass through to the views beneath it.
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string t) {
    // An unchanged string skips the redraw only while no attributed text is set. Otherwise the
    // call still switches the label back to plain text.
    if (t == m_text && !m_attributed) return;
    m_text = std::move(t);
    m_attributed.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<text::AttributedString> t) {
    if (t) {
        m_attributed = std::make_shared<text::AttributedString>(std::move(*t));
        // m_text mirrors the styled string, so the emptiness checks in drawRect and fittedFont
        // apply to attributed text too. Clearing the styled text leaves that mirrored plain text
        // in place.
        m_text = m_attributed->utf8();
    } else {
        m_attributed.reset();
    }
    setNeedsDisplay();
}

void Label::setFont(gfx::Font f) {
    m_font = std::move(f);
    setNeedsDisplay();
}
void Label::setTextColor(gfx::Color c) {
    m_textColor = c;
    setNeedsDisplay();
}
void Label::setHighlightedTextColor(std::optional<gfx::Color> c) {
    m_highlightedColor = c;
    setNeedsDisplay();
}
void Label::setHighlighted(bool h) {
    if (h != m_highlighted) {
        m_highlighted = h;
        setNeedsDisplay();
    }
}
void Label::setEnabled(bool e) {
    if (e != m_enabled) {
        m_enabled = e;
        setNeedsDisplay();
    }
}
void Label::setTextAlignment(text::TextAlignment a) {
    m_alignment = a;
    setNeedsDisplay();
}
void Label::setLineBreakMode(text::LineBreakMode m) {
    m_lineBreak = m;
    setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
    // Negative counts become 0, which fittedFont and textRectForBounds treat as no line limit.
    m_lines = std::max(0, n);
    setNeedsDisplay();
}
void Label::setShadowColor(std::optional<gfx::Color> c) {
    m_shadowColor = c;
    setNeedsDisplay();
}
void Label::setShadowOffset(gfx::Size s) {
    m_shadowOffset = s;
    setNeedsDisplay();
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
    m_adjusts = a;
    setNeedsDisplay();
}
void Label::setMinimumFontSize(double s) {
    m_minimumFontSize = std::max(0.0, s);
    setNeedsDisplay();
}

gfx::Size Label::measure(const gfx::Font& font, gfx::Size constraint, int lines) const {
    if (m_attributed) {
        // Attributed text ignores the font and line arguments. An unlimited width is passed to the
        // layout as 0.
        gfx::Size s =
            text::TextLayout::sizeFor(*m_attributed, std::isfinite(constraint.width) ? constraint.width : 0);
        if (std::isfinite(constraint.height)) s.height = std::min(s.height, constraint.height);
        return s;
    }
    // Empty plain text measures zero, so textRectForBounds then yields a zero-height rect centred
    // in the bounds.
    if (m_text.empty()) return {0, 0};
    text::TextStyle style;
    style.font = font;
    style.lineBreakMode = m_lineBreak;
    style.numberOfLines = lines;
    style.alignment = m_alignment;
    return text::measureText(m_text, style, constraint);
}

gfx::Font Label::fittedFont() const {
    if (!m_adjusts || bounds().width() <= 0 || m_text.empty()) return m_font;
    // The floor is at least 1 point, so a minimum size of 0 or below still allows shrinking to 1.
    const double floor = std::max(m_minimumFontSize > 0 ? m_minimumFontSize : 1.0, 1.0);
    auto shrink = [&](const std::function<bool(const gfx::Font&)>& fits) {
        double size = m_font.pointSize();
        gfx::Font f = m_font;
        // Steps down one point at a time and stops at the floor even when the text still does not
        // fit. For example, at 17 points with floor 12, text that first fits at 14 tries 17, 16,
        // 15 and 14, then returns 14.
        while (size > floor && !fits(f)) {
            size = std::max(floor, size - 1);
            f = m_font.withSize(size);
        }
        return f;
    };
    auto onOneLine = [&](const gfx::Font& f) {
        return measure(f, {text::kUnlimited, text::kUnlimited}, 1).width <= bounds().width();
    };
    if (m_lines == 1) return shrink(onOneLine);
    // A label of several lines keeps one line while the text fits there down to the floor; a longer
    // text wraps, at the largest size whose lines fit the label's height and number of lines.
    const gfx::Font single = shrink(onOneLine);
    if (onOneLine(single)) return single;
    return shrink([&](const gfx::Font& f) {
        text::TextStyle style;
        style.font = f;
        style.lineBreakMode = text::LineBreakMode::WordWrap;
        const gfx::Size all = text::measureText(m_text, style, {bounds().width(), text::kUnlimited});
        const double lineHeight = std::max(1.0, f.lineHeight());
        // The 0.5 tolerance absorbs rounding. With 2 lines and a line height of 20, a wrapped
        // height of 40 passes but 60 fails, and the text must also fit the bounds' height.
        const bool fewEnough = m_lines == 0 || all.height <= m_lines * lineHeight + 0.5;
        return fewEnough && all.height <= bounds().height() + 0.5;
    });
}

gfx::Rect Label::textRectForBounds(const gfx::Rect& b, int lines) const {
    // An unlimited label is measured within the bounds' height. A limited one is measured freely
    // and then clipped by the min below.
    double maxH = lines == 0 ? b.height() : text::kUnlimited;
    gfx::Size s = measure(fittedFont(), {b.width(), maxH}, lines);
    double h = std::min(s.height, b.height());
    // The text is centred vertically and rounded down to a whole point. For example, bounds 44
    // high with text 21 high gives a top of minY + floor(11.5) = minY + 11.
    return {b.minX(), b.minY() + std::floor((b.height() - h) / 2), b.width(), h};
}

gfx::Size Label::sizeThatFits(gfx::Size size) const {
    // A single-line label, or a non-positive proposed width, measures without a width limit. The
    // result uses the unfitted font, so it reports the natural size.
    double w = m_lines == 1 || size.width <= 0 ? text::kUnlimited : size.width;
    return measure(m_font, {w, text::kUnlimited}, m_lines);
}

void Label::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (m_text.empty()) return;
    gfx::Rect b = bounds();
    gfx::Rect r = textRectForBounds(b, m_lines);
    ctx.save();
    // The shadow is drawn without blur and applies to both the attributed and the plain path,
    // because it is set on the saved context state.
    if (m_shadowColor) ctx.setShadow(m_shadowOffset, 0, *m_shadowColor);
    if (m_attributed) {
        // Attributed text is laid out at the full bounds width and keeps its own colours. The
        // highlighted, disabled and colour fields below apply only to plain text.
        text::TextLayout layout(*m_attributed, b.width());
        layout.draw(ctx, r.origin);
    } else {
        text::TextStyle style;
        style.font = fittedFont();
        style.color = m_highlighted && m_highlightedColor ? *m_highlightedColor : m_textColor;
        // Disabled text keeps its colour at 45% of its alpha, so a fully opaque colour is drawn at
        // 0.45.
        if (!m_enabled) style.color = style.color.withAlpha(style.color.alpha * 0.45);
        style.alignment = m_alignment;
        style.lineBreakMode = m_lineBreak;
        style.numberOfLines = m_lines;
        text::drawText(ctx, m_text,
                       {r.origin.x, r.origin.y, r.width(), m_lines == 0 ? b.height() : r.height() + 1},
                       style);
    }
    ctx.restore();
}

// --- ImageView ---

ImageView::ImageView(const gfx::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

// The frame is set from the image's size first, and the image is then stored without marking the
// view for redraw.
ImageView::ImageView(gfx::Image image) : ImageView(gfx::Rect({0, 0}, image.size())) {
    m_image = std::move(image);
}

void ImageView::setImage(gfx::Image image) {
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(gfx::Image image) {
    m_highlightedImage = std::move(image);
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool h) {
    if (h == m_highlighted) return;
    m_highlighted = h;
    setNeedsDisplay();
}

void ImageView::setDarkened(bool d) {
    if (d != m_darkened) {
        m_darkened = d;
        setNeedsDisplay();
    }
}

void ImageView::setDimmed(bool d) {
    if (d != m_dimmed) {
        m_dimmed = d;
        setNeedsDisplay();
    }
}

const gfx::Image& ImageView::displayedImage() const {
    if (m_animating && !animationImages.empty()) {
        // With no duration, the frames play at 30 per second. For example, 6 frames give d = 0.2
        // s.
        double d = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
        double t = std::fmod(fnd::clock().monotonic() - m_animationStart, d) / d;
        // The phase picks the frame. Continuing the example, 0.35 s after the start gives fmod
        // 0.15 and t = 0.75, so frame 4 of 0 to 5. The min guards against t times the count
        // rounding up to the count itself.
        std::size_t i = std::min(animationImages.size() - 1, std::size_t(t * double(animationImages.size())));
        return animationImages[i];
    }
    if (m_highlighted && !m_highlightedImage.isNull()) return m_highlightedImage;
    return m_image;
}

void ImageView::startAnimating() {
    // Starting again while already animating is ignored, so the start time is not reset. An empty
    // frame list never starts.
    if (m_animating || animationImages.empty()) return;
    m_animating = true;
    m_animationStart = fnd::clock().monotonic();
    // Redraw once per frame of the animation so the next picture shows.
    double d = animationDuration > 0 ? animationDuration : animationImages.size() / 30.0;
    // The int is only a liveness token. The timer callback marks the view dirty only while this
    // token is alive, and stopAnimating releases it.
    m_animationTimer = std::make_shared<int>(0);
    std::weak_ptr<int> alive = m_animationTimer;
    auto self = this;
    // Repeats once per frame interval, d divided by the frame count, which is 1/30 s for the
    // default duration.
    fnd::RunLoop::main().scheduleTimer(d / double(animationImages.size()), true,
                                       std::weak_ptr<void>(m_animationTimer), [self, alive](fnd::Timer&) {
                                           if (alive.lock()) self->setNeedsDisplay();
                                       });
    setNeedsDisplay();
}

void ImageView::stopAnimating() {
    m_animating = false;
    // Releasing the token makes any later firing of the timer callback a no-op.
    m_animationTimer.reset();
    setNeedsDisplay();
}

gfx::Size ImageView::sizeThatFits(gfx::Size) const {
    return displayedImage().size();
}

void ImageView::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Image& img = displayedImage();
    if (img.isNull()) return;
    gfx::Rect b = bounds();
    // An image with cap insets is stretched over the whole bounds. Others are placed by the view's
    // content mode.
    gfx::Rect r = img.capInsets() ? b : contentRect(contentMode(), img.size(), b);
    ctx.save();
    if (m_dimmed) ctx.setAlpha(0.45);
    cairo_t* cr = ctx.cairoContext();
    if (m_darkened && cr) {
        // Draws into a group so that the SourceAtop fill darkens only the image's own pixels, not
        // the transparent area around it. The group is then painted once, at 0.45 when dimmed.
        cairo_push_group(cr);
        ctx.drawImage(img, r);
        ctx.setBlendMode(gfx::BlendMode::SourceAtop);
        ctx.setFillColor(gfx::Color::black().withAlpha(0.35));
        ctx.fillRect(r);
        ctx.setBlendMode(gfx::BlendMode::Normal);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, m_dimmed ? 0.45 : 1.0);
    } else {
        ctx.drawImage(img, r);
    }
    ctx.restore();
}

// --- Button ---

Button::Button(const gfx::Rect& frame, ButtonType type) : Control(frame), m_type(type) {
    setOpaque(false);
    // The image view and title label are owned here and added as subviews. Their contents come
    // only from stateChanged, which pushes the current state's values into them.
    m_imageView = std::make_shared<ImageView>();
    m_imageView->setContentMode(ContentMode::ScaleToFill);
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(gfx::Font::boldSystemFont(15));
    m_titleLabel->setLineBreakMode(text::LineBreakMode::TruncateMiddle);
    m_titleLabel->setTextAlignment(text::TextAlignment::Center);
    m_titleLabel->setShadowOffset({0, 0});
    addSubview(m_imageView);
    addSubview(m_titleLabel);
    if (type == ButtonType::RoundedRect) {
        // Rounded-rect buttons default to a blue title that turns white when highlighted. Other
        // types default to white.
        m_titleColors[0] = gfx::Color::rgb255(50, 79, 133);
        m_titleColors[unsigned(ControlState::Highlighted)] = gfx::Color::white();
    } else {
        m_titleColors[0] = gfx::Color::white();
    }
    // Pushes the default colours into the title label before any title is set.
    stateChanged();
}

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
    gfx::Rect f = gfx::Rect::zero();
    if (type == ButtonType::DetailDisclosure || type == ButtonType::InfoLight ||
        type == ButtonType::InfoDark || type == ButtonType::ContactAdd)
        f = {0, 0, 22, 22};
    return std::make_shared<Button>(f, type);
}

template <typename T> std::optional<T> Button::lookup(const std::map<unsigned, T>& m, ControlState s) {
    // The exact state is tried first. For Highlighted|Selected (5), the search continues with
    // Highlighted (1), then Selected (4), then Normal (0). Disabled comes first among the single
    // bits when it is present.
    if (auto it = m.find(unsigned(s)); it != m.end()) return it->second;
    // A combined state falls back to its single states, then to Normal.
    for (unsigned bit : {unsigned(ControlState::Disabled), unsigned(ControlState::Highlighted),
                         unsigned(ControlState::Selected)})
        if ((unsigned(s) & bit) && unsigned(s) != bit)
            if (auto it = m.find(bit); it != m.end()) return it->second;
    if (auto it = m.find(0); it != m.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState s) {
    m_titles[unsigned(s)] = std::move(title);
    stateChanged();
}

std::optional<std::string> Button::titleForState(ControlState s) const {
    auto v = lookup(m_titles, s);
    // A state set to nullopt is found by lookup and yields no title, without falling back to
    // Normal.
    return v ? *v : std::nullopt;
}

void Button::setTitleColor(std::optional<gfx::Color> c, ControlState s) {
    // Clearing a colour erases the entry, so that state falls back through lookup again.
    if (c)
        m_titleColors[unsigned(s)] = *c;
    else
        m_titleColors.erase(unsigned(s));
    stateChanged();
}

gfx::Color Button::titleColorForState(ControlState s) const {
    // With nothing set for the state or Normal, the colour is white.
    return lookup(m_titleColors, s).value_or(gfx::Color::white());
}

void Button::setTitleShadowColor(std::optional<gfx::Color> c, ControlState s) {
    if (c)
        m_shadowColors[unsigned(s)] = *c;
    else
        m_shadowColors.erase(unsigned(s));
    stateChanged();
}

std::optional<gfx::Color> Button::titleShadowColorForState(ControlState s) const {
    return lookup(m_shadowColors, s);
}

void Button::setImage(gfx::Image image, ControlState s) {
    // A null image erases the state's entry instead of storing it, so the lookup falls back.
    if (image.isNull())
        m_images.erase(unsigned(s));
    else
        m_images[unsigned(s)] = std::move(image);
    stateChanged();
}

gfx::Image Button::imageForState(ControlState s) const {
    return lookup(m_images, s).value_or(gfx::Image());
}

void Button::setBackgroundImage(gfx::Image image, ControlState s) {
    if (image.isNull())
        m_backgrounds.erase(unsigned(s));
    else
        m_backgrounds[unsigned(s)] = std::move(image);
    stateChanged();
}

gfx::Image Button::backgroundImageForState(ControlState s) const {
    return lookup(m_backgrounds, s).value_or(gfx::Image());
}

void Button::setEnabled(bool e) {
    // setEnabled and setSelected refresh even when the value is unchanged. setHighlighted returns
    // early on no change, because it runs on every touch move.
    Control::setEnabled(e);
    stateChanged();
}

void Button::setSelected(bool s) {
    Control::setSelected(s);
    stateChanged();
}

void Button::setHighlighted(bool h) {
    if (h == isHighlighted()) return;
    Control::setHighlighted(h);
    stateChanged();
}

void Button::stateChanged() {
    ControlState s = state();
    auto title = titleForState(s);
    // Overwrites whatever text was set on the title label directly. A state with no title shows an
    // empty label.
    m_titleLabel->setText(title.value_or(""));
    m_titleLabel->setTextColor(titleColorForState(s));
    auto shadow = titleShadowColorForState(s);
    m_titleLabel->setShadowColor(shadow);
    // Negates the label's current shadow offset each time this runs while highlighted.
    if (reversesTitleShadowWhenHighlighted && isHighlighted()) {
        gfx::Size o = m_titleLabel->shadowOffset();
        m_titleLabel->setShadowOffset({-o.width, -o.height});
    }
    gfx::Image img = imageForState(s);
    m_imageView->setImage(img);
    // Only an image stored under exactly the Highlighted key counts as the button's own
    // highlighted image. A combined key such as Highlighted|Selected does not.
    bool hasOwnHighlighted = m_images.count(unsigned(ControlState::Highlighted)) > 0;
    m_imageView->setDarkened(isHighlighted() && adjustsImageWhenHighlighted && !hasOwnHighlighted);
    bool hasOwnDisabled = m_images.count(unsigned(ControlState::Disabled)) > 0;
    m_imageView->setDimmed(!isEnabled() && adjustsImageWhenDisabled && !hasOwnDisabled);
    // Title and image sizes may have changed with the state, so the layout is redone as well as
    // the drawing.
    setNeedsLayout();
    setNeedsDisplay();
}

gfx::Size Button::titleSize() const {
    auto t = titleForState(state());
    // A missing or empty title measures zero, which makes titleRectForContentRect return an empty
    // rect and hides the label.
    if (!t || t->empty()) return {0, 0};
    text::TextStyle style;
    style.font = m_titleLabel->font();
    // Measured with the label's full font and no width limit. fittedTitleSize shrinks it later
    // when room is short.
    return text::measureText(*t, style);
}

gfx::Rect Button::contentRectForBounds(const gfx::Rect& b) const {
    gfx::Rect r = b.inset(m_contentInsets);
    // Insets that leave a null rect give a zero-size rect at the bounds' origin.
    return r.isNull() ? gfx::Rect(b.origin, gfx::Size{}) : r;
}

namespace {
// Positions a run of width total inside the area. For example, with width 100 and total 40, Center
// gives x + 30 and Right gives x + 60. Fill positions like Left.
double alignX(ContentHorizontalAlignment a, const gfx::Rect& area, double total) {
    switch (a) {
    case ContentHorizontalAlignment::Left:
    case ContentHorizontalAlignment::Fill:
        return area.origin.x;
    case ContentHorizontalAlignment::Right:
        return area.origin.x + area.size.width - total;
    case ContentHorizontalAlignment::Center:
        break;
    }
    return area.origin.x + (area.size.width - total) / 2;
}
double alignY(ContentVerticalAlignment a, const gfx::Rect& area, double h) {
    switch (a) {
    case ContentVerticalAlignment::Top:
    case ContentVerticalAlignment::Fill:
        return area.origin.y;
    case ContentVerticalAlignment::Bottom:
        return area.origin.y + area.size.height - h;
    case ContentVerticalAlignment::Center:
        break;
    }
    return area.origin.y + (area.size.height - h) / 2;
}
// An inset that leaves nothing keeps a zero-sized area at its start.
gfx::Rect insetArea(const gfx::Rect& r, const gfx::EdgeInsets& e) {
    return {r.origin.x + e.left, r.origin.y + e.top, std::max(0.0, r.size.width - e.left - e.right),
            std::max(0.0, r.size.height - e.top - e.bottom)};
}
} // namespace

namespace {

// The size a title takes in `room` points of width: a title label that adjusts its font to fit is
// measured at the size it will be drawn at (never below its floor), so that the image beside it keeps
// its place and size.
gfx::Size fittedTitleSize(const Label& label, const std::optional<std::string>& title, gfx::Size natural,
                          double room) {
    // Measures the title only when the label adjusts its font and the natural width does not fit.
    // The height always stays the natural one.
    if (!label.adjustsFontSizeToFitWidth() || !title || natural.width <= room) return natural;
    const double floor = std::max(1.0, label.minimumFontSize());
    text::TextStyle style;
    gfx::Size s = natural;
    // Shrinks one point at a time, like Label::fittedFont, and returns a width clipped to the
    // room. For example, at 15 points with a floor of 10, a title 120 wide in 90 of room shrinks
    // until it is at most 90 wide or 10 points is reached.
    for (double size = label.font().pointSize(); size > floor && s.width > room;) {
        size = std::max(floor, size - 1);
        style.font = label.font().withSize(size);
        s = text::measureText(*title, style);
    }
    return {std::min(s.width, std::max(0.0, room)), natural.height};
}

} // namespace

gfx::Rect Button::titleRectForContentRect(const gfx::Rect& content) const {
    gfx::Size ts = titleSize();
    if (ts.width <= 0) return {};
    gfx::Image img = currentImage();
    double iw = img.isNull() ? 0 : img.size().width;
    gfx::Rect area = insetArea(content, m_titleInsets);
    ts = fittedTitleSize(*m_titleLabel, titleForState(state()), ts, area.size.width - iw);
    // The image and title are aligned together as one run, and the title starts after the image.
    // For example, in an area at 0 and 100 wide, with image 20 and title 40 centred, the run
    // starts at 20 and the title at 40.
    double x = alignX(contentHorizontalAlignment, area, iw + ts.width) + iw;
    x = std::max(x, area.origin.x);
    // Clipped at the area's right edge. Continuing the example, min(40, 100 - 40) = 40.
    double w = std::max(0.0, std::min(ts.width, area.origin.x + area.size.width - x));
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Fill)
        w = std::max(0.0, area.size.width - iw);
    double h = std::min(ts.height, std::max(area.size.height, ts.height));
    return {x, alignY(contentVerticalAlignment, area, h), w, h};
}

gfx::Rect Button::imageRectForContentRect(const gfx::Rect& content) const {
    gfx::Image img = currentImage();
    if (img.isNull()) return {};
    gfx::Rect area = insetArea(content, m_imageInsets);
    gfx::Size is = img.size();
    // Fill stretches the image along that axis. Either way, the image is then clipped to the area.
    if (contentHorizontalAlignment == ContentHorizontalAlignment::Fill) is.width = area.size.width;
    if (contentVerticalAlignment == ContentVerticalAlignment::Fill) is.height = area.size.height;
    is = {std::min(is.width, area.size.width), std::min(is.height, area.size.height)};
    // Measures the title the same way titleRectForContentRect does, so both methods align the same
    // total run and the image stays just before the title.
    const double tw = fittedTitleSize(*m_titleLabel, titleForState(state()), titleSize(),
                                      insetArea(content, m_titleInsets).size.width - img.size().width)
                          .width;
    double x = alignX(contentHorizontalAlignment, area, is.width + tw);
    return {std::max(x, area.origin.x), alignY(contentVerticalAlignment, area, is.height), is.width,
            is.height};
}

void Button::layoutSubviews() {
    gfx::Rect content = contentRectForBounds(bounds());
    gfx::Rect ir = imageRectForContentRect(content);
    gfx::Rect tr = titleRectForContentRect(content);
    // The subviews are hidden rather than removed when there is no image or the title rect has no
    // width.
    m_imageView->setHidden(currentImage().isNull());
    m_imageView->setFrame(ir);
    m_titleLabel->setHidden(tr.size.width <= 0);
    m_titleLabel->setFrame(tr);
}

gfx::Size Button::sizeThatFits(gfx::Size) const {
    gfx::Size ts = titleSize();
    gfx::Image img = currentImage();
    gfx::Size is = img.isNull() ? gfx::Size{} : img.size();
    // The natural size puts title and image side by side and adds the content insets. Title and
    // image insets are not counted.
    gfx::Size s{ts.width + is.width + m_contentInsets.left + m_contentInsets.right,
                std::max(ts.height, is.height) + m_contentInsets.top + m_contentInsets.bottom};
    gfx::Image bg = currentBackgroundImage();
    // A background without cap insets is drawn at its own size, so the button grows to at least
    // that size. A stretchable one imposes nothing.
    if (!bg.isNull() && !bg.capInsets()) {
        s.width = std::max(s.width, bg.size().width);
        s.height = std::max(s.height, bg.size().height);
    }
    // Rounded-rect buttons are at least 37 points tall.
    if (m_type == ButtonType::RoundedRect) s.height = std::max(s.height, 37.0);
    return s;
}

void Button::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    gfx::Image bg = currentBackgroundImage();
    if (!bg.isNull()) {
        bool ownHighlighted = m_backgrounds.count(unsigned(ControlState::Highlighted)) > 0;
        bool darken = isHighlighted() && adjustsImageWhenHighlighted && !ownHighlighted;
        cairo_t* cr = ctx.cairoContext();
        ctx.save();
        // Fades the background while disabled unless a Disabled background is set, the same rule
        // stateChanged applies to the image.
        if (!isEnabled() && adjustsImageWhenDisabled &&
            !m_backgrounds.count(unsigned(ControlState::Disabled)))
            ctx.setAlpha(0.45);
        if (darken && cr) {
            // Same grouped SourceAtop darkening as ImageView::drawRect, so only the background's
            // own pixels are darkened.
            cairo_push_group(cr);
            ctx.drawImage(bg, b);
            ctx.setBlendMode(gfx::BlendMode::SourceAtop);
            ctx.setFillColor(gfx::Color::black().withAlpha(0.35));
            ctx.fillRect(b);
            ctx.setBlendMode(gfx::BlendMode::Normal);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        } else {
            ctx.drawImage(bg, b);
        }
        ctx.restore();
    } else if (m_type == ButtonType::RoundedRect) {
        // Insets by half the 1-point stroke so the border lies inside the bounds. A too-small
        // bounds draws nothing and skips the touch glow too.
        gfx::Rect r = b.insetBy(0.5, 0.5);
        if (r.isNull()) return;
        ctx.save();
        ctx.setFillColor(isHighlighted() ? gfx::Color::rgb255(5, 140, 245) : gfx::Color::white());
        ctx.beginPath();
        ctx.addRoundedRect(r, 9);
        ctx.fillPath();
        ctx.setStrokeColor(gfx::Color::gray(0.6));
        ctx.setLineWidth(1);
        ctx.beginPath();
        ctx.addRoundedRect(r, 9);
        ctx.strokePath();
        ctx.restore();
    } else if (m_type == ButtonType::DetailDisclosure || m_type == ButtonType::InfoDark ||
               m_type == ButtonType::InfoLight || m_type == ButtonType::ContactAdd) {
        // A 20x20 circle centred in the bounds. InfoLight swaps the fill and stroke colours of the
        // other small types.
        gfx::Rect r = gfx::centredRect({20, 20}, b);
        ctx.save();
        ctx.setFillColor(m_type == ButtonType::InfoLight ? gfx::Color::white()
                                                         : gfx::Color::rgb255(36, 112, 216));
        ctx.fillEllipse(r);
        ctx.setStrokeColor(m_type == ButtonType::InfoLight ? gfx::Color::rgb255(36, 112, 216)
                                                           : gfx::Color::white());
        ctx.setLineWidth(2.5);
        if (m_type == ButtonType::ContactAdd) {
            // ContactAdd draws a plus with arms 5 points long. The other small types draw a
            // right-pointing chevron.
            ctx.strokeLine({r.midX() - 5, r.midY()}, {r.midX() + 5, r.midY()});
            ctx.strokeLine({r.midX(), r.midY() - 5}, {r.midX(), r.midY() + 5});
        } else {
            ctx.beginPath();
            ctx.moveTo({r.midX() - 2, r.midY() - 5});
            ctx.lineTo({r.midX() + 3, r.midY()});
            ctx.lineTo({r.midX() - 2, r.midY() + 5});
            ctx.strokePath();
        }
        ctx.restore();
    }
    // The touch glow is a white radial fade of radius 20 at the centre, drawn over the button's
    // content.
    if (showsTouchWhenHighlighted && isHighlighted()) {
        ctx.save();
        ctx.drawRadialGradient(
            gfx::Gradient(gfx::Color::white().withAlpha(0.8), gfx::Color::white().withAlpha(0)), b.center(),
            0, b.center(), 20);
        ctx.restore();
    }
}

} // namespace ui
