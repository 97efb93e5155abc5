// A movie held in memory, read by FFmpeg's libraries: MovieVideoDecoder gives the pictures of its
// first video stream as ARGB32 frames (libavcodec, libswscale) and MovieAudioDecoder the sound of
// its first audio stream as float frames (libswresample) for the sample pipeline. Each opens the
// bytes on its own, so the picture thread and the sound output never share a demuxer. The bytes are
// outside input: nothing but the bytes is ever opened (no protocol, no file, no second address a
// play list names), only the common movie containers are probed, and frames are bounded in size.
// Single owner, one thread at a time.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Media/SampleDecoder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

using MovieBytes = std::shared_ptr<const std::string>;

// No picture is decoded larger than this (a bigger one is scaled down, keeping its shape).
inline constexpr int kMaxMovieFrameSide = 1280;

// One picture of a movie.
struct MovieFrame {
    double time = 0; // seconds from the movie's start
    int width = 0, height = 0;
    // Premultiplied ARGB32 in native byte order (Cairo's), row after row, width * height pixels.
    std::vector<std::uint32_t> pixels;
};

struct MovieStream;

class MovieVideoDecoder {
public:
    // Fails (kMediaErrorFileFormatNotRecognized) when the bytes hold no decodable video stream.
    static fnd::Result<std::unique_ptr<MovieVideoDecoder>> open(MovieBytes bytes);
    ~MovieVideoDecoder();
    MovieVideoDecoder(const MovieVideoDecoder&) = delete;
    MovieVideoDecoder& operator=(const MovieVideoDecoder&) = delete;

    // Seconds; 0 when the file does not say.
    double duration() const;
    // The pictures' size as the stream declares it (0 when it does not), before any scaling down.
    int width() const;
    int height() const;
    // The next picture in presentation order; none at the end of the stream or after an error.
    std::optional<MovieFrame> nextFrame();
    // Back to the first picture.
    fnd::Status rewind();
    bool failed() const;

private:
    MovieVideoDecoder();
    std::unique_ptr<MovieStream> m_stream;
    struct Scaler;
    std::unique_ptr<Scaler> m_scaler;
};

class MovieAudioDecoder final : public SampleDecoder {
public:
    // Fails (kMediaErrorFileFormatNotRecognized) when the bytes hold no decodable audio stream.
    static fnd::Result<std::unique_ptr<MovieAudioDecoder>> open(MovieBytes bytes);
    ~MovieAudioDecoder() override;

    int sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }
    // From the file's own figures: a movie's sound is not scanned in advance.
    std::int64_t lengthFrames() const override { return m_lengthFrames; }
    std::size_t read(float* out, std::size_t frames) override;
    fnd::Status seek(std::int64_t frame) override;
    std::int64_t tell() const override { return m_position; }
    bool atEnd() const override;
    bool failed() const override;

private:
    MovieAudioDecoder();
    // Decodes the next packets until samples are buffered or the stream ends.
    bool refill();

    std::unique_ptr<MovieStream> m_stream;
    struct Resampler;
    std::unique_ptr<Resampler> m_resampler;
    std::vector<float> m_buffer; // decoded, not yet read
    std::size_t m_bufferOffset = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::int64_t m_lengthFrames = 0;
    std::int64_t m_position = 0;
};

} // namespace media
