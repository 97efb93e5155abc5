#include "Classes/Views/NonblockingAlertView.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace {

// Main thread only: written and read by the main-loop half of the class operations and didHide().
std::weak_ptr<NonblockingAlertView>& currentSlot() {
    static std::weak_ptr<NonblockingAlertView> current;
    return current;
}

gfx::Image namedOrNull(const char* name) {
    auto image = gfx::Image::named(name);
    return image ? *image : gfx::Image();
}

// The screen the user looks at: the root controller's view, or what that controller presents.
std::shared_ptr<ui::View> frontView() {
    ui::Window* window = ui::Application::shared().keyWindow();
    if (!window) return nullptr;
    auto root = window->rootViewController();
    if (!root) return nullptr;
    if (auto modal = root->modalViewController()) return modal->view();
    return root->view();
}

} // namespace

NonblockingAlertView::NonblockingAlertView(const std::string& message, const gfx::Image& image)
    : NonblockingView(gfx::Rect::zero()) {
    setUserInteractionEnabled(false);
    setHidden(true);
    setAutoRemoveFromSuperview(true);
    setBackgroundColor(gfx::Color::black().withAlpha(0.8));
    layer().cornerRadius = 5;

    const gfx::Font font = gfx::Font::boldSystemFont(kFontSize);
    text::TextStyle style;
    style.font = font;
    style.lineBreakMode = text::LineBreakMode::WordWrap;
    style.numberOfLines = 0;
    const gfx::Size textSize =
        message.empty() ? gfx::Size{} : text::measureText(message, style, {kMaxTextWidth, kMaxTextHeight});

    double labelTop = 10;
    if (!image.isNull()) {
        const gfx::Size imageSize = image.size();
        const double boxWidth = textSize.width + 40;
        setFrame({0, 0, boxWidth, textSize.height + imageSize.height + 25});
        m_imageView = std::make_shared<ui::ImageView>(image);
        m_imageView->setFrame(
            gfx::Rect((boxWidth - imageSize.width) * 0.5, 10, imageSize.width, imageSize.height).integral());
        addSubview(m_imageView);
        labelTop = m_imageView->frame().maxY() + 5;
    } else {
        setFrame({0, 0, textSize.width + 40, textSize.height + 20});
    }

    m_label = std::make_shared<ui::Label>(gfx::Rect(20, labelTop, textSize.width, textSize.height));
    m_label->setNumberOfLines(0);
    m_label->setLineBreakMode(text::LineBreakMode::TruncateTail);
    m_label->setFont(font);
    m_label->setTextColor(gfx::Color::white());
    m_label->setBackgroundColor(gfx::Color::clear());
    m_label->setTextAlignment(text::TextAlignment::Center);
    m_label->setText(message);
    addSubview(m_label);

    // Three quarters of a second per line, whole seconds, at least one.
    const double lineHeight = font.lineHeight();
    const double lines = lineHeight > 0 ? std::round(textSize.height / lineHeight) : 0;
    setAutoCountHideTime(lines < 1 ? std::round(0.75) : std::round(lines * 0.75));
}

void NonblockingAlertView::showAlertViewWithMessage(const std::string& message, const gfx::Image& image) {
    if (message.empty() && image.isNull()) return;
    // Always a later turn of the main loop, also when called there: callers report a failure in
    // the middle of their own work and expect to carry on first.
    fnd::RunLoop::main().post([message, image] { showOnMainThread(message, image); });
}

void NonblockingAlertView::showFailureAlertViewWithMessage(const std::string& message) {
    showAlertViewWithMessage(message, namedOrNull(kFailureImageName));
}

void NonblockingAlertView::showSuccessAlertViewWithMessage(const std::string& message) {
    showAlertViewWithMessage(message, namedOrNull(kSuccessImageName));
}

std::shared_ptr<NonblockingAlertView> NonblockingAlertView::currentAlert() {
    return currentSlot().lock();
}

void NonblockingAlertView::showOnMainThread(const std::string& message, const gfx::Image& image) {
    auto front = frontView();
    if (!front) return;
    if (auto old = currentSlot().lock()) old->hideMessageView(true);

    auto alert = std::make_shared<NonblockingAlertView>(message, image);
    front->addSubview(alert);
    currentSlot() = alert;
    // The keyboard is drawn over every window: while it is up the message stands in the room above
    // it, where it can be read.
    gfx::Point center = front->bounds().center();
    if (const auto& keyboard = ui::Keyboard::shared(); keyboard.isVisible()) {
        gfx::Point keyboardTop{0, keyboard.frame().minY()};
        if (ui::Window* window = front->window()) keyboardTop = keyboardTop - window->frame().origin;
        const double room =
            std::min(front->bounds().maxY(), front->convertPointFrom(keyboardTop, nullptr).y) -
            front->bounds().minY();
        center.y = front->bounds().minY() + std::max(alert->bounds().height(), room) / 2;
    }
    alert->setCenter(center);
    alert->setFrame(alert->frame().integral());
    alert->setAutoresizingMask(ui::kFlexibleMargins);
    alert->showMessageView(true, -1);
}

void NonblockingAlertView::didHide() {
    auto& current = currentSlot();
    if (current.lock().get() == this) current.reset();
}
