/*
 * Builds a sliding bottom panel from BottomButtons. setupButtonArray places the buttons left to
 * right in a clipped container, each sized by widthForType. It adds a vertical separator after a
 * button that leaves room, and a horizontal one where a row ends. The menu then takes the
 * container's frame. A BottomButton of a touchable type wraps an inner platform button whose title
 * and image follow the selected state, and touch targets are registered on that inner button.
 * Presenting, hiding and toggling set the flag and run slidePanel.
 */
#include "Classes/Views/BottomMenuView.h"

#include "Classes/Views/NonblockingAlertView.h"
#include "Platform/Graphics/Context.h"
#include "Platform/UI/Animation.h"

namespace {

// A row ends after the button that reaches past this x.
constexpr double kRowEnd = 300;
constexpr double kRowPitch = 42;
constexpr double kTopMargin = 2;
constexpr double kVerticalSeparatorDrop = 15;
constexpr double kMinimumTitleFontSize = 9;

// Only Half, Third and TwoThirds (0, 1, 2) get an inner button; the placeholders and any other
// value have none.
bool hasInnerButton(BottomButtonType type) {
    const int t = static_cast<int>(type);
    return t >= 0 && t <= 2;
}

// A missing image yields an empty image view of zero size at the given origin, so layout goes on
// without it.
std::shared_ptr<ui::ImageView> imageViewNamed(const char* name, gfx::Point origin) {
    auto image = gfx::Image::named(name);
    auto view = std::make_shared<ui::ImageView>(image ? *image : gfx::Image());
    view->setFrame({origin, image ? image->size() : gfx::Size{}});
    return view;
}

} // namespace

// --- BottomButton ---

std::shared_ptr<BottomButton> BottomButton::bottomButtonWithImage(const std::string& imageName,
                                                                  const std::string& title,
                                                                  BottomButtonType type, long tag) {
    std::vector<gfx::Image> images;
    if (auto image = gfx::Image::named(imageName)) images.push_back(*image);
    return bottomButtonWithImages(std::move(images), {title}, type, tag);
}

std::shared_ptr<BottomButton> BottomButton::bottomButtonWithImages(std::vector<gfx::Image> images,
                                                                   std::vector<std::string> titles,
                                                                   BottomButtonType type, long tag) {
    // Titles and images are set before setStatus(0), which reads them to put the first title and
    // image on the inner button; the alert flag is still off then, so nothing is announced.
    auto button = std::make_shared<BottomButton>(type);
    button->setTitles(std::move(titles));
    button->setImages(std::move(images));
    button->setStatus(0);
    button->setTag(tag);
    button->setShowAlertWhenToggleStatus(false);
    return button;
}

BottomButton::BottomButton(BottomButtonType type) : ui::View(gfx::Rect::zero()), m_type(type) {
    if (!hasInnerButton(type)) return;
    // The inner button starts at zero size; setFrame later gives it the button's size at its own
    // origin.
    m_innerBtn = std::make_shared<ui::Button>(gfx::Rect::zero(), ui::ButtonType::Custom);
    m_innerBtn->showsTouchWhenHighlighted = false;
    m_innerBtn->adjustsImageWhenHighlighted = false;
    m_innerBtn->titleLabel().setFont(gfx::Font::boldSystemFont(13));
    // A title longer than a third of the panel ("External Dict", and longer translations) shrinks
    // to fit beside its image instead of losing its middle.
    m_innerBtn->titleLabel().setAdjustsFontSizeToFitWidth(true);
    m_innerBtn->titleLabel().setMinimumFontSize(kMinimumTitleFontSize);
    m_innerBtn->setTitleShadowColor(gfx::Color::black());
    m_innerBtn->titleLabel().setShadowOffset({0, 1});
    m_innerBtn->setTitleColor(gfx::Color::white(), ui::ControlState::Normal);
    // The opposite insets move the image and the title away from each other.
    m_innerBtn->setImageEdgeInsets({0, -3, 0, 0});
    m_innerBtn->setTitleEdgeInsets({0, 3, 0, 0});
    m_innerBtn->setBackgroundImage(innerBtnBackgroundImage(), ui::ControlState::Highlighted);
    addSubview(m_innerBtn);
}

void BottomButton::setStatus(unsigned status) {
    if (m_titles.empty()) return;
    // An out-of-range state falls back to 0: with two titles, setStatus(2) selects state 0, which
    // is how setting status() + 1 cycles back to the start.
    m_status = status < m_titles.size() ? status : 0;
    const std::string& title = m_titles[m_status];
    if (m_innerBtn) m_innerBtn->setTitle(title, ui::ControlState::Normal);
    // The new title is announced only when the flag is on; both factory methods leave it off.
    if (m_showAlertWhenToggleStatus) NonblockingAlertView::showAlertViewWithMessage(title);
    // A state without its own image keeps the previous one.
    if (m_status < m_images.size() && m_innerBtn)
        m_innerBtn->setImage(m_images[m_status], ui::ControlState::Normal);
}

void BottomButton::addTarget(ui::ControlEvents events, ui::Control::Action action, const void* owner) {
    if (m_innerBtn) m_innerBtn->addTarget(events, std::move(action), owner);
}

void BottomButton::setFrame(const gfx::Rect& frame) {
    ui::View::setFrame(frame);
    if (m_innerBtn) m_innerBtn->setFrame({m_innerBtn->frame().origin, frame.size});
}

gfx::Image BottomButton::innerBtnBackgroundImage() {
    gfx::Context ctx({1, 1}, 1);
    ctx.setFillColor(gfx::Color::rgb255(5, 140, 245));
    ctx.fillRect({0, 0, 1, 1});
    return ctx.makeImage();
}

double BottomButton::widthForType(BottomButtonType type, double ownWidth) {
    switch (type) {
    case BottomButtonType::Half:
        return 159;
    case BottomButtonType::Third:
    case BottomButtonType::ThirdPlaceholder:
        return 105;
    case BottomButtonType::TwoThirds:
    case BottomButtonType::TwoThirdsPlaceholder:
        return 212;
    }
    // Values outside the listed enumerators fall out of the switch and keep the button's own
    // width.
    return ownWidth;
}

// --- BottomMenuView ---

BottomMenuView::BottomMenuView(const std::vector<std::shared_ptr<BottomButton>>& buttons)
    : ui::View(gfx::Rect::zero()) {
    setupButtonArray(buttons);
    // The menu takes the container's frame, whose height setupButtonArray set to the bottom of the
    // last button.
    setFrame(m_containerView->frame());
    setAlpha(0);
    m_presented = false;
}

void BottomMenuView::setupButtonArray(const std::vector<std::shared_ptr<BottomButton>>& buttons) {
    // A second call replaces the whole container; the new one has zero height until the last line
    // of the method sets it.
    if (m_containerView) m_containerView->removeFromSuperview();
    m_buttons.clear();
    m_containerView = std::make_shared<ui::View>(gfx::Rect(0, 0, kWidth, 0));
    // The background is drawn for the tallest menu; a shorter one shows only its own rows.
    m_containerView->setClipsToBounds(true);
    addSubview(m_containerView);
    // The background is added first, so the buttons and separators added after it draw over it.
    m_containerView->addSubview(imageViewNamed(kBackgroundImageName, {0, 0}));

    int row = 0;
    double x = 0;
    double bottom = 0;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const auto& button = buttons[i];
        // A null entry is skipped and takes no place in the row.
        if (!button) continue;
        const double width = BottomButton::widthForType(button->type(), button->frame().width());
        button->setFrame({x, kTopMargin + kRowPitch * row, width, BottomButton::kHeight});
        m_containerView->addSubview(button);
        m_buttons.push_back(button);
        const gfx::Rect f = button->frame();
        // Example with three Third buttons: they span 0 to 105, 107 to 212 and 214 to 319. The
        // third ends past 300, so the row closes, and the next row's buttons sit at y 2 + 42 = 44,
        // reaching 84. With Half buttons, the second (161 to 320) ends the row.
        bottom = f.maxY();
        if (f.maxX() > kRowEnd) {
            // A button is never moved to the next row: the row simply ends after it.
            if (i + 1 < buttons.size())
                m_containerView->addSubview(imageViewNamed(kHorizontalSeparatorImageName, {0, f.maxY()}));
            ++row;
            x = 0;
        } else {
            // The separator sits 1 point after the button and 15 points down, and the next button
            // starts 2 points after the button.
            m_containerView->addSubview(imageViewNamed(kVerticalSeparatorImageName,
                                                       {f.maxX() + 1, f.minY() + kVerticalSeparatorDrop}));
            x = f.maxX() + 2;
        }
    }
    m_containerView->setFrame({0, 0, kWidth, bottom});
}

void BottomMenuView::presentBottomMenuView() {
    m_presented = true;
    slidePanel(*this, true);
}

void BottomMenuView::hideBottomMenuView() {
    m_presented = false;
    slidePanel(*this, false);
}

void BottomMenuView::slidePanel(ui::View& panel, bool up) {
    // The height is read before the animation, so the slide distance is the panel's height at the
    // time of the call.
    const double height = panel.bounds().height();
    ui::AnimationOptions options;
    options.curve = ui::AnimationCurve::EaseInOut;
    ui::animate(kSlideDuration, 0, options, [&panel, up, height] {
        panel.setAlpha(up ? 1 : 0);
        // Going up moves the panel by its height; going down restores the untransformed place.
        panel.setTransform(up ? gfx::AffineTransform::translation(0, -height)
                              : gfx::AffineTransform::identity());
    });
}

void BottomMenuView::toggleBottomMenuView() {
    // Toggling follows the flag, which changes when the slide starts, not when it ends.
    if (m_presented)
        hideBottomMenuView();
    else
        presentBottomMenuView();
}
