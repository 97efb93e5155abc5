// NonblockingAlertView: the dark rounded box with a short message (optionally under a success or
// failure icon) centred over the front screen (over its part above the keyboard while the keyboard
// is up), hiding itself after a time that grows with its number of lines. At most one is current;
// a new one hides the old one first.
// The class operations may be called from any thread (they hand the work to the main loop); the
// rest is main thread only. The front view owns an alert while it is on screen; the class only
// names the current one.
#pragma once

#include "Classes/Views/NonblockingView.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Control.h"

#include <memory>
#include <string>

class NonblockingAlertView : public NonblockingView {
public:
    static constexpr const char* kFailureImageName = "alert_failure_icon.png";
    static constexpr const char* kSuccessImageName = "alert_succeed_icon.png";
    static constexpr double kFontSize = 14;
    // The text wraps within this size; longer text is cut with an ellipsis.
    static constexpr double kMaxTextWidth = 160;
    static constexpr double kMaxTextHeight = 200;

    // A null image: the text alone.
    explicit NonblockingAlertView(const std::string& message, const gfx::Image& image = {});

    // Shows one alert over the front screen (the key window's root view controller's view, or the
    // view of the controller it presents) at the main loop's next turn. An empty message without
    // an image, or no screen to show on, does nothing.
    static void showAlertViewWithMessage(const std::string& message, const gfx::Image& image = {});
    static void showFailureAlertViewWithMessage(const std::string& message);
    static void showSuccessAlertViewWithMessage(const std::string& message);
    // The alert on screen now (main thread), or null.
    static std::shared_ptr<NonblockingAlertView> currentAlert();

    const std::shared_ptr<ui::Label>& label() const { return m_label; }
    // Null without an image.
    const std::shared_ptr<ui::ImageView>& imageView() const { return m_imageView; }

protected:
    // Forgets the current alert when it is this one.
    void didHide() override;

private:
    static void showOnMainThread(const std::string& message, const gfx::Image& image);
    std::shared_ptr<ui::Label> m_label;
    std::shared_ptr<ui::ImageView> m_imageView;
};
