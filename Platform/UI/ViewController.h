// ViewController: one screen — its view (loaded on first use, unloaded on a memory warning when
// off screen), the appearance calls, its navigation and tab-bar items, child controllers and modal
// presentation (full screen, current context, form sheet) with completions.
// Main thread only. Held by shared_ptr; parents own children, back-pointers are plain.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Responder.h"
#include "Platform/UI/View.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class NavigationController;
class TabBarController;
class BarButtonItem;

enum class ModalPresentationStyle { FullScreen = 0, PageSheet = 1, FormSheet = 2, CurrentContext = 3 };
enum class ModalTransitionStyle { CoverVertical = 0, FlipHorizontal = 1, CrossDissolve = 2, PartialCurl = 3 };

// Duration of the platform's screen transitions (push, pop, modal).
inline constexpr double kScreenTransitionDuration = 0.35;

// What a navigation bar shows for a controller.
class NavigationItem {
public:
    std::string title;
    std::shared_ptr<View> titleView;
    std::shared_ptr<BarButtonItem> leftBarButtonItem;
    std::shared_ptr<BarButtonItem> rightBarButtonItem;
    std::shared_ptr<BarButtonItem> backBarButtonItem;
    bool hidesBackButton = false;
    std::string prompt;
    // The bar re-reads the item when it changes.
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool animated = false);
    void setHidesBackButton(bool hides, bool animated = false);
    std::function<void()> onChange; // set by the navigation bar showing this item
private:
    void changed() {
        if (onChange) onChange();
    }
};

// What a tab bar shows for a controller.
struct TabBarItem {
    std::string title;
    gfx::Image image;
    gfx::Image selectedImage; // null: the image is tinted for the selected tab
    long tag = 0;
    std::optional<std::string> badgeValue;
};

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    template <typename T, typename... Args> static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // --- the view ---
    // Loads the view on first use: loadView() then viewDidLoad().
    std::shared_ptr<View> view();
    View* viewIfLoaded() const { return m_view.get(); }
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> v);
    // Makes the view; the base makes a plain view with the application frame's size that resizes
    // with its superview. Screens are built in code: override, call the base or set a view.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillUnload() {}
    virtual void viewDidUnload() {}
    virtual void viewWillAppear(bool /*animated*/) {}
    virtual void viewDidAppear(bool /*animated*/) {}
    virtual void viewWillDisappear(bool /*animated*/) {}
    virtual void viewDidDisappear(bool /*animated*/) {}
    // Unloads the view when it is not in a window (viewWillUnload, release, viewDidUnload).
    virtual void didReceiveMemoryWarning();
    // Whether the screen turns to the orientation; portrait only by default.
    virtual bool shouldAutorotateToInterfaceOrientation(int orientation) const { return orientation == 1; }
    // True between viewWillAppear and viewWillDisappear.
    bool isVisible() const {
        return m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared;
    }

    // --- items ---
    const std::string& title() const { return m_title; }
    virtual void setTitle(std::string t);
    NavigationItem& navigationItem() { return m_navigationItem; }
    TabBarItem& tabBarItem() { return m_tabBarItem; }
    bool hidesBottomBarWhenPushed = false;

    // --- family ---
    ViewController* parentViewController() const { return m_parent; }
    NavigationController* navigationController() const;
    TabBarController* tabBarController() const;
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    void addChildViewController(std::shared_ptr<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
    virtual void didMoveToParentViewController(ViewController* /*parent*/) {}

    // --- modal presentation ---
    ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
    ModalTransitionStyle modalTransitionStyle = ModalTransitionStyle::CoverVertical;
    // Presents from this controller (from its root-most container for the full-screen styles);
    // completion after the transition (the next turn of the loop when not animated). A controller
    // that already presents one, or is in a transition, refuses (returns false) — present from
    // topPresentedViewController() to stack screens.
    bool presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                               std::function<void()> completion = {});
    // Dismisses what this controller presents, or, when it presents nothing, itself.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentingViewController() const { return m_presenting; }
    std::shared_ptr<ViewController> presentedViewController() const { return m_presented; }
    // The frontmost screen: what the presented chain ends in.
    ViewController* topPresentedViewController();
    // Older names.
    bool presentModalViewController(std::shared_ptr<ViewController> vc, bool animated) {
        return presentViewController(std::move(vc), animated);
    }
    void dismissModalViewController(bool animated) { dismissViewController(animated); }
    std::shared_ptr<ViewController> modalViewController() const { return m_presented; }

    Responder* nextResponder() const override;

    // --- appearance machinery (containers forward to their children) ---
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Parent link, for containers.
    void setParentInternal(ViewController* p) { m_parent = p; }

protected:
    // Containers: the children whose appearance follows this controller's.
    virtual std::vector<ViewController*> childrenForAppearance() const { return {}; }
    // Containers: a child's title change (tab titles, bar titles).
    virtual void childTitleChanged(ViewController* /*child*/) {}

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    std::shared_ptr<View> m_view;
    std::string m_title;
    NavigationItem m_navigationItem;
    TabBarItem m_tabBarItem;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    ViewController* m_presenting = nullptr;
    std::shared_ptr<ViewController> m_presented;
    std::shared_ptr<View> m_dimmingView; // behind a form sheet
    bool m_transitioning = false;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
};

} // namespace ui
