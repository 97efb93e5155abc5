// Downloaded storylet audio: what opens has a length, reading it through delivers exactly that
// many frames unless the stream is damaged (and never more), and positions add up across reads and
// seeks.
#include "fuzz/FuzzTarget.h"

#include "Platform/Media/Mp3Decoder.h"
#include "tests/Media/SilentMp3.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto opened = media::Mp3Decoder::openMemory(std::vector<std::uint8_t>(data, data + size));
    if (!opened) return 0;
    auto& decoder = **opened;
    const std::int64_t length = decoder.lengthFrames();
    FUZZ_CHECK(length > 0 && decoder.sampleRate() > 0, "an opened stream without audio");
    FUZZ_CHECK(decoder.channels() == 1 || decoder.channels() == 2, "channels");
    const auto channels = static_cast<std::size_t>(decoder.channels());

    std::vector<float> buffer(4096 * channels);
    std::int64_t total = 0;
    while (!decoder.atEnd()) {
        const std::size_t got = decoder.read(buffer.data(), 4096);
        for (std::size_t i = 0; i < got * channels; ++i)
            FUZZ_CHECK(std::isfinite(buffer[i]), "a sample that is not a number");
        total += static_cast<std::int64_t>(got);
        FUZZ_CHECK(decoder.tell() == total, "the position does not add up");
        FUZZ_CHECK(total <= decoder.lengthFrames(), "more frames than the length");
        if (got == 0) break;
    }
    if (!decoder.failed()) FUZZ_CHECK(total == decoder.lengthFrames(), "fewer frames than the length");
    FUZZ_CHECK(decoder.lengthFrames() <= length, "the length grew");

    // In a stream with junk between frames mpg123 may only find a frame near the target; the
    // position then says where it landed, and reading goes on from there.
    const std::int64_t middle = decoder.lengthFrames() / 2;
    if (decoder.seek(middle)) {
        const std::int64_t landed = decoder.tell();
        FUZZ_CHECK(landed >= 0 && landed <= decoder.lengthFrames(), "a seek outside the stream");
        const std::size_t got = decoder.read(buffer.data(), 1024);
        FUZZ_CHECK(decoder.tell() == landed + static_cast<std::int64_t>(got), "the position after a seek");
        FUZZ_CHECK(decoder.tell() <= decoder.lengthFrames(), "read past the length after a seek");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    using media_test::silentMp3Frames;
    return {
        silentMp3Frames(6, 44100, false),
        silentMp3Frames(5, 48000, true),
        "ID3\x03\x00\x00\x00\x00\x00\x00" + silentMp3Frames(4, 32000, false),
    };
}
