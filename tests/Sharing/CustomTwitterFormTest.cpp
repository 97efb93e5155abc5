// The tweet composer: its counter and limits, the alerts that keep it open, the insert buttons,
// the order of cancel and its report, and how it looks on a phone and a tablet.
#include "tests/Sharing/SharingTestSupport.h"

#include "Classes/Sharing/CustomTwitterForm.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Controls.h"

#include <cstdlib>
#include <filesystem>

using namespace sharing_test;

namespace {

// A sharer that keeps what it is asked to send.
class RecordingSharer : public svc::Sharer {
public:
    std::string sharerId() const override { return "RecordingSharer"; }
    std::string sharerTitle() const override { return "Recording"; }
    bool isAuthorized() const override { return true; }
    // Records the item's "status" value, or an empty string when it has none, and reports success.
    // The limits test compares the recorded list against the typed text, so the form evidently
    // passes its text under that key.
    bool send() override {
        sent.push_back(item().customValue("status").value_or(""));
        return true;
    }
    void sendDidCancel() override {
        // Notes whether the presenter was already hiding, or had no controller up, when the cancel
        // reached the sharer. It then calls the base class so the sharer's own cancel handling
        // still runs.
        cancelledWhileHiding = svc::SharePresenter::shared().isHiding() ||
                               !svc::SharePresenter::shared().currentViewController();
        ++cancels;
        svc::Sharer::sendDidCancel();
    }
    // One entry per send call, in order; an empty list means the form refused to send.
    std::vector<std::string> sent;
    int cancels = 0;
    bool cancelledWhileHiding = false;
};

class CustomTwitterFormTest : public SharingTest {
protected:
    // Each call makes a fresh sharer, so sent and cancels start empty for every case. The form is
    // set up with its delegate, item, text and attachment flag. It is installed as the sharer's
    // only controller without animation and then presented. settle() lets the presentation finish
    // before the test reads anything.
    std::shared_ptr<CustomTwitterForm> show(const svc::ShareItem& item, const std::string& text,
                                            bool attachment = false) {
        sharer = std::make_shared<RecordingSharer>();
        auto form = std::make_shared<CustomTwitterForm>();
        form->setDelegate(sharer);
        form->setShareItem(item);
        form->view();
        form->textView()->setText(text);
        form->setHasAttachment(attachment);
        sharer->setViewControllers({form}, false);
        svc::SharePresenter::shared().showViewController(sharer);
        settle();
        return form;
    }
    // The default item has both a title and a short link under "shortenURL". Passing nullopt
    // stores no short link, which is what hides the link button.
    static svc::ShareItem item(std::string title = "Whale songs",
                               std::optional<std::string> link = std::string("http://sh.rt/9")) {
        svc::ShareItem i;
        i.title = std::move(title);
        if (link) i.setCustomValue("shortenURL", *link);
        return i;
    }
    // Returns the first alert's title, or an empty string when no alert is up, so an empty result
    // means the message was accepted. The alert is dismissed with button 0 so it does not carry
    // into the next case.
    std::string alertTitle() {
        auto shown = alerts();
        if (shown.empty()) return {};
        auto title = shown.front()->title();
        shown.front()->dismissWithClickedButtonIndex(0, false);
        settle();
        return title;
    }
    // Uses VANTLE_SHARING_PNG_DIR when it is set and non-empty, and otherwise ui-test-output under
    // the current directory. The directory is created in both cases so writePNG has somewhere to
    // write.
    static std::filesystem::path pictures() {
        if (const char* d = std::getenv("VANTLE_SHARING_PNG_DIR"); d && *d) {
            std::filesystem::create_directories(d);
            return d;
        }
        auto d = std::filesystem::current_path() / "ui-test-output";
        std::filesystem::create_directories(d);
        return d;
    }
    std::shared_ptr<RecordingSharer> sharer;
};

TEST_F(CustomTwitterFormTest, LimitsAndTheCounter) {
    struct Case {
        const char* story;
        std::string text;
        bool attachment;
        std::string counter;
        std::string alert; // empty: sent
    };
    // The counter is 140 minus the length and ignores the attachment, but the send check does not.
    // With an attachment, 116 characters show 24 left yet are refused, while 115 show 25 and go
    // through. So with an attachment at most 115 characters are allowed.
    const std::string a140(140, 'a');
    const Case cases[] = {
        {"exactly 140 is sent", a140, false, "0", ""},
        {"141 is too long", a140 + "b", false, "-1", "Message is too long"},
        {"116 with an attachment is refused, the counter still shows 24", std::string(116, 'a'), true, "24",
         "Message is too long"},
        {"115 with an attachment is sent", std::string(115, 'a'), true, "25", ""},
        {"empty", "", false, "140", "Message is empty"},
        {"counted in UTF-16 code units: 70 emoji are 140",
         [] {
             // Each emoji is a surrogate pair, two UTF-16 code units, so 70 of them count as 140
             // and the counter shows 0, though the UTF-8 string is 280 bytes.
             std::string s;
             for (int i = 0; i < 70; ++i)
                 s += "😀";
             return s;
         }(),
         false, "0", ""},
    };
    for (const auto& c : cases) {
        // The presenter and the profile are reset for every case so the previous composer does not
        // stay on screen.
        svc::SharePresenter::shared().resetForTesting();
        useProfile(ui::DeviceProfile::phone());
        auto form = show(item(), c.text, c.attachment);
        // Refreshes the counter before reading it, since the text was set directly rather than
        // typed.
        form->updateCounter();
        EXPECT_EQ(form->counter()->text(), c.counter) << c.story;
        form->save();
        settle();
        EXPECT_EQ(alertTitle(), c.alert) << c.story;
        // On success the composer is dismissed. On refusal nothing is sent and the sharer is still
        // the presented controller.
        if (c.alert.empty()) {
            EXPECT_EQ(sharer->sent, std::vector<std::string>{c.text}) << c.story;
            EXPECT_FALSE(svc::SharePresenter::shared().currentViewController()) << c.story;
        } else {
            EXPECT_TRUE(sharer->sent.empty()) << c.story;
            EXPECT_EQ(svc::SharePresenter::shared().currentViewController(), sharer)
                << c.story << ": the composer stays";
        }
    }
}

TEST_F(CustomTwitterFormTest, TypingUpdatesTheCounter) {
    auto form = show(item(), "Hello");
    // Typing goes to the first responder, so focus is checked first.
    ASSERT_TRUE(form->textView()->isFirstResponder()) << "the keyboard comes up";
    ui::Keyboard::shared().type(" there");
    // "Hello there" is 11 characters, and 140 − 11 = 129.
    EXPECT_EQ(form->counter()->text(), "129");
}

TEST_F(CustomTwitterFormTest, InsertButtons) {
    struct Case {
        const char* story;
        svc::ShareItem item;
        bool titleShown, linkShown;
    };
    const Case cases[] = {
        {"title and link", item(), true, true},
        {"no title, no short link: neither button", item("", std::nullopt), false, false},
        {"a link only", item("", std::string("http://sh.rt/1")), false, true},
    };
    for (const auto& c : cases) {
        svc::SharePresenter::shared().resetForTesting();
        useProfile(ui::DeviceProfile::phone());
        auto form = show(c.item, "x");
        EXPECT_EQ(!form->titleButton()->isHidden(), c.titleShown) << c.story;
        EXPECT_EQ(!form->linkButton()->isHidden(), c.linkShown) << c.story;
        // In every case the link button starts 10 points right of the title button's right edge,
        // even when either of them is hidden.
        EXPECT_DOUBLE_EQ(form->linkButton()->frame().minX(), form->titleButton()->frame().maxX() + 10)
            << c.story;
    }

    svc::SharePresenter::shared().resetForTesting();
    useProfile(ui::DeviceProfile::phone());
    auto form = show(item(), "Listen now");
    form->textView()->setSelectedRange(7, 0); // "Listen |now"
    form->linkButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(form->textView()->text(), "Listen http://sh.rt/9 now");
    // The selection covers "Listen". The title is inserted at its start with a space after it, and
    // the selected word is kept.
    form->textView()->setSelectedRange(0, 6); // a selection is not replaced
    form->titleButton()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(form->textView()->text(), "Whale songs Listen http://sh.rt/9 now");
}

TEST_F(CustomTwitterFormTest, CancelClosesTheComposerBeforeTheSharerHearsOfIt) {
    auto form = show(item(), "Never mind");
    form->cancel();
    settle();
    EXPECT_EQ(sharer->cancels, 1);
    // True shows the composer was already closing when the sharer was told of the cancel.
    EXPECT_TRUE(sharer->cancelledWhileHiding);
    EXPECT_FALSE(svc::SharePresenter::shared().currentViewController());
    EXPECT_TRUE(sharer->sent.empty());
}

TEST_F(CustomTwitterFormTest, TheBarFollowsTheKeyboardOnPhones) {
    auto form = show(item(), "Hello");
    ASSERT_TRUE(ui::Keyboard::shared().isVisible());
    const gfx::Rect view = form->view()->frame();
    const gfx::Rect bar = form->toolBar()->frame();
    // On a phone the bar's bottom edge sits exactly one keyboard height above the view's bottom.
    EXPECT_DOUBLE_EQ(bar.maxY(), view.maxY() - ui::Keyboard::shared().frame().height());
    // The text view reaches 6 points below the bar's top, so the two overlap slightly.
    EXPECT_DOUBLE_EQ(form->textView()->frame().maxY(), bar.minY() + 6);
    form->textView()->resignFirstResponder();
    settle();
    // Once the keyboard is gone, the bar drops back to the bottom of the view.
    EXPECT_DOUBLE_EQ(form->toolBar()->frame().maxY(), form->view()->bounds().height());
}

TEST_F(CustomTwitterFormTest, Pictures) {
    struct Case {
        const char* file;
        ui::DeviceProfile profile;
    };
    const Case cases[] = {{"tweet_composer_phone.png", ui::DeviceProfile::phone()},
                          {"tweet_composer_tablet.png", ui::DeviceProfile::tablet()}};
    for (const auto& c : cases) {
        svc::SharePresenter::shared().resetForTesting();
        useProfile(c.profile);
        const std::string text = "I am listening to [Night trains return to Europe]. http://sh.rt/9 #vantle";
        auto form = show(item("Night trains return to Europe"), text);
        form->updateCounter();
        settle();
        // Captures the whole screen at scale 2 for each profile.
        gfx::Image picture = ui::Window::renderScreen(2);
        ASSERT_TRUE(picture.writePNG(pictures() / c.file).has_value());
        // The counter shows what is left.
        EXPECT_EQ(form->counter()->text(), std::to_string(140 - static_cast<int>(text.size())));
        EXPECT_FALSE(form->counter()->isHidden());
    }
}

} // namespace
