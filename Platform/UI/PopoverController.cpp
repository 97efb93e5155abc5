/*
 * Shows a content screen's view inside a rounded, arrowed box placed in the anchor view's window,
 * with a full-window catcher view beneath it that turns touches outside the box into a dismissal
 * request. presentPopoverFromRect tries the allowed arrow directions through place(), builds a
 * Container that spans the box and the arrow tip, adds the catcher and then the container to the
 * window, and starts the content's appearance transition. dismissPopoverAnimated detaches both
 * views and ends that transition. Every present and dismiss bumps m_generation, so a fade's
 * completion from an earlier showing cannot end a later showing's transition.
 */
#include "Platform/UI/PopoverController.h"

#include "Platform/Foundation/MainThread.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

namespace {

// The fade length given to animate() both when showing and when dismissing.
constexpr double kFadeDuration = 0.2;
// Rounds the box's corners and also keeps the arrow's base clear of those corners.
constexpr double kCornerRadius = 8;

// The outcome of trying one arrow direction. fits checks only the box edge facing away from the
// anchor against the window margin, and it is recorded before any pushing inside.
struct Placement {
    PopoverArrowDirection direction;
    gfx::Rect box;  // the box without the arrow, window coordinates
    gfx::Point tip; // the arrow's point, window coordinates
    bool fits;
};

// Like std::clamp, but it tolerates an inverted range, which std::clamp does not allow. When the
// box is wider than the window less its margins, it returns low, pinning the box to the left or
// top margin. For example, value 50, low 10 and high -30 gives 10.
double clampTo(double value, double low, double high) {
    return high < low ? low : std::clamp(value, low, high);
}

// left centres the box on the anchor horizontally and is used by Up and Down. top centres it
// vertically and is used by Left and Right. Both are kept within the margins. For example, an
// anchor with midX 100, a box 300 wide, a window spanning 0 to 768 and a margin of 10 give left =
// clampTo(-50, 10, 458) = 10.
Placement place(PopoverArrowDirection direction, const gfx::Rect& anchor, gfx::Size box,
                const gfx::Rect& window) {
    const double m = PopoverController::kScreenMargin;
    const double a = PopoverController::kArrowHeight;
    const double left =
        clampTo(anchor.midX() - box.width / 2, window.minX() + m, window.maxX() - m - box.width);
    const double top =
        clampTo(anchor.midY() - box.height / 2, window.minY() + m, window.maxY() - m - box.height);
    Placement p{direction, {}, {}, false};
    switch (direction) {
    case PopoverArrowDirectionUp:
        p.box = {left, anchor.maxY() + a, box.width, box.height};
        p.tip = {anchor.midX(), anchor.maxY()};
        // Example: anchor maxY 700, arrow 13 and box height 300 put the box at y 713 with maxY
        // 1013. That fits a 1024-high window, whose limit with the margin is 1014.
        p.fits = p.box.maxY() <= window.maxY() - m;
        break;
    case PopoverArrowDirectionDown:
        p.box = {left, anchor.minY() - a - box.height, box.width, box.height};
        p.tip = {anchor.midX(), anchor.minY()};
        p.fits = p.box.minY() >= window.minY() + m;
        break;
    case PopoverArrowDirectionLeft:
        p.box = {anchor.maxX() + a, top, box.width, box.height};
        p.tip = {anchor.maxX(), anchor.midY()};
        p.fits = p.box.maxX() <= window.maxX() - m;
        break;
    // Covers Right and any other value.
    default:
        p.box = {anchor.minX() - a - box.width, top, box.width, box.height};
        p.tip = {anchor.minX(), anchor.midY()};
        p.fits = p.box.minX() >= window.minX() + m;
        break;
    }
    if (!p.fits) {
        // Pushed inside the window; the arrow keeps pointing at the anchor as well as it can.
        p.box.origin.x = clampTo(p.box.minX(), window.minX() + m, window.maxX() - m - box.width);
        p.box.origin.y = clampTo(p.box.minY(), window.minY() + m, window.maxY() - m - box.height);
    }
    return p;
}

} // namespace

// The box: a dark rounded frame with the arrow, the content screen's view inside.
class PopoverController::Container : public View {
public:
    // frame is the spanned rectangle in window coordinates, while box and tip are already local to
    // it. The clear background leaves only the drawn box and arrow visible.
    Container(const gfx::Rect& frame, PopoverArrowDirection direction, gfx::Rect box, gfx::Point tip)
        : View(frame), m_direction(direction), m_box(box), m_tip(tip) {
        setBackgroundColor(gfx::Color::clear());
    }
    // Since the box is the content size plus kBorder on each side, this gives back exactly the
    // content size. For example, a box of 336 x 496 yields 320 x 480 at (8, 8) from the box's
    // origin.
    gfx::Rect contentFrame() const { return m_box.insetBy(kBorder, kBorder); }

    // The shadow is set once, before both fills, so the box and the arrow cast it together. The
    // arrow is a triangle from the tip to two base points on the box's edge.
    void drawRect(gfx::Context& ctx, const gfx::Rect&) override {
        ctx.save();
        ctx.setShadow({0, 3}, 12, gfx::Color(0, 0, 0, 0.45));
        ctx.setFillColor(gfx::Color::rgb255(28, 34, 46).withAlpha(0.97));
        ctx.beginPath();
        ctx.addRoundedRect(m_box, kCornerRadius);
        ctx.fillPath();
        const double half = kArrowBase / 2;
        ctx.beginPath();
        ctx.moveTo(m_tip);
        switch (m_direction) {
        case PopoverArrowDirectionUp:
        case PopoverArrowDirectionDown: {
            // The base's centre follows the tip but stays off the rounded corners. With a radius
            // of 8 and a half-base of 13, it lies between minX + 21 and maxX - 21. A box narrower
            // than 42 gets the low end.
            const double x =
                clampTo(m_tip.x, m_box.minX() + kCornerRadius + half, m_box.maxX() - kCornerRadius - half);
            // The base sits one point inside the box's edge, so the triangle overlaps the box's
            // fill.
            const double y = m_direction == PopoverArrowDirectionUp ? m_box.minY() + 1 : m_box.maxY() - 1;
            ctx.lineTo({x - half, y});
            ctx.lineTo({x + half, y});
            break;
        }
        // Left and Right: the base runs vertically along the box's left or right edge.
        default: {
            const double y =
                clampTo(m_tip.y, m_box.minY() + kCornerRadius + half, m_box.maxY() - kCornerRadius - half);
            const double x = m_direction == PopoverArrowDirectionLeft ? m_box.minX() + 1 : m_box.maxX() - 1;
            ctx.lineTo({x, y - half});
            ctx.lineTo({x, y + half});
            break;
        }
        }
        ctx.closePath();
        ctx.fillPath();
        ctx.restore();
    }

private:
    PopoverArrowDirection m_direction;
    gfx::Rect m_box;
    gfx::Point m_tip;
};

// Covers the window under the box and turns a touch there into tapOutside().
class PopoverController::Catcher : public View {
public:
    // frame is the window's bounds. The owner is held weakly, so the catcher, which the window
    // keeps, never keeps the popover alive.
    Catcher(const gfx::Rect& frame, std::weak_ptr<PopoverController> owner)
        : View(frame), m_owner(std::move(owner)) {
        setBackgroundColor(gfx::Color::clear());
    }
    // Any touch that begins on the catcher counts as a tap outside. The catcher is added to the
    // window before the container, so it lies under the box.
    void touchesBegan(const TouchSet&, const Event*) override {
        if (auto owner = m_owner.lock()) owner->tapOutside();
    }

private:
    std::weak_ptr<PopoverController> m_owner;
};

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : m_content(std::move(content)) {}

// The window holds both views strongly, so they are taken out of it here if still shown.
PopoverController::~PopoverController() {
    if (m_catcher) m_catcher->removeFromSuperview();
    if (m_container) m_container->removeFromSuperview();
}

bool PopoverController::presentPopoverFromRect(const gfx::Rect& rect, View* view, unsigned arrowDirections,
                                               bool animated) {
    fnd::requireMainThread("PopoverController::presentPopoverFromRect");
    // A second present while shown, a null view or no content screen is refused without changing
    // anything.
    if (m_visible || !view || !m_content) return false;
    Window* window = view->window();
    if (!window) return false;
    // A null target converts the anchor into the window's coordinates, which place() and the
    // container's frame use.
    const gfx::Rect anchor = view->convertRectTo(rect, nullptr);
    const gfx::Rect bounds = window->bounds();
    const gfx::Size box{m_contentSize.width + 2 * kBorder, m_contentSize.height + 2 * kBorder};

    // Bits outside the four directions are ignored, and an empty set means all four. The set is
    // therefore never empty, so the loop always sets chosen before it is dereferenced below.
    unsigned allowed = arrowDirections & PopoverArrowDirectionAny;
    if (allowed == 0) allowed = PopoverArrowDirectionAny;
    std::optional<Placement> chosen;
    // chosen keeps the first allowed placement as the fallback, and is replaced by the first one
    // that fits.
    for (auto direction : {PopoverArrowDirectionUp, PopoverArrowDirectionDown, PopoverArrowDirectionLeft,
                           PopoverArrowDirectionRight}) {
        if (!(allowed & direction)) continue;
        Placement p = place(direction, anchor, box, bounds);
        if (!chosen) chosen = p;
        if (p.fits) {
            chosen = p;
            break;
        }
    }

    // The container spans the box and the arrow; its drawing works in its own coordinates.
    const gfx::Rect spanned = chosen->box.unionWith({chosen->tip, {0, 0}}).integral();
    // Example: a box at (10, 713) with its tip at (100, 700) spans from (10, 700). That gives a
    // local box at (0, 13) and a local tip at (90, 0).
    const gfx::Rect localBox = chosen->box.offsetBy(-spanned.minX(), -spanned.minY());
    const gfx::Point localTip{chosen->tip.x - spanned.minX(), chosen->tip.y - spanned.minY()};
    auto container = std::make_shared<Container>(spanned, chosen->direction, localBox, localTip);
    m_container = container;
    m_catcher = std::make_shared<Catcher>(bounds, weak_from_this());
    m_arrowDirection = chosen->direction;
    m_visible = true;
    // This showing's number, so a later dismiss or present makes its fade completion do nothing.
    const unsigned generation = ++m_generation;

    auto content = m_content->view();
    content->setFrame(container->contentFrame());
    content->setClipsToBounds(true);
    // The appearance begins before the view is added, and ends either at once or when the fade
    // completes.
    m_content->beginAppearanceTransition(true, animated);
    m_container->addSubview(content);
    // The catcher goes in first so it stays beneath the box.
    window->addSubview(m_catcher);
    window->addSubview(m_container);
    if (!animated) {
        m_content->endAppearanceTransition();
        return true;
    }
    // The container starts invisible and fades to alpha 1. The completion ends the appearance only
    // if no dismiss or present came in between.
    m_container->setAlpha(0);
    std::weak_ptr<PopoverController> weak = weak_from_this();
    animate(
        kFadeDuration, [container = m_container] { container->setAlpha(1); },
        [weak, generation](bool) {
            auto self = weak.lock();
            if (self && self->m_generation == generation) self->m_content->endAppearanceTransition();
        });
    return true;
}

// Tells no delegate. The catcher is removed at once, so no further tapOutside arrives during the
// fade.
void PopoverController::dismissPopoverAnimated(bool animated) {
    fnd::requireMainThread("PopoverController::dismissPopoverAnimated");
    if (!m_visible) return;
    m_visible = false;
    m_arrowDirection = PopoverArrowDirectionUnknown;
    const unsigned generation = ++m_generation;
    // Moving the views out makes containerView() return null straight away and lets a new present
    // build fresh views while the old container fades.
    auto container = std::move(m_container);
    auto catcher = std::move(m_catcher);
    catcher->removeFromSuperview();
    m_content->beginAppearanceTransition(false, animated);
    // The content view is removed only if it is still inside this container, because a newer
    // showing may have moved it into its own.
    auto finish = [content = m_content, container] {
        if (auto* v = content->viewIfLoaded(); v && v->superview() == container.get())
            v->removeFromSuperview();
        container->removeFromSuperview();
        content->endAppearanceTransition();
    };
    if (!animated) {
        finish();
        return;
    }
    std::weak_ptr<PopoverController> weak = weak_from_this();
    animate(
        kFadeDuration, [container] { container->setAlpha(0); },
        [finish, generation, weak](bool) {
            // A new showing that started meanwhile has the content screen again.
            auto self = weak.lock();
            // finish also runs when the controller is already gone, since it holds the content and
            // the container itself.
            if (!self || self->m_generation == generation) finish();
        });
}

void PopoverController::tapOutside() {
    if (!m_visible) return;
    // keep holds the controller alive through the delegate calls, even if the delegate drops the
    // last other reference.
    auto keep = shared_from_this();
    auto delegate = m_delegate.lock();
    if (delegate && !delegate->popoverControllerShouldDismissPopover(*this)) return;
    dismissPopoverAnimated(true);
    if (delegate) delegate->popoverControllerDidDismissPopover(*this);
}

} // namespace ui
