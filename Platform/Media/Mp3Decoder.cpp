// mpg123 is asked for float output only, so every rate and channel count it meets arrives in the
// one format the rest of the pipeline speaks. The length comes from a full scan of the stream:
// the header's estimate is off for variable-bit-rate files, and seeking and the end of an item
// both rely on it being exact.
#include "Platform/Media/Mp3Decoder.h"

#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace media {

struct Mp3Decoder::MemoryStream {
    std::vector<std::uint8_t> bytes;
    std::size_t offset = 0;
};

namespace {

void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

int channelsOf(const mpg123_frameinfo& info) {
    return info.mode == MPG123_M_MONO ? 1 : 2;
}

fnd::Error decodeError(long code, const std::string& what) {
    return fnd::Error(kMediaErrorDomain, code, what);
}

template <typename Stream> mpg123_ssize_t readMemory(void* handle, void* buffer, std::size_t bytes) {
    auto* s = static_cast<Stream*>(handle);
    const std::size_t left = s->bytes.size() - std::min(s->offset, s->bytes.size());
    const std::size_t n = std::min(bytes, left);
    if (n > 0) std::memcpy(buffer, s->bytes.data() + s->offset, n);
    s->offset += n;
    return static_cast<mpg123_ssize_t>(n);
}

template <typename Stream> off_t seekMemory(void* handle, off_t offset, int whence) {
    auto* s = static_cast<Stream*>(handle);
    off_t base = 0;
    switch (whence) {
    case SEEK_SET:
        base = 0;
        break;
    case SEEK_CUR:
        base = static_cast<off_t>(s->offset);
        break;
    case SEEK_END:
        base = static_cast<off_t>(s->bytes.size());
        break;
    default:
        return -1;
    }
    const off_t target = base + offset;
    if (target < 0) return -1;
    s->offset = static_cast<std::size_t>(target);
    return target;
}

} // namespace

Mp3Decoder::Mp3Decoder() = default;

Mp3Decoder::~Mp3Decoder() {
    if (m_handle) {
        mpg123_close(m_handle);
        mpg123_delete(m_handle);
    }
}

fnd::Result<std::unique_ptr<Mp3Decoder>> Mp3Decoder::openFile(const std::filesystem::path& file) {
    initLibrary();
    // mpg123 would report a missing file with a generic code; say what it is.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return fnd::fail(fnd::kPosixErrorDomain, ENOENT, "no audio file at " + file.string());
    }
    std::unique_ptr<Mp3Decoder> d(new Mp3Decoder);
    if (auto s = d->configure(); !s) return fnd::fail(s.error());
    if (mpg123_open(d->m_handle, file.c_str()) != MPG123_OK) {
        return fnd::fail(decodeError(kMediaErrorFileFailedToParse, "cannot open " + file.string()));
    }
    if (auto s = d->readStreamInfo(file.string()); !s) return fnd::fail(s.error());
    return d;
}

fnd::Result<std::unique_ptr<Mp3Decoder>> Mp3Decoder::openMemory(std::vector<std::uint8_t> bytes) {
    initLibrary();
    if (bytes.empty()) return fnd::fail(decodeError(kMediaErrorFileFormatNotRecognized, "no audio bytes"));
    std::unique_ptr<Mp3Decoder> d(new Mp3Decoder);
    d->m_memory = std::make_unique<MemoryStream>();
    d->m_memory->bytes = std::move(bytes);
    if (auto s = d->configure(); !s) return fnd::fail(s.error());
    if (mpg123_replace_reader_handle(d->m_handle, &readMemory<MemoryStream>, &seekMemory<MemoryStream>,
                                     nullptr) != MPG123_OK ||
        mpg123_open_handle(d->m_handle, d->m_memory.get()) != MPG123_OK) {
        return fnd::fail(decodeError(kMediaErrorFileFailedToParse, "cannot open the audio bytes"));
    }
    if (auto s = d->readStreamInfo("the audio bytes"); !s) return fnd::fail(s.error());
    return d;
}

fnd::Status Mp3Decoder::configure() {
    int err = MPG123_OK;
    m_handle = mpg123_new(nullptr, &err);
    if (!m_handle) return fnd::fail(decodeError(kMediaErrorUnknown, "cannot create an mp3 decoder"));
    mpg123_param(m_handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Damage in the middle (a bad sector, a download glitch) is skipped however long it is: the
    // rest still plays and counts towards the length, instead of the stream ending there.
    mpg123_param(m_handle, MPG123_RESYNC_LIMIT, -1, 0.0);
    mpg123_format_none(m_handle);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i) {
        mpg123_format(m_handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    }
    return {};
}

fnd::Status Mp3Decoder::readStreamInfo(const std::string& what) {
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_getformat(m_handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0 ||
        encoding != MPG123_ENC_FLOAT_32) {
        return fnd::fail(decodeError(kMediaErrorFileFormatNotRecognized, "no mp3 audio in " + what));
    }
    m_sampleRate = static_cast<int>(rate);
    m_channels = channels;
    mpg123_frameinfo first{};
    if (mpg123_info(m_handle, &first) == MPG123_OK) m_layer = first.layer;
    if (mpg123_scan(m_handle) != MPG123_OK) {
        return fnd::fail(decodeError(kMediaErrorFileFailedToParse, "cannot scan " + what));
    }
    m_lengthFrames = std::max<std::int64_t>(0, mpg123_length(m_handle));
    if (m_lengthFrames == 0)
        return fnd::fail(decodeError(kMediaErrorFileFormatNotRecognized, "no audio in " + what));
    mapDamage();
    // The scan and the walk leave the stream at its end.
    return seek(0);
}

void Mp3Decoder::mapDamage() {
    // After a seek to frame 0 that frame is parsed already; every later one takes a step.
    if (m_layer == 0 || mpg123_seek_frame(m_handle, 0, SEEK_SET) < 0) return; // read as it comes
    std::vector<TimedFrame> frames;
    bool damaged = false, falseSinceOwn = false;
    off_t ownEnd = -1; // where the bytes of the last frame of the stream's own end
    int ownBitrate = 0;
    std::int64_t next = 0;
    for (bool first = true;; first = false) {
        if (!first) {
            const int rc = mpg123_framebyframe_next(m_handle);
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) break; // the end (or nothing more to parse)
        }
        mpg123_frameinfo info{};
        if (mpg123_info(m_handle, &info) != MPG123_OK) break;
        if (info.layer != m_layer || info.rate != m_sampleRate || channelsOf(info) != m_channels) {
            // What the decoder found in damaged bytes, or a stream that turned into another.
            damaged = falseSinceOwn = true;
            continue;
        }
        const int samplesPerFrame = mpg123_spf(m_handle);
        const off_t at = mpg123_framepos(m_handle);
        TimedFrame frame;
        frame.number = mpg123_tellframe(m_handle);
        if (ownEnd >= 0 && at > ownEnd) {
            damaged = true;
            // The lost frames' time from the gap's size, at the bit rate on either side of it (a
            // free-format frame says none).
            const int sides = (ownBitrate > 0 ? 1 : 0) + (info.bitrate > 0 ? 1 : 0);
            const double bitsPerSecond = sides ? 1000.0 * (ownBitrate + info.bitrate) / sides : 0.0;
            if (bitsPerSecond > 0 && samplesPerFrame > 0) {
                const double seconds = double(at - ownEnd) * 8 / bitsPerSecond;
                frame.silence = std::llround(seconds * m_sampleRate / samplesPerFrame) * samplesPerFrame;
            }
        }
        frame.start = next + frame.silence;
        next = frame.start + samplesPerFrame;
        frames.push_back(frame);
        ownEnd = at + info.framesize;
        ownBitrate = info.bitrate;
        falseSinceOwn = false;
    }
    if (!damaged || frames.empty()) return;

    // The encoder's delay and padding, which the decoder trims from an intact stream; it stops
    // trimming once the frame count no longer matches the stream's information frame, so the
    // timeline trims them itself to stay where the intact stream is.
    long encoderDelay = -1, encoderPadding = -1, decoderDelay = -1;
    double unused = 0;
    mpg123_getstate(m_handle, MPG123_ENC_DELAY, &encoderDelay, &unused);
    mpg123_getstate(m_handle, MPG123_ENC_PADDING, &encoderPadding, &unused);
    mpg123_getstate(m_handle, MPG123_DEC_DELAY, &decoderDelay, &unused);
    std::int64_t head = 0, tail = 0;
    if (encoderDelay >= 0 && decoderDelay >= 0) head = encoderDelay + decoderDelay;
    if (encoderPadding >= 0 && decoderDelay >= 0)
        tail = std::max<std::int64_t>(0, encoderPadding - decoderDelay);
    for (auto& frame : frames)
        frame.start -= head;
    m_timeline = std::move(frames);
    m_damagedTail = falseSinceOwn;
    m_lengthFrames = std::max<std::int64_t>(0, next - head - tail);
}

std::size_t Mp3Decoder::timedFrameAt(std::int64_t frame) const {
    const auto after = std::upper_bound(
        m_timeline.begin(), m_timeline.end(), frame,
        [](std::int64_t f, const TimedFrame& timed) { return f < timed.start - timed.silence; });
    return after == m_timeline.begin() ? 0 : std::size_t(after - m_timeline.begin()) - 1;
}

void Mp3Decoder::endDamaged() {
    m_finished = true;
    if (m_damagedTail) m_failed = true;
    // The last frame may give less than a whole frame (the encoder's padding): the item ends
    // where the sound does.
    m_lengthFrames = std::min(m_lengthFrames, m_position);
}

std::size_t Mp3Decoder::readDamaged(float* out, std::size_t frames) {
    const auto channels = static_cast<std::size_t>(m_channels);
    std::size_t done = 0;
    while (done < frames && !m_finished) {
        if (m_position >= m_lengthFrames) {
            endDamaged();
            break;
        }
        const auto room =
            std::min<std::int64_t>(static_cast<std::int64_t>(frames - done), m_lengthFrames - m_position);
        if (m_silenceOwed > 0) {
            const std::int64_t n = std::min(room, m_silenceOwed);
            std::fill_n(out + done * channels, static_cast<std::size_t>(n) * channels, 0.0f);
            done += static_cast<std::size_t>(n);
            m_position += n;
            m_silenceOwed -= n;
            continue;
        }
        if (m_pendingAt < m_pending.size()) {
            const std::int64_t n = std::min<std::int64_t>(
                room, static_cast<std::int64_t>((m_pending.size() - m_pendingAt) / channels));
            std::copy_n(m_pending.data() + m_pendingAt, static_cast<std::size_t>(n) * channels,
                        out + done * channels);
            m_pendingAt += static_cast<std::size_t>(n) * channels;
            done += static_cast<std::size_t>(n);
            m_position += n;
            continue;
        }
        const int rc = m_frameCurrent ? MPG123_OK : mpg123_framebyframe_next(m_handle);
        m_frameCurrent = false;
        if (rc == MPG123_DONE) {
            endDamaged();
            break;
        }
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
            m_failed = true;
            endDamaged();
            break;
        }
        // Only the stream's own frames are decoded; false ones, and those before a seek's target,
        // are passed over.
        const std::int64_t number = mpg123_tellframe(m_handle);
        const auto own = std::lower_bound(m_timeline.begin(), m_timeline.end(), number,
                                          [](const TimedFrame& t, std::int64_t n) { return t.number < n; });
        if (own == m_timeline.end() || own->number != number) continue;
        off_t decoded = 0;
        unsigned char* audio = nullptr;
        std::size_t bytes = 0;
        if (mpg123_framebyframe_decode(m_handle, &decoded, &audio, &bytes) != MPG123_OK) {
            m_failed = true;
            endDamaged();
            break;
        }
        if (!formatUnchanged()) continue;
        const std::size_t got = bytes / (sizeof(float) * channels);
        const auto* samples = reinterpret_cast<const float*>(audio);
        m_pending.assign(samples, samples + got * channels);
        // The frame plays at its place on the timeline: after the silence of the frames lost
        // before it, or from the middle when a seek went there.
        if (m_position < own->start) {
            m_silenceOwed = own->start - m_position;
            m_pendingAt = 0;
        } else {
            // From where the timeline is (past the encoder's delay in the first frame).
            m_pendingAt = static_cast<std::size_t>(std::min<std::int64_t>(m_position - own->start,
                                                                          static_cast<std::int64_t>(got))) *
                          channels;
        }
    }
    return done;
}

fnd::Status Mp3Decoder::seekDamaged(std::int64_t frame) {
    m_silenceOwed = 0;
    m_pending.clear();
    m_pendingAt = 0;
    m_position = frame;
    m_finished = frame >= m_lengthFrames;
    if (m_finished) return {};
    const TimedFrame& target = m_timeline[timedFrameAt(frame)];
    if (mpg123_seek_frame(m_handle, static_cast<off_t>(target.number), SEEK_SET) < 0) {
        m_finished = true;
        m_failed = true;
        return fnd::fail(decodeError(kMediaErrorFileFailedToParse, "cannot seek in the stream"));
    }
    // Frame 0 is parsed by the seek itself; the decoder steps to any other.
    m_frameCurrent = target.number == 0;
    return {};
}

std::size_t Mp3Decoder::read(float* out, std::size_t frames) {
    if (!m_handle || m_finished || frames == 0) return 0;
    if (!m_timeline.empty()) return readDamaged(out, frames);
    // Never past the length: a damaged stream can decode more than its scan counted, and the
    // length is what the player shows and ends the item at.
    if (m_position >= m_lengthFrames) {
        m_finished = true;
        return 0;
    }
    frames = std::min<std::size_t>(frames, static_cast<std::size_t>(m_lengthFrames - m_position));
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(m_channels);
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t wanted = frames * frameBytes;
    std::size_t filled = 0;
    bool formatChanged = false;
    while (filled < wanted) {
        std::size_t done = 0;
        const int rc = mpg123_read(m_handle, bytes + filled, wanted - filled, &done);
        filled += done;
        if (rc == MPG123_NEW_FORMAT && !formatUnchanged()) {
            // Frames of another rate or channel count would be read in the wrong format, and
            // beyond the scanned length: the rest of the stream counts as damaged, and the item
            // ends where its own format does.
            m_finished = true;
            m_failed = true;
            formatChanged = true;
            break;
        }
        if (rc == MPG123_OK || rc == MPG123_NEW_FORMAT) {
            if (done == 0 && rc == MPG123_OK) { // no progress: the stream has nothing more
                m_finished = true;
                break;
            }
            continue;
        }
        m_finished = true;
        if (rc != MPG123_DONE) m_failed = true;
        break;
    }
    // A partial frame can only come from a broken stream; it is dropped.
    const std::size_t got = filled / frameBytes;
    m_position += static_cast<std::int64_t>(got);
    if (formatChanged) m_lengthFrames = std::min(m_lengthFrames, m_position);
    return got;
}

bool Mp3Decoder::formatUnchanged() const {
    long rate = 0;
    int channels = 0, encoding = 0;
    return mpg123_getformat2(m_handle, &rate, &channels, &encoding, 0) == MPG123_OK && rate == m_sampleRate &&
           channels == m_channels && encoding == MPG123_ENC_FLOAT_32;
}

fnd::Status Mp3Decoder::seek(std::int64_t frame) {
    if (!m_handle) return fnd::fail(decodeError(kMediaErrorUnknown, "no stream"));
    frame = std::clamp<std::int64_t>(frame, 0, m_lengthFrames);
    if (!m_timeline.empty()) return seekDamaged(frame);
    const off_t at = mpg123_seek(m_handle, static_cast<off_t>(frame), SEEK_SET);
    if (at < 0) {
        m_finished = true;
        m_failed = true;
        return fnd::fail(decodeError(kMediaErrorFileFailedToParse, "cannot seek in the stream"));
    }
    // In a damaged stream mpg123 may land past the part that plays (a shortened length); that is
    // the end of the item.
    m_position = std::min<std::int64_t>(at, m_lengthFrames);
    m_finished = at >= m_lengthFrames;
    return {};
}

} // namespace media
