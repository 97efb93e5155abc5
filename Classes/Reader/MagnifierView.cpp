/*
 * Builds the reader's loupe from a framed background, the magnified content and a badge that
 * starts at alpha 0 with the countdown ring inside it. The badge's alpha is the only record of
 * whether it shows, and setTouchPoint, doCountDown, setMode and resizeMgView all read it.
 * startCountDown queues doCountDown on the main run loop, and each step queues the next under the
 * same key until the ring is full. cancelCountDown, a new startCountDown or the destructor drops
 * the queued step.
 */
#include "Classes/Reader/MagnifierView.h"

#include "Classes/Reader/ReaderMainThread.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"

#include <cmath>

namespace {
constexpr const char* kCountDownKey = "doCountDown";
constexpr double kBadgeAnimation = 0.1;
constexpr gfx::EdgeInsets kContentInsets{7, 9, 20, 9};
constexpr double kContentRightWithBadge = 47;
} // namespace

MagnifierView::MagnifierView(const gfx::Rect& frame) : ui::View(frame) {
    setOpaque(false);
    setBackgroundColor(gfx::Color::clear());
    m_bgView = std::make_shared<BgView>();
    m_bgView->setFrame(bounds());
    addSubview(m_bgView);
    m_mgView = std::make_shared<MgView>(bounds());
    addSubview(m_mgView);

    gfx::Image badge = gfx::Image::named("magnifier_modechange_timer.png").value_or(gfx::Image());
    m_modeChangeView = std::make_shared<ui::ImageView>(badge);
    // Without the picture the badge still gets a 44 by 30 frame for the ring to sit in.
    const gfx::Size size = badge.isNull() ? gfx::Size{44, 30} : badge.size();
    // Stands 5 points in from the right edge at the top; the flexible left margin keeps it at the
    // right while the loupe widens and narrows.
    m_modeChangeView->setFrame({bounds().maxX() - size.width - 5, 0, size.width, size.height});
    m_modeChangeView->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                          ui::Autoresizing::FlexibleTopMargin |
                                          ui::Autoresizing::FlexibleBottomMargin);
    m_modeChangeView->setAlpha(0);
    addSubview(m_modeChangeView);

    m_progressView = std::make_shared<CircleProgressView>();
    m_progressView->setFrame({10, 3, CircleProgressView::kSide, CircleProgressView::kSide});
    m_modeChangeView->addSubview(m_progressView);
    resizeMgView();
}

MagnifierView::~MagnifierView() {
    // Drops every queued call aimed at this view, so no countdown step is left for it.
    fnd::RunLoop::main().cancelPerforms(this);
}

bool MagnifierView::badgeShows() const {
    return m_modeChangeView && m_modeChangeView->alpha() != 0.0;
}

void MagnifierView::setFrame(const gfx::Rect& frame) {
    ui::View::setFrame(frame);
    // A pure move leaves the bounds as they were, so the content is laid out again only when the
    // size changes.
    if (m_bgView && bounds() != m_bgView->frame()) {
        m_bgView->setFrame(bounds());
        m_bgView->setNeedsDisplay();
        resizeMgView();
    }
}

gfx::Rect MagnifierView::resizeMgView() {
    const gfx::Rect b = bounds();
    if (!m_mgView) return b;
    if (b.size.isEmpty()) {
        m_mgView->setFrame(b);
        return b;
    }
    // Example: bounds of 120 by 60 give content {9, 7, 102, 33}; while the badge shows, the right
    // inset is 47 and the width 64.
    gfx::EdgeInsets in = kContentInsets;
    if (badgeShows()) in.right = kContentRightWithBadge;
    const gfx::Rect r{b.origin.x + in.left, b.origin.y + in.top,
                      std::fmax(0.0, b.width() - in.left - in.right),
                      std::fmax(0.0, b.height() - in.top - in.bottom)};
    m_mgView->setFrame(r);
    m_mgView->setNeedsDisplay();
    return r;
}

void MagnifierView::setTouchPoint(gfx::Point point) {
    m_touchPoint = {std::floor(point.x), std::floor(point.y)};
    // The touch point is already in the magnified view's coordinates: it is what the content shows
    // at its centre. (Converting it from the loupe's own frame would shift the picture by however
    // far the loupe's window lies from the magnified view.)
    m_mgView->setTranslatePoint(m_touchPoint);
    const gfx::Point at = loupePlacementPoint(*this, m_mgView->viewToMagnify().get(), m_touchPoint);
    // In word mode the countdown's badge is still to come, and it widens the loupe to the right
    // where it stands: the loupe is kept on the screen with the width it will have.
    placeLoupe(*this, at, kLift, m_mode == 0 && !badgeShows() ? kBadgeExtra : 0);
}

void MagnifierView::setHidden(bool hidden) {
    if (hidden) setMode(0);
    ui::View::setHidden(hidden);
}

void MagnifierView::setNeedsDisplay() {
    if (m_mgView) m_mgView->setNeedsDisplay();
}

void MagnifierView::startCountDown(double seconds) {
    requireMainThread("MagnifierView");
    if (!(seconds > 0)) return;
    m_progressView->setProgress(0.0);
    // From one second up, the pause is taken out of the time, so the ring fills about `seconds`
    // after the call: 2 s leaves 1.5 s of steps of 1/30 each.
    m_countDownTime = seconds < 1 ? seconds : seconds - kCountDownDelay;
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Only one chain of steps may run, so a restart drops the step still queued.
    fnd::RunLoop::main().cancelPerform(this, kCountDownKey);
    fnd::RunLoop::main().performAfter(kCountDownDelay, weak, kCountDownKey, [weak] {
        if (auto self = std::static_pointer_cast<MagnifierView>(weak.lock())) self->doCountDown();
    });
}

void MagnifierView::doCountDown() {
    // First step in word mode: the badge is centred on the content (bounds 60 high and a badge 30
    // high give floor(9.5) = 9), and the loupe widens by 42 points.
    if (m_mode == 0 && !badgeShows()) {
        gfx::Rect badge = m_modeChangeView->frame();
        badge.origin.y = std::floor((bounds().maxY() - 20 - badge.height()) * 0.5 + 4.5);
        m_modeChangeView->setFrame(badge);
        const gfx::Rect wider{frame().origin.x, frame().origin.y, frame().width() + kBadgeExtra,
                              frame().height()};
        ui::animate(kBadgeAnimation, [&] {
            setFrame(wider);
            m_modeChangeView->setAlpha(1.0);
        });
        // Needed after the block: the setFrame inside it laid the content out before the badge's
        // alpha was 1, so only now does the content give up 47 points on the right.
        resizeMgView();
    }
    double progress = 1.0;
    // With no time set, the ring fills at once and the chain ends.
    if (m_countDownTime > 0)
        progress = std::fmin(1.0, m_progressView->progress() + kCountDownStep / m_countDownTime);
    // Twenty steps of 1/20 must end exactly full, not a rounding error short of it.
    if (progress > 1.0 - 1e-9) progress = 1.0;
    m_progressView->setProgress(progress);
    // A full ring ends the chain; the mode is left as it is.
    if (progress < 1.0) {
        std::weak_ptr<ui::View> weak = weak_from_this();
        fnd::RunLoop::main().performAfter(kCountDownStep, weak, kCountDownKey, [weak] {
            if (auto self = std::static_pointer_cast<MagnifierView>(weak.lock())) self->doCountDown();
        });
    }
}

void MagnifierView::cancelCountDown() {
    fnd::RunLoop::main().cancelPerform(this, kCountDownKey);
    m_progressView->setProgress(0.0);
    m_countDownTime = 0;
    // setMode(0) hides the badge and narrows the loupe again if the badge showed.
    setMode(0);
}

void MagnifierView::setMode(int mode) {
    requireMainThread("MagnifierView");
    if (badgeShows()) {
        m_modeChangeView->setAlpha(0.0);
        if (!bounds().size.isEmpty()) {
            const gfx::Rect narrower{frame().origin.x, frame().origin.y,
                                     std::fmax(0.0, frame().width() - kBadgeExtra), frame().height()};
            ui::animate(kBadgeAnimation, [&] { setFrame(narrower); });
            resizeMgView();
        }
    }
    // Stored only after the badge is gone, whatever the value.
    m_mode = mode;
}
