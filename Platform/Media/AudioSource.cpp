// At rate 1 the decoder's output goes out untouched, so normal playback is sample-exact; the
// stretch is only in the path while the rate differs. A rate change restarts the pipeline at the
// current media position, which drops the few milliseconds the stretch had buffered.
#include "Platform/Media/AudioSource.h"

#include "Platform/Foundation/Log.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>

namespace media {

namespace {
constexpr std::size_t kDecodeChunkFrames = 4096;
}

AudioSource::AudioSource(std::unique_ptr<SampleDecoder> decoder, bool rateControl)
    : m_decoder(std::move(decoder)), m_rateControl(rateControl) {}

AudioSource::~AudioSource() = default;

bool AudioSource::atEnd() const {
    if (m_renderedAll) return true;
    // Without the stretch the decoder's own position tells the end exactly, so an item that has
    // been rendered to its last frame counts as ended without waiting for one more request.
    if (!m_stretch || m_rate == 1.0) return m_decoder->atEnd();
    return false;
}

double AudioSource::position() const {
    const double sr = sampleRate();
    if (sr <= 0) return 0.0;
    const double frames = double(m_anchorFrame) + double(m_outputFrames) * m_rate;
    return std::clamp(frames / sr, 0.0, duration());
}

void AudioSource::restartAt(std::int64_t frame) {
    // A failed seek leaves the decoder marked ended; the item then simply ends.
    fnd::logIfFailed("seeking in the audio (the item ends there)", m_decoder->seek(frame),
                     fnd::LogLevel::Info);
    m_anchorFrame = m_decoder->tell();
    m_outputFrames = 0;
    m_decoderDrained = false;
    m_renderedAll = false;
    if (m_stretch) m_stretch->clear();
}

void AudioSource::seek(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double clamped = std::clamp(seconds, 0.0, duration());
    restartAt(static_cast<std::int64_t>(std::llround(clamped * sampleRate())));
}

void AudioSource::setRate(double rate) {
    if (!m_rateControl) return;
    if (!std::isfinite(rate) || rate <= 0) rate = 1.0;
    rate = std::clamp(rate, kMinimumRate, kMaximumRate);
    if (rate == m_rate) return;
    const double here = position();
    const bool ended = atEnd();
    m_rate = rate;
    if (m_rate != 1.0 && !m_stretch) {
        m_stretch = std::make_unique<soundtouch::SoundTouch>();
        m_stretch->setSampleRate(static_cast<unsigned>(sampleRate()));
        m_stretch->setChannels(static_cast<unsigned>(channels()));
    }
    if (m_stretch) m_stretch->setTempo(m_rate);
    if (ended) {
        m_anchorFrame = m_decoder->lengthFrames();
        m_outputFrames = 0;
        return;
    }
    restartAt(static_cast<std::int64_t>(std::llround(here * sampleRate())));
}

std::size_t AudioSource::render(float* out, std::size_t frames) {
    if (frames == 0 || m_renderedAll) return 0;
    std::size_t got = 0;
    if (m_rate == 1.0) {
        got = m_decoder->read(out, frames);
    } else {
        got = renderStretched(out, frames);
    }
    m_outputFrames += static_cast<std::int64_t>(got);
    if (got < frames) m_renderedAll = true;
    return got;
}

std::size_t AudioSource::renderStretched(float* out, std::size_t frames) {
    const std::size_t ch = static_cast<std::size_t>(channels());
    if (m_scratch.size() < kDecodeChunkFrames * ch) m_scratch.resize(kDecodeChunkFrames * ch);
    std::size_t produced = 0;
    while (produced < frames) {
        produced += m_stretch->receiveSamples(out + produced * ch, static_cast<unsigned>(frames - produced));
        if (produced == frames) break;
        if (m_decoderDrained) break;
        const std::size_t decoded = m_decoder->read(m_scratch.data(), kDecodeChunkFrames);
        if (decoded > 0) {
            m_stretch->putSamples(m_scratch.data(), static_cast<unsigned>(decoded));
        } else {
            // Pushes out what the stretch still holds; it can be done once per run of input.
            m_stretch->flush();
            m_decoderDrained = true;
        }
    }
    return produced;
}

} // namespace media
