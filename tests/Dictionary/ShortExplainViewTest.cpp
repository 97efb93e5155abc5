// The definition pop-up in both styles, against real dictionaries and a real store file, driven by
// the manual clock: when it shows, opens, hides and tells its delegate, how tall the long definition
// gets, which word its marks act on, and that only the last word asked for is shown.
#include "tests/Dictionary/DictionaryTestSupport.h"

#include "Classes/Dictionary/ExplainTextView.h"
#include "Classes/Dictionary/ShortExplainView.h"
#include "Classes/Storylets/DataHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/Window.h"

#include <cmath>

using namespace dictionary_test;
using store::Key;

namespace {

// Name the test dictionary is imported under. useTestDictionary then picks it as the pop-up
// dictionary, so every lookup in these tests hits it unless a test skips that call.
constexpr const char* kTestDict = "PopupDict";
// Text a miss puts in both the short label and the long text view. The miss story compares both
// against it word for word.
constexpr const char* kMissText = "Can't find in bundled dict. Tap to use external dict.";

std::string lines(int n) {
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "line " + std::to_string(i) + (i < n ? "\n" : "");
    return text;
}

// Delegate double that logs each dismissal call with the manual clock's time. Because the clock
// only moves through advance(), the logged times can be checked against m_start to within 1e-3.
struct Recorder : ShortExplainViewDelegate {
    std::vector<std::pair<std::string, double>> calls; // (call, clock time)
    void shortExplainViewWillDismiss(ShortExplainView&) override {
        calls.emplace_back("will", fnd::now().secondsSince1970);
    }
    void shortExplainViewDidDismiss(ShortExplainView&) override {
        calls.emplace_back("did", fnd::now().secondsSince1970);
    }
};

class ShortExplainViewTest : public DictionaryTest {
public: // the stories of a table use the fixture
    // Resets the shared animator and application first, so slides or timers left by an earlier
    // test cannot fire here. The phone profile fixes the sizes the layout assertions expect.
    ShortExplainViewTest() {
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        m_window = std::make_shared<ui::Window>();
        m_window->setBackgroundColor(gfx::Color::rgb255(246, 244, 238));
        m_window->makeKeyAndVisible();

        m_context = openStore();
        m_helper = LocalDictHelper::create();
        m_helper->setManagedObjectContext(m_context);
        // The shared local DataHelper gets the same store context as the dictionary helper. This
        // lets it see rows the tests insert, such as the News row the Source button looks for.
        DataHelper::localHelper().setManagedObjectContext(m_context);
        // Every clock time in the tests is measured from here. The clock stands still while
        // results are awaited, so a timer started on a result counts from this moment plus
        // whatever advance() added.
        m_start = fnd::now().secondsSince1970;
    }
    // Undoes the constructor in reverse. It detaches the shared DataHelper from this test's
    // context before the window and shared singletons are reset.
    ~ShortExplainViewTest() override {
        DataHelper::localHelper().setManagedObjectContext(nullptr);
        m_window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }

    // Four entries, one per need. "cat" is the head word that "cats" resolves to, "dog" holds
    // markup-like text, "one" gives a single-line long definition, and "long" gives 200 lines.
    void useTestDictionary() {
        writeImportedDictionary(kTestDict,
                                {
                                    {"cat", "a small animal kept at home"},
                                    {"dog", "dog: a loyal pet"}, // a plain-text dictionary ("m"): no markup
                                    {"one", "a single line"},
                                    {"long", lines(200)},
                                });
        chooseImported("Pop-up dictionary", kTestDict);
    }

    // A panel placed as its owners place it: at x 0, its top edge on the window's bottom edge.
    std::shared_ptr<ShortExplainView> makePanel(ShortExplainStyle style) {
        auto panel = ShortExplainView::create(style);
        panel->setDictHelper(m_helper);
        panel->setDelegate(m_recorder);
        // Origin y equals the window's height, so the untransformed panel sits just below the
        // visible area. Only its slide transform brings it into view, and shown() measures that
        // slide.
        panel->setFrame({{0, m_window->bounds().height()}, panel->frame().size});
        m_window->addSubview(panel);
        return panel;
    }

    // Waits (in real time; the clock stands still) for the lookup under way to be shown.
    void waitForResult(ShortExplainView& panel) {
        // runUntil spins in real time until the panel stops searching. An ASSERT here ends only
        // this helper on a timeout, not the calling test.
        ASSERT_TRUE(runUntil([&] { return !panel.isSearching(); }));
        // Lets the work queued after the result run, so labels, frames and started slides are
        // settled before the caller asserts.
        runUntilIdle();
    }

    // How far up the panel has slid (positive), once the slides have run.
    double shown(ShortExplainView& panel) { return -panel.presentationTransform().ty; }
    double since() { return fnd::now().secondsSince1970 - m_start; }

    // First Words row whose word equals the text. Returns nullptr both when the fetch fails and
    // when no row matches.
    std::shared_ptr<Words> stored(const std::string& text) {
        auto found =
            m_context->fetch<Words>(store::FetchRequest(Words::kEntityName).where(Key("word") == text));
        return found && !found->empty() ? found->front() : nullptr;
    }
    // Number of Words rows in the store. If counting fails it falls back to 99, so small expected
    // counts will not match.
    std::size_t storedCount() {
        return m_context->count(store::FetchRequest(Words::kEntityName)).value_or(99);
    }

    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<LocalDictHelper> m_helper;
    // One recorder serves every panel a test makes, so calls from several panels land in the same
    // list.
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
    double m_start = 0;
};

TEST_F(ShortExplainViewTest, BothStylesBuildTheirButtonsUnderTheStrip) {
    struct Case {
        ShortExplainStyle style;
        std::vector<long> tags;
        std::vector<std::string> titles;
        double height;
    };
    // Tags and titles are listed in the order buttons() returns them, which differs by style.
    // External Dict (602) is first in the reader but third in the word book, and only the word
    // book has Archive (610) and Source (611). Heights are written as strip plus button area.
    const std::vector<Case> cases = {
        {ShortExplainStyle::Reader, {602, 601, 603}, {"External Dict", "Favorite", "Close"}, 44 + 42},
        {ShortExplainStyle::WordBook,
         {601, 610, 602, 611, 603},
         {"Favorite", "Archive", "External Dict", "Source", "Close"},
         44 + 84},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.style));
        auto panel = ShortExplainView::create(c.style);
        ASSERT_EQ(panel->buttons().size(), c.tags.size());
        for (std::size_t i = 0; i < c.tags.size(); ++i) {
            EXPECT_EQ(panel->buttons()[i]->tag(), c.tags[i]);
            EXPECT_EQ(panel->buttons()[i]->titles().front(), c.titles[i]);
        }
        EXPECT_EQ(panel->containerView()->frame().minY(), ShortExplainView::kHeaderHeight);
        EXPECT_EQ(panel->frame().height(), c.height);
        // A new panel is fully transparent and hides both its word label and its long text view
        // until something is presented.
        EXPECT_EQ(panel->alpha(), 0);
        EXPECT_EQ(panel->isInWordBook(), c.style == ShortExplainStyle::WordBook);
        EXPECT_TRUE(panel->autoDismiss());
        EXPECT_FALSE(panel->isShowingLongExplain());
        // Tags that both styles must have as subviews. Only their presence is checked.
        for (long tag : {501L, 502L, 503L, 504L, 600L})
            EXPECT_NE(panel->viewWithTag(tag), nullptr) << tag;
        EXPECT_TRUE(panel->viewWithTag(ShortExplainView::kWordLabelTag)->isHidden());
        EXPECT_TRUE(panel->viewWithTag(ShortExplainView::kExplainTextViewTag)->isHidden());
        // Two-state buttons: Favorite in the reader is a third of the row, in the word book a half.
        EXPECT_EQ(panel->buttonWithTag(601)->frame().width(),
                  c.style == ShortExplainStyle::Reader ? 105 : 159);
        EXPECT_EQ(panel->buttonWithTag(601)->titles().size(), 2u);
    }
}

TEST_F(ShortExplainViewTest, ReaderStripShowsTheHeadWordAndHidesAfterFourSeconds) {
    useTestDictionary();
    auto panel = makePanel(ShortExplainStyle::Reader);
    // The lookup is asynchronous. Right after the call the panel reports searching and word() is
    // still empty, and only the result fills in the head word.
    panel->presentExplainViewWithWord("cats", std::string("n-7"), {12, 4});
    EXPECT_TRUE(panel->isSearching());
    EXPECT_EQ(panel->word(), "");
    waitForResult(*panel);

    EXPECT_EQ(panel->word(), "cat");
    EXPECT_EQ(panel->wordLabel().text(), "cat");
    EXPECT_EQ(panel->shortExplainLabel().text(), "a small animal kept at home");
    EXPECT_FALSE(panel->shortExplainLabel().isHidden());
    EXPECT_LE(panel->shortExplainLabel().frame().height(), 34);
    EXPECT_TRUE(panel->hasExplain());
    EXPECT_TRUE(panel->hasDismissTimer());
    // Within 0.2 s the reader slides up by the strip's height only, not its full height, and fades
    // in to full alpha.
    advance(0.2);
    EXPECT_EQ(shown(*panel), ShortExplainView::kHeaderHeight);
    EXPECT_EQ(panel->presentationAlpha(), 1);
    // The reader's lookup counted the head word, with the place it was pressed.
    ASSERT_NE(stored("cat"), nullptr);
    EXPECT_EQ(stored("cat")->count(), 1);
    EXPECT_EQ(stored("cat")->newsID(), "n-7");
    EXPECT_EQ(stored("cat")->newsStartPos(), 12);
    EXPECT_EQ(stored("cat")->newsSelectedWord(), "cats");

    // The clock has moved 0.2 + 3.7 = 3.9 s since m_start, and the result arrived at m_start
    // because the clock stood still during the wait. No call yet; at 4.0 s the will-dismiss call
    // arrives.
    advance(3.7); // 3.9 s after the result
    EXPECT_TRUE(m_recorder->calls.empty());
    advance(0.1);
    ASSERT_EQ(m_recorder->calls.size(), 1u);
    EXPECT_EQ(m_recorder->calls[0].first, "will");
    EXPECT_NEAR(m_recorder->calls[0].second - m_start, 4.0, 1e-3);
    // The hide slide takes 0.2 s, so did-dismiss is logged at 4.0 + 0.2 = 4.2 s. After that the
    // panel is back below the edge, transparent, and without a timer.
    advance(0.2);
    ASSERT_EQ(m_recorder->calls.size(), 2u);
    EXPECT_EQ(m_recorder->calls[1].first, "did");
    EXPECT_NEAR(m_recorder->calls[1].second - m_start, 4.2, 1e-3);
    EXPECT_EQ(shown(*panel), 0);
    EXPECT_EQ(panel->presentationAlpha(), 0);
    EXPECT_FALSE(panel->hasDismissTimer());
}

TEST_F(ShortExplainViewTest, TappingTheStripOpensTheLongDefinitionWhichStays) {
    useTestDictionary();
    auto panel = makePanel(ShortExplainStyle::Reader);
    panel->presentExplainViewWithWord("cats", std::nullopt, {0, 4});
    waitForResult(*panel);
    advance(2);

    // A finger on the strip where it shows above the window's bottom edge.
    ui::TouchInjector touches(m_window.get());
    // The strip occupies the bottom kHeaderHeight points of the window, so a point 20 above the
    // bottom edge falls on it. The tap opens the long view and cancels the pending dismissal.
    touches.tap({160, m_window->bounds().height() - 20});
    EXPECT_TRUE(panel->isShowingLongExplain());
    EXPECT_FALSE(panel->hasDismissTimer());
    advance(0.2);
    EXPECT_EQ(shown(*panel), panel->bounds().height());
    EXPECT_FALSE(panel->wordLabel().isHidden());
    EXPECT_FALSE(panel->explainTextView()->isHidden());
    EXPECT_TRUE(panel->shortExplainLabel().isHidden());
    EXPECT_TRUE(panel->viewWithTag(ShortExplainView::kHeaderButtonTag)->isHidden());

    // 10 s in total since the result is well past the 4 s dismissal, yet nothing is called. This
    // shows the long view stays up by itself.
    advance(8); // +10 s
    EXPECT_TRUE(m_recorder->calls.empty());
    EXPECT_EQ(shown(*panel), panel->bounds().height());

    // Close folds the definition and so closes the panel.
    panel->buttonWithTag(ShortExplainView::kCloseButtonTag)
        ->innerBtn()
        ->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_FALSE(panel->isShowingLongExplain());
    advance(0.5);
    ASSERT_EQ(m_recorder->calls.size(), 2u);
    EXPECT_EQ(shown(*panel), 0);
    EXPECT_TRUE(panel->wordLabel().isHidden());
    EXPECT_FALSE(panel->shortExplainLabel().isHidden());
}

TEST_F(ShortExplainViewTest, WordBookOpensLongAtOnceAndNeverHidesByItself) {
    useTestDictionary();
    // Two count-ups bring the "cat" row to 1 + 2 = 3. This lets the test prove that the word
    // book's lookup leaves the count and the row total alone.
    m_helper->countUpWordCount("cat", 1);
    m_helper->countUpWordCount("cat", 2);
    auto cat = stored("cat");
    ASSERT_NE(cat, nullptr);
    ASSERT_EQ(cat->count(), 3);
    auto panel = makePanel(ShortExplainStyle::WordBook);
    panel->presentExplainViewWithManagedWord(cat);
    waitForResult(*panel);
    EXPECT_TRUE(panel->isShowingLongExplain());
    EXPECT_FALSE(panel->hasDismissTimer());
    // A minute of clock time without any delegate call: the word book never arms a dismissal
    // timer.
    advance(60);
    EXPECT_TRUE(m_recorder->calls.empty());
    EXPECT_EQ(shown(*panel), panel->bounds().height());
    EXPECT_EQ(panel->word(), "cat");
    // The word book's lookup counts nothing.
    EXPECT_EQ(stored("cat")->count(), 3);
    EXPECT_EQ(storedCount(), 1u);
}

TEST_F(ShortExplainViewTest, LongDefinitionHeightFollowsTheTextUpTo204Points) {
    useTestDictionary();
    struct Case {
        const char* word;
        bool capped;
    };
    // "one" stays under the cap, so the scroll view is exactly as tall as its text. "long" is
    // capped at 204 points while its content keeps the full text height.
    for (const Case& c : {Case{"one", false}, Case{"long", true}}) {
        SCOPED_TRACE(c.word);
        auto panel = makePanel(ShortExplainStyle::WordBook);
        panel->presentExplainViewWithWord(c.word, std::nullopt, {});
        waitForResult(*panel);
        advance(0.2);
        const auto& layout = panel->explainTextView()->layout();
        const double textHeight = panel->explainTextView()->frame().height();
        if (c.capped) {
            EXPECT_EQ(layout.lines().size(), 200u);
            EXPECT_EQ(panel->scrollView()->frame().height(), 204);
            // Content taller than ten times the cap shows the 200 lines are all laid out and only
            // the visible frame is capped.
            EXPECT_GT(panel->scrollView()->contentSize().height, 204 * 10);
        } else {
            ASSERT_EQ(layout.lines().size(), 1u);
            // The text view's height is the last line's bottom rounded up. For a line ending at
            // 18.4 it would be 19.
            EXPECT_EQ(textHeight, std::ceil(layout.lines()[0].frame().maxY()));
            EXPECT_EQ(panel->scrollView()->frame().height(), textHeight);
            EXPECT_LT(textHeight, 40);
        }
        EXPECT_EQ(panel->scrollView()->contentSize().height, textHeight);
        // The layout chain holds for both cases. The header ends 10 points below the scroll view,
        // the container starts where the header ends, and the panel's bounds end with the
        // container.
        EXPECT_EQ(panel->headerView()->frame().height(), panel->scrollView()->frame().maxY() + 10);
        EXPECT_EQ(panel->containerView()->frame().minY(), panel->headerView()->frame().maxY());
        EXPECT_EQ(panel->bounds().height(), panel->containerView()->frame().maxY());
        // Still placed by its owner: the top edge on the window's bottom edge, slid up by its height.
        EXPECT_EQ(panel->frame().minY(), m_window->bounds().height() - panel->bounds().height());
        EXPECT_EQ(shown(*panel), panel->bounds().height());
        // Removed so the next case's panel is the only one in the window.
        panel->removeFromSuperview();
    }
}

TEST_F(ShortExplainViewTest, MarksActOnTheWordShown) {
    useTestDictionary();
    struct Story {
        const char* name;
        std::function<void(ShortExplainViewTest&)> run;
    };
    // Stories share one fixture and store, so their order matters. The reader's lookup of "dog" in
    // the third story creates the "dog" row that the fourth dereferences and the fifth counts up.
    const std::vector<Story> stories = {
        {"Favorite on cats marks the head word cat",
         [](ShortExplainViewTest& t) {
             auto panel = t.makePanel(ShortExplainStyle::Reader);
             panel->presentExplainViewWithWord("cats", std::nullopt, {});
             t.waitForResult(*panel);
             EXPECT_EQ(panel->buttonWithTag(601)->status(), 0u);
             panel->buttonWithTag(601)->innerBtn()->sendActionsForControlEvents(
                 ui::ControlEvent::TouchUpInside);
             // Favorite acts on the head word "cat", not on the pressed "cats", and creates no row
             // for "cats".
             EXPECT_TRUE(t.m_helper->isFavorited("cat"));
             EXPECT_EQ(t.stored("cats"), nullptr);
             EXPECT_EQ(panel->buttonWithTag(601)->status(), 1u);
             // toggleFavorite flips the same mark as the button, returning both the helper and the
             // button status to 0.
             panel->toggleFavorite();
             EXPECT_FALSE(t.m_helper->isFavorited("cat"));
             EXPECT_EQ(panel->buttonWithTag(601)->status(), 0u);
         }},
        {"a miss shows the miss text and Favorite marks the pressed text",
         [](ShortExplainViewTest& t) {
             auto panel = t.makePanel(ShortExplainStyle::Reader);
             panel->presentExplainViewWithWord("zzyzx", std::nullopt, {});
             t.waitForResult(*panel);
             EXPECT_FALSE(panel->hasExplain());
             // With no entry, word() falls back to the pressed text, which is why Favorite then
             // marks "zzyzx".
             EXPECT_EQ(panel->word(), "zzyzx");
             EXPECT_EQ(panel->shortExplainLabel().text(), kMissText);
             EXPECT_EQ(panel->explainTextView()->attributedString().utf8(), kMissText);
             panel->toggleFavorite();
             EXPECT_TRUE(t.m_helper->isFavorited("zzyzx"));
         }},
        {"Favorite while the lookup runs marks nothing",
         [](ShortExplainViewTest& t) {
             auto panel = t.makePanel(ShortExplainStyle::Reader);
             panel->presentExplainViewWithWord("dog", std::nullopt, {});
             // Called before the result arrives, so there is no word yet to mark, and "dog" stays
             // unmarked after the result.
             panel->toggleFavorite();
             t.waitForResult(*panel);
             EXPECT_FALSE(t.m_helper->isFavorited("dog"));
         }},
        {"Archive without a word object changes nothing",
         [](ShortExplainViewTest& t) {
             auto panel = t.makePanel(ShortExplainStyle::WordBook);
             panel->presentExplainViewWithWord("dog", std::nullopt, {});
             t.waitForResult(*panel);
             const auto before = t.storedCount();
             panel->buttonWithTag(610)->innerBtn()->sendActionsForControlEvents(
                 ui::ControlEvent::TouchUpInside);
             EXPECT_EQ(t.storedCount(), before);
             // Compared with NE rather than EQ false because the mark may be unset rather than
             // false on a row the archive never touched.
             EXPECT_NE(t.stored("dog")->isArchived(), true);
             EXPECT_EQ(panel->buttonWithTag(610)->status(), 0u);
         }},
        {"Archive and Favorite of a word object flip its marks",
         [](ShortExplainViewTest& t) {
             t.m_helper->countUpWordCount("dog", 1);
             auto dog = t.stored("dog");
             auto panel = t.makePanel(ShortExplainStyle::WordBook);
             panel->presentExplainViewWithManagedWord(dog);
             t.waitForResult(*panel);
             // On a managed word both toggles write straight to the row object and flip the
             // matching button to status 1.
             panel->toggleArchive();
             EXPECT_EQ(dog->isArchived(), true);
             EXPECT_EQ(panel->buttonWithTag(610)->status(), 1u);
             panel->toggleFavorite();
             EXPECT_EQ(dog->hasFav(), true);
             EXPECT_EQ(panel->buttonWithTag(601)->status(), 1u);
             // Shown again, the buttons follow the object's marks.
             panel->presentExplainViewWithManagedWord(dog);
             t.waitForResult(*panel);
             EXPECT_EQ(panel->buttonWithTag(610)->status(), 1u);
             EXPECT_EQ(panel->buttonWithTag(601)->status(), 1u);
         }},
    };
    for (const auto& story : stories) {
        SCOPED_TRACE(story.name);
        story.run(*this);
    }
}

TEST_F(ShortExplainViewTest, SourceButtonFollowsTheStoryletStore) {
    useTestDictionary();
    // The only News row: "n-here" for the test user. "n-missing" and the empty ID have no row.
    auto news = m_context->insert<News>();
    ASSERT_TRUE(news.has_value());
    (*news)->setNewsID("n-here");
    (*news)->setUserId(kUser);
    (*news)->setHasDownloaded(false);

    struct Case {
        const char* newsID;
        bool enabled;
    };
    // Each case inserts a fresh "cat" row with the case's news ID and deletes it at the end, so
    // rows do not pile up across cases.
    for (const Case& c : {Case{"n-missing", false}, Case{"n-here", true}, Case{"", false}}) {
        SCOPED_TRACE(c.newsID);
        auto word = m_context->insert<Words>();
        ASSERT_TRUE(word.has_value());
        (*word)->setWord("cat");
        (*word)->setNewsID(c.newsID);
        auto panel = makePanel(ShortExplainStyle::WordBook);
        int returns = 0;
        panel->addTargetForReturnButton([&](ui::Control&) { ++returns; });
        panel->presentExplainViewWithManagedWord(*word);
        auto source = panel->buttonWithTag(ShortExplainView::kReturnButtonTag);
        // Enabled state and alpha are set synchronously by presentExplainViewWithManagedWord,
        // before the result. A disabled Source button is drawn at half alpha.
        EXPECT_EQ(source->alpha(), c.enabled ? 1.0 : 0.5);
        EXPECT_EQ(source->innerBtn()->isEnabled(), c.enabled);
        waitForResult(*panel);
        advance(0.2);
        // The tap goes through the touch injector, so a disabled button swallows it and the return
        // callback does not run.
        ui::TouchInjector(m_window.get()).tap(source->innerBtn().get());
        EXPECT_EQ(returns, c.enabled ? 1 : 0);
        panel->removeFromSuperview();
        m_context->deleteObject(*word);
    }
}

TEST_F(ShortExplainViewTest, OnlyTheLastWordAskedForIsShown) {
    useTestDictionary();
    auto panel = makePanel(ShortExplainStyle::Reader);
    panel->presentExplainViewWithWord("cats", std::nullopt, {});
    // A millisecond of clock time lets the first lookup start before "dog" overtakes it.
    advance(0.001);
    panel->presentExplainViewWithWord("dog", std::nullopt, {});
    waitForResult(*panel);
    // Give an overtaken result every chance to arrive late.
    m_helper->requestDefinitionByWord("one", 0, {}, {});
    // Waiting until both rows exist shows both lookups completed. The queued "one" request gives
    // any late "cats" result time to land before the checks.
    ASSERT_TRUE(runUntil([&] { return stored("cat") && stored("dog"); }));
    runUntilIdle();
    EXPECT_EQ(panel->word(), "dog");
    // The test dictionary is plain text ("m"), so its markup is shown as written.
    EXPECT_EQ(panel->shortExplainLabel().text(), "dog: a loyal pet");
    // Both lookups ran, one after the other: the reader counted both words.
    EXPECT_EQ(stored("cat")->count(), 1);
    EXPECT_EQ(stored("dog")->count(), 1);
    // Favorite follows the shown word only, so "cat", though looked up, is not marked.
    panel->toggleFavorite();
    EXPECT_TRUE(m_helper->isFavorited("dog"));
    EXPECT_FALSE(m_helper->isFavorited("cat"));
}

TEST_F(ShortExplainViewTest, ANewWordGetsItsOwnFourSeconds) {
    useTestDictionary();
    auto panel = makePanel(ShortExplainStyle::Reader);
    panel->presentExplainViewWithWord("cats", std::nullopt, {});
    waitForResult(*panel);
    // At 3 s the first word's 4 s timer is still pending. Presenting "dog" cancels it instead of
    // letting it hide the new word at 4 s.
    advance(3);
    panel->presentExplainViewWithWord("dog", std::nullopt, {});
    EXPECT_FALSE(panel->hasDismissTimer()) << "the first word's dismissal is not the second's";
    waitForResult(*panel);
    // The second result arrived at 3 s, so its timer fires at 3 + 4 = 7 s. At 6.9 s the strip is
    // still up.
    advance(3.9); // 6.9 s after the first word, 3.9 s after the second
    EXPECT_TRUE(m_recorder->calls.empty());
    EXPECT_EQ(shown(*panel), ShortExplainView::kHeaderHeight);
    advance(0.5);
    ASSERT_EQ(m_recorder->calls.size(), 2u);
    // By 7.4 s both calls are in. The will-dismiss call sits at 7.0 s, which is the second word's
    // four seconds, not the first's.
    EXPECT_NEAR(m_recorder->calls[0].second - m_start, 7.0, 1e-3);
}

TEST_F(ShortExplainViewTest, ClosingDuringALookupKeepsThePanelClosed) {
    useTestDictionary();
    auto panel = makePanel(ShortExplainStyle::WordBook);
    panel->presentExplainViewWithWord("cat", std::nullopt, {});
    // Dismissing mid-lookup drops the search at once. The "cat" result that still arrives must not
    // reopen or fill the panel.
    panel->dismissExplainView();
    EXPECT_FALSE(panel->isSearching());
    m_helper->requestDefinitionByWord("one", 0, {}, {}); // queued behind the dropped one
    bool after = false;
    // Lookups run in order, so this callback firing means the dropped "cat" lookup and the queued
    // "one" have both finished.
    m_helper->requestDefinitionByWord("dog", 0, {}, [&](const StarDictResult&) { after = true; });
    ASSERT_TRUE(runUntil([&] { return after; }));
    // One more second lets any slide the late result might start play out before checking that the
    // panel stayed empty, below the edge and transparent.
    advance(1);
    EXPECT_EQ(panel->word(), "");
    EXPECT_FALSE(panel->isShowingLongExplain());
    EXPECT_EQ(shown(*panel), 0);
    EXPECT_EQ(panel->presentationAlpha(), 0);
}

// Pictures of both styles with the built-in English-Japanese dictionary, for people to look at.
// The strip's art stands at its top while the strip grows with the long definition: nothing of it
// crosses the first definition line (the art's lowest row is the strip's own colour, no edge line).
TEST_F(ShortExplainViewTest, TheStripsArtDrawsNoLineThroughTheLongDefinition) {
    // No useTestDictionary here, so the lookup of "cats" uses the built-in dictionary named in the
    // comment above.
    auto panel = makePanel(ShortExplainStyle::WordBook);
    panel->presentExplainViewWithWord("cats", std::nullopt, {});
    waitForResult(*panel);
    advance(0.2);
    // Forces layout of the grown panel before the snapshot, so the picture shows the long view as
    // laid out.
    m_window->layoutIfNeeded();
    ASSERT_TRUE(panel->isShowingLongExplain());
    const auto art = gfx::Image::named(ShortExplainView::kHeaderBackgroundImageName);
    ASSERT_TRUE(art);
    const gfx::Image picture = panel->snapshot(1);
    // At the right margin, beyond the text, down the art's height and a little below it.
    const gfx::PixelRGBA below = picture.pixel(316, int(art->size().height) + 4);
    for (int y = int(art->size().height) - 6; y < int(art->size().height) + 2; ++y) {
        SCOPED_TRACE(y);
        const gfx::PixelRGBA p = picture.pixel(316, y);
        EXPECT_NEAR(int(p.r), int(below.r), 8);
        EXPECT_NEAR(int(p.g), int(below.g), 8);
        EXPECT_NEAR(int(p.b), int(below.b), 8);
    }
}

TEST_F(ShortExplainViewTest, PicturesOfBothStyles) {
    struct Case {
        ShortExplainStyle style;
        const char* file;
        bool tapStrip;
    };
    // Pictures go into ui-test-output under the working directory, created if absent. A writePNG
    // result without a value fails that case.
    const std::filesystem::path dir = std::filesystem::current_path() / "ui-test-output";
    std::filesystem::create_directories(dir);
    for (const Case& c : {Case{ShortExplainStyle::Reader, "explain-reader-strip.png", false},
                          Case{ShortExplainStyle::Reader, "explain-reader-long.png", true},
                          Case{ShortExplainStyle::WordBook, "explain-wordbook.png", false}}) {
        SCOPED_TRACE(c.file);
        auto panel = makePanel(c.style);
        panel->presentExplainViewWithWord("cats", std::nullopt, {});
        waitForResult(*panel);
        EXPECT_EQ(panel->word(), "cat");
        EXPECT_TRUE(panel->hasExplain());
        // Checks that the built-in dictionary's definition of the head word contains the character
        // noted beside it. The full definition is printed on failure.
        EXPECT_NE(panel->explain().find("\xe7\x8c\xab"), std::string::npos) << panel->explain(); // 猫
        // The long reader picture is reached with toggleLongExplainLabel instead of a tap. The
        // word book opens long by itself.
        if (c.tapStrip) panel->toggleLongExplainLabel();
        advance(0.2);
        m_window->layoutIfNeeded();
        const gfx::Image picture = m_window->snapshot();
        EXPECT_TRUE(picture.writePNG(dir / c.file).has_value());
        panel->removeFromSuperview();
    }
}

} // namespace
