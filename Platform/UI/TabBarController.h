// Tab bar and tab bar controller: a row of tabs with their own images (finished selected and
// unselected pictures, or an image tinted when selected), a background image and a selection
// indicator; the controller shows the selected screen above the bar and hides the bar for screens
// pushed with hidesBottomBarWhenPushed. Main thread only; the controller owns its screens.
#pragma once

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace ui {

class TabBar : public View {
public:
    explicit TabBar(const gfx::Rect& frame = {0, 0, 320, kTabBarHeight});

    void setItems(std::vector<TabBarItem*> items);
    std::size_t itemCount() const { return m_items.size(); }
    std::optional<std::size_t> selectedIndex() const { return m_selected; }
    void setSelectedIndex(std::optional<std::size_t> i);
    // Where tab i sits, in the bar's coordinates.
    gfx::Rect frameForItem(std::size_t i) const;
    // A tab was touched (the controller decides).
    std::function<void(std::size_t)> onSelect;

    void setBackgroundImage(gfx::Image image) {
        m_background = std::move(image);
        setNeedsDisplay();
    }
    const gfx::Image& backgroundImage() const { return m_background; }
    void setSelectionIndicatorImage(gfx::Image image) {
        m_indicator = std::move(image);
        setNeedsDisplay();
    }
    // Re-reads titles, images and badges.
    void itemsChanged() { setNeedsDisplay(); }

    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesBegan(const TouchSet&, const Event*) override {}
    void touchesMoved(const TouchSet&, const Event*) override {}
    void touchesCancelled(const TouchSet&, const Event*) override {}

private:
    std::vector<TabBarItem*> m_items;
    std::optional<std::size_t> m_selected;
    gfx::Image m_background;
    gfx::Image m_indicator;
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, ViewController&) { return true; }
    virtual void didSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
public:
    TabBarController();

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_controllers; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool animated = false);
    std::size_t selectedIndex() const { return m_selectedIndex; }
    // Out-of-range indexes are ignored. Selecting from code asks no delegate.
    void setSelectedIndex(std::size_t i);
    ViewController* selectedViewController() const;
    void setSelectedViewController(ViewController* vc);
    TabBar& tabBar();
    void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { m_delegate = std::move(d); }
    // The user touches a tab: the delegate may refuse; touching the selected navigation tab pops
    // it to its root.
    void userSelected(std::size_t index);
    // Hides the bar while the selected tab's top screen asks for it (pushed screens).
    void updateBarVisibility();
    bool isTabBarHidden() const { return m_barHidden; }

    void loadView() override;

protected:
    std::vector<ViewController*> childrenForAppearance() const override;
    void childTitleChanged(ViewController* child) override;

private:
    void showSelected(ViewController* old);
    std::vector<std::shared_ptr<ViewController>> m_controllers;
    std::size_t m_selectedIndex = 0;
    std::shared_ptr<TabBar> m_tabBar;
    std::shared_ptr<View> m_content;
    bool m_barHidden = false;
    std::weak_ptr<TabBarControllerDelegate> m_delegate;
};

} // namespace ui
