// The help pages and the launch cover on the manual clock: when they show, how the covers move,
// paging by finger and by the dots, the texts' fade, and the way out through the start button.
#include "Classes/App/HelpViewController.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/AppUserLoginViewController.h"
#include "Classes/App/HelpPageControl.h"
#include "Classes/App/HelpTextListView.h"
#include "Classes/App/StartupViewController.h"
#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/UI/TouchInjector.h"
#include "tests/App/AppShellTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Counts finish callbacks from both kinds of screen, so a test can check that a screen finishes
// exactly once. It is held by a shared_ptr because each screen receives it only as a weak_ptr
// delegate.
struct FinishRecorder : HelpViewControllerDelegate, StartupViewControllerDelegate {
    int help = 0;
    int startup = 0;
    void helpViewControllerDidFinish(HelpViewController&) override { ++help; }
    void startupViewControllerDidFinish(StartupViewController&) override { ++startup; }
};

class HelpViewControllerTest : public AppShellTest {
protected:
    // Pins the language and the app version override to 3.1.0, so the read-version checks have a
    // known current version. It also uses the phone profile, whose sizes the cover offsets below
    // are measured against.
    HelpViewControllerTest() {
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        AppInfoHelper::setAppVersionOverride("3.1.0");
        useProfile(ui::DeviceProfile::phone());
    }
    ~HelpViewControllerTest() override {
        // The app is closed before the version override is cleared. English is set again because
        // the pictures test switches languages inside its loop.
        closeApp();
        AppInfoHelper::setAppVersionOverride(std::nullopt);
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
    }

    // The help pages presented over the root screen as the application delegate presents them.
    std::shared_ptr<HelpViewController> presentHelp(bool closeCoversAtStart) {
        auto help = std::make_shared<HelpViewController>();
        help->setCloseCoversAtStart(closeCoversAtStart);
        // The delegate is the fixture's recorder, passed as a weak_ptr, so the recorder outlives
        // the controller for the whole test.
        help->setDelegate(std::weak_ptr<HelpViewControllerDelegate>(recorder));
        // CurrentContext is set on the root before presenting, as the help screen is shown over
        // the root's own content.
        root->modalPresentationStyle = ui::ModalPresentationStyle::CurrentContext;
        root->presentViewController(help, false);
        // Lets the presentation and first layout run without moving the manual clock, so the
        // returned covers are still at their starting place.
        runUntilIdle();
        return help;
    }
    // Presented, and opened all the way.
    std::shared_ptr<HelpViewController> openHelp() {
        auto help = presentHelp(false);
        // One second is past the 0.84 s rest moment checked in the spring test, so the covers are
        // at rest and the texts are fully shown.
        advance(1);
        return help;
    }

    // Reads the y translation of the presentation transform, not the model value, so it gives the
    // in-flight position at the current clock time. Negative values move up, and 0 is the closed
    // place.
    static double lift(const ui::View* v) { return v->presentationTransform().ty; }

    // One moment of the covers' travel: how far each cover is moved from its closed place.
    struct Step {
        const char* story;
        // Absolute time: the steps must be listed in increasing order, since only the difference
        // is advanced.
        double at; // seconds since the screen appeared
        double top, bottom;
    };
    // Advances to each step's moment and checks both covers there; `during` runs at each step.
    void expectSteps(HelpViewController& help, const std::vector<Step>& steps,
                     const std::function<void(const Step&)>& during = {}) {
        double now = 0;
        for (const auto& s : steps) {
            SCOPED_TRACE(s.story);
            // Steps carry absolute times, so only the gap since the previous step is advanced. A
            // step earlier than the one before would ask for a negative advance.
            advance(s.at - now);
            now = s.at;
            EXPECT_NEAR(lift(help.topCoverView()), s.top, 1e-6);
            EXPECT_NEAR(lift(help.bottomCoverView()), s.bottom, 1e-6);
            // Runs after both cover checks, at the same clock moment.
            if (during) during(s);
        }
    }
    // The screen's height below the status bar: the covers' whole travel.
    static double height(ui::ViewController& c) { return c.view()->bounds().height(); }
    static fnd::UserDefaults& defaults() { return fnd::UserDefaults::standardUserDefaults(); }

    void writeShot(const std::string& name) {
        // The screen is rendered in every run, but a file is written only when the shots
        // environment variable names a directory. A failed write is ignored, so it never fails the
        // test.
        const gfx::Image shot = ui::Window::renderScreen();
        if (const char* dir = std::getenv("VANTLE_TEST_SHOTS")) (void)shot.writePNG(fs::path(dir) / name);
    }

    std::shared_ptr<FinishRecorder> recorder = std::make_shared<FinishRecorder>();
};

TEST_F(HelpViewControllerTest, ShowsUntilReadToTheEndForThisVersion) {
    struct Case {
        const char* story;
        std::optional<std::string> stored;
        bool shows;
    };
    // The stored version must equal the current 3.1.0 exactly. Any difference, older or newer,
    // shows the help again.
    const std::vector<Case> cases = {
        {"nothing stored: a first launch", std::nullopt, true},
        {"read for this version", "3.1.0", false},
        {"read for an earlier version", "3.0.2", true},
        {"read for a later version (a downgrade)", "3.2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        // Each case overwrites or removes the key, so the cases do not depend on their order.
        if (c.stored)
            defaults().setString("HelpViewReadVersion", *c.stored);
        else
            defaults().removeObjectForKey("HelpViewReadVersion");
        EXPECT_EQ(HelpViewController::shouldShow(), c.shows);
    }
    defaults().setString("HelpViewReadVersion", "3.0.2");
    // markRead on a fresh controller writes the current override version over the older 3.0.2.
    HelpViewController().markRead();
    EXPECT_FALSE(HelpViewController::shouldShow());
    EXPECT_EQ(defaults().stringForKey("HelpViewReadVersion"), "3.1.0");
}

TEST_F(HelpViewControllerTest, TheCoversOpenWithASpringAndTheTextsComeLast) {
    auto help = presentHelp(false);
    auto* top = help->topCoverView();
    auto* bottom = help->bottomCoverView();
    ASSERT_TRUE(top && bottom);
    // Closed, with the page elements hidden until the covers are open.
    EXPECT_EQ(top->presentationFrame().maxY(), bottom->presentationFrame().minY());
    EXPECT_EQ(bottom->presentationFrame().maxY(), height(*help));
    EXPECT_TRUE(help->startButton()->isHidden());
    EXPECT_EQ(help->textListView()->alpha(), 0);
    EXPECT_EQ(help->pageControl()->alpha(), 0);
    // The first page's texts are loaded before opening, even though they are still invisible.
    EXPECT_EQ(help->textListView()->texts(), help->helpTexts()[0]);

    const double d = help->bottomCoverOpenOffset();
    // Ties the controller's own offset to the layout: at rest, the bottom cover's upper edge sits
    // 153 points above the screen's foot.
    EXPECT_EQ(bottom->presentationFrame().minY() + d, height(*help) - 153);
    // The travel holds closed for 0.3 s, then overshoots by 10 (top -177 against a rest of -167,
    // bottom d+10). It springs back 7 short (-160, d-7) and rests at 0.84 s.
    expectSteps(*help,
                {
                    {"the 0.3 s wait: still closed", 0.3, 0, 0},
                    {"the slide past the open place", 0.6, -177, d + 10},
                    {"the spring back", 0.72, -160, d - 7},
                    {"at rest", 0.84, -167, d},
                },
                [&](const Step& s) {
                    // Until the covers rest, the texts are still fading in.
                    if (s.at < 0.84) {
                        EXPECT_LT(help->textListView()->presentationAlpha(), 1);
                    }
                });
    EXPECT_EQ(help->textListView()->alpha(), 1);
    EXPECT_EQ(help->pageControl()->alpha(), 1);
    // At rest the top cover's lower edge is at 73, which is 167 above its closed place at 240 on
    // this profile.
    EXPECT_EQ(top->presentationFrame().maxY(), 240 - 167);
    EXPECT_EQ(bottom->presentationFrame().minY(), height(*help) - 153);
    // The shadow and the scroll view are checked a moment after rest, hence the extra 0.01 s.
    advance(0.01);
    EXPECT_DOUBLE_EQ(top->layer().shadowOpacity, 0.1);
    EXPECT_FALSE(help->scrollView()->isHidden());
}

TEST_F(HelpViewControllerTest, FromOffTheScreenTheCoversCloseFirstAndOpenAfterAPause) {
    // Uses the taller phone profile. Lift is relative to the closed place, so the lift values
    // match the first opening test even though the height differs.
    useProfile(ui::DeviceProfile::phone568());
    auto help = presentHelp(true);
    auto* top = help->topCoverView();
    auto* bottom = help->bottomCoverView();
    // Starting with covers off the screen, the pages stay hidden.
    EXPECT_TRUE(help->scrollView()->isHidden());
    EXPECT_EQ(top->presentationFrame().maxY(), 0);
    EXPECT_EQ(bottom->presentationFrame().minY(), height(*help));
    const double d = help->bottomCoverOpenOffset();
    // The closing takes 0.3 s and the pause runs to 0.7 s. The opening then follows the same path
    // as in the first test, shifted 0.4 s later (overshoot at 1.0 instead of 0.6, rest at 1.24
    // instead of 0.84).
    expectSteps(*help, {
                           {"closed again", 0.3, 0, 0},
                           {"the 0.4 s pause", 0.7, 0, 0},
                           {"open past the place", 1.0, -177, d + 10},
                           {"at rest", 1.24, -167, d},
                       });
    EXPECT_EQ(bottom->presentationFrame().minY(), height(*help) - 153);
    // 548 = 568 minus a 20-point status bar.
    EXPECT_EQ(height(*help), 568 - 20); // below the status bar
}

TEST_F(HelpViewControllerTest, TheTextsFadeBetweenPagesAndTheStartButtonOnTheLast) {
    auto help = openHelp();
    auto* scroll = help->scrollView();
    const double w = scroll->bounds().width();
    struct Case {
        const char* story;
        double x;
        long page;
        double alpha;
    };
    // The text alpha falls to 0 at the half-way point and rises again after it, while the page
    // number switches at the half-way point. At 0.25 w the page is still 0 and alpha is 0.5. At
    // 1.5 w the page is already 2 and alpha is 0. Pulling past either end keeps alpha at 1. There
    // are six pages, numbered 0 to 5.
    const std::vector<Case> cases = {
        {"at rest on the first page", 0, 0, 1},
        {"a quarter of the way to page 2", 0.25 * w, 0, 0.5},
        {"half-way between pages 2 and 3", 1.5 * w, 2, 0},
        {"three quarters from page 2 to 3", 1.75 * w, 2, 0.5},
        {"pulled before the first page", -40, 0, 1},
        {"nearing the last page", 4.75 * w, 5, 0.5},
        {"at rest on the last page", 5 * w, 5, 1},
        {"pulled past the last page", 5 * w + 40, 5, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        // Set without animation and checked at once, so the texts, fade, dots and start button
        // must follow the offset synchronously.
        scroll->setContentOffset({c.x, 0});
        EXPECT_EQ(help->textListView()->texts(), help->helpTexts()[std::size_t(c.page)]);
        EXPECT_NEAR(help->textListView()->alpha(), c.alpha, 1e-9);
        EXPECT_EQ(help->pageControl()->currentPage(), c.page);
        // On the last page the start button replaces the dots, and the button fades with the
        // texts.
        const bool last = c.page == 5;
        EXPECT_EQ(help->startButton()->isHidden(), !last);
        EXPECT_EQ(help->pageControl()->isHidden(), last);
        if (last) {
            EXPECT_NEAR(help->startButton()->alpha(), c.alpha, 1e-9);
        }
    }
}

TEST_F(HelpViewControllerTest, DragAndDotsMoveEachOtherWithoutALoop) {
    auto help = openHelp();
    auto* scroll = help->scrollView();
    auto* dots = help->pageControl();
    const double w = scroll->bounds().width();
    int dotChanges = 0;
    // ValueChanged is counted to prove that moving the dots from the scroll never reports back as
    // a user change.
    dots->addTarget(ui::ControlEvent::ValueChanged, [&](ui::Control&) { ++dotChanges; });
    ui::TouchInjector finger(window.get());

    // A finger drags one page on: the dots follow, and say nothing back.
    finger.drag({260, 200}, {60, 200}, 10, 0.016);
    advance(1);
    EXPECT_NEAR(scroll->contentOffset().x, w, 1e-6);
    EXPECT_EQ(dots->currentPage(), 1);
    EXPECT_EQ(dotChanges, 0);
    EXPECT_EQ(help->textListView()->texts(), help->helpTexts()[1]);

    // A tap right of the current dot: one page on. While the scroll is nearer the page it left,
    // the dots keep the page they were asked for.
    const gfx::Point dot = dots->convertPointTo(dots->dotCenter(1), nullptr);
    finger.tap({dot.x + 30, dot.y});
    EXPECT_EQ(dotChanges, 1);
    EXPECT_EQ(dots->currentPage(), 2);
    // The dot tap sets this flag, which stops the scroll's offset from overriding the chosen page
    // while it animates.
    EXPECT_TRUE(help->pageControlBeingUsed());
    advance(0.05);
    EXPECT_GT(scroll->contentOffset().x, w);
    // Mid-animation the offset is still nearer page 1, yet the dots keep page 2.
    EXPECT_LT(scroll->contentOffset().x, 1.5 * w);
    EXPECT_EQ(dots->currentPage(), 2);
    advance(0.5);
    EXPECT_NEAR(scroll->contentOffset().x, 2 * w, 1e-6);
    EXPECT_EQ(dots->currentPage(), 2);
    // Only the tap has reported a change; the scroll reaching page 2 added none.
    EXPECT_EQ(dotChanges, 1);
    EXPECT_NEAR(help->textListView()->alpha(), 1, 1e-9);

    // A tap left of it: back one page.
    const gfx::Point current = dots->convertPointTo(dots->dotCenter(2), nullptr);
    finger.tap({current.x - 30, current.y});
    advance(0.5);
    EXPECT_NEAR(scroll->contentOffset().x, w, 1e-6);
    EXPECT_EQ(dots->currentPage(), 1);

    // The next drag hands the dots back to the scroll.
    finger.drag({60, 200}, {260, 200}, 10, 0.016);
    // The flag clears as soon as a drag starts, before the scroll settles.
    EXPECT_FALSE(help->pageControlBeingUsed());
    advance(1);
    EXPECT_NEAR(scroll->contentOffset().x, 0, 1e-6);
    EXPECT_EQ(dots->currentPage(), 0);
    // Two changes, one from each tap; the drags added none.
    EXPECT_EQ(dotChanges, 2);
}

TEST_F(HelpViewControllerTest, TheStartButtonRecordsTheVersionClosesAndFinishesOnce) {
    auto help = openHelp();
    ASSERT_TRUE(HelpViewController::shouldShow());
    // Five page widths is the last page, where the start button is shown.
    help->scrollView()->setContentOffset({help->scrollView()->bounds().width() * 5, 0});
    auto* start = help->startButton();
    ASSERT_FALSE(start->isHidden());
    EXPECT_EQ(start->titleForState(ui::ControlState::Normal), "Start");

    ui::TouchInjector finger(window.get());
    const gfx::Point at = ui::TouchInjector::centerOf(start);
    finger.touchDown(at);
    // While pressed, the button's content moves down by a one-point top inset, which is removed on
    // release.
    EXPECT_EQ(start->contentEdgeInsets().top, 1);
    finger.touchUp();
    EXPECT_EQ(start->contentEdgeInsets().top, 0);
    // The release alone records the read version, before any animation runs.
    EXPECT_FALSE(HelpViewController::shouldShow());
    EXPECT_EQ(defaults().stringForKey("HelpViewReadVersion"), "3.1.0");
    // The second tap must not cause a second finish; the recorder must reach 1, not 2.
    finger.tap(at); // a second tap while the covers close
    advance(0.3);
    // After 0.3 s the covers are back at their closed place, and the texts and button have faded
    // out.
    EXPECT_NEAR(lift(help->topCoverView()), 0, 1e-6);
    EXPECT_NEAR(help->textListView()->alpha(), 0, 1e-9);
    EXPECT_NEAR(start->alpha(), 0, 1e-9);
    EXPECT_EQ(recorder->help, 0);
    // The covers stay closed for another 0.4 s, then spend 0.3 s moving off the screen.
    advance(0.4);
    EXPECT_NEAR(lift(help->topCoverView()), 0, 1e-6);
    advance(0.3);
    EXPECT_EQ(help->topCoverView()->presentationFrame().maxY(), 0);
    EXPECT_EQ(help->bottomCoverView()->presentationFrame().minY(), height(*help));
    advance(1);
    // The finish callback comes only after the covers have left the screen, and only once.
    EXPECT_EQ(recorder->help, 1);
}

TEST_F(HelpViewControllerTest, TheApplicationGoesOnToTheLoginWhenTheHelpEnds) {
    // Authentication and user info are reset before and after, so sign-in state does not leak
    // between tests.
    AppUserAuthentication::resetForTesting();
    resetUserInfo();
    app->presentHelpViewController(false);
    auto help = std::dynamic_pointer_cast<HelpViewController>(root->presentedViewController());
    ASSERT_TRUE(help);
    runUntilIdle();
    advance(1);
    help->scrollView()->setContentOffset({help->scrollView()->bounds().width() * 5, 0});
    ui::TouchInjector(window.get()).tap(help->startButton());
    advance(2);
    settle();
    // The app clears its delegate from the help screen when it finishes, then presents the login
    // screen in its place.
    EXPECT_EQ(help->delegate(), nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<AppUserLoginViewController>(root->presentedViewController()));
    AppUserAuthentication::resetForTesting();
    UserInfoHelper::resetForTesting();
}

TEST_F(HelpViewControllerTest, TheLaunchCoverOpensAfterAMomentAndFinishesOnce) {
    auto startup = std::make_shared<StartupViewController>();
    startup->setDelegate(std::weak_ptr<StartupViewControllerDelegate>(recorder));
    root->modalPresentationStyle = ui::ModalPresentationStyle::CurrentContext;
    root->presentViewController(startup, false);
    runUntilIdle();
    auto* top = startup->topCover();
    auto* bottom = startup->bottomCover();
    ASSERT_TRUE(top && bottom);
    // The launch cover holds still for its first 0.2 s.
    advance(0.2);
    EXPECT_NEAR(lift(top), 0, 1e-6);
    advance(0.15);
    EXPECT_LT(lift(top), 0);
    // At 0.35 s the top cover is between its place and -240, its full height on this profile,
    // while the bottom cover moves down.
    EXPECT_GT(lift(top), -240);
    EXPECT_GT(lift(bottom), 0);
    EXPECT_EQ(recorder->startup, 0);
    advance(0.15);
    // By 0.5 s both covers are off the screen, and one more second delivers exactly one finish.
    EXPECT_EQ(top->presentationFrame().maxY(), 0);
    EXPECT_EQ(bottom->presentationFrame().minY(), height(*startup));
    advance(1);
    EXPECT_EQ(recorder->startup, 1);
}

// The numbered lines: marks taken out, the marked words bold, an earlier occurrence taken first.
TEST_F(HelpViewControllerTest, BoldMarksBecomeBoldWords) {
    struct Case {
        const char* story;
        const char* marked;
        const char16_t* plain;
        std::vector<text::Range> bold;
    };
    // Bold ranges are in UTF-16 units (the Japanese prefix counts 2, the bold part 5). The
    // earliest exact match of the marked word in the plain text is taken, case-sensitive: "Play"
    // at 0 is skipped, giving 11, while an exact "play" at 0 wins over the marked one at 9. An
    // unclosed mark is removed without any bold.
    const std::vector<Case> cases = {
        {"one marked word", "Tap <b>play</b> and read along.", u"Tap play and read along.", {{4, 4}}},
        {"the word also earlier", "Play, then <b>play</b> again.", u"Play, then play again.", {{11, 4}}},
        {"an earlier exact occurrence", "play it, <b>play</b>", u"play it, play", {{0, 4}}},
        {"two marked parts", "<b>Tap a word</b> or <b>hold</b>", u"Tap a word or hold", {{0, 10}, {14, 4}}},
        {"Japanese, in UTF-16 units", "毎日<b>ストーリー</b>が届く", u"毎日ストーリーが届く", {{2, 5}}},
        {"no marks", "Pull the list down.", u"Pull the list down.", {}},
        {"a mark left open stays plain", "<b>open", u"open", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        const auto styled = HelpTextLine::parse(c.marked);
        EXPECT_EQ(styled.plain, std::u16string(c.plain));
        ASSERT_EQ(styled.bold.size(), c.bold.size());
        for (std::size_t i = 0; i < c.bold.size(); ++i) {
            EXPECT_EQ(styled.bold[i].location, c.bold[i].location);
            EXPECT_EQ(styled.bold[i].length, c.bold[i].length);
        }
    }
    // Built with 0, the line's icon reads "1", as checked below.
    HelpTextLine line(0, 320);
    line.setText("Tap <b>play</b> and read along.");
    const auto& shown = line.textLabel().attributedText();
    EXPECT_EQ(shown.string(), u"Tap play and read along.");
    EXPECT_TRUE(shown.attributesAt(5).font->isBold());
    EXPECT_FALSE(shown.attributesAt(1).font->isBold());
    // Plain characters carry a kerning of -0.75.
    EXPECT_EQ(shown.attributesAt(1).kerning, -0.75);
    EXPECT_EQ(line.icon().titleForState(ui::ControlState::Normal), "1");
}

TEST_F(HelpViewControllerTest, ThePageListStacksItsLinesAndHidesTheUnused) {
    HelpTextListView list({0, 0, 320, 120});
    list.setTexts({"A short line.", "A much longer line that has to wrap onto a second line here."});
    list.layoutIfNeeded();
    // Three line views exist for two texts: the unused one is kept but hidden.
    ASSERT_EQ(list.lines().size(), 3u);
    const auto& l = list.lines();
    EXPECT_FALSE(l[0]->isHidden());
    EXPECT_FALSE(l[1]->isHidden());
    EXPECT_TRUE(l[2]->isHidden());
    EXPECT_EQ(l[0]->frame().minY(), 0);
    // Visible lines stack with no gap from y = 0, each as tall as its wrapped text needs.
    EXPECT_EQ(l[1]->frame().minY(), l[0]->frame().maxY());
    EXPECT_GT(l[1]->frame().height(), l[0]->frame().height()); // the wrapped line needs more room
    // Three texts again: the third line comes back with its own text.
    list.setTexts({"one", "two", "three"});
    list.layoutIfNeeded();
    EXPECT_FALSE(l[2]->isHidden());
    EXPECT_EQ(l[2]->text(), "three");
}

// Pictures of the pages and of the covers half open, for people to look at (VANTLE_TEST_SHOTS),
// and a check that the pictures and the current dot are really drawn.
TEST_F(HelpViewControllerTest, PagesAndCoversOnPhoneAndTablet) {
    struct Case {
        const char* name;
        ui::DeviceProfile profile;
        const char* language;
    };
    const std::vector<Case> cases = {
        {"phone-en", ui::DeviceProfile::phone(), "en"},
        {"phone-ja", ui::DeviceProfile::phone(), "ja"},
        {"phone568-en", ui::DeviceProfile::phone568(), "en"},
        {"tablet-en", ui::DeviceProfile::tablet(), "en"},
        {"tablet-ja", ui::DeviceProfile::tablet(), "ja"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Bundle::mainBundle().setPreferredLanguage(c.language);
        useProfile(c.profile);
        auto help = presentHelp(false);
        // Every page picture must have loaded an image for this language and profile.
        for (const auto& picture : help->pictures())
            EXPECT_FALSE(picture->image().isNull());
        // 0.45 s falls between the 0.3 s start and the 0.6 s overshoot of the first slide.
        advance(0.45); // half-way through the first slide
        writeShot(std::string("help-") + c.name + "-cover-half-open.png");
        advance(1);
        EXPECT_EQ(help->textListView()->texts()[0], fnd::L("help.page1.text1"));
        writeShot(std::string("help-") + c.name + "-page1.png");
        // The current dot is drawn in the accent colour.
        const gfx::Image shot = ui::Window::renderScreen();
        auto* dots = help->pageControl();
        const gfx::Point dot = dots->convertPointTo(dots->dotCenter(0), nullptr);
        const double scale = ui::Screen::mainScreen().scale();
        // Screen points are scaled to device pixels before sampling. High red and low blue is what
        // identifies the accent colour.
        const auto px = shot.pixel(int(dot.x * scale), int(dot.y * scale));
        EXPECT_GT(px.r, 200);
        EXPECT_LT(px.b, 100);
        help->scrollView()->setContentOffset({help->scrollView()->bounds().width() * 5, 0});
        writeShot(std::string("help-") + c.name + "-page6.png");
    }
}

} // namespace
