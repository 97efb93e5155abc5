// Decoding cost per second of audio, alone and with the time stretch at rate 1.5. Reference in the
// same run: mpg123 (and SoundTouch at 1.5) on the same file with nothing around them
// (bench/RawAudio.h). What the stretch adds is reported as absolute processor time.
#include "Platform/Media/AudioSource.h"
#include "Platform/Media/Mp3Decoder.h"
#include "bench/BenchRatio.h"
#include "bench/RawAudio.h"
#include "tests/Media/ToneFile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace {

constexpr double kToneSeconds = 10.0;

std::unique_ptr<media::AudioSource> openTone(double rate) {
    auto decoder = media::Mp3Decoder::openFile(media_test::toneMp3(kToneSeconds));
    if (!decoder) return nullptr;
    auto source = std::make_unique<media::AudioSource>(std::move(*decoder), true);
    source->setRate(rate);
    return source;
}

std::int64_t renderAll(media::AudioSource& source, std::vector<float>& buffer) {
    source.seek(0.0);
    std::int64_t frames = 0;
    while (const std::size_t n = source.render(buffer.data(), buffer.size() / source.channels()))
        frames += n;
    return frames;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void renderAtRate(benchmark::State& state, double rate) {
    auto source = openTone(rate);
    if (!source) {
        state.SkipWithError("the test tone could not be made (lame missing?)");
        return;
    }
    const auto file = media_test::toneMp3(kToneSeconds);
    std::vector<float> buffer(4096 * 2);
    std::int64_t frames = 0, rawFrames = 0;
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] { frames += renderAll(*source, buffer); });
        benchmark::DoNotOptimize(buffer.data());
        ratio.reference(state, [&] { rawFrames += bench::rawDecodeAndStretch(file, rate).outputFrames; });
    }
    ratio.report(state, rate == 1.0 ? "raw_mpg123" : "raw_mpg123_soundtouch");
    state.counters["raw_output_frames"] = double(rawFrames) / double(state.iterations());
    // CPU seconds spent per second of source audio.
    state.counters["cpu_s_per_audio_s"] = benchmark::Counter(
        kToneSeconds * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["output_frames"] = double(frames) / double(state.iterations());
}

void BM_DecodeOnly(benchmark::State& state) {
    renderAtRate(state, 1.0);
}
void BM_DecodeAndStretchAt1_5(benchmark::State& state) {
    renderAtRate(state, 1.5);
}

// What the stretch at 1.5 adds to decoding, in processor milliseconds per 10 s of audio: both of
// the system's pipelines measured side by side in each iteration, so the difference does not
// depend on how the two separate runs above happened to be scheduled. Absolute times, no ratio:
// the two sides do different work, so neither is the other's floor (the rows above carry the
// ratios to raw mpg123 and SoundTouch doing the same work).
void BM_StretchOverDecodeRatio(benchmark::State& state) {
    auto plain = openTone(1.0);
    auto stretched = openTone(1.5);
    if (!plain || !stretched) {
        state.SkipWithError("the test tone could not be made (lame missing?)");
        return;
    }
    std::vector<float> buffer(4096 * 2);
    double plainCpu = 0.0, stretchedCpu = 0.0;
    for (auto _ : state) {
        const double t0 = threadCpuSeconds();
        renderAll(*plain, buffer);
        const double t1 = threadCpuSeconds();
        renderAll(*stretched, buffer);
        const double t2 = threadCpuSeconds();
        plainCpu += t1 - t0;
        stretchedCpu += t2 - t1;
        benchmark::DoNotOptimize(buffer.data());
    }
    const double n = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["decode_cpu_ms"] = plainCpu / n * 1e3;
    state.counters["decode_and_stretch_cpu_ms"] = stretchedCpu / n * 1e3;
    state.counters["stretch_added_cpu_ms"] = (stretchedCpu - plainCpu) / n * 1e3;
}

} // namespace

BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAndStretchAt1_5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchOverDecodeRatio)->Unit(benchmark::kMillisecond);
