// Pictures of the shared pop-ups, menus and switches, written to VANTLE_VIEWS_PNG_DIR (or the
// build tree's ui-test-output) for people to look at; the assertions check the few pixels that
// tell a right picture from a wrong one.
#include "Classes/Views/AlertViewWithTextField.h"
#include "Classes/Views/BottomMenuView.h"
#include "Classes/Views/CircleProgressView.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Classes/Views/NonblockingAlertView.h"
#include "Classes/Views/ProgressAlertView.h"
#include "Classes/Views/SwitchButton.h"

#include "Platform/UI/ViewController.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Each test starts from a root view controller whose view, `host`, is the window's content. Its
// light grey-blue background gives the `dark()` checks a contrast: the background itself fails
// `dark()`, so any dark pixel comes from a drawn view.
class ViewsPictureTest : public UITest {
protected:
    ViewsPictureTest() {
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        host = root->view();
        host->setBackgroundColor(gfx::Color::rgb255(236, 240, 245));
        // Laying out now gives `host` its final bounds before any test reads them. The loading
        // overlay is sized from them and the bottom menu is placed at their height.
        window->layoutIfNeeded();
    }
    static std::filesystem::path dir() {
        // A set, non-empty `VANTLE_VIEWS_PNG_DIR` wins and is created if needed; otherwise the
        // fixture's `outputDir()` is used.
        if (const char* d = std::getenv("VANTLE_VIEWS_PNG_DIR"); d && *d) {
            std::filesystem::create_directories(d);
            return d;
        }
        return outputDir();
    }
    // The whole screen (alerts have windows of their own); returns the picture.
    gfx::Image shoot(const char* name) {
        // The argument 2 matches the factor every assertion multiplies point coordinates by before
        // reading a pixel.
        gfx::Image picture = ui::Window::renderScreen(2);
        // A failed write is only a non-fatal expectation, so the picture is still returned and its
        // pixel checks still run.
        EXPECT_TRUE(picture.writePNG(dir() / name).has_value());
        return picture;
    }
    // All three channels must be under 90: (80, 85, 60) is dark, while the background (236, 240,
    // 245) is not.
    static bool dark(const gfx::PixelRGBA& p) { return p.r < 90 && p.g < 90 && p.b < 90; }
    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::View> host;
};

TEST_F(ViewsPictureTest, Alerts) {
    NonblockingAlertView::showFailureAlertViewWithMessage("Please check your Internet connection");
    runUntilIdle();
    // At 0.15 s the alert is still appearing; the further 0.2 s gives the settled picture that the
    // pixel checks read.
    advance(0.15);
    shoot("alert_failure_growing.png");
    advance(0.2);
    auto alert = NonblockingAlertView::currentAlert();
    ASSERT_TRUE(alert);
    gfx::Image picture = shoot("alert_failure.png");
    // `convertPointTo(…, nullptr)` gives screen points. One point 5 inside the box's lower-left
    // corner must be dark, and one 5 above and left of the box must not be, so the box has the
    // right place and colour.
    const gfx::Point inBox = alert->convertPointTo({5, alert->bounds().height() - 5}, nullptr);
    EXPECT_TRUE(dark(picture.pixel(int(inBox.x * 2), int(inBox.y * 2))));
    const gfx::Point outside = alert->convertPointTo({-5, -5}, nullptr);
    EXPECT_FALSE(dark(picture.pixel(int(outside.x * 2), int(outside.y * 2))));

    // The second alert is shown while the first is on screen, and the 0.15 s picture catches the
    // replacement part way through.
    NonblockingAlertView::showSuccessAlertViewWithMessage("Saved to your word list");
    runUntilIdle();
    advance(0.15);
    shoot("alert_replaced_midway.png");
    advance(0.3);
    shoot("alert_success.png");
    // Ten seconds pass between the success alert and the plain-message alert, so their animations
    // do not overlap in the last picture.
    advance(10);
    NonblockingAlertView::showAlertViewWithMessage("Repeat: one storylet, again and again until stopped");
    runUntilIdle();
    advance(0.35);
    shoot("alert_text.png");
}

TEST_F(ViewsPictureTest, ProgressAndTextFieldAlerts) {
    auto progress =
        std::make_shared<ProgressAlertView>("Importing", "Installing the dictionary package",
                                            std::weak_ptr<ui::AlertViewDelegate>(), "Cancel", true, true);
    // The bar is set to 40 % before the picture. `switchToIndicator` then swaps it for an
    // indicator in the same alert, pictured 0.3 s later.
    progress->showWithProgressBarFirst();
    progress->setProgress(0.4);
    advance(0.3);
    shoot("progress_alert_bar.png");
    progress->switchToIndicator();
    advance(0.3);
    shoot("progress_alert_indicator.png");
    // Each alert is dismissed before the next is shown, so every picture holds one alert.
    progress->dismissWithClickedButtonIndex(0, false);

    auto noCancel = std::make_shared<ProgressAlertView>(
        "Moving", "Moving your storylets", std::weak_ptr<ui::AlertViewDelegate>(), std::nullopt, true, false);
    noCancel->showWithProgressBarFirst();
    noCancel->setProgress(0.7);
    advance(0.3);
    shoot("progress_alert_no_cancel.png");
    noCancel->dismissWithClickedButtonIndex(0, false);

    auto field = std::make_shared<AlertViewWithTextField>(
        "Change Name", "Enter your new name", std::weak_ptr<ui::AlertViewDelegate>(), "Cancel", "OK");
    field->show();
    // The text goes through the shared keyboard right after `show()`, and the 0.5 s advance lets
    // it appear in the picture.
    ui::Keyboard::shared().type("Vantle reader");
    advance(0.5);
    shoot("text_field_alert.png");
    field->dismissWithClickedButtonIndex(0, false);
    advance(0.5);
}

TEST_F(ViewsPictureTest, LoadingOverlay) {
    // The overlay covers the whole of `host`.
    auto overlay = std::make_shared<LoadingIndicatorView>(host->bounds());
    host->addSubview(overlay);
    overlay->startAnimating();
    advance(0.1);
    gfx::Image picture = shoot("loading.png");
    // The background box's rectangle in screen points. A pixel 4 points inside its left edge, at
    // mid height, must be dark.
    const gfx::Rect box = overlay->bgView()->convertRectTo(overlay->bgView()->bounds(), nullptr);
    EXPECT_TRUE(dark(picture.pixel(int((box.minX() + 4) * 2), int(box.midY() * 2))));
    overlay->showMessage("This storylet could not be opened. Please try again later.");
    advance(0.1);
    shoot("loading_message.png");
}

TEST_F(ViewsPictureTest, BottomMenuAndSwitch) {
    std::vector<std::shared_ptr<BottomButton>> buttons = {
        BottomButton::bottomButtonWithImage("reader_copy.png", "Copy", BottomButtonType::Third, 1),
        BottomButton::bottomButtonWithImage("reader_translate.png", "Translate", BottomButtonType::Third, 2),
        BottomButton::bottomButtonWithImage("reader_share.png", "Share", BottomButtonType::Third, 3),
        BottomButton::bottomButtonWithImage("reader_fav.png", "Favourite", BottomButtonType::Half, 4),
        BottomButton::bottomButtonWithImage("reader_link.png", "Link", BottomButtonType::Half, 5),
    };
    auto menu = std::make_shared<BottomMenuView>(buttons);
    const double bottom = host->bounds().height();
    // The menu is 320 wide, with its top at `host`'s bottom edge, so it starts outside the visible
    // area until `presentBottomMenuView` is called.
    menu->setFrame({0, bottom, 320, menu->bounds().height()});
    host->addSubview(menu);

    auto sw = std::make_shared<SwitchButton>(
        gfx::Rect{14, 40, 292, 34}, std::vector<SwitchButtonSegment>{{"Statistics", "profile_stats_btn.png"},
                                                                     {"Graph", "profile_graph_btn.png"}});
    host->addSubview(sw);
    auto three = std::make_shared<SwitchButton>(
        gfx::Rect{14, 90, 292, 30},
        std::vector<SwitchButtonSegment>{{"Day", ""}, {"Week", ""}, {"Month", ""}});
    host->addSubview(three);
    std::vector<std::shared_ptr<CircleProgressView>> pies;
    double x = 20;
    // There are five pies 40 points apart, at x = 20, 60, 100, 140 and 180, for progress 0 to 1.
    // The loop leaves x at 220 for the spinner.
    for (double p : {0.0, 0.25, 0.5, 0.8, 1.0}) {
        auto pie = std::make_shared<CircleProgressView>();
        pie->setProgress(p);
        pie->setFrame({x, 140, 24, 24});
        pie->setBackgroundColor(gfx::Color::rgb255(40, 60, 100));
        host->addSubview(pie);
        pies.push_back(pie);
        x += 40;
    }
    auto spinner = std::make_shared<CircleProgressView>();
    spinner->setFrame({x, 140, 48, 48});
    spinner->setBackgroundColor(gfx::Color::rgb255(40, 60, 100));
    spinner->setIndeterminateMode(true);
    host->addSubview(spinner);

    menu->presentBottomMenuView();
    advance(0.3);
    shoot("bottom_menu_and_switch.png");

    // Both switches move to another segment, and the first menu button is highlighted. The 0.1 s
    // picture catches the slider mid-move; at 0.3 s it has arrived.
    three->setCurrentAndMove(three->buttons()[2].get());
    sw->setCurrentAndMove(sw->buttons()[1].get());
    buttons[0]->innerBtn()->setHighlighted(true);
    advance(0.1);
    shoot("switch_moving.png");
    advance(0.2);
    gfx::Image picture = shoot("switch_second.png");
    // The slider's light face now covers the second segment.
    const gfx::Rect slider = sw->convertRectTo(sw->slider()->frame(), nullptr);
    // This reads 8 points right of and 4 points below the slider's top-left corner, in screen
    // pixels at twice the point values. A red channel above 180 means the light face is there.
    const auto face = picture.pixel(int((slider.minX() + 8) * 2), int((slider.minY() + 4) * 2));
    EXPECT_GT(face.r, 180);
    // Once the move ends, the slider's frame is exactly the second segment button's frame.
    EXPECT_EQ(sw->slider()->frame(), sw->buttons()[1]->frame());

    menu->hideBottomMenuView();
    advance(0.3);
    shoot("bottom_menu_hidden.png");
}

} // namespace
