/*
 * Drives the reader screen end to end on the test store. Each test writes a storylet row, copies a
 * six-second tone and the timed text into the downloaded-data directory, opens the reader on the
 * fixture's navigation controller, and advances the clock past the push and the load delay. The
 * favourite service is replaced by one that records each call and returns a chosen answer, and API
 * errors go to a list, so tests can check immediate button changes, refusals and late answers.
 * Other tests cover auto-play, word presses, stored word positions, loupe sizes, routing of
 * selections, the player button, text sizes, switching items, sharing, outgoing links, usage
 * counters, layout inside tabs and the online dictionary.
 */
#include "Classes/API/VantleAPI.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Media/Capabilities.h"
#include "Platform/UI/WebView.h"

#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Views/LoadingIndicatorView.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/NavigationController.h"
#include "tests/Media/ToneFile.h"
#include "tests/Reader/ReaderTestSupport.h"
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <functional>

#include <atomic>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Three sentence groups at 0, 2 and 4 seconds of a 6-second tone.
constexpr const char* kTimedText =
    "[00:00.00]The first sentence is here. [00:02.00]A cat sat on the mat, don't you see? "
    "[00:04.00]One two three four five six words here.";

// One recorded call to the favourite service: which storylet, and whether it was being marked or
// unmarked.
struct FavoriteCall {
    std::string newsID;
    bool favorite;
};

class ReaderTest : public ReaderScreenFixture {
protected:
    void SetUp() override {
        ReaderScreenFixture::SetUp();
        // By default every favourite request succeeds with the same fixed date, which the
        // favourite test compares against the row.
        installFavoriteService([](const std::string&, bool) -> fnd::Result<std::optional<fnd::Date>> {
            return fnd::Date::fromSince1970(1700000000);
        });
    }
    void TearDown() override {
        // The services are set on the controller class, not on one reader, so they are cleared
        // before the next test's set-up.
        ReaderViewController::setServices({});
        ReaderScreenFixture::TearDown();
    }

    using FavoriteAnswer = std::function<fnd::Result<std::optional<fnd::Date>>(const std::string&, bool)>;
    void installFavoriteService(FavoriteAnswer answer) {
        ReaderViewController::Services s;
        // The recorder appends under m_callsMutex because tests read the list from the test thread
        // while waiting for background jobs; it then returns whatever the installed answer gives.
        s.setFavorite = [this, answer](const std::string& id, bool fav) {
            {
                std::lock_guard lock(m_callsMutex);
                m_favoriteCalls.push_back({id, fav});
            }
            return answer(id, fav);
        };
        s.presentApiError = [this](const fnd::Error& e) { m_apiErrors.push_back(e); };
        ReaderViewController::setServices(std::move(s));
    }

    // A downloaded storylet with real audio and the timed text above.
    NewsWrapperPtr storylet(const std::string& id, bool hasAudio = true) {
        // The row is saved before the files are written, and the audio and text files are named
        // after the id, overwriting any earlier ones.
        auto row = storeRow(id, fnd::Date::fromSince1970(1700000000), true);
        row->setHasAudio(hasAudio);
        row->setHasRead(false);
        EXPECT_TRUE(context().save());
        const fs::path dir = NewsWrapper::downloadedDataDirectory();
        EXPECT_TRUE(fnd::createDirectories(dir));
        const fs::path tone = media_test::toneMp3(6);
        EXPECT_FALSE(tone.empty());
        std::error_code ec;
        fs::copy_file(tone, dir / (id + ".mp3"), fs::copy_options::overwrite_existing, ec);
        EXPECT_TRUE(fnd::writeFileAtomically(dir / (id + ".txt"), kTimedText));
        return helper().wrapperForNews(row);
    }

    std::shared_ptr<ReaderViewController_iPhone> open(const NewsWrapperPtr& wrapper, bool autoPlay = false,
                                                      std::shared_ptr<Words> word = nullptr) {
        // The shared player gets a one-item playlist of this storylet before the reader opens.
        ZqMusicPlayer::sharedPlayer()->setPlaylist({wrapper}, wrapper);
        auto reader = ReaderViewController_iPhone::openReader(nav.get(), wrapper, autoPlay, std::move(word));
        // Advancing past the screen transition and the load delay, plus 0.01 s, lets the push
        // finish and the delayed load run, so the text and ranges are in place on return.
        advance(ui::kScreenTransitionDuration + ReaderViewController::kLoadDelay + 0.01);
        return reader;
    }

    std::optional<std::int64_t> readCount() {
        auto logs =
            UserInfoHelper::sharedHelper().userInfoDB().getGlobalDataOfUser(AppUserAuthentication::userId());
        // nullopt when the user has no usage row yet; otherwise the read count of the first row.
        if (logs.empty()) return std::nullopt;
        return logs.front()->readCount();
    }

    std::mutex m_callsMutex;
    std::vector<FavoriteCall> m_favoriteCalls;
    std::vector<fnd::Error> m_apiErrors;
};

text::AttributedString plain(const std::string& s) {
    return text::AttributedString(fnd::toUtf16(s));
}

TEST_F(ReaderTest, LoadingPutsTheTextBeforeTheRangesAndCountsOneRead) {
    auto reader = open(storylet("r1"));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->title(), "Title r1");
    EXPECT_EQ(fnd::toUtf8(reader->textView()->attributedString().string()).substr(0, 9), "The first");
    EXPECT_EQ(reader->textView()->groupRanges().size(), 3u);
    EXPECT_EQ(reader->loadingIndicator()->alpha(), 0);
    // Opening counts exactly one read.
    EXPECT_EQ(readCount(), 1);
    EXPECT_FALSE(reader->player()->isPlaying());

    // A change of text size loads again and counts again.
    reader->biggerFont();
    advance(ReaderViewController::kLoadDelay + 0.01);
    EXPECT_EQ(readCount(), 2);
}

TEST_F(ReaderTest, AutoPlayOnlyWithAudio) {
    struct Case {
        const char* name;
        bool hasAudio;
        bool openerAutoPlay;
        bool setting;
        bool plays;
    };
    // Playback starts when the opener or the stored setting asks for it, but never without audio.
    const std::vector<Case> cases = {
        {"opener asks", true, true, false, true},
        {"setting asks", true, false, true, true},
        {"nobody asks", true, false, false, false},
        {"no audio, both ask", false, true, true, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::UserDefaults::standardUserDefaults().setBool(ReaderViewController::kAutoPlayKey, c.setting);
        auto reader = open(storylet("a" + std::to_string(n++), c.hasAudio), c.openerAutoPlay);
        EXPECT_EQ(reader->player()->isPlaying(), c.plays);
        // A group tap on a storylet without audio is ignored too.
        reader->player()->pause();
        // After pausing, a tap on group 1 resumes playback only when the storylet has audio.
        reader->tapableAttributedTextViewGroupSelected(plain("x"), 1);
        EXPECT_EQ(reader->player()->isPlaying(), c.hasAudio);
        reader->player()->pause();
        nav->popViewController(false);
        runUntilIdle();
    }
}

TEST_F(ReaderTest, GroupTapWhilePausedSeeksPastTheGroupStartAndPlays) {
    auto reader = open(storylet("g1"));
    ASSERT_FALSE(reader->player()->isPlaying());
    // Group 2 starts at 4 seconds in the timed text; the player is expected about 0.1 s past that,
    // and 0.05 s later the highlighted range starts at that group.
    reader->tapableAttributedTextViewGroupSelected(plain("A cat"), 2);
    EXPECT_TRUE(reader->player()->isPlaying());
    EXPECT_NEAR(reader->player()->currentTime(), 4.1, 0.05);
    advance(0.05);
    EXPECT_EQ(reader->textView()->highlightedRange().location, reader->textView()->groupRanges()[2].location);
}

TEST_F(ReaderTest, APressPausesAndTheReleaseResumesUnlessConsultingPauses) {
    for (bool pauseWhenConsulting : {false, true}) {
        SCOPED_TRACE(pauseWhenConsulting);
        // With the setting off, the press pauses and the selection resumes; with it on, playback
        // stays paused. In both cases needRestartThePlayer is set by the press and cleared by the
        // selection.
        fnd::UserDefaults::standardUserDefaults().setBool(ReaderViewController::kPauseWhenConsultingKey,
                                                          pauseWhenConsulting);
        auto reader = open(storylet(pauseWhenConsulting ? "p2" : "p1"), true);
        ASSERT_TRUE(reader->player()->isPlaying());
        reader->tapableAttributedTextViewWillSelectWord();
        EXPECT_FALSE(reader->player()->isPlaying());
        EXPECT_TRUE(reader->needRestartThePlayer());
        reader->tapableAttributedTextViewWordSelected(plain("cat"));
        EXPECT_EQ(reader->player()->isPlaying(), !pauseWhenConsulting);
        EXPECT_FALSE(reader->needRestartThePlayer());
        // A press while paused never starts playback.
        reader->player()->pause();
        reader->tapableAttributedTextViewWillSelectWord();
        reader->tapableAttributedTextViewWordSelected(plain("cat"));
        EXPECT_FALSE(reader->player()->isPlaying());
        nav->popViewController(false);
        runUntilIdle();
    }
}

TEST_F(ReaderTest, AStoredWordPositionIsShownOnlyWhenItStillMatches) {
    const std::string text = "The first sentence is here. A cat sat on the mat, don't you see?";
    struct Case {
        const char* name;
        std::int64_t start, length;
        const char* word;
        bool matches;
    };
    // The start is taken in UTF-16 units, the same units the text view's ranges are compared in
    // below.
    const std::size_t dont = fnd::toUtf16(text).find(u"don't");
    const std::vector<Case> cases = {
        {"matching", std::int64_t(dont), 5, "don't", true},
        {"changed text", std::int64_t(dont), 5, "won't", false},
        {"negative start", -3, 5, "don't", false},
        {"overflowing length", std::int64_t(dont), 100000, "don't", false},
        {"past the end", 100000, 5, "don't", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto inserted = context().insert<Words>();
        ASSERT_TRUE(inserted);
        auto word = *inserted;
        word->setWord("do");
        word->setNewsID("w" + std::to_string(n));
        word->setNewsStartPos(c.start);
        word->setNewsLength(c.length);
        word->setNewsSelectedWord(std::string(c.word));
        auto reader = open(storylet("w" + std::to_string(n++)), false, word);
        // initSelectedWord is expected to be cleared once the reader has used it, whichever case
        // applies.
        EXPECT_FALSE(reader->initSelectedWord());
        if (c.matches) {
            EXPECT_EQ(reader->textView()->highlightedRange().location, std::size_t(c.start));
            EXPECT_EQ(reader->textView()->highlightedRange().length, 5u);
            EXPECT_TRUE(word->newsID());
        } else {
            EXPECT_EQ(shownMessage(), fnd::L("Reference source not found."));
            EXPECT_FALSE(word->newsID());
        }
        nav->popViewController(false);
        runUntilIdle();
    }
}

TEST_F(ReaderTest, LoupeFrames) {
    struct Case {
        gfx::Rect view, touched;
        bool modeChange;
        gfx::Rect loupe;
    };
    // From the expected frames: the mode-change badge adds 42 points of width (214 to 256), a
    // taller word makes a taller loupe (68 to 80), a 400-point word is capped at 300 wide, and a
    // 60-point view caps the height at 60.
    const std::vector<Case> cases = {
        {{0, 0, 320, 480}, {50, 50, 30, 20}, false, {0, 0, 214, 68}},
        {{0, 0, 320, 480}, {50, 50, 30, 20}, true, {0, 0, 256, 68}},
        {{0, 0, 320, 480}, {50, 50, 30, 40}, false, {0, 0, 214, 80}},
        {{0, 0, 320, 480}, {0, 0, 400, 40}, false, {0, 0, 300, 80}},
        {{0, 0, 320, 60}, {0, 0, 30, 40}, false, {0, 0, 214, 60}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReaderViewController::magnifierFrame(c.view, c.touched, c.modeChange), c.loupe);
}

TEST_F(ReaderTest, FavouritePostsAndAppliesTheNewestAnswer) {
    auto reader = open(storylet("7"));
    // The star is filled exactly while the storylet is a favourite (its centre is painted).
    auto starFilled = [&] {
        const gfx::Image star = reader->favBtn()->currentImage();
        return star.pixel(star.pixelWidth() / 2, star.pixelHeight() / 2).a > 128;
    };
    EXPECT_FALSE(starFilled());
    reader->setFav();
    EXPECT_TRUE(reader->favBtn()->isSelected());
    EXPECT_TRUE(starFilled());
    // The answer arrives asynchronously, so the loop runs until the row says favourite.
    ASSERT_TRUE(runUntil([&] { return reader->newsWrapper()->news()->hasFav().value_or(false); }));
    {
        std::lock_guard lock(m_callsMutex);
        ASSERT_EQ(m_favoriteCalls.size(), 1u);
        EXPECT_EQ(m_favoriteCalls[0].newsID, "7");
        EXPECT_TRUE(m_favoriteCalls[0].favorite);
    }
    EXPECT_EQ(reader->newsWrapper()->news()->favDate(), fnd::Date::fromSince1970(1700000000));

    // A refusal puts the button back to what the row says and reports the error.
    installFavoriteService([](const std::string&, bool) -> fnd::Result<std::optional<fnd::Date>> {
        return std::unexpected(fnd::Error(VantleAPIErrorDomain(), 401));
    });
    reader->setFav();
    // The button flips at once, before the answer; when the refusal arrives it is set back to
    // match the row, which still says favourite, and the error goes to presentApiError.
    EXPECT_FALSE(reader->favBtn()->isSelected());
    ASSERT_TRUE(runUntil([&] { return !m_apiErrors.empty(); }));
    EXPECT_EQ(m_apiErrors[0].code, 401);
    EXPECT_TRUE(reader->favBtn()->isSelected());
    EXPECT_TRUE(reader->newsWrapper()->news()->hasFav().value_or(false));
}

TEST_F(ReaderTest, OnlyTheNewestFavouriteAnswerCountsAndNoneAfterTheScreenIsGone) {
    std::atomic<int> release{0};
    // The favourite answer spins until release is set, bounded by kHungAfterSeconds so the test
    // cannot hang; the unfavourite answer returns at once.
    installFavoriteService([&](const std::string&, bool fav) -> fnd::Result<std::optional<fnd::Date>> {
        // The first (favourite) answer comes after the second (unfavourite) one.
        if (fav) {
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(testing_support::kHungAfterSeconds));
            while (release.load() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
        return fnd::Date::fromSince1970(fav ? 1 : 2);
    });
    auto reader = open(storylet("8"));
    reader->setFav(); // on
    reader->setFav(); // off again
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(m_callsMutex);
        return m_favoriteCalls.size() == 2;
    }));
    // A favDate here means the unfavourite answer (date 2) has been applied while the favourite
    // one is still held back.
    ASSERT_TRUE(runUntil([&] { return reader->newsWrapper()->news()->favDate().has_value(); }));
    release = 1;
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    // Once the older answer is released, the row and button still show not-favourite: the older
    // answer does not override the newer one.
    EXPECT_FALSE(reader->newsWrapper()->news()->hasFav().value_or(false));
    EXPECT_FALSE(reader->favBtn()->isSelected());

    // An answer that comes after the screen has gone changes nothing.
    release = 0;
    // This request is held back while the screen is popped and the controller released; expired()
    // confirms nothing else keeps the controller.
    reader->setFav(); // on, answered late
    auto row = reader->newsWrapper()->news();
    nav->popViewController(false);
    runUntilIdle();
    std::weak_ptr<ReaderViewController_iPhone> gone = reader;
    reader.reset();
    EXPECT_TRUE(gone.expired());
    release = 1;
    ASSERT_TRUE(fnd::waitForBackgroundJobs(testing_support::kHungAfterSeconds));
    runUntilIdle();
    // The late answer leaves the row as it was and reports no error.
    EXPECT_FALSE(row->hasFav().value_or(false));
    EXPECT_TRUE(m_apiErrors.empty());
}

TEST_F(ReaderTest, TranslationAgreementIsAskedUntilAgreed) {
    int opened = 0;
    ReaderViewController_iPhone::setHooks(
        {{}, [&](const std::string&, const std::string&, const std::string&) {
             ++opened;
             return std::shared_ptr<ui::ViewController>();
         }});
    auto reader = open(storylet("t1"));
    // Declining twice shows the agreement alert each time and opens nothing.
    for (int i = 0; i < 2; ++i) {
        reader->showTranslateView();
        auto alerts = ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->title(), fnd::L("Google Translate Agreement"));
        alerts[0]->tapButton(alerts[0]->cancelButtonIndex());
        advance(1);
        EXPECT_EQ(opened, 0);
    }
    reader->showTranslateView();
    auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    alerts[0]->tapButton(alerts[0]->firstOtherButtonIndex());
    advance(1);
    EXPECT_EQ(opened, 1);
    // Once agreed, no alert is asked again and the screen opens straight away.
    reader->showTranslateView();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(opened, 2);
    ReaderViewController_iPhone::setHooks({});
}

TEST_F(ReaderTest, SelectionsRouteToThePopUpOrTheSentenceMenu) {
    using R = ReaderViewController_iPhone::SelectionRoute;
    struct Case {
        const char* text;
        R route;
    };
    // Up to four words go to the explain view, five go to the sentence menu, and an empty
    // selection closes everything; a full-width word is routed like a plain one.
    const std::vector<Case> cases = {
        {"cat", R::ExplainView},
        {"don't", R::ExplainView},
        {"one two three four", R::ExplainView},
        {"one two three four five", R::SentenceMenu},
        {"", R::CloseAll},
        {"ｃａｔ", R::ExplainView},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReaderViewController_iPhone::routeForSelection(c.text), c.route) << c.text;

    auto reader = open(storylet("s1"));
    // A five-word selection opens the sentence menu with that sentence and hides the toolbar.
    reader->tapableAttributedTextViewWordSelected(plain("one two three four five"));
    EXPECT_TRUE(reader->sentenceActionView()->presented());
    EXPECT_EQ(reader->sentenceActionView()->sentence(), "one two three four five");
    EXPECT_EQ(reader->toolBarView()->alpha(), 0);
    // Whitespace alone is treated like an empty selection and closes the sentence menu.
    reader->tapableAttributedTextViewWordSelected(plain("  \n"));
    EXPECT_FALSE(reader->sentenceActionView()->presented());
}

TEST_F(ReaderTest, PlayerButtonTapsPlayHoldsRaiseTheBar) {
    auto reader = open(storylet("b1"));
    auto& button = *reader->playerControlBtn();
    // A tap releases after 0.1 s and a hold just past 0.3 s, at 0.31 s.
    auto tap = [&] {
        button.sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        advance(0.1);
        button.sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    };
    auto hold = [&] {
        button.sendActionsForControlEvents(ui::ControlEvent::TouchDown);
        advance(0.31);
        button.sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    };
    tap();
    EXPECT_TRUE(reader->player()->isPlaying());
    // The first tap plays and shows the help pop-up.
    EXPECT_EQ(shownMessage(), fnd::L("playerController.help.msg.playing"));
    tap();
    EXPECT_FALSE(reader->player()->isPlaying());

    // A hold raises the bar without changing playback, and a tap while the bar is up only closes
    // it.
    hold();
    EXPECT_TRUE(reader->playerMoreControlView()->presented());
    EXPECT_FALSE(reader->player()->isPlaying());
    tap(); // with the bar up: closes it
    EXPECT_FALSE(reader->playerMoreControlView()->presented());
    EXPECT_FALSE(reader->player()->isPlaying());
    hold();
    hold();
    // After these holds the stored help count is 2, and the later tap plays with no pop-up.
    EXPECT_EQ(fnd::UserDefaults::standardUserDefaults().integerForKey(
                  ReaderViewController_iPhone::kHelpInfoForPlayerControllerShowedKey),
              2);
    EXPECT_FALSE(reader->playerMoreControlView()->presented());
    advance(5);
    tap();
    EXPECT_TRUE(reader->player()->isPlaying());
    EXPECT_EQ(shownMessage(), "");
}

TEST_F(ReaderTest, TextSizesStepAndStopAtTheLimits) {
    auto reader = open(storylet("f1"));
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // Each press adds 0.2 up to 3.0; at 3.0 the bigger button is turned off and a further press
    // leaves 3.0.
    const std::vector<double> bigger = {1.8, 2.0, 2.2, 2.4, 2.6, 2.8, 3.0};
    for (double want : bigger) {
        reader->biggerFont();
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(VOANewsFormatter::kTextSizeMultiplierKey), want);
    }
    auto* biggerBtn = reader->readerMoreView()->buttonWithTag(ReaderMoreView::kBiggerFontButtonTag);
    EXPECT_FALSE(biggerBtn->innerBtn()->isEnabled());
    reader->biggerFont();
    EXPECT_DOUBLE_EQ(defaults.doubleForKey(VOANewsFormatter::kTextSizeMultiplierKey), 3.0);

    // Starting from 1.6, each press takes off 0.2 down to 1.0, where the smaller button is turned
    // off and the bigger one is on again.
    defaults.setDouble(VOANewsFormatter::kTextSizeMultiplierKey, 1.6);
    for (double want : {1.4, 1.2, 1.0}) {
        reader->smallerFont();
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(VOANewsFormatter::kTextSizeMultiplierKey), want);
    }
    EXPECT_FALSE(reader->readerMoreView()
                     ->buttonWithTag(ReaderMoreView::kSmallerFontButtonTag)
                     ->innerBtn()
                     ->isEnabled());
    EXPECT_TRUE(biggerBtn->innerBtn()->isEnabled());
}

TEST_F(ReaderTest, NextItemSlidesInMarksReadAndPlays) {
    auto first = storylet("n1");
    auto second = storylet("n2");
    auto reader = open(first);
    int posts = m_progressPosts;
    ZqMusicPlayer::sharedPlayer()->setPlaylist({first, second}, first);
    // Switching posts one progress update and marks the new item read at once, while a snapshot of
    // the old page and the loading indicator cover the change.
    reader->switchNews(second, true);
    EXPECT_EQ(m_progressPosts, posts + 1);
    EXPECT_TRUE(second->news()->hasRead().value_or(false));
    EXPECT_TRUE(reader->view()->viewWithTag(ReaderViewController_iPhone::kSnapshotTag));
    EXPECT_EQ(reader->loadingIndicator()->alpha(), 1);
    // After 0.21 seconds the snapshot is gone, the indicator is hidden, and the reader shows and
    // plays the second item.
    advance(0.21);
    EXPECT_FALSE(reader->view()->viewWithTag(ReaderViewController_iPhone::kSnapshotTag));
    EXPECT_EQ(reader->loadingIndicator()->alpha(), 0);
    EXPECT_EQ(reader->newsWrapper(), second);
    EXPECT_EQ(reader->title(), "Title n2");
    EXPECT_TRUE(reader->player()->isPlaying());
    EXPECT_EQ(reader->player()->currentSong(), second);
}

TEST_F(ReaderTest, SharingGoesThroughTheShareEntry) {
    auto reader = open(storylet("sh1"));
    reader->tapableAttributedTextViewWordSelected(plain("I am 100% sure of it, you know."));
    reader->shareSentence();
    const auto& requests = svc::ShareCenter::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].service, svc::kTwitterService);
    // The sentence is handed over as a template with its percent sign doubled; formatting it with
    // no arguments gives the single percent back.
    EXPECT_EQ(requests[0].item.text, "I am 100%% sure of it, you know. #vantle");
    EXPECT_EQ(fnd::format(requests[0].item.text, {}), "I am 100% sure of it, you know. #vantle");
    EXPECT_EQ(requests[0].item.url, "https://vantle.example.org/sh1");
    EXPECT_FALSE(reader->sentenceActionView()->presented());

    reader->sendNewTweet();
    // The tweet text is the localized template with its placeholders left unfilled.
    EXPECT_EQ(requests.back().item.text, fnd::L("I am listening to [%@]. %@ #vantle"));
    reader->shareByFacebook();
    EXPECT_EQ(requests.back().service, svc::kFacebookService);
    // The request from shareByFacebook carries an excerpt as its description and no image URL.
    EXPECT_EQ(requests.back().item.customValue("description"), "Excerpt of sh1");
    EXPECT_FALSE(requests.back().item.customValue("imageURL"));
}

TEST_F(ReaderTest, AStoryletWithoutALinkSharesItsTitleAndNoLinkPart) {
    // Storylets brought over from the former edition have no link: nothing on the way to the
    // composer would fill the template, so the reader hands over finished text.
    auto wrapper = storylet("nolink");
    // Clearing the link and saving makes the reader share without a link.
    wrapper->news()->setStoryletUrl(std::nullopt);
    ASSERT_TRUE(context().save());
    auto reader = open(wrapper);
    const auto& requests = svc::ShareCenter::shared().requests();
    struct Case {
        const char* story;
        std::function<void()> share;
        std::string text;
    };
    const Case cases[] = {
        {"the reader's tweet", [&] { reader->sendNewTweet(); }, "I am listening to [Title nolink]. #vantle"},
        {"a sentence with a percent sign",
         [&] {
             reader->tapableAttributedTextViewWordSelected(plain("I am 100% sure of it."));
             reader->shareSentence();
         },
         "I am 100% sure of it. #vantle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.story);
        c.share();
        ASSERT_FALSE(requests.empty());
        // Without a link the URL is empty and the text is final: the title is filled in, the link
        // placeholder is gone, and a percent sign stays single.
        EXPECT_EQ(requests.back().item.url, "");
        EXPECT_EQ(requests.back().item.text, c.text);
    }
    // filledWithoutLink puts the title in the first %@ and drops the second one together with the
    // space before it.
    EXPECT_EQ(ReaderViewController::filledWithoutLink("[%@]を聴いています。 %@ #vantle", "T"),
              "[T]を聴いています。 #vantle");
}

TEST_F(ReaderTest, ThePlayerBarsSpeedIsTheSpeedHeard) {
    const bool had = media::Capabilities::hasRatePlayer();
    media::Capabilities::setHasRatePlayer(true);
    auto reader = open(storylet("sp1"));
    reader->togglePlayerController();
    auto& slider = *reader->playerMoreControlView()->speedSlider();
    // 15 on the slider is 1.5x.
    slider.setValue(15);
    slider.sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
    EXPECT_FLOAT_EQ(reader->player()->rate(), 1.5f);
    reader->player()->play();
    advance(2);
    // Two seconds of listening cover three seconds of the recording.
    EXPECT_NEAR(reader->player()->currentTime(), 3.0, 0.1);
    reader->player()->pause();
    media::Capabilities::setHasRatePlayer(had);
}

TEST_F(ReaderTest, OnlyWebLinksLeave) {
    // Outside launches are turned off for the test and set back to the default with nullopt at the
    // end; openedURLs lists what the application was asked to open.
    ui::OutsideLauncher::setLaunchEnabled(false);
    // The source page, without its screen, goes to the browser.
    auto reader = open(storylet("o1"));
    ui::Application::shared().clearOpenedURLs();
    reader->showNewsWebView();
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              std::vector<std::string>{"https://news.example.org/o1"});
    // A non-web news URL is not opened, so the list stays at one entry.
    reader->newsWrapper()->news()->setNewsUrl("javascript:alert(1)");
    reader->showNewsWebView();
    EXPECT_EQ(ui::Application::shared().openedURLs().size(), 1u);

    // Of these links only the https one is accepted; the file, javascript and tel links are
    // refused.
    EXPECT_TRUE(ReaderViewController::openLinkOutside("https://example.org/a"));
    EXPECT_FALSE(ReaderViewController::openLinkOutside("file:///etc/passwd"));
    EXPECT_FALSE(ReaderViewController::openLinkOutside("javascript:alert(1)"));
    EXPECT_FALSE(ReaderViewController::openLinkOutside("tel:123"));
    ui::OutsideLauncher::setLaunchEnabled(std::nullopt);
}

TEST_F(ReaderTest, LeavingPausesAndFeedsTheCounters) {
    auto reader = open(storylet("l1"), true);
    // While the reader plays, the idle timer is off. Leaving pauses playback, turns the timer back
    // on, and stores more than 2.5 seconds each of listening and reading from the 3 seconds spent.
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    advance(3);
    nav->popViewController(false);
    runUntilIdle();
    EXPECT_FALSE(reader->player()->isPlaying());
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    auto logs =
        UserInfoHelper::sharedHelper().userInfoDB().getGlobalDataOfUser(AppUserAuthentication::userId());
    ASSERT_FALSE(logs.empty());
    EXPECT_GT(logs.front()->listenTime().value_or(0), 2.5);
    EXPECT_GT(logs.front()->readTime().value_or(0), 2.5);
}

} // namespace

#include "Platform/UI/TabBarController.h"

namespace {

// Pushed in a tab, the reader takes the whole screen below the status bar: no navigation bar, no
// tab bar, and its toolbar along the bottom edge.
TEST_F(ReaderTest, TheReaderFillsTheScreenInATab) {
    auto tabs = std::make_shared<ui::TabBarController>();
    // The first tab holds a navigation controller, so the reader can be pushed inside a tab.
    auto tabNav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    tabs->setViewControllers({tabNav, std::make_shared<ui::ViewController>()});
    window->setRootViewController(tabs);
    runUntilIdle();
    auto wrapper = storylet("fs1");
    ZqMusicPlayer::sharedPlayer()->setPlaylist({wrapper}, wrapper);
    auto reader = ReaderViewController_iPhone::openReader(tabNav.get(), wrapper, false);
    advance(1);
    window->layoutIfNeeded();
    const gfx::Rect toolbar = reader->toolBarView()->convertRectTo(reader->toolBarView()->bounds(), nullptr);
    // On the 480-point phone screen the toolbar's bottom edge reaches 480 and the view starts at
    // 20, just below the status bar; the tab bar is hidden while the reader is up and shown again
    // after the pop.
    EXPECT_EQ(toolbar.maxY(), 480);
    EXPECT_EQ(reader->view()->convertRectTo(reader->view()->bounds(), nullptr).minY(), 20);
    EXPECT_TRUE(tabs->tabBar().isHidden());
    tabNav->popViewController(false);
    runUntilIdle();
    EXPECT_FALSE(tabs->tabBar().isHidden());
}

TEST_F(ReaderTest, AScreenPresentedOverTheReaderLeavesItsBarsAndMenusInPlace) {
    auto tabs = std::make_shared<ui::TabBarController>();
    auto tabNav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    tabs->setViewControllers({tabNav, std::make_shared<ui::ViewController>()});
    window->setRootViewController(tabs);
    runUntilIdle();
    auto wrapper = storylet("fs2");
    ZqMusicPlayer::sharedPlayer()->setPlaylist({wrapper}, wrapper);
    auto reader = ReaderViewController_iPhone::openReader(tabNav.get(), wrapper, false);
    advance(1);
    window->layoutIfNeeded();
    // The more menu's window frame before the presentation is compared with its frame after the
    // dismissal.
    const gfx::Rect before =
        reader->readerMoreView()->convertRectTo(reader->readerMoreView()->bounds(), nullptr);
    // The tweet composer and the mail composer come up over the whole application.
    ASSERT_TRUE(tabs->presentViewController(std::make_shared<ui::ViewController>(), true));
    advance(1);
    EXPECT_TRUE(tabNav->isNavigationBarHidden()) << "the bar stays hidden under the presented screen";
    tabs->dismissViewController(true);
    advance(1);
    window->layoutIfNeeded();
    EXPECT_EQ(reader->readerMoreView()->convertRectTo(reader->readerMoreView()->bounds(), nullptr), before);
    EXPECT_TRUE(tabNav->isNavigationBarHidden());
}

} // namespace

#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Dictionary/DictWebViewController.h"
#include "Platform/Net/Reachability.h"

namespace {

// The online dictionary from the reader: a web dictionary opens its page with the favourite
// button for a word and without it for a sentence; a dictionary application opens outside and
// the reader pushes nothing.
TEST_F(ReaderTest, OnlineDictionaryPagesAndApplications) {
    net::Reachability::setOverride(true);
    ui::Application::shared().installScheme("testdict");
    // Adds a dictionary and selects it by storing, as a string, its index in the titles list under
    // onlineDictURL.
    auto add = [](const std::string& title, const std::string& templ) {
        EXPECT_TRUE(DictSettingHandler::addNewOnlineDict(title, templ));
        const auto titles = DictSettingHandler::onlineDictTitles();
        const auto it = std::find(titles.begin(), titles.end(), title);
        fnd::UserDefaults::standardUserDefaults().setString("onlineDictURL",
                                                            std::to_string(it - titles.begin()));
    };
    auto reader = open(storylet("d1"));
    auto top = [&] { return nav->viewControllers().back(); };

    // Nothing listens on the discard port: the page fails at once, on the loopback.
    add("Loopback dictionary", "http://127.0.0.1:9/dict?q=%@");
    // A single word gives a page that can add a favourite, and a sentence gives one that cannot.
    reader->shortExplainView()->setWord("cat");
    reader->showWordMore();
    advance(1);
    auto page = std::dynamic_pointer_cast<DictWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->canAddAsFav());
    nav->popViewController(false);
    runUntilIdle();

    reader->tapableAttributedTextViewWordSelected(plain("one two three four five"));
    reader->showSentenceMore();
    advance(1);
    page = std::dynamic_pointer_cast<DictWebViewController>(top());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->canAddAsFav());
    // The sentence menu closed and the toolbar came back before the page opened.
    EXPECT_FALSE(reader->sentenceActionView()->presented());
    EXPECT_EQ(reader->toolBarView()->alpha(), 1.0);
    EXPECT_TRUE(reader->toolBarView()->transform().isIdentity());
    nav->popViewController(false);
    runUntilIdle();

    // A template in the installed custom scheme is opened by the application instead of being
    // pushed, with the word in place of %@.
    add("Dictionary application", "testdict://x?w=%@&cb=#r");
    ui::Application::shared().clearOpenedURLs();
    reader->showWordMore();
    advance(1);
    EXPECT_EQ(top(), reader);
    ASSERT_EQ(ui::Application::shared().openedURLs().size(), 1u);
    // rfind from position 0 checks that the opened URL starts with the filled-in template.
    EXPECT_EQ(ui::Application::shared().openedURLs()[0].rfind("testdict://x?w=cat", 0), 0u);
    net::Reachability::setOverride(std::nullopt);
}

} // namespace
