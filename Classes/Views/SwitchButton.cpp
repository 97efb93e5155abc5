/*
 * Builds the switch: a stretched background, one custom button per segment laid side by side
 * inside a 2-point inset, and a slider button laid over the first segment with its title and
 * image. A tap on a segment selects it through setCurrentAndMove. A drag starts on the slider,
 * whose TouchButton passes its touches up to the switch: touchesBegan records the start,
 * touchesMoved moves the slider within the switch and picks the segment under its middle, and
 * touchesEnded snaps it there through moveToCurrent. Each change of segment cross-fades the
 * slider's look, and the delegate hears of each snap.
 */
#include "Classes/Views/SwitchButton.h"

#include "Classes/Views/UIImageINRoundedCornerShadow.h"
#include "Platform/UI/Animation.h"

#include <algorithm>

namespace {

const gfx::Color kTitleGrey = gfx::Color::gray(0.2);
constexpr double kInset = 2;

// A missing resource becomes an empty image, so callers always get a value they can stretch and
// set.
gfx::Image imageNamed(const std::string& name) {
    auto image = gfx::Image::named(name);
    return image ? *image : gfx::Image();
}

void styleSegmentButton(ui::Button& b) {
    b.adjustsImageWhenHighlighted = false;
    b.showsTouchWhenHighlighted = false;
    b.titleLabel().setFont(gfx::Font::boldSystemFont(13));
    b.setTitleColor(kTitleGrey, ui::ControlState::Normal);
}

} // namespace

// --- TouchButton ---

void TouchButton::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
    // Forwarded rather than handled, so a drag on the slider reaches the switch's own touch
    // methods.
    if (auto* next = nextResponder()) next->touchesBegan(touches, event);
}

void TouchButton::touchesMoved(const ui::TouchSet& touches, const ui::Event* event) {
    if (auto* next = nextResponder()) next->touchesMoved(touches, event);
}

void TouchButton::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
    if (auto* next = nextResponder()) next->touchesEnded(touches, event);
}

void TouchButton::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
    // The switch leaves a cancelled drag where it is; only the pressed look goes.
    setHighlighted(false);
    if (auto* next = nextResponder()) next->touchesCancelled(touches, event);
}

// --- SwitchButton ---

SwitchButton::SwitchButton(const gfx::Rect& frame, const std::vector<SwitchButtonSegment>& segments)
    : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    const double w = bounds().width();
    const double h = bounds().height();

    auto background = std::make_shared<ui::ImageView>(imageNamed(kBackgroundImageName).stretchable(5, 0));
    background->setFrame({0, 0, w, h});
    addSubview(background);

    // No segments, or no room for them: nothing to share out.
    const std::size_t n = segments.size();
    // E.g. a 200-point-wide switch with 3 segments gives (200 - 4) / 3 = 65.33 points each, at x
    // 2, 67.33 and 132.67.
    const double segmentWidth = n > 0 ? std::max(0.0, (w - 2 * kInset) / double(n)) : 0;
    const double segmentHeight = std::max(0.0, h - 2 * kInset);
    for (std::size_t i = 0; i < n; ++i) {
        auto b = std::make_shared<ui::Button>(
            gfx::Rect(kInset + segmentWidth * double(i), kInset, segmentWidth, segmentHeight),
            ui::ButtonType::Custom);
        styleSegmentButton(*b);
        b->setTitle(segments[i].title, ui::ControlState::Normal);
        if (!segments[i].imageName.empty()) {
            b->setImage(imageNamed(segments[i].imageName), ui::ControlState::Normal);
            b->setTitleEdgeInsets({0, 5, 0, 0});
        }
        // The action captures a plain pointer, not the shared one, so a button's own action does
        // not keep that button alive; setCurrentAndMove finds it again among m_buttons.
        const ui::Button* raw = b.get();
        b->addTarget(
            ui::ControlEvent::TouchUpInside, [this, raw](ui::Control&) { setCurrentAndMove(raw); }, this);
        m_buttons.push_back(b);
        addSubview(b);
    }
    // The first segment starts selected.
    if (!m_buttons.empty()) m_currentButton = m_buttons.front();

    // The slider starts over the first segment; it gets a zero frame when there are no segments.
    m_slider = std::make_shared<TouchButton>(m_currentButton ? m_currentButton->frame() : gfx::Rect::zero(),
                                             ui::ButtonType::Custom);
    styleSegmentButton(*m_slider);
    m_slider->setBackgroundImage(imageNamed(kSliderImageName).stretchable(6, 0), ui::ControlState::Normal);
    m_slider->setBackgroundImage(imageNamed(kSliderHighlightedImageName).stretchable(6, 0),
                                 ui::ControlState::Highlighted);
    if (m_currentButton) {
        m_slider->setTitle(m_currentButton->titleForState(ui::ControlState::Normal),
                           ui::ControlState::Normal);
        m_slider->setImage(m_currentButton->imageForState(ui::ControlState::Normal),
                           ui::ControlState::Normal);
        m_slider->setTitleEdgeInsets(m_currentButton->titleEdgeInsets());
    }
    addSubview(m_slider);
}

SwitchButton::~SwitchButton() {
    // The segments' actions name this switch; a segment kept by someone else must not call back.
    for (const auto& b : m_buttons)
        b->removeTargets(this);
}

std::optional<long> SwitchButton::currentIndex() const {
    // No current segment, which happens only without segments, gives no index.
    auto it = std::find(m_buttons.begin(), m_buttons.end(), m_currentButton);
    if (it == m_buttons.end()) return std::nullopt;
    return long(it - m_buttons.begin());
}

void SwitchButton::setCurrentAndMove(const ui::Button* segment) {
    auto it = std::find_if(m_buttons.begin(), m_buttons.end(),
                           [segment](const auto& b) { return b.get() == segment; });
    // A button that is not one of this switch's segments is ignored.
    if (it == m_buttons.end()) return;
    m_currentButton = *it;
    moveToCurrent();
}

void SwitchButton::setSliderDisplay() {
    if (!m_currentButton) return;
    // The old look, laid over the slider, fades away while the new title shows through.
    gfx::Image picture = imageWithUIView(*m_slider);
    if (!picture.isNull()) {
        auto overlay = std::make_shared<ui::ImageView>(picture);
        // The overlay must appear at once, even when this is called inside moveToCurrent's
        // animation block.
        ui::performWithoutAnimation([&] {
            overlay->setFrame(m_slider->bounds());
            overlay->setUserInteractionEnabled(false);
            m_slider->addSubview(overlay);
        });
        std::weak_ptr<ui::View> weakOverlay = overlay;
        // The overlay is held weakly, so the completion neither keeps it alive nor fails once it
        // is gone.
        ui::animate(
            kAnimationDuration, [&] { overlay->setAlpha(0); },
            [weakOverlay](bool) {
                if (auto o = weakOverlay.lock()) o->removeFromSuperview();
            });
    }
    m_slider->setTitle(m_currentButton->titleForState(ui::ControlState::Normal), ui::ControlState::Normal);
    m_slider->setImage(m_currentButton->imageForState(ui::ControlState::Normal), ui::ControlState::Normal);
    m_slider->setTitleEdgeInsets(m_currentButton->titleEdgeInsets());
}

void SwitchButton::moveToCurrent() {
    if (!m_currentButton) return;
    // The slider's move and the cross-fade run in the same animation.
    ui::animate(kAnimationDuration, [this] {
        m_slider->setFrame(m_currentButton->frame());
        setSliderDisplay();
    });
    auto index = currentIndex();
    // The delegate is told after every snap, also when the segment did not change.
    if (auto d = m_delegate.lock(); d && index) d->switchButton(*this, *index);
}

const ui::Touch* SwitchButton::sliderTouch(const ui::TouchSet& touches) const {
    for (const auto& t : touches)
        if (t && t->view() == m_slider.get()) return t.get();
    return nullptr;
}

void SwitchButton::touchesBegan(const ui::TouchSet& touches, const ui::Event*) {
    const ui::Touch* t = sliderTouch(touches);
    if (!t || !m_currentButton) return;
    // Measured from the current segment's left edge, not the slider's frame, in the switch's
    // coordinates.
    m_touchPoint = t->locationInView(this);
    m_startX = m_currentButton->frame().minX();
    m_slider->setHighlighted(true);
}

void SwitchButton::touchesMoved(const ui::TouchSet& touches, const ui::Event*) {
    const ui::Touch* t = sliderTouch(touches);
    if (!t || !m_currentButton) return;
    const double width = bounds().width();
    gfx::Rect f = m_slider->frame();
    // E.g. with a 200-point switch and a 65.33-point slider starting at x 2, a 150-point drag
    // gives x 152, which is clamped to 200 - 1 - 65.33 = 133.67; a drag past the left edge is
    // clamped to 1.
    double x = m_startX + (t->locationInView(this).x - m_touchPoint.x);
    if (x < 1)
        x = 1;
    else if (x + f.width() > width - 1)
        x = width - 1 - f.width();
    f.origin.x = x;
    m_slider->setFrame(f);

    // The first segment whose right edge lies past the slider's middle becomes current; e.g.
    // slider x 90 puts its middle at 122.67, which selects the second segment (right edge 132.67).
    const double middle = f.midX();
    for (const auto& b : m_buttons) {
        if (b->frame().maxX() > middle) {
            if (b != m_currentButton) {
                m_currentButton = b;
                setSliderDisplay();
            }
            break;
        }
    }
}

void SwitchButton::touchesEnded(const ui::TouchSet& touches, const ui::Event*) {
    // Only touches on the slider count; taps on segments go through the buttons' own actions.
    if (!sliderTouch(touches)) return;
    moveToCurrent();
    m_slider->setHighlighted(false);
}

// Left empty: a cancelled drag leaves the slider where it was and keeps the last segment picked.
void SwitchButton::touchesCancelled(const ui::TouchSet&, const ui::Event*) {}
