// NBAttributedHighlightView: the selection of the reader's text view — rounded coloured blocks over
// the selected lines with the selected text redrawn in white on them, exactly over the text
// beneath. It sits in the renderer's content view; the text view gives it line frames, the text
// of the highlighted lines and the baseline of their first line. One to three blocks: the first
// line, one full-width block for the lines between, the last line. Pictures and movies of the text
// are never covered: their frames are cut out of the blocks.
// Main thread only; owned by the text view (and held by its superview).
#pragma once

#include "Classes/Reader/NBSelectionMode.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/AttributedTextView.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>
#include <vector>

class NBAttributedHighlightView : public ui::View {
public:
    static constexpr double kBlockOutset = 2; // blocks stand this far out of the glyphs
    static constexpr double kCornerRadius = 4;

    explicit NBAttributedHighlightView(const gfx::Rect& frame = gfx::Rect::zero());

    // --- colours (callers may replace them) ---
    gfx::Color highlightBgColor() const { return m_bgColor; }
    void setHighlightBgColor(gfx::Color c) {
        m_bgColor = c;
        setNeedsDisplay();
    }
    gfx::Color highlightTextColor() const { return m_textColor; }
    void setHighlightTextColor(gfx::Color c) { m_textColor = c; }
    gfx::Color highlightIdiomBgColor() const { return m_idiomColor; }
    void setHighlightIdiomBgColor(gfx::Color c) {
        m_idiomColor = c;
        setNeedsDisplay();
    }
    gfx::Color highlightWordBgColor() const { return m_wordColor; }
    void setHighlightWordBgColor(gfx::Color c) {
        m_wordColor = c;
        setNeedsDisplay();
    }
    // The colour blocks are filled with in the current mode.
    gfx::Color blockColor() const;

    NBSelectionMode selectionMode() const { return m_mode; }
    // Stores and redraws.
    void setSelectionMode(NBSelectionMode mode);

    // Lays out and renders the highlighted text; made on first use, inside a container that is
    // never put in a window. The text view sets its frame and edge insets.
    const std::shared_ptr<ui::AttributedTextContentView>& contentView();

    // The text redrawn over the blocks. A different text is copied with the highlight text colour
    // on every run and laid out once; the same text again does nothing. nullopt clears it.
    const std::optional<text::AttributedString>& attributedString() const { return m_text; }
    void setAttributedString(const std::optional<text::AttributedString>& text);

    // Where, in this view's coordinates, the first highlighted line has its baseline in the text
    // beneath; the redrawn text is moved so that its first baseline lands there.
    void setOrigin(gfx::Point origin);
    gfx::Point baseLineOffset() const { return m_baseLineOffset; }

    // Frames in the superview's coordinates, with YES where a frame is a whole line. Null frames
    // (ranges whose glyphs have no frame) are left out before anything is converted or joined.
    void setHighlightedFrames(const std::vector<gfx::Rect>& frames, const std::vector<bool>& isLineFrames);
    // One to three blocks in this view's coordinates (already widened), none before any frames.
    const std::vector<gfx::Rect>& highlightedBlocks() const { return m_blocks; }
    // The union of the blocks before they were widened.
    gfx::Rect highlightedRect() const { return m_highlightedRect; }

    // Frames (in the superview's coordinates) of the views that stand in the text for its
    // attachments: neither the blocks nor the redrawn text are drawn there.
    void setUncoveredFrames(const std::vector<gfx::Rect>& frames);
    // In this view's coordinates.
    const std::vector<gfx::Rect>& uncoveredFrames() const { return m_uncovered; }

    // The frame is widened by 2 points at the top and the bottom.
    void setFrame(const gfx::Rect& frame) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

    // Geometry of the text area (the content view's insets inside this view's width).
    double getOriginX();
    double getMaxWidth();
    gfx::Rect convertFirstRect(const gfx::Rect& rect, double minYOfNextLine, bool isLineFrame);
    gfx::Rect convertLastRect(const gfx::Rect& rect, bool isLineFrame);

private:
    void drawHighlightedBgPath(gfx::Context& ctx);
    void drawIntersections(gfx::Context& ctx);
    void drawIntersectionsArc(gfx::Context& ctx, const gfx::Rect& upper, const gfx::Rect& lower);

    gfx::Color m_bgColor;
    gfx::Color m_textColor;
    gfx::Color m_idiomColor;
    gfx::Color m_wordColor;
    NBSelectionMode m_mode = NBSelectionMode::Word;
    gfx::Point m_baseLineOffset;
    std::shared_ptr<ui::View> m_invisibleView;
    std::shared_ptr<ui::AttributedTextContentView> m_contentView;
    std::optional<text::AttributedString> m_text;
    std::optional<text::AttributedString> m_given; // as handed in, to tell the same text again
    std::vector<gfx::Rect> m_blocks;
    std::vector<gfx::Rect> m_uncovered;
    gfx::Rect m_highlightedRect = gfx::Rect::zero();
};
