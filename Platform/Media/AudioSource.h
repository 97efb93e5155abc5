// AudioSource: the sample pipeline of one item — decoding (a spoken mp3, a movie's sound) and, at a rate
// other than 1, a time stretch that keeps the pitch (SoundTouch). Pulled by the playback engine under its
// lock; not thread-safe on its own. Also used directly by the benchmarks.
#pragma once

#include "Platform/Media/Mp3Decoder.h"
#include "Platform/Media/SampleDecoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace soundtouch {
class SoundTouch;
}

namespace media {

class AudioSource {
public:
    // The speeds the stretch offers; rates outside are clamped.
    static constexpr double kMinimumRate = 0.5;
    static constexpr double kMaximumRate = 2.0;

    // rateControl = false keeps the source at normal speed whatever setRate() is told.
    AudioSource(std::unique_ptr<SampleDecoder> decoder, bool rateControl);
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    int sampleRate() const { return m_decoder->sampleRate(); }
    int channels() const { return m_decoder->channels(); }
    double duration() const { return m_decoder->duration(); }
    bool hasRateControl() const { return m_rateControl; }

    // Fills `out` with up to `frames` output frames (interleaved floats); fewer only at the end.
    std::size_t render(float* out, std::size_t frames);
    // True once everything has been rendered.
    bool atEnd() const;
    // A decoding error ended the stream early.
    bool failed() const { return m_decoder->failed(); }

    // Media time of what has been rendered so far, in seconds (0..duration).
    double position() const;
    // Continues from `seconds` (clamped to the item); anything buffered in the stretch is dropped.
    void seek(double seconds);
    // The speed the output runs at (1 = normal). The position carries on from where it is.
    void setRate(double rate);
    double rate() const { return m_rate; }

private:
    void restartAt(std::int64_t frame);
    std::size_t renderStretched(float* out, std::size_t frames);

    std::unique_ptr<SampleDecoder> m_decoder;
    std::unique_ptr<soundtouch::SoundTouch> m_stretch; // made on the first rate other than 1
    const bool m_rateControl;
    double m_rate = 1.0;
    // Position bookkeeping: the media frame at the last seek or rate change, and the output frames
    // rendered since; output frames advance the media time by `rate` frames each.
    std::int64_t m_anchorFrame = 0;
    std::int64_t m_outputFrames = 0;
    bool m_decoderDrained = false; // decoder done, stretch flushed
    bool m_renderedAll = false;
    std::vector<float> m_scratch;
};

} // namespace media
