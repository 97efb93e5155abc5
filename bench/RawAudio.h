// The floor of playing an mp3: mpg123 decoding it to float samples and, away from rate 1,
// SoundTouch changing its tempo, with nothing around them (no player, no output, no clock). The
// media and window benchmarks measure the system's playing against it in the same run.
#pragma once

#include <SoundTouch.h>
#include <mpg123.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench {

struct RawAudioRun {
    std::int64_t sourceFrames = 0; // decoded
    std::int64_t outputFrames = 0; // after the tempo change
    long sampleRate = 0;
    double sourceSeconds() const { return sampleRate > 0 ? double(sourceFrames) / double(sampleRate) : 0; }
};

// Decodes the whole file (and stretches it to `rate` when rate != 1); empty when it cannot be read.
inline RawAudioRun rawDecodeAndStretch(const std::filesystem::path& file, double rate) {
    RawAudioRun run;
    int error = MPG123_OK;
    mpg123_handle* h = mpg123_new(nullptr, &error);
    if (!h) return run;
    long sampleRate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open(h, file.c_str()) != MPG123_OK ||
        mpg123_getformat(h, &sampleRate, &channels, &encoding) != MPG123_OK) {
        mpg123_delete(h);
        return run;
    }
    mpg123_format_none(h);
    mpg123_format(h, sampleRate, channels, MPG123_ENC_FLOAT_32);
    run.sampleRate = sampleRate;
    soundtouch::SoundTouch stretch;
    stretch.setSampleRate(static_cast<unsigned>(sampleRate));
    stretch.setChannels(static_cast<unsigned>(channels));
    stretch.setTempo(rate);
    std::vector<float> in(4096 * std::size_t(channels)), out(4096 * std::size_t(channels));
    auto drain = [&] {
        while (const unsigned n = stretch.receiveSamples(out.data(), 4096))
            run.outputFrames += n;
    };
    for (;;) {
        std::size_t bytes = 0;
        const int rc =
            mpg123_read(h, reinterpret_cast<unsigned char*>(in.data()), in.size() * sizeof(float), &bytes);
        const auto frames = static_cast<unsigned>(bytes / sizeof(float) / std::size_t(channels));
        run.sourceFrames += frames;
        if (rate == 1.0) {
            run.outputFrames += frames;
        } else if (frames > 0) {
            stretch.putSamples(in.data(), frames);
            drain();
        }
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break;
    }
    if (rate != 1.0) {
        stretch.flush();
        drain();
    }
    mpg123_close(h);
    mpg123_delete(h);
    return run;
}

} // namespace bench
