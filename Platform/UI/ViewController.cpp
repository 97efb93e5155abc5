/*
 * Runs a controller's screen life: it loads its view lazily, relays the application's memory
 * warnings to every live controller, tracks appearance through a four-state machine, links child
 * controllers and performs modal presentation and dismissal. presentViewController and
 * dismissViewController set the presenting/presented links and m_transitioning, call
 * beginAppearanceTransition on the controllers concerned, then animate or finish at once. Their
 * finish closures call endAppearanceTransition and clear m_transitioning. Appearance calls are
 * forwarded to whatever childrenForAppearance returns, so containers pass their state down.
 */
#include "Platform/UI/ViewController.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Window.h"

#include <algorithm>

namespace ui {

// Each setter stores the value and then runs onChange, so a showing bar re-reads the item at once
// whatever the animated argument.
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    leftBarButtonItem = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item, bool) {
    rightBarButtonItem = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool) {
    hidesBackButton = hides;
    changed();
}

namespace {

// One process-wide list of live controllers; the observer is registered on the first add and kept
// for the program's life.
struct MemoryWarningRelay {
    std::vector<ViewController*> controllers;
    std::unique_ptr<fnd::ObserverToken> token;
    static MemoryWarningRelay& shared() {
        static MemoryWarningRelay r;
        return r;
    }
    void add(ViewController* vc) {
        controllers.push_back(vc);
        if (!token)
            token = fnd::NotificationCenter::defaultCenter().addObserver(
                "UIApplicationDidReceiveMemoryWarningNotification", nullptr,
                [this](const fnd::Notification&) {
                    // Walks a copy and rechecks membership, so a controller removed while an
                    // earlier one handles the warning is skipped and the loop is not disturbed by
                    // changes to the list.
                    auto list = controllers;
                    for (auto* c : list)
                        if (std::find(controllers.begin(), controllers.end(), c) != controllers.end())
                            c->didReceiveMemoryWarning();
                });
    }
    void remove(ViewController* vc) { std::erase(controllers, vc); }
};

} // namespace

ViewController::ViewController() {
    MemoryWarningRelay::shared().add(this);
}

// The view's back-pointer is cleared only if it still names this controller, since the view may
// now belong to another; the presented controller's presenting pointer is cleared so it does not
// dangle.
ViewController::~ViewController() {
    MemoryWarningRelay::shared().remove(this);
    if (m_view && m_view->viewController() == this) m_view->setViewController(nullptr);
    for (auto& c : m_children)
        c->setParentInternal(nullptr);
    if (m_presented) m_presented->m_presenting = nullptr;
}

// When loadView leaves no view, a plain application-sized view is set (without the base's flexible
// mask and white background). viewDidLoad runs once per load, so again after a memory-warning
// unload.
std::shared_ptr<View> ViewController::view() {
    if (!m_view) {
        loadView();
        if (!m_view)
            setView(std::make_shared<View>(gfx::Rect({}, Screen::mainScreen().applicationFrame().size)));
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> v) {
    if (m_view && m_view->viewController() == this) m_view->setViewController(nullptr);
    m_view = std::move(v);
    if (m_view) m_view->setViewController(this);
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(gfx::Rect({}, Screen::mainScreen().applicationFrame().size));
    v->setAutoresizingMask(kFlexibleSize);
    v->setBackgroundColor(gfx::Color::white());
    setView(v);
}

// Unloads only a loaded view that is outside any window and not Appearing/Appeared; the next
// view() call reloads it.
void ViewController::didReceiveMemoryWarning() {
    if (!m_view || m_view->window() || isVisible()) return;
    viewWillUnload();
    setView(nullptr);
    viewDidUnload();
}

// The navigation bar hears of the change through onChange, tab titles through the parent's
// childTitleChanged.
void ViewController::setTitle(std::string t) {
    m_title = std::move(t);
    m_navigationItem.title = m_title;
    m_tabBarItem.title = m_title;
    if (m_navigationItem.onChange) m_navigationItem.onChange();
    if (m_parent) m_parent->childTitleChanged(this);
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* n = dynamic_cast<NavigationController*>(p)) return n;
    return nullptr;
}

// Unlike navigationController, this also follows the presenting controller, so a presented screen
// finds the tab bar controller of the screen that presented it.
TabBarController* ViewController::tabBarController() const {
    for (ViewController* p = m_parent; p; p = p->m_parent)
        if (auto* t = dynamic_cast<TabBarController*>(p)) return t;
    if (m_presenting) return m_presenting->tabBarController();
    return nullptr;
}

// Null, this, and an existing child are ignored; a child of another controller is first detached
// from it.
void ViewController::addChildViewController(std::shared_ptr<ViewController> child) {
    if (!child || child.get() == this) return;
    if (child->m_parent == this) return;
    child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    if (!m_parent) return;
    // Holds this alive while the parent's vector, possibly its last owner, drops it.
    auto keep = shared_from_this();
    ViewController* p = m_parent;
    std::erase_if(p->m_children, [&](auto& c) { return c.get() == this; });
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

// Responder chain: the view's superview, else the parent, else the presenting controller (null
// when none).
Responder* ViewController::nextResponder() const {
    if (m_view && m_view->superview()) return m_view->superview();
    if (m_parent) return m_parent;
    return m_presenting;
}

// A repeat in the same direction is a no-op: Appeared then begin(true) returns, Appeared then
// begin(false) moves to Disappearing. Appearing loads the view before viewWillAppear.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (m_appearance == Appearance::Appearing || m_appearance == Appearance::Appeared) return;
        m_appearance = Appearance::Appearing;
        m_appearanceAnimated = animated;
        view();
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappearing || m_appearance == Appearance::Disappeared) return;
        m_appearance = Appearance::Disappearing;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    for (auto* c : childrenForAppearance())
        c->beginAppearanceTransition(appearing, animated);
}

// Only a transition in progress ends; the animated flag stored by begin is passed to the
// did-callback.
void ViewController::endAppearanceTransition() {
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        return;
    }
    for (auto* c : childrenForAppearance())
        c->endAppearanceTransition();
}

ViewController* ViewController::topPresentedViewController() {
    ViewController* top = this;
    while (top->m_presented)
        top = top->m_presented.get();
    return top;
}

namespace {

// The view's window when loaded and on screen, otherwise the key window.
Window* windowFor(ViewController* vc) {
    if (auto* v = vc->viewIfLoaded())
        if (auto* w = v->window()) return w;
    return Application::shared().keyWindow();
}

} // namespace

bool ViewController::presentViewController(std::shared_ptr<ViewController> vc, bool animated,
                                           std::function<void()> completion) {
    if (!vc || vc->m_presenting || vc->m_parent) return false;
    // A full-screen presentation comes from the root-most screen (a tab or navigation child
    // presents through its container), as on the platform.
    ViewController* host = this;
    // On a phone, sheets become full screen: a FormSheet then covers the host and fills the
    // application frame.
    bool pad = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
    ModalPresentationStyle style = vc->modalPresentationStyle;
    if (!pad && (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet))
        style = ModalPresentationStyle::FullScreen;
    // Every style but CurrentContext presents from the root of the parent chain.
    if (style != ModalPresentationStyle::CurrentContext)
        while (host->m_parent)
            host = host->m_parent;
    if (host->m_transitioning || host->m_presented) return false;

    Window* window = windowFor(host);
    // Links are set before vc->view(), so loadView and viewDidLoad already see their presenter.
    host->m_presented = vc;
    vc->m_presenting = host;
    auto view = vc->view();
    bool coversHost =
        style == ModalPresentationStyle::FullScreen || style == ModalPresentationStyle::CurrentContext;

    gfx::Rect target;
    // CurrentContext with a host view in a superview places the view there over the host's frame;
    // otherwise the window is the container.
    View* container = window;
    if (style == ModalPresentationStyle::CurrentContext && host->viewIfLoaded() &&
        host->viewIfLoaded()->superview()) {
        container = host->viewIfLoaded()->superview();
        target = host->viewIfLoaded()->frame();
    } else if (window) {
        // The screen's application frame in window coordinates.
        gfx::Rect app = window->convertRectFrom(Screen::mainScreen().applicationFrame(), nullptr);
        if (style == ModalPresentationStyle::FormSheet || style == ModalPresentationStyle::PageSheet) {
            // Form sheet 540×620, page sheet 768 wide and full height, centred; the dimming view
            // is added first so it lies beneath the sheet.
            gfx::Size sheet = style == ModalPresentationStyle::FormSheet ? gfx::Size{540, 620}
                                                                         : gfx::Size{768, app.height()};
            target = gfx::centredRect(sheet, app);
            auto dim = std::make_shared<View>(window->bounds());
            dim->setBackgroundColor(gfx::Color::black().withAlpha(0.4));
            dim->setAutoresizingMask(kFlexibleSize);
            window->addSubview(dim);
            vc->m_dimmingView = dim;
            view->setAutoresizingMask(kFlexibleMargins);
        } else {
            target = app;
            view->setAutoresizingMask(kFlexibleSize);
        }
    }
    view->setFrame(target);

    // Blocks further presents and dismisses from the host until finish runs.
    host->m_transitioning = true;
    vc->beginAppearanceTransition(true, animated);
    // Pad sheets leave the host visible, so its appearance is untouched.
    if (coversHost) host->beginAppearanceTransition(false, animated);
    if (container) container->addSubview(view);

    std::weak_ptr<ViewController> weakVC = vc;
    std::weak_ptr<ViewController> weakHost = host->weak_from_this();
    // Weak pointers keep the transition from owning either controller; a gone one is skipped while
    // the completion still runs.
    auto finish = [weakVC, weakHost, coversHost, completion](bool) {
        auto presented = weakVC.lock();
        auto presenter = weakHost.lock();
        if (presenter) presenter->m_transitioning = false;
        if (presented) presented->endAppearanceTransition();
        if (presenter && coversHost) presenter->endAppearanceTransition();
        if (completion) completion();
    };
    // Without animation or window everything ends now and the completion is posted to the next
    // turn of the main loop.
    if (!animated || !window) {
        host->m_transitioning = false;
        vc->endAppearanceTransition();
        if (coversHost) host->endAppearanceTransition();
        if (completion) fnd::RunLoop::main().post(completion);
        return true;
    }
    switch (vc->modalTransitionStyle) {
    case ModalTransitionStyle::CrossDissolve:
        view->setAlpha(0);
        animate(
            kScreenTransitionDuration, [&] { view->setAlpha(1); }, finish);
        break;
    case ModalTransitionStyle::FlipHorizontal: {
        // The window turns over from the presenting screen's picture to the presented one.
        AnimationOptions o;
        o.transition = AnimationTransition::FlipFromLeft;
        view->setHidden(true);
        transitionWithView(
            container, 0.6, o, [&] { view->setHidden(false); }, finish);
        break;
    }
    default: {
        // Starts just below the window: target y 20, window height 480 gives an offset of 460,
        // start y 480, then slides to 20. Any other transition style uses this slide.
        gfx::Rect start = target.offsetBy(0, window->bounds().height() - target.origin.y);
        view->setFrame(start);
        animate(
            kScreenTransitionDuration, [&] { view->setFrame(target); }, finish);
        break;
    }
    }
    return true;
}

// Presenting nothing, the request goes to the presenter (so a presented screen dismisses itself)
// or to the parent.
void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    if (!m_presented) {
        if (m_presenting)
            m_presenting->dismissViewController(animated, std::move(completion));
        else if (m_parent)
            m_parent->dismissViewController(animated, std::move(completion));
        return;
    }
    // A dismissal during a transition is dropped along with its completion.
    if (m_transitioning) return;
    auto vc = m_presented;
    // Anything the dismissed screen presents goes with it, without its own animation.
    std::vector<std::shared_ptr<ViewController>> chain;
    // The chain runs from the directly presented controller to the frontmost; the closure's copy
    // keeps them alive until finish.
    for (auto p = vc; p; p = p->m_presented)
        chain.push_back(p);
    bool coversHost = true;
    // Matches presentation: only pad sheets leave this controller showing.
    if (vc->modalPresentationStyle == ModalPresentationStyle::FormSheet ||
        vc->modalPresentationStyle == ModalPresentationStyle::PageSheet)
        coversHost = Device::current().userInterfaceIdiom() != UserInterfaceIdiom::Pad;

    m_transitioning = true;
    // Frontmost first.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->beginAppearanceTransition(false, animated);
    if (coversHost) beginAppearanceTransition(true, animated);

    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto finish = [weakSelf, chain, coversHost, completion](bool) {
        // Also frontmost first: each view and any dimming view leaves the screen, appearance ends,
        // and the link is cut only where the presenter still points at this controller.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            auto& c = *it;
            if (auto* v = c->viewIfLoaded()) v->removeFromSuperview();
            if (c->m_dimmingView) {
                c->m_dimmingView->removeFromSuperview();
                c->m_dimmingView.reset();
            }
            c->endAppearanceTransition();
            if (c->m_presenting && c->m_presenting->m_presented == c) c->m_presenting->m_presented.reset();
            c->m_presenting = nullptr;
        }
        if (auto self = weakSelf.lock()) {
            self->m_transitioning = false;
            if (coversHost) self->endAppearanceTransition();
        }
        if (completion) completion();
    };
    View* v = vc->viewIfLoaded();
    // A view not on screen cannot animate, so finish runs synchronously and the completion runs
    // now rather than on the next turn.
    if (!animated || !v || !v->superview()) {
        finish(true);
        return;
    }
    switch (vc->modalTransitionStyle) {
    case ModalTransitionStyle::CrossDissolve:
        animate(
            kScreenTransitionDuration, [&] { v->setAlpha(0); }, finish);
        break;
    case ModalTransitionStyle::FlipHorizontal: {
        AnimationOptions o;
        o.transition = AnimationTransition::FlipFromRight;
        transitionWithView(
            v->superview(), 0.6, o, [&] { v->setHidden(true); }, finish);
        break;
    }
    default: {
        // Slides to the superview's bottom: frame y 20 in height 480 moves by 460 to y 480.
        double h = v->superview()->bounds().height();
        gfx::Rect end = v->frame().offsetBy(0, h - v->frame().origin.y);
        animate(
            kScreenTransitionDuration, [&] { v->setFrame(end); }, finish);
        break;
    }
    }
}

} // namespace ui
