// Pictures and movies inside a storylet's text, through the reader as a user opens it: a picture
// the text gives no size takes its own size once it has loaded, and a <video> plays in a movie
// player of the reader's (one per address) that stops when the reader is left or reloaded.
#include "Classes/Reader/CachedImageView.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Media/MovieView.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TouchInjector.h"
#include "Platform/UI/WebView.h"
#include "tests/Media/TestMovie.h"
#include "tests/Media/ToneFile.h"
#include "tests/Net/ServiceDoubleProcess.h"
#include "tests/Reader/ReaderTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using media::MoviePlayer;

class ReaderAttachmentsTest : public ReaderScreenFixture {
protected:
    // A downloaded storylet with real audio and `html` as its timed text.
    NewsWrapperPtr storylet(const std::string& id, const std::string& html) {
        auto row = storeRow(id, fnd::Date::fromSince1970(1700000000), true);
        row->setHasAudio(true);
        EXPECT_TRUE(context().save());
        const fs::path dir = NewsWrapper::downloadedDataDirectory();
        EXPECT_TRUE(fnd::createDirectories(dir));
        std::error_code ec;
        fs::copy_file(media_test::toneMp3(6), dir / (id + ".mp3"), fs::copy_options::overwrite_existing, ec);
        EXPECT_TRUE(fnd::writeFileAtomically(dir / (id + ".txt"), html));
        return helper().wrapperForNews(row);
    }

    std::shared_ptr<ReaderViewController_iPhone> open(const NewsWrapperPtr& wrapper) {
        ZqMusicPlayer::sharedPlayer()->setPlaylist({wrapper}, wrapper);
        auto reader = ReaderViewController_iPhone::openReader(nav.get(), wrapper, false);
        advance(ui::kScreenTransitionDuration + ReaderViewController::kLoadDelay + 0.01);
        window->layoutIfNeeded();
        runUntilIdle();
        window->layoutIfNeeded();
        return reader;
    }

    // The views the text placed for its attachments, of one kind.
    template <typename T> std::vector<std::shared_ptr<T>> placed(ReaderViewController& reader) {
        std::vector<std::shared_ptr<T>> found;
        for (const auto& v : reader.textView()->attributedTextView()->contentView()->subviews())
            if (auto t = std::dynamic_pointer_cast<T>(v)) found.push_back(t);
        return found;
    }
};

gfx::Image picture(double width, double height) {
    gfx::Context ctx({width, height}, 1);
    ctx.setFillColor(gfx::Color::rgb255(40, 90, 160));
    ctx.fillRect({0, 0, width, height});
    return ctx.makeImage();
}

// The picture is in the image cache already, as after an earlier reading: it arrives while the
// text places its views. Before it arrives the layout has no size for it.
TEST_F(ReaderAttachmentsTest, APictureWithoutASizeTakesItsOwnOnceLoaded) {
    struct Case {
        const char* name;
        const char* id;
        double pixelWidth, pixelHeight; // the cache decodes at scale 2
        double expectedWidth, expectedHeight;
    };
    // The phone's text is 320 - 2 x 10 points wide.
    const Case cases[] = {
        {"smaller than the text", "pic1", 200, 100, 100, 50},
        {"wider than the text", "pic2", 1200, 600, 300, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = std::string("http://127.0.0.1:9/") + c.id + ".png";
        const fs::path cached = CachedImageView::cachePathForURL(url);
        ASSERT_TRUE(fnd::createDirectories(cached.parent_path()));
        ASSERT_TRUE(fnd::writeFileAtomically(cached, *picture(c.pixelWidth, c.pixelHeight).encodePNG()));
        auto reader = open(storylet(c.id, "<p>[00:00.00]Before the picture.</p><p><img src=\"" + url +
                                              "\"></p><p>[00:02.00]After the picture.</p>"));
        auto pictures = placed<CachedImageView>(*reader);
        ASSERT_EQ(pictures.size(), 1u);
        EXPECT_EQ(pictures[0]->frame().width(), c.expectedWidth);
        EXPECT_NEAR(pictures[0]->frame().height(), c.expectedHeight, 0.5);
        EXPECT_FALSE(pictures[0]->image().isNull());
        // The text after it moved down below it.
        const auto& content = *reader->textView()->attributedTextView()->contentView();
        const auto& lines = content.layoutFrame().lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_GE(content.lineFrame(lines.back()).minY(), pictures[0]->frame().maxY() - 1);
        nav->popViewController(false);
        runUntilIdle();
    }
}

class ReaderMovieTest : public ReaderAttachmentsTest {
protected:
    void SetUp() override {
        ReaderAttachmentsTest::SetUp();
        m_movie = media_test::testMovie(2.0);
        ASSERT_FALSE(m_movie.empty()) << "the test movie could not be made (is ffmpeg installed?)";
    }
    std::string videoTag(const std::string& attributes) const {
        return "<video src=\"" + m_movie.string() + "\" width=\"160\" height=\"120\" " + attributes +
               "></video>";
    }
    fs::path m_movie;
};

TEST_F(ReaderMovieTest, AVideoPlaysInItsPlayerWithTheTagsAttributes) {
    struct Case {
        const char* name;
        const char* attributes;
        bool controls, loop, autoplay;
    };
    const Case cases[] = {
        {"all", "controls loop autoplay", true, true, true},
        {"none", "", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = open(storylet(std::string("video-") + c.name,
                                    "<p>[00:00.00]A movie:</p><p>" + videoTag(c.attributes) + "</p>"));
        ASSERT_EQ(reader->mediaPlayers().size(), 1u);
        auto player = reader->mediaPlayers().front();
        auto* view = dynamic_cast<media::MovieView*>(player->view().get());
        ASSERT_TRUE(view);
        EXPECT_EQ(view->controlsShown(), c.controls);
        EXPECT_EQ(player->repeatMode() == MoviePlayer::RepeatMode::One, c.loop);
        EXPECT_EQ(player->playbackState() == MoviePlayer::PlaybackState::Playing, c.autoplay);
        // The movie's view fills a black box at the video's place in the text.
        ASSERT_TRUE(view->superview());
        EXPECT_EQ(view->superview()->superview(),
                  reader->textView()->attributedTextView()->contentView().get());
        EXPECT_EQ(view->superview()->frame().size, (gfx::Size{160, 120}));
        EXPECT_EQ(view->frame(), view->superview()->bounds());
        nav->popViewController(false);
        runUntilIdle();
    }
}

// The frames change while it plays, on screen as the user sees the reader.
TEST_F(ReaderMovieTest, TheMoviesPicturesChangeOnScreenWhileItPlays) {
    auto reader =
        open(storylet("video-screen", "<p>[00:00.00]A movie:</p><p>" + videoTag("autoplay") + "</p>"));
    ASSERT_EQ(reader->mediaPlayers().size(), 1u);
    auto player = reader->mediaPlayers().front();
    auto movieView = player->view();
    auto looks = [&] {
        player->showCurrentFrame();
        window->layoutIfNeeded();
        const gfx::Image screen = ui::Window::renderScreen(2);
        const gfx::Rect r = movieView->convertRectTo(movieView->bounds(), nullptr);
        std::vector<gfx::PixelRGBA> pixels;
        for (int y = int(r.minY() * 2) + 4; y < int(r.maxY() * 2) - 4; y += 6)
            for (int x = int(r.minX() * 2) + 4; x < int(r.maxX() * 2) - 4; x += 6)
                pixels.push_back(screen.pixel(x, y));
        return pixels;
    };
    const auto first = looks();
    int lit = 0;
    for (const auto& p : first)
        if (p.r + p.g + p.b > 120) ++lit;
    EXPECT_GT(lit, int(first.size() / 2)) << "the test card shows, not a black box";
    advance(0.6);
    const auto later = looks();
    ASSERT_EQ(first.size(), later.size());
    int changed = 0;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (std::abs(int(first[i].r) - int(later[i].r)) + std::abs(int(first[i].g) - int(later[i].g)) +
                std::abs(int(first[i].b) - int(later[i].b)) >
            60)
            ++changed;
    EXPECT_GT(changed, 10);
}

TEST_F(ReaderMovieTest, LeavingOrReloadingTheReaderStopsTheMovie) {
    auto reader =
        open(storylet("video-stop", "<p>[00:00.00]A movie:</p><p>" + videoTag("autoplay loop") + "</p>"));
    ASSERT_EQ(reader->mediaPlayers().size(), 1u);
    auto player = reader->mediaPlayers().front();
    ASSERT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Playing);

    reader->reloadNews();
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Stopped);
    advance(ReaderViewController::kLoadDelay + 0.01);
    runUntilIdle();
    window->layoutIfNeeded();
    ASSERT_EQ(reader->mediaPlayers().size(), 1u) << "one player for one address";
    EXPECT_EQ(reader->mediaPlayers().front(), player);

    player->play();
    advance(0.5);
    nav->popViewController(false);
    runUntilIdle();
    media_test::expectStoppedAtTheStart(*player, env());
}

// A <video> that gives no size takes the movie's own once it can play, as a picture does.
TEST_F(ReaderMovieTest, AVideoWithoutASizeTakesTheMoviesOwn) {
    auto reader =
        open(storylet("video-sizeless", "<p>[00:00.00]A movie:</p><p><video src=\"" + m_movie.string() +
                                            "\" controls></video></p><p>[00:02.00]After it.</p>"));
    ASSERT_EQ(reader->mediaPlayers().size(), 1u);
    auto box = reader->mediaPlayers().front()->view()->superview();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->frame().size, (gfx::Size{160, 120}));
    const auto& content = *reader->textView()->attributedTextView()->contentView();
    const auto& lines = content.layoutFrame().lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_GE(content.lineFrame(lines.back()).minY(), box->frame().maxY() - 1);
}

TEST_F(ReaderMovieTest, TwoTagsOfOneAddressShareOnePlayer) {
    auto reader = open(storylet("video-twice", "<p>[00:00.00]Twice:</p><p>" + videoTag("") + "</p><p>" +
                                                   videoTag("controls") + "</p>"));
    EXPECT_EQ(reader->mediaPlayers().size(), 1u);
}

TEST_F(ReaderMovieTest, ADamagedMovieIsABlackBox) {
    const fs::path damaged = NewsWrapper::downloadedDataDirectory() / "damaged.mp4";
    ASSERT_TRUE(fnd::createDirectories(damaged.parent_path()));
    auto bytes = fnd::readFile(m_movie);
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(fnd::writeFileAtomically(damaged, bytes->substr(0, bytes->size() / 3)));
    auto reader =
        open(storylet("video-damaged", "<p>[00:00.00]Broken:</p><p><video src=\"" + damaged.string() +
                                           "\" width=\"160\" height=\"120\" autoplay></video></p>"));
    ASSERT_EQ(reader->mediaPlayers().size(), 1u);
    auto player = reader->mediaPlayers().front();
    advance(0.5);
    player->showCurrentFrame(std::chrono::milliseconds(2000));
    window->layoutIfNeeded();
    const gfx::Image screen = ui::Window::renderScreen(2);
    auto box = player->view()->superview();
    ASSERT_TRUE(box);
    const gfx::Rect r = box->convertRectTo(box->bounds(), nullptr);
    int black = 0, total = 0;
    for (int y = int(r.minY() * 2) + 2; y < int(r.maxY() * 2) - 2; y += 5)
        for (int x = int(r.minX() * 2) + 2; x < int(r.maxX() * 2) - 2; x += 5) {
            const auto p = screen.pixel(x, y);
            ++total;
            if (p.r < 16 && p.g < 16 && p.b < 16) ++black;
        }
    EXPECT_EQ(black, total);
}

// The spoken group runs on to the next time mark, over a movie that follows its sentence or a picture
// inside it: the highlight lights the sentence's text and leaves every attachment in sight.
TEST_F(ReaderMovieTest, TheSpokenGroupsHighlightLeavesPicturesAndMoviesInSight) {
    const std::string pictureURL = "http://127.0.0.1:9/inline.png";
    const fs::path cached = CachedImageView::cachePathForURL(pictureURL);
    ASSERT_TRUE(fnd::createDirectories(cached.parent_path()));
    ASSERT_TRUE(fnd::writeFileAtomically(cached, *picture(120, 60).encodePNG()));
    struct Case {
        const char* name;
        std::string html;
    };
    const Case cases[] = {
        {"a movie after the sentence",
         "<p>[00:00.00]Old stations showed a card. [00:01.00]The card helped people set up their "
         "sets.</p><p>" +
             videoTag("controls loop") + "</p><p>[00:02.00]Engineers still use moving cards.</p>"},
        {"a picture inside the sentence", "<p>[00:00.00]First. [00:01.00]A small picture <img src=\"" +
                                              pictureURL +
                                              "\"> sits inside this sentence.</p><p>[00:02.00]After "
                                              "it.</p>"},
    };
    const gfx::PixelRGBA highlightBlue{5, 140, 245, 255};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = open(storylet("lit-" + std::to_string(n++), c.html));
        std::shared_ptr<ui::View> attachment;
        if (auto pictures = placed<CachedImageView>(*reader); !pictures.empty())
            attachment = pictures.front();
        else if (!reader->mediaPlayers().empty())
            attachment = reader->mediaPlayers().front()->view()->superview()->shared_from_this();
        ASSERT_TRUE(attachment);

        // The second group is spoken.
        reader->player()->playFrom(1);
        advance(0.05);
        reader->player()->pause();
        advance(0.5);
        runUntilIdle();
        window->layoutIfNeeded();
        const auto& textView = *reader->textView();
        ASSERT_EQ(textView.highlightedRange(), textView.groupRanges()[1]);
        const gfx::Image screen = ui::Window::renderScreen(2);

        // Not one pixel of the attachment is under the highlight.
        const gfx::Rect box = attachment->convertRectTo(attachment->bounds(), nullptr);
        int covered = 0;
        for (int y = int(box.minY() * 2) + 1; y < int(box.maxY() * 2) - 1; ++y)
            for (int x = int(box.minX() * 2) + 1; x < int(box.maxX() * 2) - 1; ++x)
                if (screen.pixel(x, y) == highlightBlue) ++covered;
        EXPECT_EQ(covered, 0);
        if (auto shown = std::dynamic_pointer_cast<CachedImageView>(attachment)) {
            const gfx::Point middle = box.center();
            EXPECT_EQ(screen.pixel(int(middle.x * 2), int(middle.y * 2)), (gfx::PixelRGBA{40, 90, 160, 255}));
        }

        // The sentence's text around it is lit as before.
        const auto& hv = reader->textView()->highlightView();
        ASSERT_FALSE(hv->highlightedBlocks().empty());
        int lit = 0;
        for (const gfx::Rect& block : hv->highlightedBlocks()) {
            const gfx::Rect r = hv->convertRectTo(block, nullptr).intersection({{0, 0}, screen.size()});
            for (int y = int(r.minY() * 2); y < int(r.maxY() * 2); y += 2)
                for (int x = int(r.minX() * 2); x < int(r.maxX() * 2); x += 2)
                    if (screen.pixel(x, y) == highlightBlue) ++lit;
        }
        EXPECT_GT(lit, 200);
        nav->popViewController(false);
        runUntilIdle();
    }
}

// One sound at a time: a movie started while the storylet is read aloud pauses the reading, and the
// reading started while a movie plays pauses the movie.
TEST_F(ReaderMovieTest, TheMovieAndTheReadingNeverSoundTogether) {
    auto reader = open(storylet("one-sound", "<p>[00:00.00]A movie:</p><p>" + videoTag("controls") +
                                                 "</p><p>[00:02.00]After it.</p>"));
    ASSERT_EQ(reader->mediaPlayers().size(), 1u);
    auto movie = reader->mediaPlayers().front();
    auto* movieView = dynamic_cast<media::MovieView*>(movie->view().get());
    ASSERT_TRUE(movieView);
    ASSERT_EQ(movie->loadState(), MoviePlayer::LoadState::Playable);
    ui::TouchInjector finger(window.get());

    reader->player()->play();
    advance(0.5);
    ASSERT_TRUE(reader->player()->isPlaying());
    // The movie's own play button.
    finger.tap(&movieView->playPauseButton());
    EXPECT_EQ(movie->playbackState(), MoviePlayer::PlaybackState::Playing);
    EXPECT_FALSE(reader->player()->isPlaying());
    advance(0.5);

    // The reading again (by the reader's play button or a tap on a sentence alike).
    reader->player()->play();
    EXPECT_TRUE(reader->player()->isPlaying());
    EXPECT_EQ(movie->playbackState(), MoviePlayer::PlaybackState::Paused);
    advance(0.5);
    EXPECT_TRUE(reader->player()->isPlaying());

    // The movie's button once more: the reading pauses where it stands.
    const double readAt = reader->player()->currentTime();
    finger.tap(&movieView->playPauseButton());
    EXPECT_EQ(movie->playbackState(), MoviePlayer::PlaybackState::Playing);
    EXPECT_FALSE(reader->player()->isPlaying());
    advance(0.5);
    EXPECT_NEAR(reader->player()->currentTime(), readAt, 0.05);
}

// Over the loopback service, as the sample storylet with a movie names it: the movie comes over
// HTTP and plays; a frame's page loads into the web view that stands in the text for it.
class ReaderServiceAttachmentsTest
    : public testing_support::ServiceDoubleSuite<ReaderServiceAttachmentsTest, ReaderAttachmentsTest> {
public:
    static testing_support::ServiceDoubleProcess::Options serviceOptions() {
        testing_support::ServiceDoubleProcess::Options options;
        options.dataDir = VANTLE_SAMPLE_STORYLETS;
        return options;
    }
};

TEST_F(ReaderServiceAttachmentsTest, TheSampleMovieComesOverHTTPAndPlays) {
    auto reader =
        open(storylet("http-movie", "<p>[00:00.00]A movie:</p><p><video src=\"" + s_double->baseURL() +
                                        "/media/1010.mp4\" width=\"280\" height=\"210\" autoplay "
                                        "controls></video></p>"));
    ASSERT_EQ(reader->mediaPlayers().size(), 1u);
    auto player = reader->mediaPlayers().front();
    ASSERT_TRUE(runUntil([&] { return player->loadState() != MoviePlayer::LoadState::Unknown; }));
    ASSERT_EQ(player->loadState(), MoviePlayer::LoadState::Playable);
    EXPECT_EQ(player->playbackState(), MoviePlayer::PlaybackState::Playing);
    EXPECT_NEAR(player->duration(), 3.0, 0.2);
    // Playing, it shows later pictures as time passes. Which call shows the one due at 0.5 s, a
    // tick of the display or a picture the decoder hands over late, depends on how fast the
    // decoding thread runs, so the count is compared once whatever is due has been shown.
    const std::uint64_t shownBefore = player->framesShown();
    advance(0.5);
    player->showCurrentFrame();
    EXPECT_GT(player->framesShown(), shownBefore);
    EXPECT_EQ(s_double->requestsTo("/media/1010.mp4").size(), 1u);
}

TEST_F(ReaderServiceAttachmentsTest, AFramesPageLoadsInItsWebView) {
    auto reader =
        open(storylet("http-frame", "<p>[00:00.00]A frame:</p><p><iframe src=\"" + s_double->baseURL() +
                                        "/dict?q=cat\" width=\"280\" height=\"158\"></iframe></p>"));
    auto pages = placed<ui::WebView>(*reader);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->frame().size, (gfx::Size{280, 158}));
    ASSERT_TRUE(runUntil([&] { return !pages[0]->isLoading() && !pages[0]->plainText().empty(); }));
    EXPECT_NE(pages[0]->plainText().find("domesticated"), std::string::npos) << pages[0]->plainText();
}

} // namespace
