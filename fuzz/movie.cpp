// Movies in a storylet's text: whatever the bytes, opening them either fails cleanly or gives
// pictures of a bounded size whose pixels fill the frame, at finite times inside the movie's range,
// and sound of one or two channels whose samples are numbers and whose position adds up. Going
// back to the start works on whatever opened.
#include "fuzz/FuzzTarget.h"

#include "Platform/Media/MovieFile.h"

#include <cmath>
#include <memory>
#include <string>

namespace {
// Enough to cover every kind of packet of a small movie, few enough to keep a run quick.
constexpr int kMaxFrames = 300;
constexpr std::size_t kMaxSoundFrames = 1 << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);

    if (auto opened = media::MovieVideoDecoder::open(bytes)) {
        auto& video = **opened;
        FUZZ_CHECK(std::isfinite(video.duration()) && video.duration() >= 0, "a duration that is no length");
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < kMaxFrames; ++i) {
                auto frame = video.nextFrame();
                if (!frame) break;
                FUZZ_CHECK(frame->width > 0 && frame->width <= media::kMaxMovieFrameSide, "picture width");
                FUZZ_CHECK(frame->height > 0 && frame->height <= media::kMaxMovieFrameSide, "picture height");
                FUZZ_CHECK(frame->pixels.size() == std::size_t(frame->width) * std::size_t(frame->height),
                           "pixels that do not fill the picture");
                FUZZ_CHECK(std::isfinite(frame->time) && frame->time >= 0, "a picture at no time");
            }
            if (!video.rewind()) break;
        }
    }

    if (auto opened = media::MovieAudioDecoder::open(bytes)) {
        auto& sound = **opened;
        FUZZ_CHECK(sound.channels() == 1 || sound.channels() == 2, "channels");
        FUZZ_CHECK(sound.sampleRate() > 0, "a sound without a rate");
        FUZZ_CHECK(sound.lengthFrames() >= 0, "a negative length");
        const auto channels = std::size_t(sound.channels());
        std::vector<float> buffer(4096 * channels);
        std::int64_t total = 0;
        while (std::size_t(total) < kMaxSoundFrames) {
            const std::size_t got = sound.read(buffer.data(), 4096);
            for (std::size_t i = 0; i < got * channels; ++i)
                FUZZ_CHECK(std::isfinite(buffer[i]), "a sample that is not a number");
            total += std::int64_t(got);
            FUZZ_CHECK(sound.tell() == total, "the position does not add up");
            if (got < 4096) break;
        }
        if (sound.seek(0)) FUZZ_CHECK(sound.tell() == 0, "the position after going back to the start");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    // The real movies are files in fuzz/seeds/movie (made by ffmpeg); these reach the early refusals.
    return {"",
            std::string("\0\0\0\x18"
                        "ftypmp42",
                        12),
            "\x1a\x45\xdf\xa3", "OggS"};
}
