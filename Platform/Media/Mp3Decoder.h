// Mp3Decoder: one mp3 stream (a file, or bytes held in memory) decoded to interleaved 32-bit float
// frames, with its exact length and sample-accurate seeking. Single owner, one thread at a time
// (the playback engine calls it under its lock).
//
// Damage keeps time. Bytes lost in the middle of a stream (a bad sector, a download glitch) cost
// the mp3 frames they held, and the decoder may take a few false frames out of the bytes after
// them; dropping all of that would play the rest early, out of step with anything timed against
// the stream (the timed text's marks). So the stream's own frames are played where they belong:
// false frames (another layer, rate or channel count) are dropped, and the time of the frames
// lost in a gap, reckoned from its size at the bit rate around it, is played as silence.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Media/SampleDecoder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace media {

// Errors of the media layer use the platform's domain and codes for unreadable media.
inline constexpr const char* kMediaErrorDomain = "AVFoundationErrorDomain";
inline constexpr long kMediaErrorUnknown = -11800;
inline constexpr long kMediaErrorFileFormatNotRecognized = -11828;
inline constexpr long kMediaErrorFileFailedToParse = -11829;

class Mp3Decoder final : public SampleDecoder {
public:
    static fnd::Result<std::unique_ptr<Mp3Decoder>> openFile(const std::filesystem::path& file);
    static fnd::Result<std::unique_ptr<Mp3Decoder>> openMemory(std::vector<std::uint8_t> bytes);
    ~Mp3Decoder() override;
    Mp3Decoder(const Mp3Decoder&) = delete;
    Mp3Decoder& operator=(const Mp3Decoder&) = delete;

    int sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }
    std::int64_t lengthFrames() const override { return m_lengthFrames; }

    // Reads up to `frames` frames into `out` (room for frames * channels() floats). Returns fewer
    // only at the end of the stream or after a decoding error (see failed()).
    std::size_t read(float* out, std::size_t frames) override;
    // Moves to `frame` (clamped to the stream); the next read starts there.
    fnd::Status seek(std::int64_t frame) override;
    std::int64_t tell() const override { return m_position; }
    bool atEnd() const override { return m_finished || m_position >= m_lengthFrames; }
    // A decoding error cut the stream short. A stream that changes its rate or channel count for
    // good is damaged from there on: reading stops at the change, and the length shrinks to it.
    bool failed() const override { return m_failed; }

private:
    struct MemoryStream;
    // One frame of the stream's own in a damaged stream, where the timeline of the output is ours.
    struct TimedFrame {
        std::int64_t number = 0;  // mpg123's frame number
        std::int64_t start = 0;   // first output frame
        std::int64_t silence = 0; // output frames of silence just before it (the lost frames' time)
    };

    Mp3Decoder();
    // Quiet, float output; before the stream is opened.
    fnd::Status configure();
    // Format, exact length; after the stream is opened.
    fnd::Status readStreamInfo(const std::string& what);
    // The decoder still delivers the format the stream opened with.
    bool formatUnchanged() const;
    // Walks the stream's frames once (parsing only) to find damage; when there is some, lays out
    // the timeline of a damaged stream and makes it the one read and sought in.
    void mapDamage();
    // The frame of a damaged stream's timeline that holds `frame`, or the one after its silence.
    std::size_t timedFrameAt(std::int64_t frame) const;
    std::size_t readDamaged(float* out, std::size_t frames);
    fnd::Status seekDamaged(std::int64_t frame);
    void endDamaged();

    mpg123_handle_struct* m_handle = nullptr;
    std::unique_ptr<MemoryStream> m_memory; // the whole stream when decoding from memory
    int m_sampleRate = 0;
    int m_channels = 0;
    std::int64_t m_lengthFrames = 0;
    std::int64_t m_position = 0;
    bool m_finished = false;
    bool m_failed = false;

    int m_layer = 0;
    // Damaged streams only (m_timeline not empty): the stream's own frames in order, the silence
    // still owed before the frame last decoded, and what is left of that frame's output.
    std::vector<TimedFrame> m_timeline;
    bool m_damagedTail = false; // false frames after the last true one: the stream ends damaged
    std::int64_t m_silenceOwed = 0;
    bool m_frameCurrent = false; // the decoder holds the next frame parsed (after a seek to frame 0)
    std::vector<float> m_pending;
    std::size_t m_pendingAt = 0;
};

} // namespace media
