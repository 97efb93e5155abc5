// The attributed-text renderer's views: AttributedTextContentView lays out an attributed string
// (Pango, through text::TextLayout) inside its edge insets at its own width and draws it;
// AttributedTextView is the scroll view that shows one content view at its width and scrolls over
// its height. Geometry of the laid-out text (lines, glyph frames, baselines) is read from the
// content view's layoutFrame(), in layout coordinates; layoutOrigin() is where the layout's origin
// sits in the content view. Views for attachments and links come from an optional content delegate.
// Main thread only; the scroll view owns its content view, the caller owns the scroll view.
#pragma once

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextLayout.h"
#include "Platform/UI/ScrollView.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ui {

class AttributedTextContentView;

// Supplies views to stand in the text for its attachments and links (both optional).
class AttributedTextContentViewDelegate {
public:
    virtual ~AttributedTextContentViewDelegate() = default;
    // A view placed at the attachment's frame (content-view coordinates); nullptr draws nothing there.
    virtual std::shared_ptr<View> viewForAttachment(AttributedTextContentView&,
                                                    const text::AttachmentPlacement&,
                                                    const gfx::Rect& /*frame*/) {
        return nullptr;
    }
    // A view laid over one line's part of a link; nullptr leaves the text as it is.
    virtual std::shared_ptr<View> viewForLink(AttributedTextContentView&, const std::string& /*link*/,
                                              const gfx::Rect& /*frame*/) {
        return nullptr;
    }
};

class AttributedTextContentView : public View {
public:
    explicit AttributedTextContentView(const gfx::Rect& frame = gfx::Rect::zero());

    const text::AttributedString& attributedString() const { return m_text; }
    // Equal text is not laid out again.
    void setAttributedString(const text::AttributedString& text);
    gfx::EdgeInsets edgeInsets() const { return m_insets; }
    void setEdgeInsets(gfx::EdgeInsets insets);

    // The layout at the current width less the insets (made when first asked after a change).
    const text::TextLayout& layoutFrame() const;
    // Where the layout's origin lies in this view's coordinates (the left and top insets).
    gfx::Point layoutOrigin() const { return {m_insets.left, m_insets.top}; }
    // A line's frame, a glyph's frame and a baseline origin in this view's coordinates.
    gfx::Rect lineFrame(const text::TextLine& line) const;
    gfx::Rect glyphFrame(const text::TextLine& line, std::size_t glyph) const;
    gfx::Point baselineOrigin(const text::TextLine& line) const;
    // The size the text needs at a width, insets included.
    gfx::Size suggestedFrameSize(double width) const;
    // Times the text was laid out (tests: equal text or an equal width lays out nothing).
    std::size_t layoutCount() const { return m_layoutCount; }

    void setFrame(const gfx::Rect& frame) override;
    void setBounds(const gfx::Rect& bounds) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    void layoutSubviews() override;

    void setDelegate(std::weak_ptr<AttributedTextContentViewDelegate> d);
    std::shared_ptr<AttributedTextContentViewDelegate> delegate() const { return m_delegate.lock(); }

private:
    void invalidateLayout();
    void placeCustomViews();

    text::AttributedString m_text;
    gfx::EdgeInsets m_insets;
    mutable std::optional<text::TextLayout> m_layout;
    mutable std::size_t m_layoutCount = 0;
    std::weak_ptr<AttributedTextContentViewDelegate> m_delegate;
    std::vector<std::shared_ptr<View>> m_customViews;
    bool m_customViewsPlaced = false;
};

class AttributedTextView : public ScrollView {
public:
    explicit AttributedTextView(const gfx::Rect& frame = gfx::Rect::zero());

    const std::shared_ptr<AttributedTextContentView>& contentView() const { return m_content; }
    const text::AttributedString& attributedString() const { return m_content->attributedString(); }
    // Lays the content view out at the scroll view's width and sizes the content to it.
    void setAttributedString(const text::AttributedString& text);
    // The content view's delegate.
    void setTextDelegate(std::weak_ptr<AttributedTextContentViewDelegate> d) {
        m_content->setDelegate(std::move(d));
    }
    std::shared_ptr<AttributedTextContentViewDelegate> textDelegate() const { return m_content->delegate(); }

    void setBounds(const gfx::Rect& bounds) override;
    void layoutSubviews() override;

private:
    void fitContent();
    std::shared_ptr<AttributedTextContentView> m_content;
};

} // namespace ui
