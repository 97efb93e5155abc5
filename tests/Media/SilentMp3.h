// Test audio made byte by byte: MPEG-1 Layer III frames whose side information and main data are
// all zero, which decode to silence. Lets a test build streams no encoder writes, such as one that
// changes its sample rate or channel count in the middle. Header only; also seeds the mp3 fuzz target.
#pragma once

#include <cstdint>
#include <string>

namespace media_test {

inline constexpr int kSamplesPerMp3Frame = 1152;

// `count` frames at 128 kbit/s; `sampleRate` is 44100, 48000 or 32000.
inline std::string silentMp3Frames(int count, int sampleRate, bool stereo) {
    const int rateIndex = sampleRate == 48000 ? 1 : sampleRate == 32000 ? 2 : 0;
    const std::size_t frameBytes = static_cast<std::size_t>(144 * 128000 / sampleRate);
    std::string frame(frameBytes, '\0');
    frame[0] = static_cast<char>(0xFF);
    frame[1] = static_cast<char>(0xFB);                  // MPEG-1, Layer III, no CRC
    frame[2] = static_cast<char>(0x90 | rateIndex << 2); // 128 kbit/s, no padding
    frame[3] = static_cast<char>(stereo ? 0x00 : 0xC0);  // stereo or mono
    std::string out;
    for (int i = 0; i < count; ++i)
        out += frame;
    return out;
}

} // namespace media_test
