// One tick of the player's monitor with 1,000 sentence groups, at a position in the last group:
// the tick walks every start time and reports nothing new, the steady state while playing.
// Allocations are counted to show that a tick makes none. Reference: the floor of the same job, a
// linear walk of the 1,000 start times against the position with the last reported index kept.
#include "Classes/Reader/ZqMusicPlayer.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

namespace {
std::atomic<std::size_t> g_allocations{0};
}

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// GCC cannot see that these replace the operator new above, whose memory comes from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

class StaticLyrics : public LyricsInfo {
public:
    explicit StaticLyrics(std::size_t groups) {
        for (std::size_t i = 0; i < groups; ++i) {
            m_timeline.push_back(float(i));
            m_ranges.emplace_back(i * 20, 20);
        }
    }
    const text::AttributedString& text() override { std::abort(); }
    const std::vector<text::Range>& groupRanges() override { return m_ranges; }
    const std::vector<float>& groupTimeline() override { return m_timeline; }

private:
    std::vector<text::Range> m_ranges;
    std::vector<float> m_timeline;
};

class BenchItem : public PlayableItem {
public:
    std::optional<bool> hasAudio() const override { return true; }
    bool ready() const override { return true; }
    std::string localUrl() const override { return "bench.mp3"; }
    bool playing() const override { return m_playing; }
    void setPlaying(bool playing) override { m_playing = playing; }
    std::shared_ptr<LyricsInfo> lyricsInfo() const override { return std::make_shared<StaticLyrics>(1000); }

private:
    bool m_playing = false;
};

// Always playing, standing at one position.
class StillBackEnd : public media::AudioPlayer {
public:
    void play() override { m_playing = true; }
    void pause() override { m_playing = false; }
    bool isPlaying() const override { return m_playing; }
    double currentTime() const override { return 999.5; }
    double duration() const override { return 1000.0; }

private:
    bool m_playing = false;
};

class CountingReader : public ZqMusicPlayerDelegate {
public:
    void playerPlayingIndex(ZqMusicPlayer&, const Item&, long) override { ++reports; }
    long reports = 0;
};

void BM_MonitorTick1000Groups(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / "vantle-bench-player";
    fnd::AppHome::setRoot(home);
    fnd::UserDefaults::resetStandardUserDefaults();
    fnd::setClock(std::make_shared<fnd::ManualClock>());

    auto player = ZqMusicPlayer::sharedPlayer();
    player->setBackEndFactory([](const std::string&) { return std::make_shared<StillBackEnd>(); });
    auto reader = std::make_shared<CountingReader>();
    player->setDelegate(reader);
    auto item = std::make_shared<BenchItem>();
    player->setPlaylist({item});
    player->prepareSong(item);
    player->play();
    player->monitoring(); // reports the last group once

    // The floor: the same walk over plain floats, as a tick must do it.
    std::vector<float> timeline;
    for (int i = 0; i < 1000; ++i)
        timeline.push_back(float(i));
    long lastIndex = -1;
    long floorReports = 0;
    auto floorTick = [&] {
        const double now = 999.5;
        long index = -1;
        for (std::size_t i = 0; i < timeline.size(); ++i)
            if (double(timeline[i]) <= now) index = long(i);
        if (index != lastIndex) {
            lastIndex = index;
            ++floorReports;
        }
        benchmark::DoNotOptimize(index);
    };
    bench::Ratio ratio;
    std::size_t allocations = 0;
    for (auto _ : state) {
        ratio.ours([&] {
            const std::size_t before = g_allocations.load();
            for (int i = 0; i < 100; ++i)
                player->monitoring();
            allocations += g_allocations.load() - before;
        });
        ratio.reference(state, [&] {
            for (int i = 0; i < 100; ++i)
                floorTick();
        });
    }
    ratio.report(state, "plain_walk");
    state.counters["allocations_per_tick"] = double(allocations) / double(state.iterations() * 100);
    state.counters["reports"] = double(reader->reports);

    ZqMusicPlayer::resetSharedPlayer();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    fnd::setClock(nullptr);
}

} // namespace

BENCHMARK(BM_MonitorTick1000Groups);
