/*
 * Draws a row of equal-width tabs and turns a finished touch into an onSelect call, and lets a
 * controller show one child screen at a time above that bar. The controller builds its root view
 * in loadView: a content area over a bar of kTabBarHeight at the bottom. Until then
 * setViewControllers only stores the list, and loadView hands the bar its items. A selection
 * change goes through showSelected. It removes the old child's view from the content area and adds
 * the new one, with appearance transitions while the controller is visible, then updates the bar's
 * highlight and whether the bar is hidden. User taps reach userSelected through a weak callback,
 * so the delegate may veto them.
 */
#include "Platform/UI/TabBarController.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Screen.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

// --- TabBar ---

TabBar::TabBar(const gfx::Rect& frame) : View(frame) {
    // The bar stretches with its superview's width and keeps its distance from the bottom edge as
    // the superview resizes.
    setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleTopMargin);
}

void TabBar::setItems(std::vector<TabBarItem*> items) {
    m_items = std::move(items);
    // A selection that no longer fits the new items is dropped: with tab 3 selected and two new
    // items, no tab is selected.
    if (m_selected && *m_selected >= m_items.size()) m_selected.reset();
    setNeedsDisplay();
}

void TabBar::setSelectedIndex(std::optional<std::size_t> i) {
    // An out-of-range index leaves the selection as it was; nullopt clears it.
    if (i && *i >= m_items.size()) return;
    m_selected = i;
    setNeedsDisplay();
}

gfx::Rect TabBar::frameForItem(std::size_t i) const {
    if (m_items.empty()) return {};
    // Tabs share the width equally: in a 320-point bar with 4 items each is 80 wide, and tab 2
    // starts at minX + 160.
    double w = bounds().width() / double(m_items.size());
    return {bounds().minX() + w * double(i), bounds().minY(), w, bounds().height()};
}

namespace {

// The image drawn as a single colour through its own alpha (the platform tints tab images).
void drawTinted(gfx::Context& ctx, const gfx::Image& image, const gfx::Rect& r, const gfx::Color& c) {
    cairo_t* cr = ctx.cairoContext();
    // Without a cairo context the image is drawn as it is, untinted.
    if (!cr) return ctx.drawImage(image, r);
    // The image goes into an offscreen group so the SourceIn fill recolours only the image's own
    // pixels; done directly on the bar, SourceIn would also wipe the background already drawn
    // under it.
    cairo_push_group(cr);
    ctx.drawImage(image, r);
    ctx.save();
    ctx.setBlendMode(gfx::BlendMode::SourceIn);
    ctx.setFillColor(c);
    ctx.fillRect(r);
    ctx.restore();
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

} // namespace

void TabBar::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    gfx::Rect b = bounds();
    if (!m_background.isNull()) {
        ctx.drawImage(m_background, b);
    } else {
        ctx.save();
        ctx.clipToRect(b);
        // With no background image, a dark vertical gradient runs from the bar's top edge to its
        // bottom.
        ctx.drawLinearGradient(gfx::Gradient(gfx::Color::gray(0.22), gfx::Color::gray(0.05)), {0, b.minY()},
                               {0, b.maxY()});
        ctx.restore();
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TabBarItem& item = *m_items[i];
        gfx::Rect f = frameForItem(i);
        bool selected = m_selected && *m_selected == i;
        if (selected) {
            if (!m_indicator.isNull()) {
                ctx.drawImage(m_indicator, gfx::centredRect(m_indicator.size(), f));
            } else {
                ctx.save();
                ctx.setFillColor(gfx::Color::white().withAlpha(0.12));
                ctx.beginPath();
                ctx.addRoundedRect(f.insetBy(2, 2), 4);
                ctx.fillPath();
                ctx.restore();
            }
        }
        bool hasTitle = !item.title.empty();
        // The selected tab uses its selectedImage when it has one, and otherwise uses the same
        // image as the unselected state.
        const gfx::Image& img = selected && !item.selectedImage.isNull() ? item.selectedImage : item.image;
        if (!img.isNull()) {
            gfx::Size s = img.size();
            // With a title, the image sits 4 points below the top to leave room for the text;
            // without one it is centred vertically, e.g. a 30-point image in a 40-point slot
            // starts at minY + 5.
            double top = hasTitle ? f.minY() + 4 : f.minY() + (f.height() - s.height) / 2;
            gfx::Rect ir{std::floor(f.midX() - s.width / 2), top, s.width, s.height};
            // Items that supply a selectedImage draw both states unmodified; other images are
            // tinted blue when selected and grey otherwise.
            if (!item.selectedImage.isNull())
                ctx.drawImage(img, ir); // finished pictures as they are
            else
                drawTinted(ctx, img, ir,
                           selected ? gfx::Color::rgb255(40, 150, 255) : gfx::Color::gray(0.55));
        }
        if (hasTitle) {
            text::TextStyle style;
            style.font = gfx::Font::boldSystemFont(10);
            style.color = selected ? gfx::Color::white() : gfx::Color::gray(0.6);
            style.alignment = text::TextAlignment::Center;
            // The title's box is one line of its font high (Japanese fonts have taller lines than
            // Latin ones), standing on the item's bottom edge less one point.
            const double lineHeight = std::ceil(text::measureText("Ag", style).height);
            text::drawText(ctx, item.title, {f.minX(), f.maxY() - lineHeight - 1, f.width(), lineHeight},
                           style);
        }
        if (item.badgeValue) {
            text::TextStyle style;
            style.font = gfx::Font::boldSystemFont(11);
            style.color = gfx::Color::white();
            style.alignment = text::TextAlignment::Center;
            gfx::Size ts = text::measureText(*item.badgeValue, style);
            // The badge is at least 18 wide, else its text width plus 10 (text 20 wide gives 30);
            // the radius of 9 on an 18-high box rounds its ends fully.
            double w = std::max(18.0, ts.width + 10);
            // The badge starts 6 points right of the tab's centre, so it overlaps the image's
            // upper right.
            gfx::Rect br{f.midX() + 6, f.minY() + 1, w, 18};
            ctx.save();
            ctx.setFillColor(gfx::Color::rgb255(220, 20, 20));
            ctx.beginPath();
            ctx.addRoundedRect(br, 9);
            ctx.fillPath();
            ctx.restore();
            // The badge text is centred vertically in the 18-point pill.
            text::drawText(ctx, *item.badgeValue,
                           {br.minX(), br.minY() + (18 - ts.height) / 2, br.width(), ts.height}, style);
        }
    }
}

void TabBar::touchesEnded(const TouchSet& touches, const Event*) {
    if (touches.empty() || m_items.empty()) return;
    gfx::Point p = touches.front()->locationInView(this);
    // Only the first touch counts, and a finger lifted outside the bar selects nothing.
    if (!bounds().contains(p)) return;
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (frameForItem(i).contains(p)) {
            // The bar does not change its own selection here; the receiver decides, and the
            // controller reaches setSelectedIndex only if its delegate agrees.
            if (onSelect) onSelect(i);
            return;
        }
}

// --- TabBarController ---

TabBarController::TabBarController() = default;

TabBar& TabBarController::tabBar() {
    // view() runs loadView when needed, which is what creates m_tabBar before it is dereferenced.
    view();
    return *m_tabBar;
}

void TabBarController::loadView() {
    auto v = std::make_shared<View>(gfx::Rect({}, Screen::mainScreen().applicationFrame().size));
    v->setAutoresizingMask(kFlexibleSize);
    gfx::Rect b = v->bounds();
    m_content = std::make_shared<View>(gfx::Rect{0, 0, b.width(), b.height() - kTabBarHeight});
    m_content->setAutoresizingMask(kFlexibleSize);
    // Content fills the root view except a strip of kTabBarHeight at the bottom, where the bar
    // sits.
    m_tabBar = std::make_shared<TabBar>(gfx::Rect{0, b.height() - kTabBarHeight, b.width(), kTabBarHeight});
    // The bar is owned by this controller, so its callback holds the controller weakly to avoid a
    // reference cycle; the cast back is valid because weak_from_this refers to this
    // TabBarController.
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    m_tabBar->onSelect = [weakSelf](std::size_t i) {
        if (auto s = std::static_pointer_cast<TabBarController>(weakSelf.lock())) s->userSelected(i);
    };
    v->addSubview(m_content);
    v->addSubview(m_tabBar);
    setView(v);
    // Items are collected here because setViewControllers only pushes items to the bar once the
    // bar exists.
    std::vector<TabBarItem*> items;
    for (auto& c : m_controllers)
        items.push_back(&c->tabBarItem());
    m_tabBar->setItems(items);
    // nullptr: there is no earlier child view in the content area to take out.
    if (!m_controllers.empty()) showSelected(nullptr);
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool) {
    // Null entries are dropped before anything else uses the list.
    std::erase(list, nullptr);
    ViewController* old = selectedViewController();
    bool visible = isVisible();
    // The outgoing child gets appearance calls only while this controller is visible; its view is
    // removed either way.
    if (old && visible) old->beginAppearanceTransition(false, false);
    if (old)
        if (auto* v = old->viewIfLoaded()) v->removeFromSuperview();
    if (old && visible) old->endAppearanceTransition();
    // Children that are not in the new list are detached; every entry in the new list is then
    // added as a child.
    for (auto& c : m_controllers)
        if (std::find(list.begin(), list.end(), c) == list.end()) c->removeFromParentViewController();
    m_controllers = std::move(list);
    for (auto& c : m_controllers)
        addChildViewController(c);
    // The selection is kept by position, not by controller: with index 3 selected and a new list
    // of 2, index 0 is selected.
    if (m_selectedIndex >= m_controllers.size()) m_selectedIndex = 0;
    if (m_tabBar) {
        std::vector<TabBarItem*> items;
        for (auto& c : m_controllers)
            items.push_back(&c->tabBarItem());
        m_tabBar->setItems(items);
        // Old is passed as nullptr because its view was already removed above.
        showSelected(nullptr);
    }
}

ViewController* TabBarController::selectedViewController() const {
    // Returns nullptr while the list is empty.
    return m_selectedIndex < m_controllers.size() ? m_controllers[m_selectedIndex].get() : nullptr;
}

void TabBarController::setSelectedViewController(ViewController* vc) {
    // A controller that is not in the list changes nothing.
    for (std::size_t i = 0; i < m_controllers.size(); ++i)
        if (m_controllers[i].get() == vc) return setSelectedIndex(i);
}

void TabBarController::setSelectedIndex(std::size_t i) {
    // Re-selecting the current index does nothing, and no delegate is asked here.
    if (i >= m_controllers.size() || i == m_selectedIndex) return;
    ViewController* old = selectedViewController();
    m_selectedIndex = i;
    showSelected(old);
}

void TabBarController::userSelected(std::size_t index) {
    if (index >= m_controllers.size()) return;
    auto vc = m_controllers[index];
    // A refusal from the delegate stops both the selection and the didSelect notification.
    if (auto d = m_delegate.lock(); d && !d->shouldSelectViewController(*this, *vc)) return;
    if (index == m_selectedIndex) {
        // Tapping the current tab pops a navigation stack to its root; for any other controller it
        // changes nothing, but didSelect is still sent.
        if (auto* nav = dynamic_cast<NavigationController*>(vc.get())) nav->popToRootViewController(true);
    } else {
        setSelectedIndex(index);
    }
    if (auto d = m_delegate.lock()) d->didSelectViewController(*this, *vc);
}

void TabBarController::showSelected(ViewController* old) {
    if (!m_tabBar) return;
    ViewController* now = selectedViewController();
    bool visible = isVisible();
    // When old and new are the same controller, old is cleared so the same view is not removed and
    // given a disappear transition.
    if (old == now) old = nullptr;
    // Both transitions begin before the views change and end after, so each child sees its view
    // arrive or leave inside one transition.
    if (now && visible) now->beginAppearanceTransition(true, false);
    if (old && visible) old->beginAppearanceTransition(false, false);
    if (old)
        if (auto* v = old->viewIfLoaded(); v && v->superview() == m_content.get()) v->removeFromSuperview();
    if (now) {
        auto v = now->view();
        // The child's view fills the content area and resizes with it.
        v->setFrame(m_content->bounds());
        v->setAutoresizingMask(kFlexibleSize);
        m_content->addSubview(v);
    }
    if (now && visible) now->endAppearanceTransition();
    if (old && visible) old->endAppearanceTransition();
    // With no selected controller, the bar shows no tab highlighted.
    m_tabBar->setSelectedIndex(now ? std::optional<std::size_t>(m_selectedIndex) : std::nullopt);
    updateBarVisibility();
}

void TabBarController::updateBarVisibility() {
    if (!m_tabBar) return;
    bool hide = false;
    // Any controller on the selected navigation stack with hidesBottomBarWhenPushed hides the bar,
    // not only the top one.
    if (auto* nav = dynamic_cast<NavigationController*>(selectedViewController()))
        for (auto& c : nav->viewControllers())
            if (c->hidesBottomBarWhenPushed) hide = true;
    m_barHidden = hide;
    m_tabBar->setHidden(hide);
    gfx::Rect b = view()->bounds();
    // When the bar is hidden the content takes the whole root view; otherwise it stops
    // kTabBarHeight above the bottom.
    m_content->setFrame(hide ? b : gfx::Rect{0, 0, b.width(), b.height() - kTabBarHeight});
}

std::vector<ViewController*> TabBarController::childrenForAppearance() const {
    // Only the selected child receives forwarded appearance calls.
    if (auto* s = selectedViewController()) return {s};
    return {};
}

void TabBarController::childTitleChanged(ViewController*) {
    // The bar holds pointers to each child's tabBarItem, so a redraw is enough to show the new
    // title, image or badge.
    if (m_tabBar) m_tabBar->itemsChanged();
}

} // namespace ui
