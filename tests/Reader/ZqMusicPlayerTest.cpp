/*
 * Drives the shared music player through fake items, a fake audio back end running on a manual
 * clock, and a recording delegate, then checks what the player reports and where it ends up. Each
 * fixture run resets the shared player and the audio session. It installs a back-end factory that
 * builds FakeBackEnd objects with a duration per URL, 10 s by default. It also attaches a
 * RecordingReader that, like the reader, plays each newly announced item 0.1 s later. The tests
 * cover repeat modes at the end of an item, moves through plain and shuffled lists, the timed-text
 * monitor, audio session events, remote control, background tasks and saved settings, and a second
 * fixture swaps in the real back ends on a generated 10 s tone.
 */
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Classes/Reader/UIResponderGlobalRemoteResponser.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Media/Capabilities.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Window.h"
#include "tests/Media/ToneFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using Item = ZqMusicPlayer::Item;

// --- fakes ---

class FakeLyrics : public LyricsInfo {
public:
    // Builds one range per timeline entry, each 10 characters long and starting at i*10, so
    // groupRanges and groupTimeline always have equal length. With three times the ranges are
    // (0,10), (10,10) and (20,10).
    explicit FakeLyrics(std::vector<float> timeline) : m_timeline(std::move(timeline)) {
        for (std::size_t i = 0; i < m_timeline.size(); ++i)
            m_ranges.emplace_back(i * 10, 10);
    }
    const text::AttributedString& text() override { return m_text; }
    const std::vector<text::Range>& groupRanges() override { return m_ranges; }
    const std::vector<float>& groupTimeline() override { return m_timeline; }

private:
    // Stays empty; the tests only compare its address with what the player hands out.
    text::AttributedString m_text;
    std::vector<text::Range> m_ranges;
    std::vector<float> m_timeline;
};

class FakeItem : public PlayableItem {
public:
    // hasAudio defaults to true; passing false or std::nullopt makes an item the player must skip
    // when asked to play it. The timeline becomes the group start times of the timed text it
    // returns.
    FakeItem(std::string name, bool ready, std::optional<bool> audio = true, std::vector<float> timeline = {})
        : m_name(std::move(name)), m_ready(ready), m_audio(audio), m_timeline(std::move(timeline)) {}
    std::optional<bool> hasAudio() const override { return m_audio; }
    bool ready() const override { return m_ready; }
    // The name doubles as the URL, so the back-end factory looks up durations and records
    // creations by it.
    std::string localUrl() const override { return m_name; }
    bool playing() const override { return m_playing; }
    void setPlaying(bool playing) override { m_playing = playing; }
    // Each call counts itself and builds a fresh FakeLyrics from the current timeline, so
    // lyricsRequests shows how often the player loaded timed text. A count of 0 proves that an
    // item was never prepared.
    std::shared_ptr<LyricsInfo> lyricsInfo() const override {
        ++m_lyricsRequests;
        return std::make_shared<FakeLyrics>(m_timeline);
    }

    const std::string& name() const { return m_name; }
    int lyricsRequests() const { return m_lyricsRequests; }
    void setTimeline(std::vector<float> timeline) { m_timeline = std::move(timeline); }

private:
    std::string m_name;
    bool m_ready;
    std::optional<bool> m_audio;
    std::vector<float> m_timeline;
    bool m_playing = false;
    // Mutable because lyricsInfo is const yet must count each call.
    mutable int m_lyricsRequests = 0;
};

// Maps any item to its fake's name, or to "none" for an empty pointer or an item of another type,
// so expectations can compare plain strings.
std::string nameOf(const Item& item) {
    auto* fake = dynamic_cast<FakeItem*>(item.get());
    return fake ? fake->name() : std::string("none");
}

// A back end whose position follows the manual clock; the end is reported on the main loop.
class FakeBackEnd : public media::AudioPlayer, public std::enable_shared_from_this<FakeBackEnd> {
public:
    // The position is m_anchor plus the elapsed clock time times the rate, capped at the duration.
    // m_anchor holds the position at the last pause or seek, and m_start holds the clock time at
    // which it was set.
    FakeBackEnd(std::string url, double duration) : m_url(std::move(url)), m_duration(duration) {}

    void play() override {
        // A zero or negative duration refuses to start, which is how the tests model a file that
        // cannot be played: the player then holds a back end that never reports playing.
        if (m_playing || m_duration <= 0) return;
        m_playing = true;
        m_start = fnd::clock().monotonic();
        // m_anchor is not reset, so play after pause goes on from where it stopped, and the end
        // timer is armed for the time that remains.
        scheduleEnd();
    }
    void pause() override {
        if (!m_playing) return;
        // Saves the position before clearing m_playing, since currentTime reads the clock only
        // while playing.
        m_anchor = currentTime();
        m_playing = false;
        // Cancels the pending end timer so that a paused back end never finishes on its own.
        fnd::RunLoop::main().cancelPerforms(this);
    }
    void stop() override {
        pause();
        // stop is pause plus a counter and does not rewind; tests read the counter to see that the
        // player stopped an old back end.
        ++m_stops;
    }
    bool isPlaying() const override { return m_playing; }
    double currentTime() const override {
        // Every read counts, including the ones made from scheduleEnd and pause, so timeReads is
        // an upper bound on how often the monitor looked.
        ++timeReads;
        if (!m_playing) return m_anchor;
        // Example: with an anchor of 2 s and 4 s of clock time at rate 1.5, the position is 2 + 6
        // = 8 s. Past the duration it stays at the duration.
        return std::min(m_duration, m_anchor + (fnd::clock().monotonic() - m_start) * effectiveRate());
    }
    void setCurrentTime(double seconds) override {
        // Clamped into 0..duration, and the clock restarts, so the new position counts from now.
        m_anchor = std::clamp(seconds, 0.0, m_duration);
        m_start = fnd::clock().monotonic();
        // Records the requested value before clamping, so tests see exactly what the player asked
        // for.
        seeks.push_back(seconds);
        // While playing, the end timer is rearmed for the new remainder. Example: seeking to 4 s
        // of a 10 s file at rate 1.5 ends it 4 s later.
        if (m_playing) scheduleEnd();
    }
    double duration() const override { return m_duration; }

    // The back end stops by itself (a file that breaks off).
    void breakOff() { pause(); }
    // Posts an end report as the real back ends do.
    void reportEnd() {
        // The weak pointer lets the posted task do nothing if the back end has been released
        // before the main loop runs it.
        std::weak_ptr<FakeBackEnd> weak = weak_from_this();
        fnd::RunLoop::main().post([weak] {
            // Goes through the same finish as the end timer, so a posted report looks to the
            // player like a natural end.
            if (auto self = weak.lock()) self->finish();
        });
    }

    const std::string& url() const { return m_url; }
    int stops() const { return m_stops; }
    // Holds every value passed to setCurrentTime, in order and unclamped.
    std::vector<double> seeks;
    // How often the position was read (once per look of the monitor).
    mutable int timeReads = 0;

private:
    // A rate of zero or below counts as 1, so the end delay and the position never divide by zero
    // or run backwards.
    double effectiveRate() const { return m_rate > 0 ? m_rate : 1.0; }
    void scheduleEnd() {
        auto& loop = fnd::RunLoop::main();
        // Keeps one end timer per back end: cancelling first stops a reseek or a second play from
        // firing two ends.
        loop.cancelPerforms(this);
        std::weak_ptr<FakeBackEnd> weak = weak_from_this();
        // The delay is the remaining media time divided by the rate. Example: from 0 s of a 10 s
        // file at rate 1.5, the end fires 6.67 s later.
        loop.performAfter((m_duration - currentTime()) / effectiveRate(), weak, "end", [weak] {
            if (auto self = weak.lock()) self->finish();
        });
    }
    void finish() {
        // Parks the position at the end and marks the back end stopped before telling the
        // delegate, so the player sees a stopped back end at its duration when the report arrives.
        m_anchor = m_duration;
        m_playing = false;
        if (auto d = delegate()) d->audioPlayerDidFinishPlayingSuccessfully(*this);
    }

    std::string m_url;
    double m_duration;
    bool m_playing = false;
    double m_anchor = 0.0;
    double m_start = 0.0;
    int m_stops = 0;
};

// Stands in for the reader: records what it is told and, like the reader, loads and plays a new
// item 0.1 s after the player announces it.
class RecordingReader : public ZqMusicPlayerDelegate {
public:
    // Records every delegate call except the time ticks as a string such as "willPlay 2" or "index
    // 1 0", in the order they arrive.
    std::vector<std::string> events;
    // Ticks are kept apart from events because they arrive on every look of the monitor.
    int timeTicks = 0;
    std::vector<double> tickTimes;
    // When false, the reader only records willPlay, so a move leaves the new item prepared but
    // paused; most move tests turn it off to see where a move lands.
    bool autoPlay = true;
    // Weak, so the delayed play does nothing once the shared player has been reset.
    std::weak_ptr<ZqMusicPlayer> player;

    void playerStarted(ZqMusicPlayer&) override { events.push_back("started"); }
    void playerStopped(ZqMusicPlayer&) override { events.push_back("stopped"); }
    void playerWillPlay(ZqMusicPlayer&, const Item& item) override {
        events.push_back("willPlay " + nameOf(item));
        if (!autoPlay) return;
        std::weak_ptr<ZqMusicPlayer> weak = player;
        // This 0.1 s delay is why, in the repeat-mode cases, each following item starts 0.1 s
        // after the previous one ends.
        fnd::RunLoop::main().performAfter(0.1, [weak] {
            if (auto p = weak.lock()) p->play();
        });
    }
    void playerPlaying(ZqMusicPlayer&, const Item& item) override {
        events.push_back("playing " + nameOf(item));
    }
    void playerFinished(ZqMusicPlayer&, const Item& item) override {
        events.push_back("finished " + nameOf(item));
    }
    void playerPlayingIndex(ZqMusicPlayer&, const Item& item, long index) override {
        events.push_back("index " + nameOf(item) + " " + std::to_string(index));
    }
    void playerPlayingCurrentTime(ZqMusicPlayer&, const Item&, double seconds, double duration) override {
        ++timeTicks;
        tickTimes.push_back(seconds);
        lastDuration = duration;
    }
    double lastDuration = 0.0;

    // Keeps, in order, the events that begin with prefix; rfind at position 0 is a starts-with
    // test.
    std::vector<std::string> only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.rfind(prefix, 0) == 0) out.push_back(e);
        }
        return out;
    }
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

// Every test gets a freshly reset shared player with the fake factory and the recorder already
// attached.
class ZqMusicPlayerTest : public testing_support::AppTest {
protected:
    void SetUp() override {
        // The rate-player capability is process-wide, so it is saved here and restored in
        // TearDown. Tests start with it on so that setRate reaches the back end.
        m_hadRatePlayer = media::Capabilities::hasRatePlayer();
        media::Capabilities::setHasRatePlayer(true);
        media::AudioSession::sharedInstance().reset();
        // Resetting before and after each test keeps one test's list, settings and back end from
        // leaking into the next.
        ZqMusicPlayer::resetSharedPlayer();
        player = makePlayer();
    }
    void TearDown() override {
        ZqMusicPlayer::resetSharedPlayer();
        media::AudioSession::sharedInstance().reset();
        media::Capabilities::setHasRatePlayer(m_hadRatePlayer);
    }

    // Must be called after each resetSharedPlayer, since a new shared object has neither the
    // factory nor the delegate. It also replaces reader, so earlier events are gone.
    std::shared_ptr<ZqMusicPlayer> makePlayer() {
        auto p = ZqMusicPlayer::sharedPlayer();
        p->setBackEndFactory([this](const std::string& url) -> std::shared_ptr<media::AudioPlayer> {
            // URLs missing from durations get a 10 s back end; a test sets an entry before
            // prepareSong to change that.
            auto it = durations.find(url);
            auto backEnd = std::make_shared<FakeBackEnd>(url, it == durations.end() ? 10.0 : it->second);
            // Held weakly so the fixture keeps no replaced back end alive; created keeps one URL
            // per back end built, in order.
            backEnds.push_back(backEnd);
            created.push_back(url);
            return backEnd;
        });
        reader = std::make_shared<RecordingReader>();
        reader->player = p;
        p->setDelegate(reader);
        return p;
    }

    // Items "1", "2", ... with the given download states.
    std::vector<std::shared_ptr<FakeItem>> makeItems(const std::vector<bool>& ready) {
        // Names are 1-based positions, so item "1" is items[0].
        std::vector<std::shared_ptr<FakeItem>> items;
        for (std::size_t i = 0; i < ready.size(); ++i) {
            items.push_back(std::make_shared<FakeItem>(std::to_string(i + 1), ready[i]));
        }
        return items;
    }
    // Copies the fake pointers into the player's list type, keeping their order.
    static ZqMusicPlayer::Playlist asList(const std::vector<std::shared_ptr<FakeItem>>& items) {
        return ZqMusicPlayer::Playlist(items.begin(), items.end());
    }
    std::shared_ptr<FakeBackEnd> backEnd() const {
        // Null when there is no back end or when it is not a FakeBackEnd, as in the audio fixture.
        auto* fake = dynamic_cast<FakeBackEnd*>(player->player().get());
        return fake ? fake->shared_from_this() : nullptr;
    }

    // player and reader are replaced each time makePlayer runs, so a case loop that resets the
    // player must reassign both through it.
    std::shared_ptr<ZqMusicPlayer> player;
    std::shared_ptr<RecordingReader> reader;
    std::map<std::string, double> durations;
    std::vector<std::weak_ptr<FakeBackEnd>> backEnds;
    std::vector<std::string> created;
    bool m_hadRatePlayer = false;
};

// --- the end of an item, in each repeat mode ---

TEST_F(ZqMusicPlayerTest, EndOfItemFollowsTheRepeatMode) {
    // Each case sets a mode, marks which items are downloaded, starts at one item and runs the
    // clock. It then checks the playing events, the final item, the state, the position and the
    // number of finished reports.
    struct Case {
        const char* what;
        RepeatStatus mode;
        std::vector<bool> ready;
        int start; // index into the list
        double run;
        std::vector<std::string> playing; // "playing N" events in order
        std::string finalItem;
        bool finalPlaying;
        double finalPosition;
        int finished;
    };
    // All items last 10 s. For "repeat playlist skips": 1 plays 0–10 s, 3 starts at 10.1 s after
    // the reader's delay and ends at 20.1 s, 1 runs 20.2–30.2 s and 3 runs 30.3–40.3 s. Item 1 is
    // then announced again, but its delayed play would come at 40.4 s, past 40.35 s, so it is left
    // paused at 0 after four finishes.
    const std::vector<Case> cases = {
        {"play once: on through the list, then paused at the start of the last",
         RepeatStatus::PlayOnce,
         {true, true, true},
         0,
         40.0,
         {"playing 1", "playing 2", "playing 3"},
         "3",
         false,
         0.0,
         3},
        {"play once from the last item",
         RepeatStatus::PlayOnce,
         {true, true, true},
         2,
         12.0,
         {"playing 3"},
         "3",
         false,
         0.0,
         1},
        {"repeat playlist with one ready item replays it",
         RepeatStatus::RepeatPlaylist,
         {false, true, false},
         1,
         25.0,
         {"playing 2", "playing 2", "playing 2"},
         "2",
         true,
         5.0,
         2},
        {"repeat playlist skips what is not downloaded",
         RepeatStatus::RepeatPlaylist,
         {true, false, true},
         0,
         40.35,
         {"playing 1", "playing 3", "playing 1", "playing 3"},
         "1",
         false,
         0.0,
         4},
        {"play item once",
         RepeatStatus::PlayItemOnce,
         {true, true, true},
         0,
         15.0,
         {"playing 1"},
         "1",
         false,
         0.0,
         0},
        {"repeat item",
         RepeatStatus::RepeatItem,
         {true, true, true},
         1,
         25.0,
         {"playing 2", "playing 2", "playing 2"},
         "2",
         true,
         5.0,
         0},
    };
    // In the two single-item replays, the position is 5.0 after 25 s with two ends, which holds
    // only if each replay starts at once rather than after the reader's 0.1 s delay. Only
    // RepeatPlaylist sends finished for such a replay.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqMusicPlayer::resetSharedPlayer();
        player = makePlayer();
        // Cleared after makePlayer so that it lists only this case's back ends.
        created.clear();
        player->setRepeatStatus(c.mode);
        auto items = makeItems(c.ready);
        player->setPlaylist(asList(items), items[c.start]);
        // Loads the start item so that play starts it at once.
        player->prepareSong(items[c.start]);
        player->play();
        advance(c.run);
        EXPECT_EQ(reader->only("playing "), c.playing);
        EXPECT_EQ(nameOf(player->currentSong()), c.finalItem);
        EXPECT_EQ(player->isPlaying(), c.finalPlaying);
        EXPECT_NEAR(player->currentTime(), c.finalPosition, 0.05);
        EXPECT_EQ(static_cast<int>(reader->only("finished ").size()), c.finished);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // An item that is not downloaded must be passed over without a back end being built or
            // its timed text being loaded.
            if (!c.ready[i]) {
                EXPECT_EQ(std::count(created.begin(), created.end(), items[i]->name()), 0)
                    << "item " << i + 1;
                EXPECT_EQ(items[i]->lyricsRequests(), 0);
            }
        }
    }
}

// With PlayItemOnce the end only stops the player and gives up the background task. With
// RepeatItem it reports stopped, then started and playing again, and keeps the task.
TEST_F(ZqMusicPlayerTest, PlayItemOnceStopsAndRepeatItemStartsAgain) {
    auto items = makeItems({true});
    player->setPlaylist(asList(items));
    for (RepeatStatus mode : {RepeatStatus::PlayItemOnce, RepeatStatus::RepeatItem}) {
        SCOPED_TRACE(static_cast<int>(mode));
        player->setRepeatStatus(mode);
        // prepareSong(nullptr) at the end of each round drops the item, so this call builds a new
        // back end instead of doing nothing for the current item.
        player->prepareSong(items[0]);
        player->play();
        // Cleared after play so only what the end brings is compared.
        reader->events.clear();
        // 10.01 s is just past the 10 s default duration.
        advance(10.01);
        if (mode == RepeatStatus::PlayItemOnce) {
            EXPECT_EQ(reader->events, (std::vector<std::string>{"stopped"}));
            EXPECT_EQ(player->playerBgTaskId(), ZqMusicPlayer::kInvalidBackgroundTask);
        } else {
            EXPECT_EQ(reader->events, (std::vector<std::string>{"stopped", "started", "playing 1"}));
            EXPECT_NE(player->playerBgTaskId(), ZqMusicPlayer::kInvalidBackgroundTask);
        }
        // The item has no timeline, so no group ever becomes current.
        EXPECT_EQ(player->currentIndex(), -1);
        player->prepareSong(nullptr);
    }
}

// --- moves through the list ---

TEST_F(ZqMusicPlayerTest, MovesTakeTheNeighbouringReadyItem) {
    struct Case {
        const char* what;
        std::vector<bool> ready;
        int current; // -1: none; 99: an item not in the list
        int step;
        RepeatStatus mode;
        std::string expected; // current item after the move
        bool playingAfter;
    };
    // In PlayOnce and RepeatItem, a move past either end keeps the current item and rewinds it.
    // With autoPlay off, a move to another item only prepares it, so those cases end paused. The
    // cases that stay playing are the RepeatPlaylist ones where the current item is kept.
    const std::vector<Case> cases = {
        {"next", {true, true, true}, 0, 1, RepeatStatus::PlayOnce, "2", false},
        {"next skips not downloaded", {true, false, true}, 0, 1, RepeatStatus::PlayOnce, "3", false},
        {"prev skips not downloaded", {true, false, true}, 2, -1, RepeatStatus::PlayOnce, "1", false},
        {"next after the last: back to its start",
         {true, true, true},
         2,
         1,
         RepeatStatus::PlayOnce,
         "3",
         false},
        {"prev on the first: back to its start",
         {true, true, true},
         0,
         -1,
         RepeatStatus::PlayOnce,
         "1",
         false},
        {"next after the last wraps in repeat playlist",
         {true, true, true},
         2,
         1,
         RepeatStatus::RepeatPlaylist,
         "1",
         false},
        {"prev on the first wraps in repeat playlist",
         {true, true, true},
         0,
         -1,
         RepeatStatus::RepeatPlaylist,
         "3",
         false},
        {"no wrap in repeat item", {true, true, true}, 2, 1, RepeatStatus::RepeatItem, "3", false},
        {"one ready item in repeat playlist plays again",
         {false, true, false},
         1,
         1,
         RepeatStatus::RepeatPlaylist,
         "2",
         true},
        {"no current item takes the first ready",
         {false, true, true},
         -1,
         1,
         RepeatStatus::PlayOnce,
         "2",
         false},
        {"no current item backwards takes the last ready",
         {true, true, false},
         -1,
         -1,
         RepeatStatus::PlayOnce,
         "2",
         false},
        {"nothing ready and no current item", {false, false}, -1, 1, RepeatStatus::PlayOnce, "none", false},
        {"current item not in the list ends the move",
         {true, true},
         99,
         1,
         RepeatStatus::RepeatPlaylist,
         "99",
         true},
        {"current item not downloaded ends the move",
         {true, false, true},
         1,
         1,
         RepeatStatus::RepeatPlaylist,
         "2",
         true},
        {"current item not in the list, play once", {true, true}, 99, 1, RepeatStatus::PlayOnce, "99", false},
        {"empty list", {}, 0, 1, RepeatStatus::RepeatPlaylist, "none", false},
    };
    // Each case gets a fresh player so that repeat mode, list and back end start over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqMusicPlayer::resetSharedPlayer();
        player = makePlayer();
        reader->autoPlay = false;
        player->setRepeatStatus(c.mode);
        auto items = makeItems(c.ready);
        player->setPlaylist(asList(items));
        std::shared_ptr<FakeItem> current;
        if (c.current == 99) {
            current = std::make_shared<FakeItem>("99", true);
        } else if (c.current >= 0 && c.current < static_cast<int>(items.size())) {
            current = items[c.current];
        }
        // The current item plays for 1 s first, so the position check after the move shows that it
        // was rewound.
        if (current) {
            player->prepareSong(current);
            player->play();
            advance(1.0);
        }
        if (c.step > 0) {
            player->next();
        } else {
            player->prev();
        }
        // isPrev records the direction of the last move.
        EXPECT_EQ(player->isPrev(), c.step < 0);
        EXPECT_EQ(nameOf(player->currentSong()), c.expected);
        EXPECT_EQ(player->isPlaying(), c.playingAfter);
        if (player->currentSong()) {
            // Exactly 0 because the clock does not run after the move, so any kept or newly
            // prepared item must sit at its start.
            EXPECT_NEAR(player->currentTime(), 0.0, 1e-9);
        }
    }
}

// findSong acts only on +1 and -1; any other step leaves the current item as it was.
TEST_F(ZqMusicPlayerTest, StepsOtherThanOneDoNothing) {
    auto items = makeItems({true, true, true});
    player->setPlaylist(asList(items));
    player->prepareSong(items[0]);
    for (int step : {0, 2, -2}) {
        player->findSong(step);
        EXPECT_EQ(player->currentSong(), items[0]);
    }
}

// The playlist read back after setPlaylist is the shuffled order, and next must follow it item by
// item from its first entry.
TEST_F(ZqMusicPlayerTest, MovesFollowTheShuffledOrder) {
    std::vector<bool> ready(12, true);
    auto items = makeItems(ready);
    player->setShuffled(true);
    reader->autoPlay = false;
    player->setPlaylist(asList(items), items[5]);
    const ZqMusicPlayer::Playlist order = player->playlist();
    player->prepareSong(order[0]);
    for (std::size_t i = 1; i < order.size(); ++i) {
        player->next();
        EXPECT_EQ(player->currentSong(), order[i]);
    }
}

// --- play on items without audio ---

TEST_F(ZqMusicPlayerTest, PlayOnAnItemWithoutAudioMovesOnAndAlwaysEnds) {
    // audio holds each item's hasAudio value; an unknown value is expected to count as no audio.
    struct Case {
        const char* what;
        std::vector<std::optional<bool>> audio;
        int current;
        RepeatStatus mode;
        std::string expected;
    };
    // An item alone, or a list whose items all lack audio, ends on an item without starting
    // anything, so a RepeatPlaylist of silent items cannot loop forever. In "all without audio",
    // play from item 2 wraps to item 1 and stops there.
    const std::vector<Case> cases = {
        {"moves to the next item", {false, true}, 0, RepeatStatus::PlayOnce, "2"},
        {"unknown audio counts as none", {std::nullopt, true}, 0, RepeatStatus::PlayOnce, "2"},
        {"alone in repeat playlist: no endless replay", {false}, 0, RepeatStatus::RepeatPlaylist, "1"},
        {"all without audio in repeat playlist", {false, false}, 1, RepeatStatus::RepeatPlaylist, "1"},
        {"alone in play once", {false}, 0, RepeatStatus::PlayOnce, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqMusicPlayer::resetSharedPlayer();
        player = makePlayer();
        reader->autoPlay = false;
        player->setRepeatStatus(c.mode);
        std::vector<std::shared_ptr<FakeItem>> items;
        for (std::size_t i = 0; i < c.audio.size(); ++i) {
            items.push_back(std::make_shared<FakeItem>(std::to_string(i + 1), true, c.audio[i]));
        }
        player->setPlaylist(asList(items));
        player->prepareSong(items[c.current]);
        // With autoPlay off, a move only prepares the next item, so nothing plays afterwards and
        // no started event appears.
        player->play();
        EXPECT_EQ(nameOf(player->currentSong()), c.expected);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(reader->count("started"), 0);
    }
}

// With an empty list play does nothing. With a list it takes the first downloaded item, here "2",
// and with autoPlay off leaves it prepared but paused.
TEST_F(ZqMusicPlayerTest, PlayWithoutItemTakesTheFirstReadyOrDoesNothing) {
    player->play();
    EXPECT_EQ(player->currentSong(), nullptr);
    auto items = makeItems({false, true});
    player->setPlaylist(asList(items));
    reader->autoPlay = false;
    player->play();
    EXPECT_EQ(player->currentSong(), items[1]);
    EXPECT_FALSE(player->isPlaying());
}

// --- the monitor ---

TEST_F(ZqMusicPlayerTest, MonitorReportsEachGroupOnceWhenItsSpanIsReached) {
    // Groups start at 1.0, 2.5 and 4.0 s of the 10 s item.
    auto item = std::make_shared<FakeItem>("1", true, true, std::vector<float>{1.0f, 2.5f, 4.0f});
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    advance(0.9);
    EXPECT_TRUE(reader->only("index ").empty()); // before the first group
    EXPECT_EQ(player->currentIndex(), -1);
    // At 1.1 s group 0 is reported; at 2.1 s it is still the only report, so a group is never
    // reported twice.
    advance(0.2);
    EXPECT_EQ(reader->only("index "), (std::vector<std::string>{"index 1 0"}));
    advance(1.0);
    EXPECT_EQ(reader->only("index ").size(), 1u);
    advance(0.5);
    // The last group has no following start, so its span runs to the end of the item.
    advance(8.0); // the last group lasts to the end
    EXPECT_EQ(reader->only("index "), (std::vector<std::string>{"index 1 0", "index 1 1", "index 1 2"}));
    // With time marks present, the per-tick time report is never sent.
    EXPECT_EQ(reader->timeTicks, 0);
}

// Between group starts the monitor sleeps instead of looking every 0.02 s (350 looks for these
// seven seconds), yet each group is still reported within a tick of its start, at any rate, and a
// seek wakes it at once.
TEST_F(ZqMusicPlayerTest, MonitorSleepsBetweenGroupStartsAndStillReportsEachOnTime) {
    // For each rate, the group starts are turned into clock time by dividing by the rate. Example:
    // at rate 1.5, the group at 2.5 s falls 1.667 s after play.
    const float rates[] = {1.0f, 1.5f};
    for (const float rate : rates) {
        SCOPED_TRACE(rate);
        // Drops the previous round's item so the same item gets a fresh back end at position 0.
        player->stop();
        player->setRate(rate);
        const std::vector<float> starts{1.0f, 2.5f, 4.0f, 7.0f};
        auto item = std::make_shared<FakeItem>("1", true, true, starts);
        player->setPlaylist({item});
        player->prepareSong(item);
        player->play();
        const double began = clock().monotonic();
        for (std::size_t g = 0; g < starts.size(); ++g) {
            // Moves the clock to 1 ms before the group start, so the previous group must still be
            // current. Then 0.021 s later, one 0.02 s tick plus a margin, the group itself must be
            // reported.
            advance(began + double(starts[g]) / double(rate) - clock().monotonic() - 0.001);
            EXPECT_EQ(player->currentIndex(), long(g) - 1) << "before group " << g;
            advance(0.021);
            EXPECT_EQ(player->currentIndex(), long(g)) << "group " << g;
        }
        ASSERT_TRUE(backEnd());
        // Forty reads leaves room for only a handful of looks per group, against the hundreds a
        // look on every tick would take.
        EXPECT_LE(backEnd()->timeReads, 40);
        // After a seek to 1.2 s, group 0 must become current within a tick, so the seek has to
        // wake the sleeping monitor.
        player->setCurrentTime(1.2);
        advance(0.021);
        EXPECT_EQ(player->currentIndex(), 0);
    }
}

// playFrom(i) seeks 0.1 s past the start of group i and plays.
TEST_F(ZqMusicPlayerTest, PlayFromSeeksPastTheGroupStartAndReportsIt) {
    auto item = std::make_shared<FakeItem>("1", true, true, std::vector<float>{1.0f, 2.5f, 4.0f});
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    advance(5.0);
    EXPECT_EQ(player->currentIndex(), 2);
    player->pause();
    player->playFrom(0);
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(backEnd());
    // Group 0 starts at 1.0 s, so the seek lands at 1.1 s.
    EXPECT_NEAR(backEnd()->seeks.back(), 1.1, 1e-6);
    advance(0.02);
    EXPECT_EQ(player->currentIndex(), 0);
    EXPECT_EQ(reader->only("index ").back(), "index 1 0");
    // Index 7 is past the three groups and -1 is before them, so neither call seeks.
    player->playFrom(7); // no such group
    player->playFrom(-1);
    EXPECT_EQ(backEnd()->seeks.size(), 1u);
}

// Each span runs from a start to the next start in list order. With {3, 1, 5}, group 0 is [3, 1),
// group 1 is [1, 5) and holds 1.5 s, so group 1 is the one reported.
TEST_F(ZqMusicPlayerTest, MonitorTakesTheFirstSpanThatHoldsThePosition) {
    // Times stand in source order; group 0 spans nothing here.
    auto item = std::make_shared<FakeItem>("1", true, true, std::vector<float>{3.0f, 1.0f, 5.0f});
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    advance(1.5);
    EXPECT_EQ(reader->only("index "), (std::vector<std::string>{"index 1 1"}));
}

// With no timeline the monitor reports the position on each 0.02 s tick: 50 rising reports in one
// second, the last near 1.0 s and carrying the 10 s duration.
TEST_F(ZqMusicPlayerTest, WithoutTimeMarksThePositionIsReportedEveryTick) {
    auto item = std::make_shared<FakeItem>("1", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    advance(1.0);
    EXPECT_EQ(reader->timeTicks, 50);
    EXPECT_TRUE(std::is_sorted(reader->tickTimes.begin(), reader->tickTimes.end()));
    EXPECT_NEAR(reader->tickTimes.back(), 1.0, 0.021);
    EXPECT_DOUBLE_EQ(reader->lastDuration, 10.0);
    EXPECT_TRUE(reader->only("index ").empty());
}

// breakOff stops the back end without an end report. The monitor must notice within a tick, report
// stopped, give up the background task and end itself, while the item stays current.
TEST_F(ZqMusicPlayerTest, MonitorTurnsToPausedWhenTheBackEndStops) {
    auto item = std::make_shared<FakeItem>("1", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    advance(2.0);
    reader->events.clear();
    backEnd()->breakOff();
    advance(0.02);
    EXPECT_EQ(reader->events, (std::vector<std::string>{"stopped"}));
    EXPECT_EQ(player->playerBgTaskId(), ZqMusicPlayer::kInvalidBackgroundTask);
    const int ticks = reader->timeTicks;
    advance(1.0);
    EXPECT_EQ(reader->timeTicks, ticks); // the monitor is gone
    EXPECT_EQ(player->currentSong(), item);
}

// A duration of 0 makes FakeBackEnd::play do nothing. The player still reports started, and then
// the monitor's first look finds the back end stopped and reports stopped.
TEST_F(ZqMusicPlayerTest, UnplayableFileEndsInThePausedState) {
    durations["broken"] = 0.0;
    auto item = std::make_shared<FakeItem>("broken", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    EXPECT_EQ(reader->count("started"), 1);
    advance(0.02);
    EXPECT_EQ(reader->count("stopped"), 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->duration(), 0.0);
}

// --- preparing and stopping ---

TEST_F(ZqMusicPlayerTest, PreparingAnItem) {
    // Preparing announces the item and loads its timed text once. It also sets up the audio
    // session for playback, with the player as its delegate and one route-change listener.
    auto items = makeItems({true, true});
    player->setPlaylist(asList(items));
    player->prepareSong(items[0]);
    EXPECT_EQ(reader->events, (std::vector<std::string>{"willPlay 1"}));
    EXPECT_EQ(player->currentSong(), items[0]);
    EXPECT_EQ(player->currentIndex(), -1);
    EXPECT_EQ(items[0]->lyricsRequests(), 1);
    auto& session = media::AudioSession::sharedInstance();
    EXPECT_EQ(session.category(), media::AudioSessionCategory::Playback);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.delegate(), player);
    EXPECT_EQ(session.routeChangeListenerCount(), 1u);

    // Preparing the current item again builds no back end and sends no event.
    player->prepareSong(items[0]); // the current item: nothing
    EXPECT_EQ(created.size(), 1u);
    EXPECT_EQ(reader->events.size(), 1u);

    player->play();
    // Preparing a new item while playing leaves nothing playing and clears the old item's mark.
    // The listener count stays at 1, so a listener is not added on each prepare.
    player->prepareSong(items[1]);
    EXPECT_EQ(reader->only("willPlay "), (std::vector<std::string>{"willPlay 1", "willPlay 2"}));
    EXPECT_FALSE(items[0]->playing());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(session.routeChangeListenerCount(), 1u);

    // None drops the item, so the same item gets a new back end and new timed text.
    player->prepareSong(nullptr);
    EXPECT_EQ(player->currentSong(), nullptr);
    EXPECT_EQ(player->currentLyricsInfo(), nullptr);
    EXPECT_EQ(player->currentLyrics(), nullptr);
    EXPECT_TRUE(player->currentGroupTimeline().empty());
    player->prepareSong(items[1]);
    // A second request and a third back end show the item was loaded from scratch.
    EXPECT_EQ(items[1]->lyricsRequests(), 2);
    EXPECT_EQ(created, (std::vector<std::string>{"1", "2", "2"}));
}

TEST_F(ZqMusicPlayerTest, StopDropsEverything) {
    // A single group at 0.0 s makes index 0 current after 1 s.
    auto item = std::make_shared<FakeItem>("1", true, true, std::vector<float>{0.0f});
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    advance(1.0);
    EXPECT_TRUE(item->playing());
    EXPECT_EQ(player->currentIndex(), 0);
    auto old = backEnd();
    reader->events.clear();
    player->stop();
    EXPECT_EQ(reader->events, (std::vector<std::string>{"stopped"}));
    EXPECT_FALSE(item->playing());
    EXPECT_EQ(player->currentSong(), nullptr);
    EXPECT_EQ(player->currentIndex(), -1);
    EXPECT_EQ(player->player(), nullptr);
    // The old back end was stopped exactly once.
    EXPECT_EQ(old->stops(), 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
    EXPECT_EQ(player->duration(), 0.0);
    auto& session = media::AudioSession::sharedInstance();
    // Stop also releases the session: inactive, with no delegate, no listener and no background
    // task.
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(session.delegate(), nullptr);
    EXPECT_EQ(session.routeChangeListenerCount(), 0u);
    EXPECT_EQ(player->playerBgTaskId(), ZqMusicPlayer::kInvalidBackgroundTask);
    player->stop(); // without a back end: nothing
    EXPECT_EQ(reader->events.size(), 1u);
}

// play tells the delegate started, then playing with the item, and marks the item as playing.
// Repeated play or pause calls send nothing more.
TEST_F(ZqMusicPlayerTest, PlayTellsTheDelegateAndMarksTheItem) {
    auto item = std::make_shared<FakeItem>("1", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    reader->events.clear();
    player->play();
    EXPECT_EQ(reader->events, (std::vector<std::string>{"started", "playing 1"}));
    EXPECT_TRUE(item->playing());
    player->play(); // already playing
    EXPECT_EQ(reader->events.size(), 2u);
    player->pause();
    EXPECT_EQ(reader->events.back(), "stopped");
    player->pause(); // already paused
    EXPECT_EQ(reader->events.size(), 3u);
    // Without a delegate the item keeps its mark as it is.
    player->setDelegate({});
    // The mark is cleared by hand; play without a delegate must not set it again.
    item->setPlaying(false);
    player->play();
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(item->playing());
}

TEST_F(ZqMusicPlayerTest, PlayOrPauseToggles) {
    auto item = std::make_shared<FakeItem>("1", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->playOrPause();
    EXPECT_TRUE(player->isPlaying());
    player->playOrPause();
    EXPECT_FALSE(player->isPlaying());
}

// The test keeps old alive, so its posted end report does run; the player must not take it for the
// end of the current item.
TEST_F(ZqMusicPlayerTest, EndReportOfAFormerBackEndIsIgnored) {
    auto items = makeItems({true, true});
    player->setPlaylist(asList(items));
    reader->autoPlay = false;
    player->prepareSong(items[0]);
    auto old = backEnd();
    player->prepareSong(items[1]);
    player->play();
    reader->events.clear();
    old->reportEnd();
    // Runs the posted report before the checks.
    runUntilIdle();
    EXPECT_TRUE(reader->only("finished ").empty());
    EXPECT_EQ(player->currentSong(), items[1]);
    EXPECT_TRUE(player->isPlaying());
}

// --- audio session ---

TEST_F(ZqMusicPlayerTest, RouteChangesPauseOnlyWhenTheOutputWentAway) {
    // Only OldDeviceUnavailable pauses playback; the item stays current in every case.
    struct Case {
        media::RouteChangeReason reason;
        bool playingAfter;
    };
    for (const Case c : {Case{media::RouteChangeReason::OldDeviceUnavailable, false},
                         Case{media::RouteChangeReason::NewDeviceAvailable, true},
                         Case{media::RouteChangeReason::CategoryChange, true}}) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        auto item = std::make_shared<FakeItem>("1", true);
        player->setPlaylist({item});
        player->prepareSong(item);
        player->play();
        media::AudioSession::sharedInstance().routeChanged(c.reason);
        EXPECT_EQ(player->isPlaying(), c.playingAfter);
        EXPECT_EQ(player->currentSong(), item);
        // Drops the item so each round prepares a new back end.
        player->prepareSong(nullptr);
    }
    // An empty dictionary is a route change that carries no reason.
    fnd::Dictionary noReason;
    media::AudioSession::sharedInstance().routeChanged(noReason); // no listener left, nothing happens
}

TEST_F(ZqMusicPlayerTest, InterruptionResumesOnlyWithTheFlagAndOnlyIfItWasPlaying) {
    struct Case {
        const char* what;
        bool playingAtBegin;
        std::uint32_t flags;
        bool playingAfter;
    };
    // Only the resume bit counts, and it resumes only playback that the interruption itself
    // paused. Flags of 2 alone carry other bits and must not resume.
    const std::vector<Case> cases = {
        {"playing, resume flag", true, media::kInterruptionFlagShouldResume, true},
        {"playing, no flag", true, 0, false},
        {"paused, resume flag", false, media::kInterruptionFlagShouldResume, false},
        {"playing, other bits only", true, 2, false},
    };
    auto& session = media::AudioSession::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto item = std::make_shared<FakeItem>("1", true);
        player->setPlaylist({item});
        player->prepareSong(item);
        if (c.playingAtBegin) player->play();
        session.interruptionBegan();
        EXPECT_FALSE(player->isPlaying());
        session.interruptionEnded(c.flags);
        EXPECT_EQ(player->isPlaying(), c.playingAfter);
        if (c.playingAfter) {
            // Resuming also makes the session active again.
            EXPECT_TRUE(session.isActive());
        }
        player->prepareSong(nullptr);
    }
}

// The first interruption left the player paused, so the second began while paused and its resume
// flag must not start playback.
TEST_F(ZqMusicPlayerTest, EarlierInterruptionDoesNotResumePlaybackPausedSince) {
    auto& session = media::AudioSession::sharedInstance();
    auto item = std::make_shared<FakeItem>("1", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    session.interruptionBegan();
    session.interruptionEnded(0); // not resumed
    session.interruptionBegan();  // while paused
    session.interruptionEnded(media::kInterruptionFlagShouldResume);
    EXPECT_FALSE(player->isPlaying());
}

// --- remote control ---

TEST_F(ZqMusicPlayerTest, RemoteControlEventsDoWhatTheySay) {
    struct Case {
        int subtype;
        bool playingBefore;
        bool playingAfter;
        std::string itemAfter;
    };
    // Every case starts at item "2" with autoPlay off, so next and previous only prepare "3" or
    // "1" and leave it paused.
    const std::vector<Case> cases = {
        {100, false, true, "2"}, {100, true, true, "2"},   // play
        {101, true, false, "2"}, {101, false, false, "2"}, // pause
        {102, true, false, "2"}, {102, false, false, "2"}, // stop: paused, the item stays
        {103, true, false, "2"}, {103, false, true, "2"},  // toggle
        {104, true, false, "3"}, {105, true, false, "1"},  // next, previous
        {106, true, true, "2"},  {0, true, true, "2"},     // others: ignored
    };
    auto items = makeItems({true, true, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subtype);
        reader->autoPlay = false;
        player->setPlaylist(asList(items));
        // Dropping the item first makes items[1] a new item each round, which resets its back end,
        // position and state.
        player->prepareSong(nullptr);
        player->prepareSong(items[1]);
        if (c.playingBefore) player->play();
        player->remoteControlReceivedWithEvent(c.subtype);
        EXPECT_EQ(player->isPlaying(), c.playingAfter);
        EXPECT_EQ(nameOf(player->currentSong()), c.itemAfter);
    }
}

// The system's events reach the shared player through the key window and the end of the chain.
TEST_F(ZqMusicPlayerTest, RemoteControlEventsFromTheSystemReachThePlayer) {
    // delivered is what sendRemoteControlEvent returns; in these cases it is true exactly when
    // reception is on.
    struct Case {
        const char* what;
        bool receiving;
        bool playingBefore;
        ui::EventSubtype subtype;
        bool delivered;
        bool playingAfter;
        std::string itemAfter;
    };
    const std::vector<Case> cases = {
        {"toggle plays a paused player", true, false, ui::EventSubtype::RemoteControlTogglePlayPause, true,
         true, "2"},
        {"toggle pauses a playing one", true, true, ui::EventSubtype::RemoteControlTogglePlayPause, true,
         false, "2"},
        {"next moves on", true, true, ui::EventSubtype::RemoteControlNextTrack, true, false, "3"},
        {"previous moves back", true, false, ui::EventSubtype::RemoteControlPreviousTrack, true, false, "1"},
        {"reception off: nothing", false, false, ui::EventSubtype::RemoteControlTogglePlayPause, false, false,
         "2"},
        {"reception off, next: nothing", false, true, ui::EventSubtype::RemoteControlNextTrack, false, true,
         "2"},
    };
    // Installs the handler reached at the end of the responder chain; the key window gives the
    // event a chain to travel.
    installGlobalRemoteResponser();
    auto window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    auto& app = ui::Application::shared();
    auto items = makeItems({true, true, true});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reader->autoPlay = false;
        player->setPlaylist(asList(items));
        player->prepareSong(nullptr);
        player->prepareSong(items[1]);
        if (c.playingBefore) player->play();
        if (c.receiving)
            app.beginReceivingRemoteControlEvents();
        else
            app.endReceivingRemoteControlEvents();
        EXPECT_EQ(app.sendRemoteControlEvent(c.subtype), c.delivered);
        // Runs anything the event left on the main loop before the checks.
        runUntilIdle();
        EXPECT_EQ(player->isPlaying(), c.playingAfter);
        EXPECT_EQ(nameOf(player->currentSong()), c.itemAfter);
    }
    // Reception and the global handler are process-wide, so both are switched off for the tests
    // that follow.
    app.endReceivingRemoteControlEvents();
    ui::Responder::setGlobalRemoteControlHandler({});
}

// backgroundSupportStart and backgroundSupportEnd each call their hook once, in that order.
TEST_F(ZqMusicPlayerTest, BackgroundSupportSwitchesRemoteControlEvents) {
    std::vector<std::string> calls;
    ZqMusicPlayer::Hooks hooks;
    hooks.beginReceivingRemoteControlEvents = [&] { calls.push_back("begin"); };
    hooks.endReceivingRemoteControlEvents = [&] { calls.push_back("end"); };
    player->setHooks(hooks);
    player->backgroundSupportStart();
    player->backgroundSupportEnd();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end"}));
}

// --- background task ---

TEST_F(ZqMusicPlayerTest, BackgroundTaskIsHeldWhilePlaying) {
    std::vector<std::string> calls;
    ZqMusicPlayer::Hooks hooks;
    // Hands out id 42 so the test can see it returned by playerBgTaskId and passed back to the end
    // hook.
    hooks.beginBackgroundTask = [&] {
        calls.push_back("begin");
        return std::uint64_t(42);
    };
    hooks.endBackgroundTask = [&](std::uint64_t id) { calls.push_back("end " + std::to_string(id)); };
    player->setHooks(hooks);
    auto item = std::make_shared<FakeItem>("1", true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    EXPECT_EQ(player->playerBgTaskId(), 42u);
    player->startPlayerBgTask(); // already held
    player->pause();
    EXPECT_EQ(player->playerBgTaskId(), ZqMusicPlayer::kInvalidBackgroundTask);
    // With no task held, clearPlayerBgTask calls no hook, so the log stays at one begin and one
    // end.
    player->clearPlayerBgTask();
    EXPECT_EQ(calls, (std::vector<std::string>{"begin", "end 42"}));

    // Without multitasking support, play takes no background task.
    hooks.multitaskingSupported = [] { return false; };
    player->setHooks(hooks);
    player->play();
    EXPECT_EQ(player->playerBgTaskId(), ZqMusicPlayer::kInvalidBackgroundTask);
}

// --- settings ---

TEST_F(ZqMusicPlayerTest, SettingsStartFromTheDefaultsAndAreWrittenAtOnce) {
    // Defaults on a fresh store: PlayOnce, not shuffled, rate 1.
    EXPECT_EQ(player->repeatStatus(), RepeatStatus::PlayOnce);
    EXPECT_FALSE(player->shuffled());
    EXPECT_FLOAT_EQ(player->rate(), 1.0f);
    player->setRepeatStatus(RepeatStatus::RepeatItem);
    player->setShuffled(true);
    player->setRate(1.5f);
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // Each setter writes at once; RepeatItem is stored as 3.
    EXPECT_EQ(defaults.integerForKey("RepeatStatusKey"), 3);
    EXPECT_TRUE(defaults.boolForKey("ShuffledKey"));
    EXPECT_FLOAT_EQ(defaults.floatForKey("PlayerRatekey"), 1.5f);

    // A new shared player reads the saved values back.
    ZqMusicPlayer::resetSharedPlayer();
    player = makePlayer();
    EXPECT_EQ(player->repeatStatus(), RepeatStatus::RepeatItem);
    EXPECT_TRUE(player->shuffled());
    EXPECT_FLOAT_EQ(player->rate(), 1.5f);

    // Clearing writes the default values rather than removing the keys: false, 1.0 and 0, each key
    // still present.
    player->clearSavedPlayerSettings();
    EXPECT_FALSE(defaults.boolForKey("ShuffledKey"));
    ASSERT_TRUE(defaults.objectForKey("ShuffledKey").has_value());
    EXPECT_FLOAT_EQ(defaults.floatForKey("PlayerRatekey"), 1.0f);
    EXPECT_EQ(defaults.integerForKey("RepeatStatusKey"), 0);
    ASSERT_TRUE(defaults.objectForKey("RepeatStatusKey").has_value());
}

TEST_F(ZqMusicPlayerTest, SavedRateNeedsTheRatePlayer) {
    struct Case {
        bool hasRatePlayer;
        std::optional<double> stored;
        float expected;
    };
    // The saved rate counts only when the rate player exists. A missing value or no rate player
    // gives 1.0, and 0.5 shows a slow rate is kept.
    const std::vector<Case> cases = {
        {true, 1.5, 1.5f},
        {false, 1.5, 1.0f},
        {true, std::nullopt, 1.0f},
        {true, 0.5, 0.5f},
    };
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    for (const auto& c : cases) {
        media::Capabilities::setHasRatePlayer(c.hasRatePlayer);
        if (c.stored) {
            defaults.setDouble("PlayerRatekey", *c.stored);
        } else {
            defaults.removeObjectForKey("PlayerRatekey");
        }
        EXPECT_FLOAT_EQ(ZqMusicPlayer::getSavedRate(), c.expected);
    }
}

TEST_F(ZqMusicPlayerTest, StoredRepeatStatusOutOfRangeReadsAsPlayOnce) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // Stored values outside the range the enum accepts, here -1, 4 and 99, fall back to PlayOnce,
    // while 2 reads as PlayItemOnce.
    for (long long stored : {-1LL, 4LL, 99LL}) {
        defaults.setInteger("RepeatStatusKey", stored);
        EXPECT_EQ(ZqMusicPlayer::getSavedRepeatStatus(), RepeatStatus::PlayOnce);
    }
    defaults.setInteger("RepeatStatusKey", 2);
    EXPECT_EQ(ZqMusicPlayer::getSavedRepeatStatus(), RepeatStatus::PlayItemOnce);
}

TEST_F(ZqMusicPlayerTest, RateGoesToTheBackEnd) {
    auto items = makeItems({true, true});
    player->setPlaylist(asList(items));
    player->prepareSong(items[0]);
    // setRate reaches the existing back end, and each new back end also gets it.
    player->setRate(1.5f);
    EXPECT_FLOAT_EQ(backEnd()->rate(), 1.5f);
    player->prepareSong(items[1]);
    EXPECT_FLOAT_EQ(backEnd()->rate(), 1.5f);
    player->play();
    advance(2.0);
    // 2 s of clock time at rate 1.5 gives a position of 3.0 s.
    EXPECT_NEAR(player->currentTime(), 3.0, 0.01);
    // A rate of 0 is not passed to a new back end.
    player->setRate(0.0f);
    player->prepareSong(items[0]);
    // The new back end runs at 1.0 instead of 0.
    EXPECT_FLOAT_EQ(backEnd()->rate(), 1.0f);
}

// --- the list ---

TEST_F(ZqMusicPlayerTest, ShuffledOrderStartsWithTheFirstItemAndSurvivesToggling) {
    // For each start item, the shuffled list begins with it and holds the same items. Turning
    // shuffle off gives back the list in its given order, and turning it on again brings back the
    // same shuffled order rather than a new one.
    std::vector<bool> ready(20, true);
    auto items = makeItems(ready);
    const auto list = asList(items);
    for (int start : {0, 7, 19}) {
        SCOPED_TRACE(start);
        player->setShuffled(true);
        player->setPlaylist(list, items[start]);
        const ZqMusicPlayer::Playlist shuffled = player->playlist();
        ASSERT_EQ(shuffled.size(), list.size());
        EXPECT_EQ(shuffled[0], items[start]);
        EXPECT_TRUE(std::is_permutation(shuffled.begin(), shuffled.end(), list.begin()));
        player->setShuffled(false);
        EXPECT_EQ(player->playlist(), list);
        player->setShuffled(true);
        EXPECT_EQ(player->playlist(), shuffled);
    }
    auto outsider = std::make_shared<FakeItem>("x", true);
    // A start item outside the list, or no start item, still yields a permutation of the list; an
    // empty list stays empty.
    player->setPlaylist(list, outsider);
    EXPECT_TRUE(std::is_permutation(player->playlist().begin(), player->playlist().end(), list.begin()));
    player->setPlaylist(list);
    EXPECT_TRUE(std::is_permutation(player->playlist().begin(), player->playlist().end(), list.begin()));
    player->setPlaylist({});
    EXPECT_TRUE(player->playlist().empty());
}

TEST_F(ZqMusicPlayerTest, TimedTextOfTheCurrentItemIsReadThroughThePlayer) {
    auto item = std::make_shared<FakeItem>("1", true, true, std::vector<float>{0.5f, 1.5f});
    player->setPlaylist({item});
    player->prepareSong(item);
    ASSERT_NE(player->currentLyrics(), nullptr);
    // currentLyrics points at the text of currentLyricsInfo itself, and the ranges and timeline
    // come from that same info.
    EXPECT_EQ(player->currentLyrics(), &player->currentLyricsInfo()->text());
    EXPECT_EQ(player->currentGroupRanges().size(), 2u);
    EXPECT_EQ(player->currentGroupTimeline(), (std::vector<float>{0.5f, 1.5f}));
}

// sharedPlayer returns one object on every call: the one the fixture made.
TEST_F(ZqMusicPlayerTest, SharedPlayerIsOneObject) {
    EXPECT_EQ(ZqMusicPlayer::sharedPlayer(), ZqMusicPlayer::sharedPlayer());
    EXPECT_EQ(ZqMusicPlayer::sharedPlayer(), player);
}

} // namespace

// --- with the real back ends on a generated tone ---

namespace {

// Reuses the fixture but plays a real 10 s tone file through the player's own back ends.
class ZqMusicPlayerAudioTest : public ZqMusicPlayerTest {
protected:
    void SetUp() override {
        ZqMusicPlayerTest::SetUp();
        m_tone = media_test::toneMp3(10.0);
        // An empty path means the tone could not be made, and the test stops there.
        ASSERT_FALSE(m_tone.empty()) << "the test tone could not be encoded (is lame installed?)";
        // A null factory makes the player build its own back ends from the URL.
        player->setBackEndFactory(nullptr); // media::AudioPlayer::playerWithURL
    }
    std::filesystem::path m_tone;
};

TEST_F(ZqMusicPlayerAudioTest, PlaysThroughTheListAndStopsAtTheStartOfTheLast) {
    // Both back-end kinds are tried by switching the rate-player capability before making a new
    // shared player.
    for (bool ratePlayer : {true, false}) {
        SCOPED_TRACE(ratePlayer ? "AVPlayerWrapper" : "AVAudioPlayerWrapper");
        media::Capabilities::setHasRatePlayer(ratePlayer);
        ZqMusicPlayer::resetSharedPlayer();
        // makePlayer is not used here, since it would install the fake factory again.
        player = ZqMusicPlayer::sharedPlayer();
        reader = std::make_shared<RecordingReader>();
        reader->player = player;
        player->setDelegate(reader);
        // Both items use the same file; only the first has groups, at 0 and 5 s.
        auto first = std::make_shared<FakeItem>(m_tone.string(), true, true, std::vector<float>{0.0f, 5.0f});
        auto second = std::make_shared<FakeItem>(m_tone.string(), true);
        player->setPlaylist({first, second});
        player->prepareSong(first);
        EXPECT_NEAR(player->duration(), 10.0, 0.03);
        player->play();
        advance(6.0);
        EXPECT_EQ(reader->only("index "), (std::vector<std::string>{"index " + m_tone.string() + " 0",
                                                                    "index " + m_tone.string() + " 1"}));
        EXPECT_NEAR(player->currentTime(), 6.0, 0.03);
        // By 10.05 s the first item has ended and the second has been announced. By 20.15 s the
        // second has ended as well, and as the last item in PlayOnce it is left paused at its
        // start.
        advance(4.05);
        EXPECT_EQ(reader->only("finished ").size(), 1u);
        EXPECT_EQ(player->currentSong(), second);
        advance(10.1);
        EXPECT_EQ(reader->only("finished ").size(), 2u);
        EXPECT_EQ(player->currentSong(), second);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_NEAR(player->currentTime(), 0.0, 0.03);
        EXPECT_EQ(reader->only("playing ").size(), 2u);
    }
}

TEST_F(ZqMusicPlayerAudioTest, RateShortensTheItem) {
    media::Capabilities::setHasRatePlayer(true);
    player->setRepeatStatus(RepeatStatus::PlayItemOnce);
    auto item = std::make_shared<FakeItem>(m_tone.string(), true);
    player->setPlaylist({item});
    player->prepareSong(item);
    player->setRate(1.5f);
    player->play();
    advance(6.4);
    EXPECT_TRUE(player->isPlaying());
    advance(0.5);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(reader->events.back(), "stopped");
}

} // namespace
