/*
 * Implements bar button items, the navigation bar that lays out a title between a left and a right
 * item, and a navigation controller that keeps a stack of view controllers and shows the top one
 * in a content view under the bar. Each stack change (push, pop, popTo, setViewControllers) first
 * completes any pending transition, then edits m_stack, then calls show(). show() refreshes the
 * bar through refreshBar, NavigationBar::showItems and BarButtonItem::barView, adds the incoming
 * view and runs the appearance callbacks. It then slides the views sideways or switches at once,
 * and at the end removes the outgoing view and detaches removed children. At most one Transition
 * is pending at a time, held in m_transition.
 */
#include "Platform/UI/NavigationController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"

#include <algorithm>
#include <cstdlib>

namespace ui {

// --- BarButtonItem ---

BarButtonItem::BarButtonItem(std::string t, BarButtonItemStyle s, std::function<void()> a)
    : title(std::move(t)), style(s), action(std::move(a)) {}

BarButtonItem::BarButtonItem(gfx::Image i, BarButtonItemStyle s, std::function<void()> a)
    : image(std::move(i)), style(s), action(std::move(a)) {}

// Sets title and style from the system item. Done and Save take the Done style and are drawn blue.
// Cancel and Edit get localized titles. Add, Refresh and Action get symbol titles. The two space
// items get the Plain style and no title, so they draw no border.
BarButtonItem::BarButtonItem(BarButtonSystemItem item, std::function<void()> a)
    : systemItem(item), action(std::move(a)) {
    switch (item) {
    case BarButtonSystemItem::Done:
        title = fnd::L("Done");
        style = BarButtonItemStyle::Done;
        break;
    case BarButtonSystemItem::Cancel:
        title = fnd::L("Cancel");
        break;
    case BarButtonSystemItem::Edit:
        title = fnd::L("Edit");
        break;
    case BarButtonSystemItem::Save:
        title = fnd::L("Save");
        style = BarButtonItemStyle::Done;
        break;
    case BarButtonSystemItem::Add:
        title = "+";
        break;
    case BarButtonSystemItem::Refresh:
        title = "\u21BB";
        break;
    case BarButtonSystemItem::Action:
        title = "\u2197";
        break;
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace:
        style = BarButtonItemStyle::Plain;
        break;
    }
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> v) : customView(std::move(v)) {}

// A disabled item does nothing. When the custom view is a Control, the tap is replayed as
// TouchUpInside on that control and `action` is not called.
void BarButtonItem::trigger() {
    if (!enabled) return;
    if (auto* b = dynamic_cast<Control*>(customView.get())) {
        b->sendActionsForControlEvents(ControlEvent::TouchUpInside);
        return;
    }
    if (action) action();
}

namespace {

// The bordered look of the platform's bar buttons, drawn behind the title or image.
class BarButton : public Button {
public:
    BarButton(BarButtonItemStyle style) : Button(gfx::Rect::zero(), ButtonType::Custom), m_style(style) {}
    // Draws the border only for non-Plain styles and only when the button's current state has no
    // background image. Highlighting raises the fill alpha by 0.3, capped at 1: the plain white
    // 0.25 becomes 0.55, and the opaque Done blue stays 1.
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override {
        if (m_style != BarButtonItemStyle::Plain && currentBackgroundImage().isNull()) {
            // Insetting by half a point keeps the 1-point stroke, which is centred on the path,
            // inside the bounds.
            gfx::Rect r = bounds().insetBy(0.5, 0.5);
            if (!r.isNull()) {
                gfx::Color top = m_style == BarButtonItemStyle::Done ? gfx::Color::rgb255(70, 130, 220)
                                                                     : gfx::Color::white().withAlpha(0.25);
                ctx.save();
                ctx.setFillColor(isHighlighted() ? top.withAlpha(std::min(1.0, top.alpha + 0.3)) : top);
                ctx.beginPath();
                ctx.addRoundedRect(r, 5);
                ctx.fillPath();
                ctx.setStrokeColor(gfx::Color::black().withAlpha(0.35));
                ctx.setLineWidth(1);
                ctx.beginPath();
                ctx.addRoundedRect(r, 5);
                ctx.strokePath();
                ctx.restore();
            }
        }
        Button::drawRect(ctx, rect);
    }

private:
    BarButtonItemStyle m_style;
};

} // namespace

// Width is the fitted width plus 20, never under 32; height is always 30. A title fitting 50 gives
// 70 × 30, and one fitting 5 gives 32 × 30.
gfx::Size barButtonSize(const Button& button) {
    return {std::max(button.sizeThatFits({}).width + 20, 32.0), 30};
}

// A custom view is returned as is. Otherwise the button is built once and cached in m_made, so
// title, image, width and style are read only on the first call. `enabled` and `action` are read
// again at each tap.
std::shared_ptr<View> BarButtonItem::barView() {
    if (customView) return customView;
    if (m_made) return m_made;
    auto b = std::make_shared<BarButton>(style);
    b->titleLabel().setFont(gfx::Font::boldSystemFont(12));
    if (!image.isNull()) b->setImage(image);
    if (!title.empty()) b->setTitle(title);
    b->setTitleShadowColor(gfx::Color::black().withAlpha(0.5));
    b->titleLabel().setShadowOffset({0, -1});
    const gfx::Size s = barButtonSize(*b);
    b->setFrame({0, 0, width > 0 ? width : s.width, s.height});
    b->setEnabled(enabled);
    // Captures `this`, so the item must outlive the button it makes.
    b->addTarget(ControlEvent::TouchUpInside, [this](Control&) {
        if (enabled && action) action();
    });
    m_made = b;
    return b;
}

// --- NavigationBar ---

NavigationBar::NavigationBar(const gfx::Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    // The label is made once and reused as the title view of every item that has no titleView of
    // its own.
    m_titleLabel = std::make_shared<Label>();
    m_titleLabel->setFont(gfx::Font::boldSystemFont(20));
    m_titleLabel->setTextColor(gfx::Color::white());
    m_titleLabel->setTextAlignment(text::TextAlignment::Center);
    m_titleLabel->setShadowColor(gfx::Color::black().withAlpha(0.5));
    m_titleLabel->setShadowOffset({0, -1});
}

bool NavigationBar::supportsBackgroundImage() {
    // Uses atof, so "5.1.1" reads as 5.1 and passes. A version string that does not start with a
    // number reads as 0 and fails.
    return std::atof(fnd::ProcessInfo::systemVersion().c_str()) >= 5.0;
}

void NavigationBar::setBackgroundImage(gfx::Image image, BarMetrics metrics) {
    (metrics == BarMetrics::Default ? m_background : m_backgroundLandscape) = std::move(image);
    setNeedsDisplay();
}

gfx::Image NavigationBar::backgroundImage(BarMetrics metrics) const {
    return metrics == BarMetrics::Default ? m_background : m_backgroundLandscape;
}

std::string NavigationBar::titleText() const {
    return m_titleLabel->text();
}

// Old views are removed only if this bar is still their superview, since a custom view may have
// been moved elsewhere. A null `top` leaves the bar empty.
void NavigationBar::showItems(NavigationItem* top, const NavigationItem* below, std::function<void()> back) {
    for (auto* v : {m_titleView.get(), m_leftView.get(), m_rightView.get()})
        if (v && v->superview() == this) v->removeFromSuperview();
    m_titleView.reset();
    m_leftView.reset();
    m_rightView.reset();
    m_backButton.reset();
    if (!top) return;
    if (top->titleView) {
        m_titleView = top->titleView;
    } else {
        m_titleLabel->setText(top->title);
        m_titleView = m_titleLabel;
    }
    // A left item replaces the back button. Otherwise a back button appears only when there is an
    // item below and the top item does not hide it.
    if (top->leftBarButtonItem) {
        m_leftView = top->leftBarButtonItem->barView();
    } else if (below && !top->hidesBackButton) {
        // The back title comes from the item below: its backBarButtonItem's title, else its title,
        // else "Back".
        std::string title = below->backBarButtonItem ? below->backBarButtonItem->title
                                                     : (below->title.empty() ? "Back" : below->title);
        auto b = std::make_shared<Button>();
        b->titleLabel().setFont(gfx::Font::boldSystemFont(12));
        b->setTitle(title);
        b->setContentEdgeInsets({0, 14, 0, 8});
        b->setBackgroundImage(gfx::Image());
        gfx::Size s = b->sizeThatFits({});
        // Back buttons are at most 120 wide and always 30 high.
        b->setFrame({0, 0, std::min(s.width, 120.0), 30});
        b->layer().cornerRadius = 5;
        b->setBackgroundColor(gfx::Color::white().withAlpha(0.2));
        b->addTarget(ControlEvent::TouchUpInside, [back](Control&) {
            if (back) back();
        });
        m_backButton = b;
        m_leftView = b;
    }
    if (top->rightBarButtonItem) m_rightView = top->rightBarButtonItem->barView();
    // The title view is added last, so it lies above the items if they overlap.
    for (auto& v : {m_leftView, m_rightView, m_titleView})
        if (v) addSubview(v);
    setNeedsLayout();
    layoutIfNeeded();
}

// Left and right items sit 5 points from their edges, vertically centred, and the title gets the
// room between them less 5 on each side. For a 320-wide bar with a 60-wide left item and a 50-wide
// right item, the room is 70 to 260.
void NavigationBar::layoutSubviews() {
    gfx::Rect b = bounds();
    double left = 5, right = b.width() - 5;
    if (m_leftView) {
        gfx::Size s = m_leftView->bounds().size;
        m_leftView->setFrame({5, std::floor((b.height() - s.height) / 2), s.width, s.height});
        left = 5 + s.width + 5;
    }
    if (m_rightView) {
        gfx::Size s = m_rightView->bounds().size;
        m_rightView->setFrame(
            {b.width() - 5 - s.width, std::floor((b.height() - s.height) / 2), s.width, s.height});
        right = b.width() - 5 - s.width - 5;
    }
    if (m_titleView) {
        gfx::Size s =
            m_titleView == m_titleLabel ? m_titleLabel->sizeThatFits({}) : m_titleView->bounds().size;
        if (m_titleView == m_titleLabel) s.height = 27;
        double avail = std::max(0.0, right - left);
        // The shared label is cut to the room available; a custom title view keeps its own width
        // even when wider. In the 320 example a 200-wide label becomes 190, is centred at x = 65,
        // and is pushed right to 70.
        s.width = std::min(s.width, m_titleView == m_titleLabel ? avail : std::max(avail, s.width));
        // Centred on the bar when that fits between the items, else in the room between them.
        double x = std::floor((b.width() - s.width) / 2);
        if (x < left) x = left;
        if (x + s.width > right) x = std::max(left, right - s.width);
        m_titleView->setFrame({x, std::floor((b.height() - s.height) / 2), s.width, s.height});
    }
}

// A portrait background image fills the bar and nothing else is drawn. Layer contents suppress
// drawing. Otherwise a vertical gradient runs from the base colour lightened by 0.15 per channel
// (capped at 1) down to the base, with a 40% black hairline along the bottom.
void NavigationBar::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    if (!m_background.isNull()) {
        ctx.drawImage(m_background, b);
        return;
    }
    if (!layer().contents.isNull()) return; // the layer's contents show instead
    gfx::Color base = tintColor.value_or(barStyle == BarStyle::Default ? gfx::Color::rgb255(109, 132, 162)
                                                                       : gfx::Color::rgb255(20, 20, 20));
    gfx::Color light{std::min(1.0, base.red + 0.15), std::min(1.0, base.green + 0.15),
                     std::min(1.0, base.blue + 0.15)};
    ctx.save();
    ctx.clipToRect(b);
    ctx.drawLinearGradient(gfx::Gradient(light, base), {0, b.minY()}, {0, b.maxY()});
    ctx.setFillColor(gfx::Color::black().withAlpha(0.4));
    ctx.fillRect({b.minX(), b.maxY() - 1, b.width(), 1});
    ctx.restore();
}

// --- NavigationController ---

struct NavigationController::Transition {
    // `finish` runs once, either from the animation's completion or from finishTransition.
    // `moving` lists the views whose animations are cut short when the transition is finished
    // early.
    std::function<void()> finish;
    std::vector<View*> moving;
};

// A null root leaves the stack empty.
NavigationController::NavigationController(std::shared_ptr<ViewController> root) {
    if (root) {
        m_stack.push_back(root);
        addChildViewController(root);
    }
}

NavigationController::~NavigationController() = default;

ViewController* NavigationController::visibleViewController() const {
    // A controller presented over this one counts as visible ahead of the top of the stack.
    if (auto p = presentedViewController()) return p.get();
    return topViewController();
}

NavigationBar& NavigationController::navigationBar() {
    // The bar is there before the view: dressing the bars of every tab at launch loads none of
    // their screens (each loads when first shown).
    if (!m_bar)
        m_bar = std::make_shared<NavigationBar>(
            gfx::Rect{0, 0, Screen::mainScreen().applicationFrame().size.width, kNavigationBarHeight});
    return *m_bar;
}

// Empty until the view is loaded. With the bar hidden the content takes the whole view; otherwise
// it starts below the bar, with its height clamped at 0.
gfx::Rect NavigationController::contentFrame() const {
    auto* v = viewIfLoaded();
    if (!v) return {};
    gfx::Rect b = v->bounds();
    if (m_barHidden) return b;
    return {0, kNavigationBarHeight, b.width(), std::max(0.0, b.height() - kNavigationBarHeight)};
}

// Content is added before the bar so the bar draws over it. navigationBar() creates m_bar if
// needed, so it is set before it is added.
void NavigationController::loadView() {
    auto v = std::make_shared<View>(gfx::Rect({}, Screen::mainScreen().applicationFrame().size));
    v->setAutoresizingMask(kFlexibleSize);
    v->setBackgroundColor(gfx::Color::white());
    navigationBar().setFrame({0, 0, v->bounds().width(), kNavigationBarHeight});
    m_content = std::make_shared<View>();
    m_content->setAutoresizingMask(kFlexibleSize);
    m_content->setClipsToBounds(true);
    v->addSubview(m_content);
    v->addSubview(m_bar);
    setView(v);
    m_bar->setHidden(m_barHidden);
    m_content->setFrame(contentFrame());
}

void NavigationController::viewDidLoad() {
    // The top controller's view fills the content view. refreshBar only works once the view
    // exists, so it runs here.
    if (auto* top = topViewController()) {
        auto tv = top->view();
        tv->setFrame(m_content->bounds());
        tv->setAutoresizingMask(kFlexibleSize);
        m_content->addSubview(tv);
    }
    refreshBar();
}

std::vector<ViewController*> NavigationController::childrenForAppearance() const {
    // Only the top controller gets appearance calls forwarded.
    if (auto* top = topViewController()) return {top};
    return {};
}

void NavigationController::childTitleChanged(ViewController* child) {
    // The controller below the top matters too, because its title becomes the back button's text.
    if (m_stack.size() >= 1 && (child == m_stack.back().get() ||
                                (m_stack.size() >= 2 && child == m_stack[m_stack.size() - 2].get())))
        refreshBar();
}

void NavigationController::refreshBar() {
    // Returns early before the bar or the view exists; viewDidLoad shows the items later.
    if (!m_bar || !viewIfLoaded()) return; // the view's loading shows the items
    if (m_stack.empty()) {
        m_bar->showItems(nullptr, nullptr, {});
        return;
    }
    auto& top = m_stack.back();
    NavigationItem* below = m_stack.size() >= 2 ? &m_stack[m_stack.size() - 2]->navigationItem() : nullptr;
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    // onChange is cleared on every item, so only the top item's changes redraw the bar. The weak
    // capture makes a callback outliving the controller do nothing.
    for (auto& vc : m_stack)
        vc->navigationItem().onChange = nullptr;
    top->navigationItem().onChange = [weakSelf] {
        if (auto s = std::static_pointer_cast<NavigationController>(weakSelf.lock())) s->refreshBar();
    };
    m_bar->showItems(&top->navigationItem(), below, [weakSelf] {
        if (auto s = std::static_pointer_cast<NavigationController>(weakSelf.lock()))
            s->popViewController(true);
    });
}

// Before the view loads only the flag changes, and loadView applies it. When showing, the bar is
// unhidden first so it is seen sliding in to y = 0. When hiding, it slides to y = -height and is
// hidden at the end.
void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (hidden == m_barHidden) return;
    m_barHidden = hidden;
    if (!m_bar || !viewIfLoaded()) return; // the view's loading applies it
    if (!hidden) m_bar->setHidden(false);
    auto apply = [this, hidden] {
        m_content->setFrame(contentFrame());
        m_bar->setFrame(
            {0, hidden ? -kNavigationBarHeight : 0, m_bar->bounds().width(), kNavigationBarHeight});
    };
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto done = [weakSelf](bool) {
        auto s = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        // Re-checks the flag, since a later call may have shown the bar again before the animation
        // ended.
        if (s && s->m_barHidden) s->m_bar->setHidden(true);
    };
    if (animated) {
        animate(0.2, apply, done);
    } else {
        apply();
        done(true);
    }
}

// m_transition is cleared before `finish` runs, so the animation's own completion later sees a
// mismatch and does nothing. Stopping the animations lets `finish` put the views in their final
// places.
void NavigationController::finishTransition() {
    if (!m_transition) return;
    auto t = m_transition;
    m_transition.reset();
    for (auto* v : t->moving)
        removeAllAnimations(v);
    if (t->finish) t->finish();
}

// The bar is refreshed even when the view is not loaded. finishRemovals detaches removed
// controllers unless one is the incoming controller or is back in the stack.
void NavigationController::show(std::shared_ptr<ViewController> incoming,
                                std::vector<std::shared_ptr<ViewController>> removed,
                                std::shared_ptr<ViewController> leaving, bool push, bool animated) {
    refreshBar();
    if (auto* tab = tabBarController()) tab->updateBarVisibility();
    auto finishRemovals = [this, removed, incoming] {
        for (auto& r : removed)
            if (r != incoming && std::find(m_stack.begin(), m_stack.end(), r) == m_stack.end())
                r->removeFromParentViewController();
    };
    // Without a loaded view, or when the top did not change, only the detaching happens: no
    // delegate or appearance calls and no animation.
    if (!isViewLoaded() || incoming == leaving) {
        finishRemovals();
        return;
    }
    bool visible = isVisible();
    auto inView = incoming->view();
    inView->setAutoresizingMask(kFlexibleSize);
    if (auto d = m_delegate.lock()) d->willShowViewController(*this, *incoming, animated);
    if (visible) {
        incoming->beginAppearanceTransition(true, animated && visible);
        if (leaving) leaving->beginAppearanceTransition(false, animated && visible);
    }
    // Taken after viewWillAppear: a screen that hides the bar there gets the whole height.
    gfx::Rect target = m_content->bounds();
    std::shared_ptr<View> outView = leaving && leaving->isViewLoaded() ? leaving->view() : nullptr;
    // A push puts the new view on top. A pop puts it below the outgoing view, which slides off
    // above it.
    if (push || !outView)
        m_content->addSubview(inView);
    else
        m_content->insertSubviewBelow(inView, outView.get());

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto finish = [weakSelf, incoming, leaving, outView, visible, animated, finishRemovals, target,
                   inView]() {
        auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
        inView->setFrame(target);
        // The outgoing view is removed only while it is still in this content view. If the
        // controller is gone, it is removed from whatever superview it has.
        if (outView && outView->superview() && (!self || outView->superview() == self->m_content.get()))
            outView->removeFromSuperview();
        // With the controller gone, nothing is detached and no appearance or delegate calls are
        // made.
        if (!self) return;
        finishRemovals();
        if (visible) {
            incoming->endAppearanceTransition();
            if (leaving) leaving->endAppearanceTransition();
        }
        if (auto d = self->m_delegate.lock()) d->didShowViewController(*self, *incoming, animated);
    };
    if (!animated || !visible) {
        inView->setFrame(target);
        finish();
        return;
    }
    double w = target.width();
    // Push starts the new view one width to the right and slides the old one left. Pop mirrors
    // this: with w = 320 a push moves the new view from x = 320 to 0 and the old one from 0 to
    // -320.
    inView->setFrame(target.offsetBy(push ? w : -w, 0));
    auto transition = std::make_shared<Transition>();
    transition->moving = {inView.get()};
    if (outView) transition->moving.push_back(outView.get());
    transition->finish = finish;
    m_transition = transition;
    std::weak_ptr<Transition> weakT = transition;
    AnimationOptions o;
    animate(
        kScreenTransitionDuration, 0, o,
        [&] {
            inView->setFrame(target);
            if (outView) outView->setFrame(target.offsetBy(push ? -w : w, 0));
        },
        [weakSelf, weakT](bool) {
            auto self = std::static_pointer_cast<NavigationController>(weakSelf.lock());
            auto t = weakT.lock();
            // Does nothing if this transition was already finished or replaced by a newer one.
            if (!self || !t || self->m_transition != t) return;
            self->m_transition.reset();
            t->finish();
        });
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> vc, bool animated) {
    // Ignores null, a controller already in the stack, and one owned by another parent.
    if (!vc || std::find(m_stack.begin(), m_stack.end(), vc) != m_stack.end()) return;
    if (vc->parentViewController() && vc->parentViewController() != this) return;
    // Finishing the pending transition first lets its cleanup run against the stack as it was
    // before this change.
    finishTransition();
    std::shared_ptr<ViewController> leaving = m_stack.empty() ? nullptr : m_stack.back();
    m_stack.push_back(vc);
    addChildViewController(vc);
    show(vc, {}, leaving, true, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewController(bool animated) {
    // The root is never popped; fewer than two controllers returns null.
    if (m_stack.size() < 2) return nullptr;
    finishTransition();
    auto popped = m_stack.back();
    m_stack.pop_back();
    show(m_stack.back(), {popped}, popped, false, animated);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(ViewController* vc,
                                                                                       bool animated) {
    auto it = std::find_if(m_stack.begin(), m_stack.end(), [&](auto& c) { return c.get() == vc; });
    // Returns empty and changes nothing if `vc` is not in the stack or is already the top.
    // Otherwise it returns the removed controllers from bottom to top.
    if (it == m_stack.end() || it + 1 == m_stack.end()) return {};
    finishTransition();
    std::vector<std::shared_ptr<ViewController>> removed(it + 1, m_stack.end());
    auto leaving = m_stack.back();
    m_stack.erase(it + 1, m_stack.end());
    show(m_stack.back(), removed, leaving, false, animated);
    return removed;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewController(bool animated) {
    if (m_stack.empty()) return {};
    return popToViewController(m_stack.front().get(), animated);
}

// `removed` is taken from the old stack before null entries are dropped. An empty list detaches
// every removed controller and its view at once and clears the bar.
void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list,
                                              bool animated) {
    finishTransition();
    std::vector<std::shared_ptr<ViewController>> removed;
    for (auto& c : m_stack)
        if (std::find(list.begin(), list.end(), c) == list.end()) removed.push_back(c);
    std::erase(list, nullptr);
    auto leaving = m_stack.empty() ? nullptr : m_stack.back();
    m_stack = list;
    for (auto& c : m_stack)
        addChildViewController(c);
    if (m_stack.empty()) {
        for (auto& r : removed) {
            if (auto* v = r->viewIfLoaded()) v->removeFromSuperview();
            r->removeFromParentViewController();
        }
        refreshBar();
        return;
    }
    bool wasInStack = leaving && std::find(m_stack.begin(), m_stack.end(), leaving) != m_stack.end();
    // Any change of top slides in from the right. [A,B] to [A,B,C] keeps B but not as top, and
    // [A,B,C] to [A,B] drops C; both are pushes. When the old top stays on top, show returns
    // early.
    show(m_stack.back(), removed, leaving, !wasInStack || leaving != m_stack.back(), animated);
}

} // namespace ui
