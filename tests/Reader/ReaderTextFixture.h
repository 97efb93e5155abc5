// Fixture for the reader's text view: a text view on the phone's screen under a root controller,
// a delegate that records what it is told, and helpers that find where a word is drawn.
#pragma once

#include "Classes/Reader/MagnifierView.h"
#include "Classes/Reader/NBTapableAttributedTextView.h"

#include "Platform/Foundation/Text.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/ViewController.h"
#include "tests/UI/UITestSupport.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Turns every delegate call into a string appended to events, so a test compares the whole
// sequence at once. The three answer fields let a test choose what the text view gets back; until
// one is set it gets no waiting time, loupe or loupe frame.
class RecordingTextDelegate : public NBTapableAttributedTextViewDelegate {
public:
    void tapableAttributedTextViewWillSelectWord() override { events.push_back("will-select-word"); }
    void tapableAttributedTextViewWordSelected(const std::optional<text::AttributedString>& t) override {
        // A word selection with no text is recorded as word-selected:(none).
        events.push_back("word-selected:" + (t ? t->utf8() : std::string("(none)")));
    }
    void tapableAttributedTextViewGroupSelected(const text::AttributedString& t, std::size_t index) override {
        events.push_back("group:" + std::to_string(index) + ":" + t.utf8());
    }
    void tapableAttributedTextViewWaitingChangeModeGesture(double seconds) override {
        // The wait is recorded in whole milliseconds, truncated: 1.5 seconds gives waiting:1500ms.
        events.push_back("waiting:" + std::to_string(int(seconds * 1000)) + "ms");
    }
    void tapableAttributedTextViewChangeModeGestureCanceled() override {
        events.push_back("change-mode-cancelled");
    }
    void tapableAttributedTextViewDidChangeMode() override { events.push_back("did-change-mode"); }
    std::optional<double> tapableAttributedTextViewChangeModeWaitingTime() override { return waitingTime; }
    std::shared_ptr<NBMagnifierViewProtocol> tapableAttributedTextViewCustomizedMagnifierView() override {
        return loupe;
    }
    std::optional<gfx::Rect>
    tapableAttributedTextViewMagnifierFrameForTouchedFrame(const gfx::Rect& word) override {
        // With no frame function set, the text view gets nullopt for the loupe frame.
        if (!loupeFrame) return std::nullopt;
        return loupeFrame(word);
    }

    // Returns the events so far and leaves the list empty, so each check sees only what happened
    // since the previous take; clear() makes the moved-from vector's state certain.
    std::vector<std::string> take() {
        auto out = std::move(events);
        events.clear();
        return out;
    }
    std::vector<std::string> events;
    std::optional<double> waitingTime;
    std::shared_ptr<NBMagnifierViewProtocol> loupe;
    std::function<gfx::Rect(const gfx::Rect&)> loupeFrame;
};

// Drives the loupe's countdown the way the reader does.
class ReaderLikeDelegate : public RecordingTextDelegate {
public:
    // Instead of recording, these overrides drive readerLoupe's countdown and mode, so readerLoupe
    // has to be set before the text view calls them.
    void tapableAttributedTextViewWaitingChangeModeGesture(double seconds) override {
        readerLoupe->setMode(0);
        readerLoupe->startCountDown(seconds);
    }
    void tapableAttributedTextViewChangeModeGestureCanceled() override { readerLoupe->cancelCountDown(); }
    void tapableAttributedTextViewDidChangeMode() override { readerLoupe->setMode(2); }
    std::shared_ptr<MagnifierView> readerLoupe;
};

// A text view as the reader shows one (filling the root controller's view, 10-point margins) in a
// new key window of the named device profile, which replaces `window`.
inline std::shared_ptr<NBTapableAttributedTextView>
showReaderText(const char* profile, std::shared_ptr<ui::Window>& window,
               const std::shared_ptr<ui::ViewController>& root) {
    // The profile is applied before the window is made, and the window is laid out before the text
    // view is sized, so the text view takes the root view's bounds for that profile.
    ui::applyDeviceProfile(*ui::DeviceProfile::named(profile));
    window = std::make_shared<ui::Window>();
    window->setBackgroundColor(gfx::Color::white());
    window->makeKeyAndVisible();
    window->setRootViewController(root);
    window->layoutIfNeeded();
    auto textView = std::make_shared<NBTapableAttributedTextView>(root->view()->bounds());
    textView->setAutoresizingMask(ui::kFlexibleSize);
    root->view()->addSubview(textView);
    textView->attributedTextView()->contentView()->setEdgeInsets({10, 10, 10, 10});
    return textView;
}

// A storylet-like text: a title outside every group, then sentences (the groups), paragraphs
// parted by an empty line.
struct ReaderSample {
    text::AttributedString text;
    std::vector<text::Range> groups;

    static ReaderSample make(int paragraphs = 6, double fontSize = 17) {
        ReaderSample s;
        text::Attributes plain;
        plain.font = gfx::Font::systemFont(fontSize);
        text::Attributes title = plain;
        title.font = gfx::Font::boldSystemFont(fontSize + 3);
        s.text.append(u"A Day at the Lake\n", title);
        const char* sentences[] = {
            "The morning was quiet by the water. ",
            "Anna carried a small basket of bread. ",
            "Her brother Tom didn't want to walk that far. ",
            "Group three is where the U.S. visitors waited for the boat. ",
            "They watched the birds over the long grey lake. ",
            "Nobody spoke for a while, and then everybody laughed. ",
        };
        for (int p = 0; p < paragraphs; ++p) {
            for (const char* sentence : sentences) {
                const std::u16string t = fnd::toUtf16(sentence);
                // Each group starts where the text currently ends and leaves out the sentence's
                // trailing space: after the 18-character title, the 36-character first sentence
                // gives the group {18, 35}.
                s.groups.push_back({s.text.length(), t.size() - 1});
                s.text.append(t, plain);
            }
            // A blank line parts paragraphs, but none follows the last one; the defaults give 36
            // groups over six paragraphs.
            s.text.append(p + 1 < paragraphs ? u"\n\n" : u"", plain);
        }
        return s;
    }
};

class ReaderTextTest : public UITest {
protected:
    ReaderTextTest() {
        root = std::make_shared<ui::ViewController>();
        window->setRootViewController(root);
        host = root->view();
        // Laying out first gives host its real bounds before the text view is sized from them.
        window->layoutIfNeeded();
        textView = std::make_shared<NBTapableAttributedTextView>(host->bounds());
        host->addSubview(textView);
        delegate = std::make_shared<RecordingTextDelegate>();
        textView->setDelegate(delegate);
        sample = ReaderSample::make();
        textView->setAttributedString(sample.text);
        textView->setGroupRanges(sample.groups);
        // Laid out again and the loop run so the text is set out before any test asks where a word
        // is drawn.
        window->layoutIfNeeded();
        runUntilIdle();
    }

    const ui::AttributedTextContentView& content() const {
        return *textView->attributedTextView()->contentView();
    }

    // The range of the n-th occurrence of a word of the text.
    text::Range rangeOf(const char* word, int occurrence = 0) const {
        const std::u16string w = fnd::toUtf16(word);
        std::size_t at = 0;
        // Each pass searches from just after the previous hit, so occurrence 1 is the second
        // match; when there are fewer matches the result is notFound.
        for (int i = 0; i <= occurrence; ++i) {
            at = content().attributedString().string().find(w, i == 0 ? 0 : at + 1);
            if (at == std::u16string::npos) return text::Range::notFound();
        }
        return {at, w.size()};
    }
    // Where the word is drawn, in the content view's coordinates.
    gfx::Rect frameOf(const char* word, int occurrence = 0) const {
        const text::Range r = rangeOf(word, occurrence);
        // A word broken over lines has several rectangles and only the first is used; when nothing
        // is laid out for the range, the result is a null rectangle.
        const auto rects = content().layoutFrame().rectsForRange(r);
        if (rects.empty()) return gfx::Rect::null();
        const gfx::Point o = content().layoutOrigin();
        return rects.front().offsetBy(o.x, o.y);
    }
    // The middle of the word in window coordinates.
    gfx::Point pointOn(const char* word, int occurrence = 0) const {
        // Converting to nullptr gives window coordinates, the ones the tests pass to touches.
        return content().convertPointTo(frameOf(word, occurrence).center(), nullptr);
    }
    std::string selected() const {
        return textView->selectedText() ? textView->selectedText()->utf8() : "(none)";
    }
    std::string substring(text::Range r) const { return content().attributedString().substring(r).utf8(); }

    std::shared_ptr<ui::ViewController> root;
    std::shared_ptr<ui::View> host;
    std::shared_ptr<NBTapableAttributedTextView> textView;
    std::shared_ptr<RecordingTextDelegate> delegate;
    ReaderSample sample;
};
