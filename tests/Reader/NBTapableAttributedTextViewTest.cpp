// The reader's text view driven as a finger drives it: taps, long presses, phrase mode, the
// highlight it shows and the scrolling it does, on the manual clock.
#include "ReaderTextFixture.h"

#include <gtest/gtest.h>

namespace {

using Events = std::vector<std::string>;

class NBTapableAttributedTextViewTest : public ReaderTextTest {
protected:
    NBTapableAttributedTextViewTest() : finger(window.get()) {}
    // Down, held past the long press's minimum duration.
    void press(gfx::Point p) {
        finger.touchDown(p);
        advance(NBTapableAttributedTextView::kMinimumPressDuration);
    }
    ui::TouchInjector finger;
};

TEST_F(NBTapableAttributedTextViewTest, TapSelectsTheGroupUnderTheFinger) {
    finger.tap(pointOn("three"));
    EXPECT_EQ(delegate->take(),
              (Events{"group:3:Group three is where the U.S. visitors waited for the boat."}));
    EXPECT_EQ(textView->selectionMode(), NBSelectionMode::Group);
    EXPECT_EQ(textView->highlightedRange(), sample.groups[3]);
    // The blocks appear on the next pass of the run loop, in the group colour.
    EXPECT_EQ(textView->highlightView()->alpha(), 0.0);
    runUntilIdle();
    EXPECT_EQ(textView->highlightView()->alpha(), 1.0);
    EXPECT_EQ(textView->highlightView()->selectionMode(), NBSelectionMode::Group);
    EXPECT_FALSE(textView->highlightView()->highlightedBlocks().empty());
    EXPECT_EQ(selected(), "Group three is where the U.S. visitors waited for the boat.");

    // A tap on the title, before the first group, reports nothing and brings back no stale blocks.
    textView->clearHighlight();
    runUntilIdle();
    finger.tap(pointOn("Lake"));
    runUntilIdle();
    EXPECT_EQ(delegate->take(), Events{});
    EXPECT_EQ(textView->highlightView()->alpha(), 0.0);
}

TEST_F(NBTapableAttributedTextViewTest, StillPressSwitchesToPhraseMode) {
    press(pointOn("basket"));
    EXPECT_EQ(delegate->take(), (Events{"will-select-word", "change-mode-cancelled", "waiting:1000ms"}));
    EXPECT_EQ(selected(), "basket");
    EXPECT_EQ(textView->highlightedRange(), rangeOf("basket"));
    runUntilIdle();
    EXPECT_EQ(textView->highlightView()->alpha(), 1.0);
    EXPECT_EQ(textView->highlightView()->selectionMode(), NBSelectionMode::Word);

    advance(0.99);
    EXPECT_EQ(delegate->take(), Events{});
    advance(0.01);
    EXPECT_EQ(delegate->take(), Events{"did-change-mode"});
    EXPECT_EQ(textView->selectionMode(), NBSelectionMode::Phrase);
    EXPECT_EQ(textView->highlightView()->selectionMode(), NBSelectionMode::Phrase);

    // Forwards: from the start word to the finger's word.
    finger.moveTo(pointOn("bread"));
    EXPECT_EQ(selected(), "basket of bread");
    // Backwards: from the finger's word to the start word.
    finger.moveTo(pointOn("Anna"));
    EXPECT_EQ(selected(), "Anna carried a small basket");
    finger.touchUp();
    // Each long move cancels (nothing is pending in phrase mode, and no new wait starts).
    EXPECT_EQ(delegate->take(),
              (Events{"change-mode-cancelled", "change-mode-cancelled",
                      "word-selected:Anna carried a small basket", "change-mode-cancelled"}));
    EXPECT_EQ(textView->startRange(), (text::Range{0, 0}));
}

TEST_F(NBTapableAttributedTextViewTest, AMoveBeyondFifteenPointsRestartsTheWait) {
    delegate->waitingTime = 1.5;
    const gfx::Point start = pointOn("quiet");
    press(start);
    delegate->take();
    // The first small move of a press is measured from where it began, not from where an
    // earlier press moved: it restarts nothing.
    finger.moveTo({start.x + 5, start.y});
    EXPECT_EQ(delegate->take(), Events{});
    advance(0.4); // 0.6 s into the press
    finger.moveTo({start.x + 20, start.y});
    EXPECT_EQ(delegate->take(), (Events{"change-mode-cancelled", "waiting:1500ms"}));
    // A small move stays within the new anchor and restarts nothing.
    finger.moveTo({start.x + 26, start.y});
    EXPECT_EQ(delegate->take(), Events{});
    advance(1.49);
    EXPECT_EQ(textView->selectionMode(), NBSelectionMode::Word);
    advance(0.01);
    EXPECT_EQ(delegate->take(), Events{"did-change-mode"});
    finger.touchUp();
}

TEST_F(NBTapableAttributedTextViewTest, PhraseAnchorsOnTheFirstWordReachedWhenThePressBeganOffWords) {
    // Right of the title's last word: on the title's line, but on no word.
    const gfx::Rect lake = frameOf("Lake");
    const gfx::Point offWords = content().convertPointTo({lake.maxX() + 40, lake.midY()}, nullptr);
    press(offWords);
    EXPECT_EQ(selected(), "(none)");
    advance(1.0);
    ASSERT_EQ(textView->selectionMode(), NBSelectionMode::Phrase);
    finger.moveTo(pointOn("basket"));
    EXPECT_EQ(selected(), "basket");
    finger.moveTo(pointOn("bread"));
    EXPECT_EQ(selected(), "basket of bread");
    finger.touchUp();
}

TEST_F(NBTapableAttributedTextViewTest, SelectedRangeIsTheSelectedTextsWithoutEndBlanks) {
    struct Story {
        const char* word;
        int occurrence;
        const char* text;
    };
    const Story stories[] = {
        {"didn't", 0, "didn't"},
        {"U.S.", 0, "U.S."},
        {"morning", 0, "morning"},
    };
    for (const Story& s : stories) {
        press(pointOn(s.word, s.occurrence));
        EXPECT_EQ(selected(), s.text) << s.word;
        EXPECT_EQ(textView->selectedRange(), rangeOf(s.text, s.occurrence)) << s.word;
        EXPECT_EQ(substring(textView->selectedRange()), s.text) << s.word;
        finger.touchUp();
        advance(0.3);
    }
    // A word with non-letters is selected but shows no word-mode blocks.
    press(pointOn("didn't"));
    runUntilIdle();
    EXPECT_FALSE(textView->highlighted());
    EXPECT_EQ(textView->highlightView()->alpha(), 0.0);
    finger.touchUp();

    // A phrase that ends on a space reports the range without it.
    press(pointOn("carried"));
    advance(1.0);
    const gfx::Rect basket = frameOf("basket");
    const gfx::Rect of = frameOf("of");
    finger.moveTo(content().convertPointTo({(basket.maxX() + of.minX()) / 2, basket.midY()}, nullptr));
    EXPECT_EQ(selected(), "carried a small basket ");
    EXPECT_EQ(substring(textView->selectedRange()), "carried a small basket");
    finger.touchUp();
}

TEST_F(NBTapableAttributedTextViewTest, EmptyLinesHaveNoGlyphFrames) {
    const auto& lines = content().layoutFrame().lines();
    std::optional<std::size_t> empty;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].glyphCount() == 0) empty = i;
    ASSERT_TRUE(empty) << "the sample has an empty line between paragraphs";
    const text::TextLine& line = lines[*empty];
    EXPECT_TRUE(textView->frameOfRange({line.stringRange().location, 0}, line).isNull());
    text::Range r;
    std::shared_ptr<CSStringToken> token;
    EXPECT_TRUE(textView->frameOfWordAtPoint(content().lineFrame(line).origin, line, &r, &token).isNull() ||
                r == line.stringRange());
}

TEST_F(NBTapableAttributedTextViewTest, SameTextKeepsOffsetAndHighlightNewTextGoesToTheTop) {
    textView->highlight(sample.groups[4], false, NBSelectionMode::Group);
    runUntilIdle();
    textView->scrollToOffset({0, 50}, false);
    textView->setAttributedString(sample.text);
    EXPECT_EQ(textView->attributedTextView()->contentOffset(), (gfx::Point{0, 50}));
    EXPECT_TRUE(textView->highlighted());
    EXPECT_EQ(textView->highlightView()->alpha(), 1.0);
    EXPECT_EQ(textView->highlightedRange(), sample.groups[4]);

    textView->setAttributedString(ReaderSample::make(2).text);
    EXPECT_EQ(textView->attributedTextView()->contentOffset(), (gfx::Point{0, 0}));
    EXPECT_FALSE(textView->highlighted());
    EXPECT_EQ(textView->highlightView()->alpha(), 0.0);
    EXPECT_EQ(textView->highlightedRange(), (text::Range{0, 0}));
}

TEST_F(NBTapableAttributedTextViewTest, AutoScrollFollowsGroupsOnlyWhenOn) {
    const text::Range farGroup = sample.groups.back();
    const text::Range farWord = rangeOf("laughed", 2);
    ASSERT_GT(content().bounds().height(), textView->bounds().height() * 1.5);

    textView->setAutoScroll(false);
    textView->highlight(farGroup, false, NBSelectionMode::Group);
    runUntilIdle();
    advance(0.5);
    EXPECT_EQ(textView->attributedTextView()->contentOffset().y, 0);
    // A word is always kept in sight.
    textView->highlight(farWord, false, NBSelectionMode::Word);
    runUntilIdle();
    advance(0.5);
    const double offset = textView->attributedTextView()->contentOffset().y;
    EXPECT_GT(offset, 0);
    const gfx::Rect h = textView->highlightView()->frame();
    EXPECT_GE(h.minY(), offset);
    EXPECT_LE(h.maxY(), offset + textView->attributedTextView()->bounds().height());

    // With auto scroll a group far below is brought up near the top of the view.
    textView->scrollToOffset({0, 0}, false);
    textView->setAutoScroll(true);
    textView->highlight(sample.groups[15], false, NBSelectionMode::Group);
    runUntilIdle();
    advance(0.5);
    const double y = textView->attributedTextView()->contentOffset().y;
    const gfx::Rect g = textView->highlightView()->frame();
    EXPECT_GT(y, 0);
    EXPECT_GE(g.minY(), y);
    EXPECT_LE(g.maxY(), y + textView->attributedTextView()->bounds().height());
}

TEST_F(NBTapableAttributedTextViewTest, TapWhileDeceleratingIsIgnored) {
    const gfx::Point from{160, 400};
    finger.drag(from, {160, 150}, 5, 0.01);
    ASSERT_TRUE(textView->attributedTextView()->isDecelerating());
    EXPECT_TRUE(textView->isDragging());
    delegate->take();
    const gfx::Point on = pointOn("three");
    finger.tap(on);
    EXPECT_EQ(delegate->take(), Events{});
    EXPECT_FALSE(textView->highlighted());
}

TEST_F(NBTapableAttributedTextViewTest, AHighlightTouchingNoLineKeepsTheDrawing) {
    std::vector<std::string> logged;
    textView->setLogger([&](std::string_view l) { logged.emplace_back(l); });
    textView->highlight(sample.groups[0], false, NBSelectionMode::Group);
    runUntilIdle();
    const auto blocks = textView->highlightView()->highlightedBlocks();
    const text::Range beyond{content().attributedString().length() + 5, 3};
    textView->highlight(beyond);
    EXPECT_EQ(logged, (std::vector<std::string>{"some things gose wrong"}));
    EXPECT_EQ(textView->highlightedRange(), beyond);
    EXPECT_EQ(textView->highlightView()->highlightedBlocks(), blocks);
    // An empty range hides the highlight.
    textView->highlight({3, 0});
    EXPECT_FALSE(textView->highlighted());
}

} // namespace
