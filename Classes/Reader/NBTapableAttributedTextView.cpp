/*
 * Wraps an attributed text view with tap and long-press recognizers that find the word under the
 * finger, light it with a highlight view laid over the text content, and show a loupe in a window
 * of its own. A tap selects the stored group holding the tapped word. A long press selects a word
 * and, after the delegate's waiting time without moving, switches to phrase mode, which stretches
 * from the anchor word to the current one. showHighlight builds the highlight view's text and
 * frames, then defers makeHighlightViewVisible to the main run loop, which scrolls and reveals it.
 * Delayed calls are keyed by this view, so they can be cancelled one kind at a time or all at once
 * on destruction.
 */
#include "Classes/Reader/NBTapableAttributedTextView.h"

#include "Classes/Reader/NBMagnifierView.h"
#include "Classes/Reader/NBMagnifierViewController.h"
#include "Classes/Reader/ReaderMainThread.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"

#include <cmath>

namespace {

// Keys for the delayed calls; scheduling or cancelling with the same key affects only the pending
// call of that kind.
constexpr const char* kChangeModeKey = "changeMode";
constexpr const char* kMakeVisibleKey = "makeHighlightViewVisible";
// Seconds for both the loupe's grow and shrink animations.
constexpr double kMagnifierAnimation = 0.2;

bool isBlank(char16_t c) {
    // Space, tab, CR, LF, the Unicode line and paragraph separators, and the no-break space.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0xA0;
}

// True when the range holds an attachment and nothing else but blanks.
bool onlyAttachments(const std::u16string& s, text::Range r) {
    // Example: an attachment between two blanks gives true; an empty range, or a range with only
    // blanks, gives false; any letter gives false. Indices past the string's end are not read.
    bool attachment = false;
    for (std::size_t i = r.location; i < r.end() && i < s.size(); ++i) {
        if (s[i] == text::kAttachmentCharacter)
            attachment = true;
        else if (!isBlank(s[i]))
            return false;
    }
    return attachment;
}

} // namespace

// The scroll-view and gesture delegate of the text view. The platform holds delegates weakly, so
// they need an object of their own held by shared_ptr; it dies with the text view.
class NBTapableAttributedTextView::Hooks : public ui::ScrollViewDelegate,
                                           public ui::GestureRecognizerDelegate {
public:
    explicit Hooks(NBTapableAttributedTextView& owner) : m_owner(owner) {}
    // While this flag is set, scrollRectToVisible and scrollToOffset do nothing.
    void scrollViewWillBeginDragging(ui::ScrollView&) override { m_owner.m_isDragging = true; }
    void scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) override {
        // When deceleration follows, the flag stays set until scrollViewDidEndDecelerating.
        if (!willDecelerate) m_owner.m_isDragging = false;
    }
    void scrollViewWillBeginDecelerating(ui::ScrollView&) override { m_owner.m_isDragging = true; }
    void scrollViewDidEndDecelerating(ui::ScrollView&) override { m_owner.m_isDragging = false; }
    // Both recognizers use this delegate, so one rule decides which touches start a tap or a long
    // press.
    bool shouldReceiveTouch(ui::GestureRecognizer&, const ui::Touch& touch) override {
        return m_owner.shouldReceiveTouch(touch);
    }

private:
    // A reference to the owner, which holds this object through m_hooks.
    NBTapableAttributedTextView& m_owner;
};

NBTapableAttributedTextView::NBTapableAttributedTextView(const gfx::Rect& frame) : ui::View(frame) {
    sharedInit();
}

NBTapableAttributedTextView::~NBTapableAttributedTextView() {
    // Drops every pending deferred call keyed by this view, then hides the loupe's window so the
    // loupe does not linger after the view is gone.
    fnd::RunLoop::main().cancelPerforms(this);
    if (m_magnifierWindow) m_magnifierWindow->setHidden(true);
}

void NBTapableAttributedTextView::checkMainThread() const {
    requireMainThread("NBTapableAttributedTextView");
}

void NBTapableAttributedTextView::log(std::string_view line) {
    if (m_logger) m_logger(line);
}

void NBTapableAttributedTextView::sharedInit() {
    setAutoresizesSubviews(true);
    // Made before the recognizers and the text view, which all take it as their delegate.
    m_hooks = std::make_shared<Hooks>(*this);

    m_longPress = std::make_shared<ui::LongPressGestureRecognizer>(
        [this](ui::GestureRecognizer& g) { longPressedAt(g); });
    m_longPress->minimumPressDuration = kMinimumPressDuration;
    m_longPress->allowableMovement = kAllowableMovement;
    m_longPress->setDelegate(m_hooks);
    m_tap = std::make_shared<ui::TapGestureRecognizer>([this](ui::GestureRecognizer& g) { tapAt(g); });
    m_tap->numberOfTapsRequired = 1;
    m_tap->numberOfTouchesRequired = 1;
    m_tap->setDelegate(m_hooks);
    addGestureRecognizer(m_longPress);
    addGestureRecognizer(m_tap);

    m_textView = std::make_shared<ui::AttributedTextView>(bounds());
    addSubview(m_textView);
    m_textView->setDelegate(m_hooks);
    m_textView->setAutoresizingMask(ui::kFlexibleSize);

    m_highlightView = std::make_shared<NBAttributedHighlightView>();
    // The highlight starts invisible; only makeHighlightViewVisible sets its alpha to 1.
    m_highlightView->setAlpha(0);
    // Placed inside the content view, so it scrolls with the text and shares its coordinates with
    // the line frames.
    m_textView->contentView()->addSubview(m_highlightView);
}

// --- text ---

void NBTapableAttributedTextView::setAttributedString(const text::AttributedString& text) {
    checkMainThread();
    // Setting equal text does nothing, so the highlight and the scroll position survive.
    if (text == m_textView->attributedString()) return;
    // The old highlight is cleared because its ranges refer to the previous string.
    clearHighlight();
    m_textView->setContentOffset({0, 0}, false);
    m_textView->setAttributedString(text);
}

const text::AttributedString& NBTapableAttributedTextView::attributedString() const {
    return m_textView->attributedString();
}

void NBTapableAttributedTextView::setTextDelegate(std::weak_ptr<ui::AttributedTextContentViewDelegate> d) {
    m_textView->setTextDelegate(std::move(d));
}

std::shared_ptr<ui::AttributedTextContentViewDelegate> NBTapableAttributedTextView::textDelegate() const {
    return m_textView->textDelegate();
}

// --- highlight ---

void NBTapableAttributedTextView::highlight(text::Range range) {
    highlight(range, false);
}

void NBTapableAttributedTextView::highlight(text::Range range, bool forceRefresh) {
    checkMainThread();
    // Must come first: showHighlight returns at once while m_highlighted is false.
    setHighlighted(true);
    showHighlight(range, nullptr, {}, forceRefresh);
}

void NBTapableAttributedTextView::highlight(text::Range range, bool forceRefresh, NBSelectionMode mode) {
    // The mode is set before drawing, because showHighlight's Word-mode token check and the
    // highlight view's colours both read it.
    m_selectionMode = mode;
    highlight(range, forceRefresh);
}

void NBTapableAttributedTextView::clearHighlight() {
    setHighlighted(false);
}

void NBTapableAttributedTextView::setHighlighted(bool highlighted) {
    checkMainThread();
    m_highlighted = highlighted;
    if (!highlighted) {
        m_highlightView->setAlpha(0);
        // Resetting the range means a later request for the same range is not skipped by
        // showHighlight's equality check.
        m_highlightedRange = {0, 0};
        // A reveal already scheduled by showHighlight is dropped.
        fnd::RunLoop::main().cancelPerform(this, kMakeVisibleKey);
    }
}

void NBTapableAttributedTextView::relayoutHighlightView() {
    // forceRefresh redraws the same range after the line frames have changed.
    if (m_highlighted) highlight(m_highlightedRange, true);
}

const std::shared_ptr<NBAttributedHighlightView>& NBTapableAttributedTextView::highlightView() {
    // Raised above any sibling views each time it is asked for.
    if (ui::View* container = m_highlightView->superview())
        container->bringSubviewToFront(m_highlightView.get());
    return m_highlightView;
}

void NBTapableAttributedTextView::setSelection(text::Range range) {
    const text::AttributedString& all = m_textView->attributedString();
    // Clamped to the string so that substring and the blank scan stay in bounds.
    range = all.clamp(range);
    m_selectedText = all.substring(range);
    // The reader looks the selection up without the blanks at its ends; the range it stores with
    // the result must be the one of those same characters.
    const std::u16string& s = all.string();
    std::size_t start = range.location, end = range.end();
    // Example: a range at 10 of length 6 holding " word " gives m_selectedRange {11, 4}, while
    // m_selectedText keeps the blanks. A range of only blanks ends with length 0.
    while (start < end && isBlank(s[start]))
        ++start;
    while (end > start && isBlank(s[end - 1]))
        --end;
    m_selectedRange = {start, end - start};
}

void NBTapableAttributedTextView::showHighlight(text::Range range,
                                                const std::shared_ptr<CSStringToken>& token,
                                                const std::vector<std::size_t>& visibleLines,
                                                bool forceRefresh) {
    checkMainThread();
    if (!m_highlighted) return;
    // Without forceRefresh, asking again for the shown range does no work.
    if (!forceRefresh && range == m_highlightedRange) return;
    m_highlightedRange = range;
    // A not-found or empty range, or a Word-mode token with non-letters, hides the highlight;
    // setHighlighted(false) also resets the stored range to {0, 0}.
    if (range.isNotFound() || range.length == 0 ||
        (token && m_selectionMode == NBSelectionMode::Word && token->containsNonLetters())) {
        setHighlighted(false);
        return;
    }

    const auto& content = m_textView->contentView();
    const auto& lines = content->layoutFrame().lines();
    std::vector<std::size_t> list = visibleLines;
    // An empty visibleLines means every laid-out line is examined.
    if (list.empty())
        for (std::size_t i = 0; i < lines.size(); ++i)
            list.push_back(i);

    std::vector<gfx::Rect> frames;
    std::vector<bool> flags;
    gfx::Rect unionRect = gfx::Rect::zero();
    // These hold indices into list, not into lines.
    std::optional<std::size_t> first, last, before; // positions in `list`
    bool attachmentLines = false;
    for (std::size_t k = 0; k < list.size(); ++k) {
        if (list[k] >= lines.size()) continue;
        const text::TextLine& line = lines[list[k]];
        const text::Range inter = range.intersection(line.stringRange());
        if (inter.length == 0) {
            // After the first lit line, the first line outside the range ends the scan.
            if (first) break;
            continue;
        }
        const gfx::Rect lineFrame = content->lineFrame(line);
        // Lines with no width are not lit.
        if (!(lineFrame.width() > 0)) continue;
        // A spoken group runs on to the next time mark, over the picture or movie that follows its
        // sentence: a line with nothing else of the range is not lit.
        if (onlyAttachments(content->attributedString().string(), inter)) {
            attachmentLines = true;
            continue;
        }
        if (!first) {
            first = k;
            // before is the list entry just ahead of the first lit line, kept as a line of
            // context.
            if (k > 0) before = k - 1;
        }
        unionRect = unionRect.isZero() ? lineFrame : unionRect.unionWith(lineFrame);
        // A line wholly inside the range takes its line frame with the flag true; a partial line
        // takes the glyph frame of its part with the flag false.
        if (inter == line.stringRange()) {
            frames.push_back(lineFrame);
            flags.push_back(true);
        } else {
            frames.push_back(frameOfRange(inter, line));
            flags.push_back(false);
        }
        last = k;
    }
    if (unionRect.isZero()) {
        // A group of a picture alone lights nothing (and no longer shows the group before it).
        if (attachmentLines) {
            m_highlightView->setHighlightedFrames({}, {});
            return;
        }
        // Nothing is lit and the highlight view is left as it was.
        log("some things gose wrong");
        return;
    }

    std::optional<std::size_t> after;
    // after is the list entry just past the last lit line, when it names a real line.
    if (*last + 1 < list.size() && list[*last + 1] < lines.size()) after = *last + 1;
    if (after) unionRect = unionRect.unionWith(content->lineFrame(lines[list[*after]]));
    if (before) unionRect = unionRect.unionWith(content->lineFrame(lines[list[*before]]));
    const text::TextLine& firstContext = lines[list[before ? *before : *first]];
    const text::TextLine& lastContext = lines[list[after ? *after : *last]];
    // Rounded outward to whole points.
    unionRect = unionRect.integral();

    const gfx::Rect cb = content->bounds();
    // The highlight spans the content's full width and the vertical span of the lit and context
    // lines.
    m_highlightView->setFrame({cb.origin.x, unionRect.minY(), cb.width(), unionRect.height()});
    const auto& hlContent = m_highlightView->contentView();
    hlContent->setFrame(m_highlightView->frame());
    hlContent->setEdgeInsets(content->edgeInsets());
    // The text given to the highlight view covers the range plus both context lines. Its origin
    // sits on the first context line's baseline, so its lines lie exactly over the text beneath.
    const text::Range textRange =
        range.unionWith(firstContext.stringRange()).unionWith(lastContext.stringRange());
    m_highlightView->setAttributedString(content->attributedString().substring(textRange));
    m_highlightView->setOrigin(
        m_highlightView->convertPointFrom(content->baselineOrigin(firstContext), content.get()));
    m_highlightView->setHighlightedFrames(frames, flags);
    // Pictures and movies inside a lit line stay in sight: their frames are cut out of the blocks.
    std::vector<gfx::Rect> attachments;
    const gfx::Point layoutOrigin = content->layoutOrigin();
    for (const text::AttachmentPlacement& a : content->layoutFrame().attachments()) {
        // Attachment frames are in layout coordinates; offsetting by layoutOrigin puts them in
        // content coordinates, like unionRect.
        const gfx::Rect f = a.frame.offsetBy(layoutOrigin.x, layoutOrigin.y);
        if (f.intersects(unionRect)) attachments.push_back(f);
    }
    m_highlightView->setUncoveredFrames(attachments);
    m_highlightView->setSelectionMode(m_selectionMode);
    // Views the content delegate put over links and attachments must not cover the selection.
    (void)highlightView();

    // Weak, so a pending reveal does not keep the view alive.
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Only the newest reveal runs when several highlights are asked for in one turn.
    fnd::RunLoop::main().cancelPerform(this, kMakeVisibleKey);
    // A zero delay runs the reveal on a later turn of the main run loop, after the current
    // changes.
    fnd::RunLoop::main().performAfter(0, weak, kMakeVisibleKey, [weak] {
        if (auto self = std::static_pointer_cast<NBTapableAttributedTextView>(weak.lock()))
            self->makeHighlightViewVisible();
    });
}

void NBTapableAttributedTextView::makeHighlightViewVisible() {
    // The highlight was cleared before this deferred call ran: nothing is shown.
    if (!m_highlighted) return;
    doAutoScroll(true);
    m_highlightView->setAlpha(1);
    // The loupe is redrawn so that it shows the highlight now in sight.
    if (m_magnifierViewController)
        if (auto loupe = m_magnifierViewController->magnifierUIView()) loupe->setNeedsDisplay();
}

void NBTapableAttributedTextView::doAutoScroll(bool animated) {
    const gfx::Rect h = m_highlightView->frame();
    // In Group mode, nothing scrolls when m_autoScroll is off.
    if (m_selectionMode == NBSelectionMode::Group) {
        if (!m_autoScroll) return;
        const double frameHeight = m_textView->frame().height();
        // d is the highlight's bottom measured from the top of the visible area. Example: frame
        // height 500, offset 1000, maxY 1600 gives d 600 > 500, so a rect at the highlight's top,
        // 450 high, is scrolled into view and the start of the group shows first.
        const double d = h.maxY() - m_textView->contentOffset().y;
        if (d > frameHeight) {
            m_textView->scrollRectToVisible(
                {h.origin.x, h.origin.y, h.width(), std::floor(0.9 * frameHeight)}, animated);
            return;
        }
    }
    m_textView->scrollRectToVisible(h, animated);
}

// --- scrolling ---

void NBTapableAttributedTextView::scrollRectToVisible(const gfx::Rect& rect, bool animated) {
    // Ignored while the user drags or the text decelerates, so a programmed scroll does not fight
    // the finger.
    if (!m_isDragging) m_textView->scrollRectToVisible(rect, animated);
}

void NBTapableAttributedTextView::scrollToOffset(gfx::Point offset, bool animated) {
    if (!m_isDragging) m_textView->setContentOffset(offset, animated);
}

void NBTapableAttributedTextView::setFrame(const gfx::Rect& frame) {
    // A new frame changes the line layout: the loupe is hidden and the highlight is rebuilt on the
    // new lines.
    ui::View::setFrame(frame);
    hideMagnifierView();
    relayoutHighlightView();
}

// --- finding words ---

gfx::Rect NBTapableAttributedTextView::frameOfRange(text::Range range, const text::TextLine& line) {
    const auto& content = m_textView->contentView();
    if (range == line.stringRange()) return content->lineFrame(line);
    const auto& indices = line.glyphStringIndices();
    // An empty line (between paragraphs) has no glyph to stand for the range.
    if (indices.empty()) return gfx::Rect::null();
    // The range's last character; an empty range uses its location.
    const std::size_t lastChar = range.length > 0 ? range.end() - 1 : range.location;
    // Finds the glyph whose string index is the largest one not above index, or glyph 0 when none
    // is. Example: indices [0, 1, 3, 4] and index 2 give glyph 1.
    auto glyphAtOrBefore = [&](std::size_t index) {
        std::optional<std::size_t> best;
        for (std::size_t g = 0; g < indices.size(); ++g)
            if (indices[g] <= index && (!best || indices[g] >= indices[*best])) best = g;
        return best.value_or(0);
    };
    const std::size_t startGlyph = glyphAtOrBefore(range.location);
    const std::size_t endGlyph = glyphAtOrBefore(lastChar);
    const gfx::Rect start = content->glyphFrame(line, startGlyph);
    // A glyph without a usable frame makes the whole range frameless.
    if (start.isNull() || start.isZero()) return gfx::Rect::null();
    if (startGlyph == endGlyph) return start;
    const gfx::Rect end = content->glyphFrame(line, endGlyph);
    if (end.isNull() || end.isZero()) return gfx::Rect::null();
    // The first and last glyph frames together span the range on this line.
    return start.unionWith(end);
}

gfx::Rect NBTapableAttributedTextView::frameOfWordAtPoint(gfx::Point point, const text::TextLine& line,
                                                          text::Range* range,
                                                          std::shared_ptr<CSStringToken>* token) {
    const text::Range lineRange = line.stringRange();
    const text::AttributedString& all = m_textView->attributedString();
    // The tokenizer sees only this line, so its token ranges are line-relative until
    // convertSubRange maps them into the full string.
    std::u16string lineText = all.substring(lineRange).string();
    const std::size_t length = lineText.size();
    // One tokenizer is made and then reused, with its string and range replaced for each line.
    if (!m_tokenizer) {
        m_tokenizer = std::make_shared<CSStringTokenizer>(std::move(lineText), kTokenizerOptions);
        m_tokenizer->setFetchesSubTokens(false);
    } else {
        m_tokenizer->setString(std::move(lineText));
        m_tokenizer->setRange({0, length});
    }
    std::shared_ptr<CSStringToken> found;
    gfx::Rect result = gfx::Rect::null();
    text::Range foundRange{0, 0};
    m_tokenizer->enumerateTokens([&](const std::shared_ptr<CSStringToken>& t) {
        const text::Range r = convertSubRange(t->range(), lineRange);
        // A token covering the whole line takes the line frame and is chosen wherever the point
        // is.
        if (r == lineRange) {
            result = m_textView->contentView()->lineFrame(line);
        } else {
            const gfx::Rect f = frameOfRange(r, line);
            // Returning true goes on to the next token; returning false stops at the first token
            // that fits.
            if (f.isNull() || !f.contains(point)) return true;
            result = f;
        }
        found = t;
        foundRange = r;
        return false;
    });
    // When no token fits, the range is {0, 0}, the token is null and the frame is null.
    if (range) *range = foundRange;
    if (token) *token = found;
    return result;
}

void NBTapableAttributedTextView::detectTouch(gfx::Point locationInSelf, bool longPress) {
    checkMainThread();
    const auto& content = m_textView->contentView();
    // Converted to content coordinates, where the line frames live.
    const gfx::Point p = content->convertPointFrom(locationInSelf, this);
    const auto& lines = content->layoutFrame().lines();

    std::optional<std::size_t> lineIndex;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (content->lineFrame(lines[i]).contains(p)) {
            lineIndex = i;
            break;
        }

    bool found = false;
    // Off every line, a long press still shows the loupe at the finger with a zero-size frame; a
    // tap falls through to the clearing below.
    if (!lineIndex || lines[*lineIndex].stringRange().isNotFound()) {
        if (longPress) showMagnifierViewOfFrame({p, {0, 0}}, p);
    } else {
        text::Range wordRange;
        std::shared_ptr<CSStringToken> token;
        const gfx::Rect wordFrame = frameOfWordAtPoint(p, lines[*lineIndex], &wordRange, &token);
        found = !wordFrame.isNull();
        if (found) {
            setHighlighted(true);
            if (longPress) {
                if (m_selectionMode == NBSelectionMode::Word) {
                    // In Word mode, each move anchors on the word now under the finger.
                    m_startRange = wordRange;
                    m_hasStartAnchor = true;
                    setSelection(wordRange);
                    // Only this line and its neighbours are scanned, and they also give the
                    // highlight its context lines.
                    std::vector<std::size_t> near;
                    if (*lineIndex > 0) near.push_back(*lineIndex - 1);
                    near.push_back(*lineIndex);
                    if (*lineIndex + 1 < lines.size()) near.push_back(*lineIndex + 1);
                    // Passing the token lets showHighlight refuse a Word-mode word that holds
                    // non-letters.
                    showHighlight(wordRange, token, near, false);
                    showMagnifierViewOfFrame(wordFrame, p);
                } else if (m_selectionMode == NBSelectionMode::Phrase) {
                    // A press that began off every word anchors on the first word it reaches.
                    if (!m_hasStartAnchor) {
                        m_startRange = wordRange;
                        m_hasStartAnchor = true;
                    }
                    // The phrase runs from the anchor to the current word in either direction.
                    // Example: anchor {10, 4} and word {30, 5} give {10, 25}.
                    const text::Range phrase = wordRange.unionWith(m_startRange);
                    setSelection(phrase);
                    showHighlight(phrase, nullptr, {}, false);
                    showMagnifierViewOfFrame(wordFrame, p);
                }
                return;
            }
            // A tap picks the first stored group that wholly holds the word, where the union
            // equals the group, then lights and selects that group and tells the delegate its
            // index.
            for (std::size_t i = 0; i < m_groupRanges.size(); ++i) {
                const text::Range group = m_groupRanges[i];
                if (group.unionWith(wordRange) != group) continue;
                highlight(group, false, NBSelectionMode::Group);
                setSelection(group);
                if (auto d = m_delegate.lock()) d->tapableAttributedTextViewGroupSelected(*m_selectedText, i);
                break;
            }
            return;
        }
    }
    // Off every word, only Word mode clears the selection; the other modes keep what is shown.
    if (m_selectionMode == NBSelectionMode::Word) {
        clearHighlight();
        m_selectedText.reset();
        m_selectedRange = text::Range::notFound();
    }
}

// --- gestures ---

bool NBTapableAttributedTextView::shouldReceiveTouch(const ui::Touch& touch) {
    // While the text decelerates, neither recognizer gets the touch.
    if (m_textView->isDecelerating()) return false;
    ui::View* hit = m_textView->hitTest(touch.locationInView(m_textView.get()), nullptr);
    // Only touches on nothing, the text view or its content view are taken; subviews such as link
    // or attachment views keep theirs.
    return hit == nullptr || hit == m_textView.get() || hit == m_textView->contentView().get();
}

void NBTapableAttributedTextView::tapAt(ui::GestureRecognizer& g) {
    if (g.state() == ui::kGestureRecognized) detectTouch(g.locationInView(this), false);
}

void NBTapableAttributedTextView::longPressedAt(ui::GestureRecognizer& g) {
    checkMainThread();
    const ui::GestureState state = g.state();
    // On end or cancel, scrolling comes back, the anchor is cleared, the delegate gets the
    // selection (which may be null), the loupe hides and any pending mode change is cancelled.
    if (state == ui::GestureState::Ended || state == ui::GestureState::Cancelled) {
        m_textView->setScrollEnabled(true);
        m_startRange = {0, 0};
        m_hasStartAnchor = false;
        if (auto d = m_delegate.lock()) d->tapableAttributedTextViewWordSelected(m_selectedText);
        hideMagnifierView();
        cancelChangeMode();
        return;
    }
    if (m_textView->isDecelerating()) return;
    const gfx::Point location = g.locationInView(this);
    if (state == ui::GestureState::Began) {
        // Scrolling is off during the press, so moving the finger selects text instead of
        // scrolling it.
        m_textView->setScrollEnabled(false);
        setHighlighted(false);
        m_selectedText.reset();
        m_selectedRange = text::Range::notFound();
        // Every press starts in Word mode, whatever a tap set before.
        m_selectionMode = NBSelectionMode::Word;
        // Movement is measured from where this press began, not from where the last one moved.
        m_previousLocation = location;
        if (auto d = m_delegate.lock()) d->tapableAttributedTextViewWillSelectWord();
        detectTouch(location, true);
        // Any earlier pending switch is cancelled before a new wait for phrase mode begins.
        cancelChangeMode();
        waitingChangeModeGesture(changeModeWaitingTime());
    } else if (state == ui::GestureState::Changed) {
        if (m_selectionMode != NBSelectionMode::Group) detectTouch(location, true);
        // Movement beyond allowableMovement on either axis, measured from the reference point,
        // restarts the wait; Phrase mode does not wait again. Example: with 10, a move from (100,
        // 100) to (105, 112) gives 12 and restarts.
        if (maxMovementBetweenPoint(location, m_previousLocation) > m_longPress->allowableMovement) {
            cancelChangeMode();
            if (m_selectionMode != NBSelectionMode::Phrase) waitingChangeModeGesture(changeModeWaitingTime());
            m_previousLocation = location;
        }
    }
}

double NBTapableAttributedTextView::maxMovementBetweenPoint(gfx::Point a, gfx::Point b) {
    // The larger of the two axis distances. Example: (0, 0) and (3, -7) give 7.
    return std::fmax(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
}

// --- phrase mode ---

double NBTapableAttributedTextView::changeModeWaitingTime() {
    if (auto d = m_delegate.lock())
        if (auto t = d->tapableAttributedTextViewChangeModeWaitingTime()) return *t;
    return kDefaultChangeModeWaitingTime;
}

void NBTapableAttributedTextView::waitingChangeModeGesture(double seconds) {
    if (auto d = m_delegate.lock()) d->tapableAttributedTextViewWaitingChangeModeGesture(seconds);
    std::weak_ptr<ui::View> weak = weak_from_this();
    // Keyed by kChangeModeKey, so cancelChangeMode drops it; the weak pointer keeps the view from
    // staying alive for the call.
    fnd::RunLoop::main().performAfter(seconds, weak, kChangeModeKey, [weak] {
        if (auto self = std::static_pointer_cast<NBTapableAttributedTextView>(weak.lock()))
            self->changeMode();
    });
}

void NBTapableAttributedTextView::cancelChangeMode() {
    fnd::RunLoop::main().cancelPerform(this, kChangeModeKey);
    // The delegate is told on every cancel, including the one just before a new wait starts.
    if (auto d = m_delegate.lock()) d->tapableAttributedTextViewChangeModeGestureCanceled();
}

void NBTapableAttributedTextView::changeMode() {
    m_selectionMode = NBSelectionMode::Phrase;
    // A shown highlight switches to phrase colours and is revealed again on a later turn of the
    // run loop.
    if (m_highlighted) {
        m_highlightView->setSelectionMode(NBSelectionMode::Phrase);
        std::weak_ptr<ui::View> weak = weak_from_this();
        fnd::RunLoop::main().performAfter(0, weak, kMakeVisibleKey, [weak] {
            if (auto self = std::static_pointer_cast<NBTapableAttributedTextView>(weak.lock()))
                self->makeHighlightViewVisible();
        });
    }
    if (auto d = m_delegate.lock()) d->tapableAttributedTextViewDidChangeMode();
    log("changing mode");
}

// --- the loupe ---

bool NBTapableAttributedTextView::initMagnifierWindowIfNeeded() {
    // Returns true only on the call that builds the window, so the caller sets up the loupe once.
    if (m_magnifierWindow) return false;
    // A full-screen window, hidden until the loupe first appears.
    m_magnifierWindow = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    m_magnifierWindow->setHidden(true);
    // Placed above the status bar, so the loupe shows over it.
    m_magnifierWindow->setWindowLevel(ui::kWindowLevelStatusBar + 1.0);
    m_magnifierWindow->setBackgroundColor(gfx::Color::clear());
    m_magnifierWindow->setOpaque(false);
    // Touches pass through the loupe's window to the text below.
    m_magnifierWindow->setUserInteractionEnabled(false);
    m_magnifierViewController = std::make_shared<NBMagnifierViewController>();
    m_magnifierWindow->setRootViewController(m_magnifierViewController);
    return true;
}

void NBTapableAttributedTextView::showMagnifierViewOfFrame(const gfx::Rect& wordFrame,
                                                           gfx::Point touchPoint) {
    std::shared_ptr<ui::View> magnified;
    // The loupe magnifies the key window's root view.
    if (ui::Window* key = ui::Application::shared().keyWindow())
        if (auto root = key->rootViewController()) magnified = root->view();
    if (!magnified) return;
    // On first use, a delegate's custom loupe replaces the plain one (setMagnifierView refuses one
    // that is not a ui::View), and the loupe is then told what to magnify.
    if (initMagnifierWindowIfNeeded()) {
        if (auto d = m_delegate.lock())
            if (auto custom = d->tapableAttributedTextViewCustomizedMagnifierView())
                m_magnifierViewController->setMagnifierView(custom);
        m_magnifierViewController->magnifierView()->setViewToMagnify(magnified);
    }
    auto loupe = m_magnifierViewController->magnifierView();
    auto loupeView = m_magnifierViewController->magnifierUIView();
    const auto& content = m_textView->contentView();
    // touchPoint arrives in content coordinates; the loupe needs it in the magnified view's
    // coordinates.
    const gfx::Point inMagnified = magnified->convertPointFrom(touchPoint, content.get());
    // When the window is hidden, the loupe starts as a zero-size frame at the finger's place, so
    // it grows out of the finger.
    if (m_magnifierWindow->isHidden()) {
        // The finger's place on the screen, in the loupe's own window.
        loupeView->setFrame({loupePlacementPoint(*loupeView, magnified.get(), inMagnified), {0, 0}});
        m_magnifierWindow->setHidden(false);
    }

    gfx::Rect target;
    std::optional<gfx::Rect> asked;
    if (auto d = m_delegate.lock())
        asked = d->tapableAttributedTextViewMagnifierFrameForTouchedFrame(wordFrame);
    if (asked) {
        target = *asked;
    } else {
        // Example: bounds 320 by 480 and a word 60 by 20 give a width of max(213.3, 60) capped at
        // 320 and a height of max(40, 30) plus 10, so integral yields (0, -5, 214, 50).
        const double w = bounds().width(), h = bounds().height();
        target = gfx::Rect(0, -5, std::fmin(w, std::fmax(w / 1.5, wordFrame.width())),
                           std::fmin(h, std::fmax(40.0, wordFrame.height() * 1.5)) + 10)
                     .integral();
    }
    // With the size unchanged, the loupe moves at once without animation, which is the case while
    // the finger moves.
    if (target.size == loupeView->bounds().size) {
        loupeView->setFrame(target);
        if (loupeView->alpha() != 1.0) loupeView->setAlpha(1.0);
        loupe->setTouchPoint(inMagnified);
    } else {
        // The loupe places itself over the finger when it gets the touch point; doing that inside
        // the animation lets it grow out of the finger straight to its place.
        ui::AnimationOptions options;
        options.curve = ui::AnimationCurve::EaseOut;
        ui::animate(kMagnifierAnimation, 0, options, [&] {
            loupeView->setFrame(target);
            loupeView->setAlpha(1.0);
            loupe->setTouchPoint(inMagnified);
        });
    }
    // The loupe redraws on both paths.
    loupeView->setNeedsDisplay();
}

void NBTapableAttributedTextView::hideMagnifierView() {
    if (!m_magnifierViewController) return;
    auto loupeView = m_magnifierViewController->magnifierUIView();
    // With no loupe, or one already transparent, there is nothing to hide; alpha 0 is what marks a
    // hidden loupe.
    if (!loupeView || loupeView->alpha() == 0.0) return;
    auto loupe = m_magnifierViewController->magnifierView();
    // The finger's place in the loupe's superview, so the loupe shrinks back into the finger.
    const gfx::Point p = loupePlacementPoint(*loupeView, loupe->viewToMagnify().get(), loupe->touchPoint());
    // Weak, so the completion block does not keep the window or the loupe alive.
    std::weak_ptr<ui::Window> window = m_magnifierWindow;
    std::weak_ptr<ui::View> weakLoupe = loupeView;
    ui::AnimationOptions options;
    options.curve = ui::AnimationCurve::EaseIn;
    ui::animate(
        kMagnifierAnimation, 0, options,
        [&] {
            loupeView->setFrame({p, {0, 0}});
            loupeView->setAlpha(0.0);
        },
        [window, weakLoupe](bool) {
            // A press that began during the animation shows the loupe again: keep its window.
            auto w = window.lock();
            auto l = weakLoupe.lock();
            // The window hides only if the loupe is still transparent when the animation ends.
            if (w && l && l->alpha() == 0.0) w->setHidden(true);
        });
}
