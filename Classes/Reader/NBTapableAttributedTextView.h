// NBTapableAttributedTextView: the reader's text area. It shows a storylet's styled text in the
// renderer's scrolling text view and lays three kinds of selection over it: a tap selects the
// sentence group under the finger (reported to the delegate), a long press selects the word under
// the finger and follows it with a loupe, and a long press held still for the waiting time (1.0 s
// unless the delegate says otherwise) switches to phrase mode, selecting from the first word to the
// finger's word. The reader also highlights the spoken group through highlight(); with autoScroll
// the text follows it. The selection is drawn by an NBAttributedHighlightView inside the
// renderer's content view.
// Main thread only (checked where state changes); held by shared_ptr by the reader's view. The
// timers (phrase-mode wait, deferred showing of a highlight) are delayed calls on the main run loop
// keyed by this view and die with it; the delegate is held weakly.
#pragma once

#include "Classes/Reader/CSStringTokenizer.h"
#include "Classes/Reader/NBAttributedHighlightView.h"
#include "Classes/Reader/NBSelectionMode.h"
#include "Classes/Reader/NBTapableAttributedTextViewDelegate.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/UI/AttributedTextView.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class NBMagnifierViewController;

class NBTapableAttributedTextView : public ui::View {
public:
    static constexpr double kMinimumPressDuration = 0.2;
    static constexpr double kAllowableMovement = 15.0;
    static constexpr double kDefaultChangeModeWaitingTime = 1.0;
    static constexpr unsigned long kTokenizerOptions = CSStringTokenizer::kUnitWordBoundary;

    explicit NBTapableAttributedTextView(const gfx::Rect& frame = gfx::Rect::zero());
    ~NBTapableAttributedTextView() override;

    // --- text ---
    // A different text clears the highlight, scrolls to the top and replaces the text; the same
    // text again changes nothing (offset and highlight stay).
    void setAttributedString(const text::AttributedString& text);
    const text::AttributedString& attributedString() const;
    // The sentence groups in text order (UTF-16 ranges of the text).
    void setGroupRanges(std::vector<text::Range> ranges) { m_groupRanges = std::move(ranges); }
    const std::vector<text::Range>& groupRanges() const { return m_groupRanges; }
    bool autoScroll() const { return m_autoScroll; }
    void setAutoScroll(bool on) { m_autoScroll = on; }
    void setDelegate(std::weak_ptr<NBTapableAttributedTextViewDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<NBTapableAttributedTextViewDelegate> delegate() const { return m_delegate.lock(); }
    // The renderer's content delegate (views for links and attachments).
    void setTextDelegate(std::weak_ptr<ui::AttributedTextContentViewDelegate> d);
    std::shared_ptr<ui::AttributedTextContentViewDelegate> textDelegate() const;
    // The renderer's scrolling text view (the reader scrolls it and reads its content view).
    const std::shared_ptr<ui::AttributedTextView>& attributedTextView() const { return m_textView; }

    // --- highlight ---
    // Marks a highlight as wanted and shows `range` (unless it is already the highlighted range
    // and `forceRefresh` is off); the blocks appear on the next pass of the run loop.
    void highlight(text::Range range);
    void highlight(text::Range range, bool forceRefresh);
    void highlight(text::Range range, bool forceRefresh, NBSelectionMode mode);
    void clearHighlight();
    // YES only marks a highlight as wanted: the blocks become visible when a highlight is shown,
    // never by the flag alone (which would bring back blocks of an earlier selection). NO hides the
    // blocks and forgets the highlighted range.
    void setHighlighted(bool highlighted);
    bool highlighted() const { return m_highlighted; }
    text::Range highlightedRange() const { return m_highlightedRange; }
    void setHighlightedRange(text::Range r) { m_highlightedRange = r; }
    // Shows the highlighted range again (after a change of frame or of the reader's header).
    void relayoutHighlightView();

    NBSelectionMode selectionMode() const { return m_selectionMode; }
    // The text of the last selection made by a touch; nullopt after a press begins or when a
    // word-mode touch finds nothing.
    const std::optional<text::AttributedString>& selectedText() const { return m_selectedText; }
    // The range that produced selectedText, without the blanks at its ends; notFound with no text.
    text::Range selectedRange() const { return m_selectedRange; }
    // Reading it brings the highlight to the front of the renderer's content view.
    const std::shared_ptr<NBAttributedHighlightView>& highlightView();

    // --- scrolling (both ignored while the user drags or the text decelerates) ---
    void scrollRectToVisible(const gfx::Rect& rect, bool animated);
    void scrollToOffset(gfx::Point offset, bool animated);

    // Hides the loupe and lays the highlight out again at the new size.
    void setFrame(const gfx::Rect& frame) override;

    // --- the loupe ---
    // Makes the loupe's window and controller when they do not exist; true when it made them.
    bool initMagnifierWindowIfNeeded();
    // Shows or moves the loupe for the touched word (both in the content view's coordinates).
    void showMagnifierViewOfFrame(const gfx::Rect& wordFrame, gfx::Point touchPoint);
    // Shrinks the loupe into its touch point and hides its window.
    void hideMagnifierView();
    const std::shared_ptr<ui::Window>& magnifierWindow() const { return m_magnifierWindow; }
    const std::shared_ptr<NBMagnifierViewController>& magnifierViewController() const {
        return m_magnifierViewController;
    }

    // --- steps of the touch handling (public for benchmarks and tests) ---
    // The word under a point (content-view coordinates) of a line: its rectangle (null when no
    // token's rectangle holds the point), its range in the text and its token.
    gfx::Rect frameOfWordAtPoint(gfx::Point point, const text::TextLine& line, text::Range* range,
                                 std::shared_ptr<CSStringToken>* token);
    // The rectangle of a range inside one line (content-view coordinates); null when the glyphs have
    // no frame or the line has no glyphs.
    gfx::Rect frameOfRange(text::Range range, const text::TextLine& line);
    static text::Range convertSubRange(text::Range sub, text::Range main) {
        return {sub.location + main.location, sub.length};
    }
    // Shows range R (with its token in word mode) over the given lines (all lines when empty).
    void showHighlight(text::Range range, const std::shared_ptr<CSStringToken>& token,
                       const std::vector<std::size_t>& lines, bool forceRefresh);
    double changeModeWaitingTime();
    static double maxMovementBetweenPoint(gfx::Point a, gfx::Point b);
    // Touch detection for a tap (`longPress` false) or a long press at a point of this view.
    void detectTouch(gfx::Point locationInSelf, bool longPress);

    bool isDragging() const { return m_isDragging; }
    text::Range startRange() const { return m_startRange; }

    // Where the view's log lines go ("some things gose wrong", "changing mode"); none by default.
    void setLogger(std::function<void(std::string_view)> logger) { m_logger = std::move(logger); }

private:
    class Hooks;
    void sharedInit();
    void tapAt(ui::GestureRecognizer& g);
    void longPressedAt(ui::GestureRecognizer& g);
    bool shouldReceiveTouch(const ui::Touch& touch);
    void makeHighlightViewVisible();
    void doAutoScroll(bool animated);
    void changeMode();
    void cancelChangeMode();
    void waitingChangeModeGesture(double seconds);
    void setSelection(text::Range range);
    void log(std::string_view line);
    void checkMainThread() const;

    bool m_isDragging = false;
    text::Range m_startRange;
    bool m_hasStartAnchor = false; // the press has reached a word (startRange holds it)
    std::shared_ptr<NBMagnifierViewController> m_magnifierViewController;
    std::shared_ptr<ui::Window> m_magnifierWindow;
    std::shared_ptr<CSStringTokenizer> m_tokenizer;
    gfx::Point m_previousLocation;
    std::shared_ptr<ui::AttributedTextView> m_textView;
    NBSelectionMode m_selectionMode = NBSelectionMode::Word;
    std::vector<text::Range> m_groupRanges;
    std::weak_ptr<NBTapableAttributedTextViewDelegate> m_delegate;
    bool m_autoScroll = false;
    std::optional<text::AttributedString> m_selectedText;
    text::Range m_selectedRange = text::Range::notFound();
    std::shared_ptr<NBAttributedHighlightView> m_highlightView;
    bool m_highlighted = false;
    text::Range m_highlightedRange;
    std::shared_ptr<Hooks> m_hooks;
    std::shared_ptr<ui::LongPressGestureRecognizer> m_longPress;
    std::shared_ptr<ui::TapGestureRecognizer> m_tap;
    std::function<void(std::string_view)> m_logger;
};
