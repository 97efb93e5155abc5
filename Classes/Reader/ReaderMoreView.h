// ReaderMoreView: the reader's "more" menu — source page, translation, mark as unread, Facebook and
// Twitter sharing, smaller and bigger text — with a screen-brightness strip above the buttons when
// the screen's brightness can be set. Main thread only; created once and owned by the reader.
#pragma once

#include "Classes/Views/BottomMenuView.h"
#include "Platform/UI/Controls.h"

#include <functional>
#include <memory>

class ReaderMoreView : public BottomMenuView {
public:
    static constexpr long kFacebookButtonTag = 501;
    static constexpr long kShareButtonTag = 502;
    static constexpr long kUnreadButtonTag = 503;
    static constexpr long kLinkButtonTag = 504;
    static constexpr long kTranslateButtonTag = 505;
    static constexpr long kSmallerFontButtonTag = 506;
    static constexpr long kBiggerFontButtonTag = 507;
    static constexpr double kBrightnessStripHeight = 37;

    // With the brightness strip when the main screen can change its brightness.
    ReaderMoreView();
    explicit ReaderMoreView(bool withBrightness);

    // Whether this system lets an application set the screen's brightness.
    static bool screenBrightnessAdjustable();

    // Each adds a touch-up-inside action to one button.
    void addTargetForFacebookButton(std::function<void()> action);
    void addTargetForShareButton(std::function<void()> action);
    void addTargetForUnreadButton(std::function<void()> action);
    void addTargetForLinkButton(std::function<void()> action);
    void addtargetforTranslateButton(std::function<void()> action);
    void addTargetForSmallerFontButton(std::function<void()> action);
    void addTargetForBiggerFontButton(std::function<void()> action);

    // Enabled at full opacity, or disabled at half opacity.
    void setEnableForLinkButton(bool enabled);
    void setEnableForSmallerFontButton(bool enabled);
    void setEnableForBiggerFontButton(bool enabled);

    void brightnessChanged(ui::Slider& slider);

    BottomButton* buttonWithTag(long tag) const;
    // Null without the brightness strip.
    const std::shared_ptr<ui::Slider>& brightnessSlider() const { return m_brightnessSlider; }

private:
    void addTarget(long tag, std::function<void()> action);
    void setEnable(long tag, bool enabled);
    void addBrightnessStrip();

    std::shared_ptr<ui::Slider> m_brightnessSlider;
};
