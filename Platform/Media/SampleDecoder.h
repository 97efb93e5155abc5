// SampleDecoder: what the sample pipeline (AudioSource) pulls from — one stream of sound decoded to
// interleaved 32-bit float frames at a fixed rate and channel count, with its length and seeking.
// Made by Mp3Decoder (a spoken storylet) and MovieAudioDecoder (a movie's sound). Single owner, one
// thread at a time (the playback engine calls it under its lock).
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <cstdint>

namespace media {

class SampleDecoder {
public:
    virtual ~SampleDecoder() = default;

    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    virtual std::int64_t lengthFrames() const = 0;
    double duration() const { return sampleRate() > 0 ? double(lengthFrames()) / sampleRate() : 0.0; }

    // Reads up to `frames` frames into `out` (room for frames * channels() floats). Returns fewer
    // only at the end of the stream or after a decoding error (see failed()).
    virtual std::size_t read(float* out, std::size_t frames) = 0;
    // Moves to `frame` (clamped to the stream); the next read starts there.
    virtual fnd::Status seek(std::int64_t frame) = 0;
    virtual std::int64_t tell() const = 0;
    virtual bool atEnd() const = 0;
    // A decoding error cut the stream short.
    virtual bool failed() const = 0;
};

} // namespace media
