// A movie held in memory, read by FFmpeg's libraries: MovieVideoDecoder gives the pictures of its
// first video stream as ARGB32 frames (libavcodec, libswscale) and MovieAudioDecoder the sound of
// its first audio stream as float frames (libswresample) for the sample pipeline. Each opens the
// bytes on its own, so the picture thread and the sound output never share a demuxer. The bytes are
// outside input: nothing but the bytes is ever opened (no protocol, no file, no second address a
// play list names), only the common movie containers are probed, and frames are bounded in size.
// Single owner, one thread at a time.
//
// FFmpeg and the codec libraries it pulls in are some sixty shared libraries, and a movie in the
// reader is rare: loading them at every launch would cost most of the launch. So the decoders live
// in a module of their own (MovieCodecs.cpp), loaded the first time a movie opens; the classes here
// are the interfaces its decoders implement. When the module cannot be loaded, open() fails as it
// does for an unreadable movie.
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

class MovieVideoDecoder {
public:
    // Fails (kMediaErrorFileFormatNotRecognized) when the bytes hold no decodable video stream, or
    // when the movie decoders cannot be loaded.
    static fnd::Result<std::unique_ptr<MovieVideoDecoder>> open(MovieBytes bytes);
    virtual ~MovieVideoDecoder() = default;
    MovieVideoDecoder(const MovieVideoDecoder&) = delete;
    MovieVideoDecoder& operator=(const MovieVideoDecoder&) = delete;

    // Seconds; 0 when the file does not say.
    virtual double duration() const = 0;
    // The pictures' size as the stream declares it (0 when it does not), before any scaling down.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The next picture in presentation order; none at the end of the stream or after an error.
    virtual std::optional<MovieFrame> nextFrame() = 0;
    // Back to the first picture.
    virtual fnd::Status rewind() = 0;
    virtual bool failed() const = 0;

protected:
    MovieVideoDecoder() = default;
};

// The sound: lengthFrames() comes from the file's own figures (a movie's sound is not scanned in
// advance).
class MovieAudioDecoder : public SampleDecoder {
public:
    // Fails (kMediaErrorFileFormatNotRecognized) when the bytes hold no decodable audio stream, or
    // when the movie decoders cannot be loaded.
    static fnd::Result<std::unique_ptr<MovieAudioDecoder>> open(MovieBytes bytes);
    MovieAudioDecoder(const MovieAudioDecoder&) = delete;
    MovieAudioDecoder& operator=(const MovieAudioDecoder&) = delete;

protected:
    MovieAudioDecoder() = default;
};

} // namespace media
