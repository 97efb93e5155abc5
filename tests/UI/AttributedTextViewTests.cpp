// The renderer's text views: layout kept until the text or the width changes, the scroll view's
// content sized to the text, views from the content delegate standing over links and attachments,
// and the window's content generation that cached pictures of it rely on.
#include "Platform/Text/HTMLRenderer.h"
#include "Platform/UI/AttributedTextView.h"
#include "Platform/UI/SurfaceCache.h"
#include "UITestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class AttributedTextViewTest : public UITest {};

class StandIns : public ui::AttributedTextContentViewDelegate {
public:
    std::shared_ptr<ui::View> viewForAttachment(ui::AttributedTextContentView&,
                                                const text::AttachmentPlacement&,
                                                const gfx::Rect& frame) override {
        attachments.push_back(frame);
        return std::make_shared<ui::View>();
    }
    std::shared_ptr<ui::View> viewForLink(ui::AttributedTextContentView&, const std::string& link,
                                          const gfx::Rect& frame) override {
        links.push_back(link);
        linkFrames.push_back(frame);
        return std::make_shared<ui::View>();
    }
    std::vector<gfx::Rect> attachments;
    std::vector<std::string> links;
    std::vector<gfx::Rect> linkFrames;
};

TEST_F(AttributedTextViewTest, LaysOutOnceAndSizesTheContent) {
    auto view = std::make_shared<ui::AttributedTextView>(gfx::Rect(0, 0, 320, 200));
    window->addSubview(view);
    const auto text =
        text::renderHTML("<p>One paragraph of words that wraps over more than one line at this width.</p>"
                         "<p>And another.</p>");
    view->contentView()->setEdgeInsets({10, 12, 8, 12});
    view->setAttributedString(text);
    const auto& content = *view->contentView();
    const std::size_t once = content.layoutCount();
    view->setAttributedString(text);
    view->layoutIfNeeded();
    EXPECT_EQ(content.layoutCount(), once);
    const double height = std::ceil(content.layoutFrame().size().height + 18);
    EXPECT_EQ(view->contentSize(), (gfx::Size{320, height}));
    EXPECT_EQ(content.suggestedFrameSize(320), (gfx::Size{320, height}));
    // Lines and glyphs come out in the content view's coordinates, inside the insets.
    const auto& first = content.layoutFrame().lines().front();
    EXPECT_GE(content.lineFrame(first).minX(), 12);
    EXPECT_GE(content.lineFrame(first).minY(), 10);
    EXPECT_EQ(content.baselineOrigin(first).y, first.baselineOrigin().y + 10);

    // A narrower view lays out again and needs more height.
    view->setFrame({0, 0, 160, 200});
    EXPECT_GT(content.layoutCount(), once);
    EXPECT_GT(view->contentSize().height, height);
    EXPECT_EQ(content.bounds().width(), 160);
}

TEST_F(AttributedTextViewTest, DelegateViewsStandOverLinksAndAttachments) {
    auto view = std::make_shared<ui::AttributedTextView>(gfx::Rect(0, 0, 320, 300));
    window->addSubview(view);
    auto delegate = std::make_shared<StandIns>();
    view->setTextDelegate(delegate);
    view->setAttributedString(text::renderHTML(
        "<p>See <a href=\"http://127.0.0.1/a\">the page</a> and <img src=\"x.png\" width=\"40\" "
        "height=\"30\"> here.</p>"));
    view->layoutIfNeeded();
    ASSERT_EQ(delegate->links, (std::vector<std::string>{"http://127.0.0.1/a"}));
    ASSERT_EQ(delegate->attachments.size(), 1u);
    EXPECT_EQ(delegate->attachments[0].size, (gfx::Size{40, 30}));
    const auto& subviews = view->contentView()->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    EXPECT_EQ(subviews[0]->frame(), delegate->attachments[0]);
    EXPECT_EQ(subviews[1]->frame(), delegate->linkFrames[0]);
    // A new text replaces them.
    view->setAttributedString(text::renderHTML("<p>Plain.</p>"));
    view->layoutIfNeeded();
    EXPECT_TRUE(view->contentView()->subviews().empty());
}

TEST_F(AttributedTextViewTest, CachedPictureFollowsTheWindowsContent) {
    auto host = std::make_shared<ui::View>(gfx::Rect(0, 0, 100, 100));
    host->setBackgroundColor(kRed);
    window->addSubview(host);
    ui::SurfaceCache cache;
    EXPECT_EQ(cache.surface(*host, 1).pixel(50, 50), (gfx::PixelRGBA{255, 0, 0, 255}));
    (void)cache.surface(*host, 1);
    EXPECT_EQ(cache.renderCount(), 1u);
    // Any change in the window counts: a subview moved in, an alpha, a redraw.
    auto child = std::make_shared<ui::View>(gfx::Rect(40, 40, 20, 20));
    child->setBackgroundColor(kBlue);
    host->addSubview(child);
    EXPECT_EQ(cache.surface(*host, 1).pixel(50, 50), (gfx::PixelRGBA{0, 0, 255, 255}));
    child->setAlpha(0);
    EXPECT_EQ(cache.surface(*host, 1).pixel(50, 50), (gfx::PixelRGBA{255, 0, 0, 255}));
    EXPECT_EQ(cache.renderCount(), 3u);
    // Another scale is another picture.
    (void)cache.surface(*host, 2);
    EXPECT_EQ(cache.renderCount(), 4u);
}

} // namespace
