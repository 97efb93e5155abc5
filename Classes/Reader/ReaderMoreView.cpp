/*
 * Builds the reader's "more" menu from seven tagged bottom buttons and can stack a brightness
 * strip above them. The constructor hands the button list to BottomMenuView. When the strip is
 * wanted, the menu grows upward by the strip's height and its container moves down by the same
 * amount, so the buttons stay where they were on screen. Every per-button method finds its button
 * through buttonWithTag, so a tag with no BottomButton behind it is quietly skipped. Slider
 * changes reach the main screen's brightness only while the system allows setting it.
 */
#include "Classes/Reader/ReaderMoreView.h"

#include "Classes/Reader/ReaderSliderLook.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Screen.h"

namespace {

// The tags are the only way later calls find each button again. The two font buttons get an empty
// title, so only their images tell them apart.
std::vector<std::shared_ptr<BottomButton>> moreButtons() {
    using T = BottomButtonType;
    auto button = [](const char* image, const std::string& title, T type, long tag) {
        return BottomButton::bottomButtonWithImage(image, title, type, tag);
    };
    return {
        button("reader_link.png", fnd::L("news link"), T::Half, ReaderMoreView::kLinkButtonTag),
        button("reader_translate.png", fnd::L("Google Translate"), T::Half,
               ReaderMoreView::kTranslateButtonTag),
        button("reader_unread.png", fnd::L("news unread"), T::Third, ReaderMoreView::kUnreadButtonTag),
        button("reader_fb_like.png", fnd::L("news like"), T::Third, ReaderMoreView::kFacebookButtonTag),
        button("reader_share.png", fnd::L("news share"), T::Third, ReaderMoreView::kShareButtonTag),
        button("reader_smaller_font.png", "", T::Half, ReaderMoreView::kSmallerFontButtonTag),
        button("reader_bigger_font.png", "", T::Half, ReaderMoreView::kBiggerFontButtonTag),
    };
}

} // namespace

// Delegating constructor: the strip is added exactly when screenBrightnessAdjustable says this
// system can set the brightness.
ReaderMoreView::ReaderMoreView() : ReaderMoreView(screenBrightnessAdjustable()) {}

ReaderMoreView::ReaderMoreView(bool withBrightness) : BottomMenuView(moreButtons()) {
    if (withBrightness) addBrightnessStrip();
}

bool ReaderMoreView::screenBrightnessAdjustable() {
    // The brightness call came with system 5.
    return fnd::compareVersions(fnd::ProcessInfo::systemVersion(), "5.0") >= 0;
}

void ReaderMoreView::addBrightnessStrip() {
    // The same height sets the strip's size and how far the menu grows and the container moves, so
    // the three stay in step.
    const double h = kBrightnessStripHeight;
    auto strip = std::make_shared<ui::View>(gfx::Rect{0, 0, kWidth, h});
    strip->setOpaque(false);
    strip->addSubview(readerStripBackground(kWidth, h));
    // The icons flank the slider: dark at x 12, left of the slider's start at 36, and bright at x
    // 288, just past the slider's end at 36 + 248 = 284.
    auto dark = readerImageViewAt("reader_brightness_dark.png", {12, 9});
    auto bright = readerImageViewAt("reader_brightness_bright.png", {288, 9});
    strip->addSubview(dark);
    strip->addSubview(bright);

    m_brightnessSlider = makeReaderSlider({36, 0, 248, 38}, 0.0, 1.0);
    // The slider starts at the screen's current brightness, so the first drag moves from where the
    // screen already is rather than from zero.
    m_brightnessSlider->setValue(ui::Screen::mainScreen().brightness());
    // makeReaderSlider makes the slider continuous, so each value change during a drag comes
    // through here, not only the final one.
    m_brightnessSlider->addTarget(
        ui::ControlEvent::ValueChanged,
        [this](ui::Control& c) { brightnessChanged(static_cast<ui::Slider&>(c)); }, this);
    strip->addSubview(m_brightnessSlider);
    addSubview(strip);

    // The menu grows upward: origin.y moves up by h while the height grows by h, so the bottom
    // edge stays put. For example, y 300 and height 200 become y 263 and height 237.
    gfx::Rect f = frame();
    setFrame({f.origin.x, f.origin.y - h, f.width(), f.height() + h});
    // The container moves down by the same h, which keeps the buttons in place on screen and
    // leaves the top h points, from y 0, to the strip.
    gfx::Rect c = containerView()->frame();
    containerView()->setFrame({c.origin.x, c.origin.y + h, c.width(), c.height()});
}

void ReaderMoreView::brightnessChanged(ui::Slider& slider) {
    // The check is repeated on every change, so a menu built with ReaderMoreView(true) on a system
    // without the brightness call never sets it.
    if (screenBrightnessAdjustable()) ui::Screen::mainScreen().setBrightness(slider.value());
}

BottomButton* ReaderMoreView::buttonWithTag(long tag) const {
    // viewWithTag is not const, hence the const_cast. The dynamic_cast gives null both when no
    // view has the tag and when the view found is not a BottomButton.
    return dynamic_cast<BottomButton*>(const_cast<ReaderMoreView*>(this)->viewWithTag(tag));
}

void ReaderMoreView::addTarget(long tag, std::function<void()> action) {
    // The action is moved into the lambda, which drops the control argument. A missing button
    // means the action is never attached.
    if (auto* b = buttonWithTag(tag))
        b->addTarget(ui::ControlEvent::TouchUpInside,
                     [action = std::move(action)](ui::Control&) { action(); });
}

void ReaderMoreView::setEnable(long tag, bool enabled) {
    auto* b = buttonWithTag(tag);
    // Both the wrapper and its inner button are needed. The inner button takes the enabled flag,
    // while the alpha goes on the whole wrapper so the button dims to half opacity.
    if (!b || !b->innerBtn()) return;
    b->innerBtn()->setEnabled(enabled);
    b->setAlpha(enabled ? 1.0 : 0.5);
}

// Each of these only fixes which tag the shared addTarget uses.
void ReaderMoreView::addTargetForFacebookButton(std::function<void()> a) {
    addTarget(kFacebookButtonTag, std::move(a));
}
void ReaderMoreView::addTargetForShareButton(std::function<void()> a) {
    addTarget(kShareButtonTag, std::move(a));
}
void ReaderMoreView::addTargetForUnreadButton(std::function<void()> a) {
    addTarget(kUnreadButtonTag, std::move(a));
}
void ReaderMoreView::addTargetForLinkButton(std::function<void()> a) {
    addTarget(kLinkButtonTag, std::move(a));
}
void ReaderMoreView::addtargetforTranslateButton(std::function<void()> a) {
    addTarget(kTranslateButtonTag, std::move(a));
}
void ReaderMoreView::addTargetForSmallerFontButton(std::function<void()> a) {
    addTarget(kSmallerFontButtonTag, std::move(a));
}
void ReaderMoreView::addTargetForBiggerFontButton(std::function<void()> a) {
    addTarget(kBiggerFontButtonTag, std::move(a));
}

// Each of these only fixes which tag the shared setEnable uses.
void ReaderMoreView::setEnableForLinkButton(bool e) {
    setEnable(kLinkButtonTag, e);
}
void ReaderMoreView::setEnableForSmallerFontButton(bool e) {
    setEnable(kSmallerFontButtonTag, e);
}
void ReaderMoreView::setEnableForBiggerFontButton(bool e) {
    setEnable(kBiggerFontButtonTag, e);
}
