#include "Platform/Media/Mp3Decoder.h"

#include "SilentMp3.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using media::Mp3Decoder;
using media_test::silentMp3Frames;

std::vector<std::uint8_t> bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

// Reads to the end in pieces; returns the frames delivered.
std::int64_t readThrough(Mp3Decoder& d) {
    std::vector<float> buffer(1000 * 2);
    std::int64_t total = 0;
    while (!d.atEnd()) {
        const std::size_t got = d.read(buffer.data(), 1000);
        total += static_cast<std::int64_t>(got);
        if (got == 0) break;
    }
    return total;
}

// A stream that changes its rate or channel count in the middle is damaged from the change on:
// reading stops there, and the length, the position and the end of the item agree on it.
TEST(Mp3Decoder, FormatChangesMidStreamEndTheItem) {
    struct Case {
        const char* name;
        int rate;
        bool stereo;
    };
    const Case cases[] = {
        {"the sample rate changes", 48000, false},
        {"the channel count changes", 44100, true},
        {"both change", 32000, true},
    };
    const std::string head = silentMp3Frames(20, 44100, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = Mp3Decoder::openMemory(bytesOf(head + silentMp3Frames(20, c.rate, c.stereo)));
        ASSERT_TRUE(opened);
        auto& d = **opened;
        EXPECT_EQ(d.sampleRate(), 44100);
        EXPECT_EQ(d.channels(), 1);
        const std::int64_t delivered = readThrough(d);
        EXPECT_TRUE(d.failed());
        EXPECT_TRUE(d.atEnd());
        EXPECT_EQ(d.tell(), delivered);
        EXPECT_EQ(d.lengthFrames(), delivered);
        // The first part plays whole (give or take the decoder's start-up frame).
        EXPECT_GE(delivered, 18 * media_test::kSamplesPerMp3Frame);
        EXPECT_LE(delivered, 20 * media_test::kSamplesPerMp3Frame);
        // A seek back plays the same part again and stops at the same place.
        ASSERT_TRUE(d.seek(delivered / 2));
        EXPECT_EQ(readThrough(d), delivered - delivered / 2);
        EXPECT_EQ(d.tell(), delivered);
    }
}

// The control: one format throughout reads to the end without a fault.
TEST(Mp3Decoder, OneFormatReadsToItsLength) {
    for (bool stereo : {false, true}) {
        SCOPED_TRACE(stereo);
        auto opened = Mp3Decoder::openMemory(bytesOf(silentMp3Frames(40, 44100, stereo)));
        ASSERT_TRUE(opened);
        auto& d = **opened;
        EXPECT_EQ(d.channels(), stereo ? 2 : 1);
        const std::int64_t length = d.lengthFrames();
        EXPECT_EQ(readThrough(d), length);
        EXPECT_FALSE(d.failed());
        EXPECT_EQ(d.tell(), length);
    }
}

} // namespace
