/*
 * Free functions that dress a view controller's navigation item with custom bar buttons and title
 * art. A back button reaches its screen through a weak reference and calls backButtonPressed,
 * which lets a screen implementing CustomBackButtonHandler take over and otherwise pops the
 * navigation stack. setCustomBackButton takes its title from the screen below, and both
 * back-button setters do nothing on a root screen. The left and right button helpers share
 * getCustomButton's background art and size the button from its measured title or its image. The
 * title-view setters notify the item through its change hook and, where the bar cannot take a
 * background image, draw navbar.png into the bar's layer.
 */
#include "Classes/Views/UIViewControllerCustomBackButton.h"

#include "Platform/Graphics/Font.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Controls.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

gfx::Image namedImage(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image{});
}

gfx::Image stretched(const char* name) {
    gfx::Image img = namedImage(name);
    // A missing image is returned unstretched; otherwise its left cap is kBarButtonLeftCap.
    return img.isNull() ? img : img.stretchable(kBarButtonLeftCap, 0);
}

const gfx::Font& barTitleFont() {
    // Built once, on first use, and shared by the title styling and the width measuring, so both
    // use the same font.
    static const gfx::Font font = gfx::Font::boldSystemFont(12);
    return font;
}

double titleWidth(const std::string& title) {
    // An empty title measures 0, so its button is just its fixed extra width.
    if (title.empty()) return 0;
    text::TextStyle style;
    style.font = barTitleFont();
    return text::measureText(title, style).width;
}

// A custom button whose only listener is `action`, on touch up inside.
std::shared_ptr<ui::Button> plainButton(std::function<void()> action) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Without an action the button gets no target at all.
    if (action)
        button->addTarget(ui::ControlEvent::TouchUpInside,
                          [action = std::move(action)](ui::Control&) { action(); });
    return button;
}

void styleBarTitle(ui::Button& button, const std::string& title) {
    button.titleLabel().setFont(barTitleFont());
    button.titleLabel().setTextAlignment(text::TextAlignment::Center);
    button.contentHorizontalAlignment = ui::ContentHorizontalAlignment::Center;
    button.setTitleShadowColor(gfx::Color::black());
    button.titleLabel().setShadowOffset({0, 1});
    button.setTitle(title, ui::ControlState::Normal);
}

// The back button must not keep its screen alive: it lives in that screen's navigation item.
std::function<void()> backAction(ui::ViewController& vc) {
    std::weak_ptr<ui::ViewController> weak = vc.weak_from_this();
    return [weak] {
        if (auto strong = weak.lock()) backButtonPressed(*strong);
    };
}

std::shared_ptr<ui::Button> backButtonBase(ui::ViewController& vc) {
    auto button = plainButton(backAction(vc));
    button->setBackgroundImage(stretched("home_btn.png"), ui::ControlState::Normal);
    button->setBackgroundImage(stretched("home_btn_on.png"), ui::ControlState::Highlighted);
    return button;
}

// The screen below the receiver on its navigation stack. A screen (or the container it sits in)
// is looked up in the stack, so that the root never gets a back button even when more screens
// have been pushed over it; a screen not found there counts as the top one.
ui::ViewController* screenBelow(ui::ViewController& vc) {
    auto* nav = vc.navigationController();
    if (!nav) return nullptr;
    const auto& stack = nav->viewControllers();
    // Walks from the screen up through its parents, stopping at the navigation controller. E.g.
    // with stack [A, B] and the screen a child of B, B is found at index 1 and A is returned; for
    // A itself the result is null.
    for (ui::ViewController* c = &vc; c && c != nav; c = c->parentViewController()) {
        auto it = std::find_if(stack.begin(), stack.end(), [c](const auto& s) { return s.get() == c; });
        if (it != stack.end()) return it == stack.begin() ? nullptr : std::prev(it)->get();
    }
    // Not found: the second from the top, e.g. stack[1] of three screens; a stack of fewer than
    // two has none.
    return stack.size() >= 2 ? stack[stack.size() - 2].get() : nullptr;
}

// The bar re-reads the item through its change hook; the title view has no setter of its own.
void itemChanged(ui::NavigationItem& item) {
    if (item.onChange) item.onChange();
}

} // namespace

void popBackAnimated(ui::ViewController& vc) {
    if (auto* nav = vc.navigationController()) nav->popViewController(true);
}

void backButtonPressed(ui::ViewController& vc) {
    // The handler's own method replaces the pop entirely.
    if (auto* handler = dynamic_cast<CustomBackButtonHandler*>(&vc)) {
        handler->backButtonPressed();
        return;
    }
    popBackAnimated(vc);
}

void setCustomBackButton(ui::ViewController& vc) {
    auto* below = screenBelow(vc);
    // A root screen, or one outside a navigation controller, keeps its current left item.
    if (!below) return;
    setCustomBackButtonWithTitle(vc, below->title());
}

void setCustomBackButtonWithTitle(ui::ViewController& vc, const std::string& title) {
    auto button = backButtonBase(vc);
    styleBarTitle(*button, title);
    button->titleLabel().setLineBreakMode(text::LineBreakMode::TruncateTail);
    // The width is the measured title plus a fixed extra; the 17 and 9 point title insets leave
    // less room, so the tail truncation applies.
    button->setFrame({0, 0, titleWidth(title) + kCustomBackButtonExtraWidth, kCustomBarButtonHeight});
    button->setTitleEdgeInsets({0, 17, 0, 9});
    vc.navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(button));
}

void setSmallBackButton(ui::ViewController& vc) {
    // The same root rule as setCustomBackButton, though the screen below's title is not used.
    if (!screenBelow(vc)) return;
    auto button = backButtonBase(vc);
    button->adjustsImageWhenHighlighted = false;
    gfx::Image arrow = namedImage("back_arrow.png");
    button->setImage(arrow, ui::ControlState::Normal);
    // A missing arrow leaves only the fixed extra width.
    double w = (arrow.isNull() ? 0 : arrow.size().width) + kSmallBackButtonExtraWidth;
    button->setFrame({0, 0, w, kCustomBarButtonHeight});
    button->setImageEdgeInsets({0, 14, 0, 10});
    vc.navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(button));
}

void setLogoAsNavigationItemTitle(ui::ViewController& vc) {
    vc.navigationItem().titleView = std::make_shared<ui::ImageView>(namedImage("navbar_logo.png"));
    itemChanged(vc.navigationItem());
    auto* nav = vc.navigationController();
    if (!nav) return;
    gfx::Image bar = namedImage("navbar.png");
    // Bars that take a background image get it set; older ones have it drawn into their layer and
    // are redrawn.
    if (ui::NavigationBar::supportsBackgroundImage()) {
        nav->navigationBar().setBackgroundImage(bar, ui::BarMetrics::Default);
    } else {
        nav->navigationBar().layer().contents = bar;
        nav->navigationBar().setNeedsDisplay();
    }
}

void setNavigationItemTitleView(ui::ViewController& vc, std::shared_ptr<ui::View> view) {
    vc.navigationItem().titleView = std::move(view);
    itemChanged(vc.navigationItem());
    auto* nav = vc.navigationController();
    // Only bars without background-image support are painted here; on others the bar's image is
    // left as it is.
    if (nav && !ui::NavigationBar::supportsBackgroundImage()) {
        nav->navigationBar().layer().contents = namedImage("navbar.png");
        nav->navigationBar().setNeedsDisplay();
    }
}

std::shared_ptr<ui::Button> getCustomButton(std::function<void()> action) {
    auto button = plainButton(std::move(action));
    button->setBackgroundImage(stretched("nav_btn.png"), ui::ControlState::Normal);
    button->setBackgroundImage(stretched("nav_btn_on.png"), ui::ControlState::Highlighted);
    // Dimmed when disabled, but not darkened when pressed: the _on background gives the pressed
    // look.
    button->adjustsImageWhenDisabled = true;
    button->adjustsImageWhenHighlighted = false;
    return button;
}

std::shared_ptr<ui::BarButtonItem> getCustomButtonItemWithName(const std::string& title,
                                                               std::function<void()> action) {
    auto button = getCustomButton(std::move(action));
    styleBarTitle(*button, title);
    button->setFrame({0, 0, titleWidth(title) + kCustomTitledButtonExtraWidth, kCustomBarButtonHeight});
    button->setTitleEdgeInsets({0, 2, 0, 2});
    return std::make_shared<ui::BarButtonItem>(button);
}

std::shared_ptr<ui::BarButtonItem> getCustomButtonItemWithImage(const gfx::Image& image,
                                                                std::function<void()> action) {
    auto button = getCustomButton(std::move(action));
    gfx::Size size = image.isNull() ? gfx::Size{} : image.size();
    button->setFrame({0, 0, size.width + kCustomImageButtonExtraWidth, kCustomBarButtonHeight});
    // A tall image gets no inset rather than a negative one that would push it outside.
    double v = std::max(0.0, std::floor((kCustomBarButtonHeight - size.height) / 2));
    button->setImageEdgeInsets({v, 8, v, 8});
    button->setImage(image, ui::ControlState::Normal);
    return std::make_shared<ui::BarButtonItem>(button);
}

void setCustomRightButtonWithName(ui::ViewController& vc, const std::string& title,
                                  std::function<void()> action) {
    // Replaces any right item the screen already had; the left setters below do the same for the
    // left item.
    vc.navigationItem().setRightBarButtonItem(getCustomButtonItemWithName(title, std::move(action)));
}

void setCustomRightButtonWithImage(ui::ViewController& vc, const gfx::Image& image,
                                   std::function<void()> action) {
    vc.navigationItem().setRightBarButtonItem(getCustomButtonItemWithImage(image, std::move(action)));
}

void setCustomLeftButtonWithName(ui::ViewController& vc, const std::string& title,
                                 std::function<void()> action) {
    vc.navigationItem().setLeftBarButtonItem(getCustomButtonItemWithName(title, std::move(action)));
}

void setCustomLeftButtonWithImage(ui::ViewController& vc, const gfx::Image& image,
                                  std::function<void()> action) {
    vc.navigationItem().setLeftBarButtonItem(getCustomButtonItemWithImage(image, std::move(action)));
}
