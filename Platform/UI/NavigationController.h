// Navigation: bar button items, the navigation bar (title or title view, left and right items, a
// back button, background image per bar metrics) and the navigation controller (push, pop, pop to
// root, with sliding animations and the appearance calls). Main thread only; the controller owns
// its stack of screens and its bar.
#pragma once

#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class Button;
class Label;

enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Action = 9,
    Refresh = 13
};
enum class BarMetrics { Default = 0, LandscapePhone = 1 };
enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };

// Bar heights in points.
inline constexpr double kNavigationBarHeight = 44;
inline constexpr double kToolbarHeight = 44;
inline constexpr double kTabBarHeight = 49;

// The size a bar gives a button showing a title or an image: room on both sides of what it shows,
// at least a square's width, 30 points high.
gfx::Size barButtonSize(const Button& button);

class BarButtonItem {
public:
    BarButtonItem() = default;
    BarButtonItem(std::string title, BarButtonItemStyle style, std::function<void()> action);
    BarButtonItem(gfx::Image image, BarButtonItemStyle style, std::function<void()> action);
    BarButtonItem(BarButtonSystemItem item, std::function<void()> action);
    explicit BarButtonItem(std::shared_ptr<View> customView);

    std::string title;
    gfx::Image image;
    BarButtonItemStyle style = BarButtonItemStyle::Bordered;
    std::optional<BarButtonSystemItem> systemItem;
    std::shared_ptr<View> customView;
    std::function<void()> action;
    bool enabled = true;
    long tag = 0;
    double width = 0; // fixed spaces and fixed-width items

    // The view a bar shows for the item (the custom view, or a bar button made once).
    std::shared_ptr<View> barView();
    // Runs the action as a tap would.
    void trigger();

private:
    std::shared_ptr<View> m_made;
};

class NavigationBar : public View {
public:
    explicit NavigationBar(const gfx::Rect& frame = {0, 0, 320, kNavigationBarHeight});

    // Whether this system's bar takes a background image per bar metrics (5.0 and later); on
    // older systems callers set the bar layer's contents instead.
    static bool supportsBackgroundImage();
    void setBackgroundImage(gfx::Image image, BarMetrics metrics = BarMetrics::Default);
    gfx::Image backgroundImage(BarMetrics metrics = BarMetrics::Default) const;
    BarStyle barStyle = BarStyle::Default;
    std::optional<gfx::Color> tintColor;

    // What the bar shows: the top item and the one below it (for the back button).
    void showItems(NavigationItem* top, const NavigationItem* below, std::function<void()> back);
    std::shared_ptr<View> titleView() const { return m_titleView; }
    std::shared_ptr<View> leftView() const { return m_leftView; }
    std::shared_ptr<View> rightView() const { return m_rightView; }
    // The back button shown (null when none).
    std::shared_ptr<Button> backButton() const { return m_backButton; }
    std::string titleText() const;

    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    gfx::Size sizeThatFits(gfx::Size size) const override { return {size.width, kNavigationBarHeight}; }

private:
    gfx::Image m_background;
    gfx::Image m_backgroundLandscape;
    std::shared_ptr<View> m_titleView;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_leftView;
    std::shared_ptr<View> m_rightView;
    std::shared_ptr<Button> m_backButton;
};

class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
    virtual void didShowViewController(NavigationController&, ViewController&, bool /*animated*/) {}
};

class NavigationController : public ViewController {
public:
    explicit NavigationController(std::shared_ptr<ViewController> root = nullptr);
    ~NavigationController() override;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> list, bool animated = false);
    ViewController* topViewController() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    // The top screen, or what it presents.
    ViewController* visibleViewController() const;

    // A screen already in the stack is not pushed again. A push or pop during another one's
    // animation first finishes the running one.
    void pushViewController(std::shared_ptr<ViewController> vc, bool animated);
    std::shared_ptr<ViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(ViewController* vc, bool animated);

    NavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { m_delegate = std::move(d); }
    // Is a push or pop animating?
    bool isTransitioning() const { return m_transition != nullptr; }

    void loadView() override;
    void viewDidLoad() override;

protected:
    std::vector<ViewController*> childrenForAppearance() const override;
    void childTitleChanged(ViewController* child) override;

private:
    struct Transition;
    void show(std::shared_ptr<ViewController> incoming, std::vector<std::shared_ptr<ViewController>> outgoing,
              std::shared_ptr<ViewController> leaving, bool push, bool animated);
    void finishTransition();
    void layoutContent();
    void refreshBar();
    gfx::Rect contentFrame() const;

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    std::shared_ptr<View> m_content;
    bool m_barHidden = false;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
    std::shared_ptr<Transition> m_transition;
};

} // namespace ui
