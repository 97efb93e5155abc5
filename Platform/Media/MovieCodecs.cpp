// The demuxer reads through an I/O context of our own over the bytes, and its `io_open` refuses
// every further address: a play list or reference movie must not reach the network or the disk.
// Decoders run with one thread each: a movie in the reader is small, and the machine is the
// phone's. Damaged packets are skipped (a decoder that refuses one packet may take the next); a
// decoder that fails outright ends the stream as failed.
//
// This file is the movie decoders' module (see MovieCodecs.h): it links FFmpeg and nothing of ours,
// is built with hidden symbols and exports only its entry point. No exception leaves it: a decoder
// that runs out of memory ends its stream as failed.
#include "Platform/Media/MovieCodecs.h"

#include "Platform/Media/Mp3Decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace media {

namespace {

// The check runs at compile time, so a big-endian build stops here instead of showing swapped
// colours.
static_assert(std::endian::native == std::endian::little,
              "frames are converted to BGRA bytes, which are ARGB32 pixels on little-endian machines");

// The I/O context copies the movie's bytes through a buffer of this size; once allocated, the
// buffer is freed through io->buffer.
constexpr int kIOBufferSize = 32 * 1024;
// At most 1 MiB is examined while finding the container and its streams.
constexpr std::int64_t kProbeBytes = 1 << 20;
// Longer than any movie a storylet carries; a figure past it is nonsense from a damaged file.
constexpr double kMaxMovieSeconds = 24 * 3600;
// Sound whose rate is at or below 0, or above this, is turned down in make().
constexpr int kMaxSampleRate = 384000;
// The containers a page's movie comes in.
constexpr const char* kContainers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,flv,ogg";

fnd::Error movieError(long code, const std::string& what) {
    return fnd::Error(kMediaErrorDomain, code, what);
}

// What an entry reports when memory ran out on the way (the only exception it can meet).
std::unexpected<fnd::Error> outOfMemory(const char* what) noexcept {
    // Building the message can itself throw; then an empty default error comes back, so the
    // function stays noexcept.
    try {
        return fnd::fail(
            movieError(kMediaErrorUnknown, std::string("the movie's ") + what + ": out of memory"));
    } catch (...) {
        return std::unexpected<fnd::Error>(fnd::Error());
    }
}

// The libraries' own messages would go to stderr; what goes wrong comes back as an error instead.
void quietLibraries() {
    // call_once makes the level change exactly once, even when decoders open on several threads at
    // the same time.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Installed as the format context's io_open, so any further open the demuxer tries (a referenced
// file or another segment) fails with EPERM.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) {
    return AVERROR(EPERM);
}

// One stream of one movie: the demuxer over the bytes and the decoder of the chosen stream.
struct MovieStream {
    // The movie's bytes; offset is the next byte read() hands to the demuxer.
    MovieBytes bytes;
    std::size_t offset = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int index = -1;
    bool draining = false; // the demuxer is done; the decoder gives what it holds
    // ended makes receive() return false from then on; failed says the end came from an error.
    // rewind() clears both, and draining too.
    bool ended = false;
    bool failed = false;

    // AVFMT_FLAG_CUSTOM_IO keeps avformat_close_input from touching pb, so the I/O context is
    // freed last, with its buffer freed first because avio_context_free leaves it. Each free
    // accepts a null pointer, so a stream that open() gave up on halfway is torn down by the same
    // code.
    ~MovieStream() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // The I/O context's read callback copies up to `size` bytes from `offset` and advances it;
    // past the end it returns AVERROR_EOF. Example: 100 bytes, offset 90, size 32768 copies 10 and
    // returns 10.
    static int read(void* opaque, std::uint8_t* buffer, int size) {
        auto* s = static_cast<MovieStream*>(opaque);
        const std::size_t total = s->bytes->size();
        if (s->offset >= total) return AVERROR_EOF;
        const std::size_t n = std::min<std::size_t>(std::size_t(size), total - s->offset);
        std::memcpy(buffer, s->bytes->data() + s->offset, n);
        s->offset += n;
        return int(n);
    }

    // AVSEEK_SIZE asks only for the total size. AVSEEK_FORCE is masked off, since every byte is
    // already in memory.
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* s = static_cast<MovieStream*>(opaque);
        const auto total = std::int64_t(s->bytes->size());
        if (whence & AVSEEK_SIZE) return total;
        std::int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = std::int64_t(s->offset);
            break;
        case SEEK_END:
            base = total;
            break;
        default:
            return -1;
        }
        // Offsets beyond ±total are rejected before adding, so base + offset cannot overflow; the
        // target must then land in [0, total]. Example: total 1000, SEEK_END with offset -200
        // gives 800.
        if (offset > total || offset < -total) return -1;
        const std::int64_t target = base + offset;
        if (target < 0 || target > total) return -1;
        s->offset = std::size_t(target);
        return target;
    }

    // Builds the demuxer over the bytes and a decoder for the best stream of `type`. Each failure
    // returns a not-recognized error, and the half-built stream is freed by its destructor when
    // `s` goes out of scope.
    static fnd::Result<std::unique_ptr<MovieStream>> open(MovieBytes bytes, AVMediaType type) {
        const char* what = type == AVMEDIA_TYPE_VIDEO ? "video" : "sound";
        auto notRecognized = [&](const std::string& why) {
            return fnd::fail(movieError(kMediaErrorFileFormatNotRecognized,
                                        std::string("the movie's ") + what + " cannot be read: " + why));
        };
        quietLibraries();
        if (!bytes || bytes->empty()) return notRecognized("no bytes");
        auto s = std::make_unique<MovieStream>();
        s->bytes = std::move(bytes);
        auto* buffer = static_cast<unsigned char*>(av_malloc(kIOBufferSize));
        if (!buffer) return notRecognized("out of memory");
        s->io = avio_alloc_context(buffer, kIOBufferSize, 0, s.get(), &MovieStream::read, nullptr,
                                   &MovieStream::seek);
        // When avio_alloc_context fails, nothing owns the buffer yet, so it is freed here.
        if (!s->io) {
            av_free(buffer);
            return notRecognized("out of memory");
        }
        s->format = avformat_alloc_context();
        if (!s->format) return notRecognized("out of memory");
        s->format->pb = s->io;
        // The whitelists limit demuxers to kContainers and protocols to none. The probe is capped
        // at kProbeBytes and 5 seconds of analysis.
        s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
        s->format->io_open = &refuseOpen;
        s->format->format_whitelist = av_strdup(kContainers);
        s->format->protocol_whitelist = av_strdup("none");
        s->format->probesize = kProbeBytes;
        s->format->max_analyze_duration = 5 * std::int64_t(AV_TIME_BASE);
        // On failure avformat_open_input frees the context and nulls s->format, so the destructor
        // does not free it a second time.
        if (avformat_open_input(&s->format, nullptr, nullptr, nullptr) < 0)
            return notRecognized("no container");
        if (avformat_find_stream_info(s->format, nullptr) < 0) return notRecognized("no streams");
        const AVCodec* decoder = nullptr;
        // Picks the stream of the wanted type that FFmpeg ranks best, together with its decoder.
        s->index = av_find_best_stream(s->format, type, -1, -1, &decoder, 0);
        if (s->index < 0 || !decoder) return notRecognized("no such stream");
        // Every other stream is discarded so the demuxer spends nothing on it; receive() still
        // skips any packet of another index.
        for (unsigned i = 0; i < s->format->nb_streams; ++i)
            if (int(i) != s->index) s->format->streams[i]->discard = AVDISCARD_ALL;
        s->codec = avcodec_alloc_context3(decoder);
        if (!s->codec || avcodec_parameters_to_context(s->codec, s->format->streams[s->index]->codecpar) < 0)
            return notRecognized("no decoder");
        s->codec->thread_count = 1;
        if (avcodec_open2(s->codec, decoder, nullptr) < 0) return notRecognized("the decoder refused it");
        s->packet = av_packet_alloc();
        s->frame = av_frame_alloc();
        if (!s->packet || !s->frame) return notRecognized("out of memory");
        return s;
    }

    AVStream* stream() const { return format->streams[index]; }

    // Seconds from the stream's start time (0 when unset). Example: start_time 1000, timestamp
    // 4000 and time base 1/1000 give 3.0.
    double secondsOf(std::int64_t timestamp) const {
        const AVStream* st = stream();
        const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        return double(timestamp - start) * av_q2d(st->time_base);
    }

    // Prefers the stream's own duration in its time base and falls back to the container's, which
    // is in AV_TIME_BASE units. The result stays within 0..kMaxMovieSeconds and is 0 when neither
    // is known or the value is not finite.
    double duration() const {
        const AVStream* st = stream();
        double seconds = 0;
        if (st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0)
            seconds = double(st->duration) * av_q2d(st->time_base);
        else if (format->duration > 0)
            seconds = double(format->duration) / AV_TIME_BASE;
        return std::isfinite(seconds) ? std::clamp(seconds, 0.0, kMaxMovieSeconds) : 0.0;
    }

    // The next decoded frame in `frame`; false at the end or after a failure.
    bool receive() {
        // Asks the decoder for a frame first and reads a packet only when it answers EAGAIN. Any
        // code other than EAGAIN or EOF ends the stream as failed.
        while (!ended) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) return true;
            if (got == AVERROR_EOF) {
                ended = true;
                break;
            }
            if (got != AVERROR(EAGAIN)) {
                ended = failed = true;
                break;
            }
            if (draining) {
                // The decoder asks for more after it was told the stream ended: nothing comes.
                ended = true;
                break;
            }
            const int read = av_read_frame(format, packet);
            // At the demuxer's end the decoder gets a null packet and enters draining, so the
            // frames it still holds come out on the next turns. EOF and EIO count as a normal end;
            // other errors mark the stream failed but still drain it.
            if (read < 0) {
                draining = true;
                if (read != AVERROR_EOF && read != AVERROR(EIO)) failed = true;
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == index) {
                // A damaged packet is skipped; the decoder may take the next one.
                (void)avcodec_send_packet(codec, packet);
            }
            // The packet is released on every turn, whether it was sent or belonged to another
            // stream.
            av_packet_unref(packet);
        }
        return false;
    }

    // Seeks backward to a keyframe at or before the stream's start; if that fails, a seek to
    // timestamp 0 on any stream is tried. On success the decoder's buffered frames are flushed and
    // the end flags cleared, so decoding starts afresh.
    fnd::Status rewind() {
        const AVStream* st = stream();
        const std::int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
        if (av_seek_frame(format, index, start, AVSEEK_FLAG_BACKWARD) < 0 &&
            avformat_seek_file(format, -1, INT64_MIN, 0, INT64_MAX, 0) < 0)
            return fnd::fail(movieError(kMediaErrorUnknown, "the movie cannot go back to its start"));
        avcodec_flush_buffers(codec);
        draining = ended = failed = false;
        return {};
    }
};

// --- pictures ---

class FfmpegVideoDecoder final : public MovieVideoDecoder {
public:
    static fnd::Result<std::unique_ptr<MovieVideoDecoder>> open(MovieBytes bytes) noexcept;
    // convert() makes the scaler lazily, so it may still be null here; sws_freeContext accepts
    // that.
    ~FfmpegVideoDecoder() override { sws_freeContext(m_scaler); }

    double duration() const override { return m_stream->duration(); }
    // The codec's size, never negative, and 0 while it is unknown.
    int width() const override { return std::max(0, m_stream->codec->width); }
    int height() const override { return std::max(0, m_stream->codec->height); }
    std::optional<MovieFrame> nextFrame() noexcept override;
    fnd::Status rewind() noexcept override;
    bool failed() const override { return m_stream->failed; }

private:
    // Only open() builds one, and only once the stream has opened.
    FfmpegVideoDecoder() = default;
    std::optional<MovieFrame> convert(AVFrame* f);

    std::unique_ptr<MovieStream> m_stream;
    SwsContext* m_scaler = nullptr;
};

// Nothing thrown crosses the module boundary: whatever MovieStream::open or the allocations throw
// becomes outOfMemory.
fnd::Result<std::unique_ptr<MovieVideoDecoder>> FfmpegVideoDecoder::open(MovieBytes bytes) noexcept {
    try {
        auto stream = MovieStream::open(std::move(bytes), AVMEDIA_TYPE_VIDEO);
        if (!stream) return fnd::fail(stream.error());
        std::unique_ptr<FfmpegVideoDecoder> d(new FfmpegVideoDecoder());
        d->m_stream = std::move(*stream);
        return std::unique_ptr<MovieVideoDecoder>(std::move(d));
    } catch (...) {
        return outOfMemory("video");
    }
}

fnd::Status FfmpegVideoDecoder::rewind() noexcept {
    try {
        return m_stream->rewind();
    } catch (...) {
        // A throwing rewind leaves the stream ended and failed, so later nextFrame() calls give
        // nothing.
        m_stream->ended = m_stream->failed = true;
        return outOfMemory("video");
    }
}

// Keeps decoding until a picture converts; one that convert() turns down is dropped and the next
// is tried. The frame is unreferenced in every case, since the converted copy owns its pixels.
std::optional<MovieFrame> FfmpegVideoDecoder::nextFrame() noexcept {
    MovieStream& s = *m_stream;
    try {
        while (s.receive()) {
            AVFrame* f = s.frame;
            auto out = convert(f);
            av_frame_unref(f);
            if (out) return out;
        }
    } catch (...) {
        av_frame_unref(s.frame);
        s.ended = s.failed = true;
    }
    return std::nullopt;
}

// The picture in `f` scaled into a frame; none when it cannot be (a damaged picture is skipped).
std::optional<MovieFrame> FfmpegVideoDecoder::convert(AVFrame* f) {
    const int w = f->width, h = f->height;
    // Empty, unknown-format or oversized pictures are turned down before any scaler is made.
    if (w <= 0 || h <= 0 || f->format < 0 || av_image_check_size(unsigned(w), unsigned(h), 0, nullptr) < 0)
        return std::nullopt;
    // Shrinks so the longer side is at most kMaxMovieFrameSide and never enlarges; the other side
    // keeps the aspect. Example: were the limit 960, a 1920×1080 picture gets fit 0.5 and becomes
    // 960×540.
    const double fit = std::min(1.0, double(kMaxMovieFrameSide) / double(std::max(w, h)));
    MovieFrame out;
    out.width = std::max(1, int(std::lround(w * fit)));
    out.height = std::max(1, int(std::lround(h * fit)));
    // sws_getCachedContext reuses the scaler while the input size, format and output size stay the
    // same, and remakes it otherwise.
    m_scaler = sws_getCachedContext(m_scaler, w, h, AVPixelFormat(f->format), out.width, out.height,
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler) return std::nullopt;
    // The buffer starts as opaque black, 0xFF000000 as ARGB32.
    out.pixels.assign(std::size_t(out.width) * std::size_t(out.height), 0xFF000000u);
    // The picture is written as one packed plane of 4 bytes per pixel.
    std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(out.pixels.data()), nullptr, nullptr, nullptr};
    int strides[4] = {out.width * 4, 0, 0, 0};
    // A result of zero or fewer rows means the scale failed, and the picture is skipped.
    const int rows = sws_scale(m_scaler, f->data, f->linesize, 0, h, planes, strides);
    if (rows <= 0) return std::nullopt;
    // A missing presentation time gives time 0; any time is kept within 0..kMaxMovieSeconds.
    const std::int64_t pts = f->best_effort_timestamp;
    out.time = pts == AV_NOPTS_VALUE ? 0.0 : m_stream->secondsOf(pts);
    if (!std::isfinite(out.time)) out.time = 0.0;
    out.time = std::clamp(out.time, 0.0, kMaxMovieSeconds);
    return out;
}

// --- sound ---

struct Resampler {
    // input, inputFormat and inputRate record the format the converter was set up for; refill()
    // compares every frame against them.
    SwrContext* context = nullptr;
    AVChannelLayout input{};
    AVSampleFormat inputFormat = AV_SAMPLE_FMT_NONE;
    int inputRate = 0;
    ~Resampler() {
        swr_free(&context);
        av_channel_layout_uninit(&input);
    }
};

// Converts the stream's frames to interleaved float at the stream's own rate, mono for one input
// channel and stereo otherwise. read() hands out the buffered samples, and seek() rewinds and
// decodes forward.
class FfmpegAudioDecoder final : public MovieAudioDecoder {
public:
    static fnd::Result<std::unique_ptr<MovieAudioDecoder>> open(MovieBytes bytes) noexcept;

    int sampleRate() const override { return m_sampleRate; }
    int channels() const override { return m_channels; }
    std::int64_t lengthFrames() const override { return m_lengthFrames; }
    std::size_t read(float* out, std::size_t frames) noexcept override;
    fnd::Status seek(std::int64_t frame) noexcept override;
    std::int64_t tell() const override { return m_position; }
    // Ended only once the stream is done and the last buffered samples have been read.
    bool atEnd() const override { return m_stream->ended && m_bufferOffset >= m_buffer.size(); }
    bool failed() const override { return m_stream->failed; }

private:
    FfmpegAudioDecoder() = default;
    static fnd::Result<std::unique_ptr<MovieAudioDecoder>> make(MovieBytes bytes);
    // Decodes the next packets until samples are buffered or the stream ends.
    bool refill();
    std::size_t take(float* out, std::size_t frames);

    std::unique_ptr<MovieStream> m_stream;
    Resampler m_resampler;
    std::vector<float> m_buffer; // decoded, not yet read
    std::size_t m_bufferOffset = 0;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::int64_t m_lengthFrames = 0;
    std::int64_t m_position = 0;
};

fnd::Result<std::unique_ptr<MovieAudioDecoder>> FfmpegAudioDecoder::open(MovieBytes bytes) noexcept {
    try {
        return make(std::move(bytes));
    } catch (...) {
        return outOfMemory("sound");
    }
}

fnd::Result<std::unique_ptr<MovieAudioDecoder>> FfmpegAudioDecoder::make(MovieBytes bytes) {
    auto stream = MovieStream::open(std::move(bytes), AVMEDIA_TYPE_AUDIO);
    if (!stream) return fnd::fail(stream.error());
    std::unique_ptr<FfmpegAudioDecoder> d(new FfmpegAudioDecoder());
    d->m_stream = std::move(*stream);
    AVCodecContext* codec = d->m_stream->codec;
    const int rate = codec->sample_rate;
    // A rate outside (0, kMaxSampleRate] or no channels makes the sound unusable.
    if (rate <= 0 || rate > kMaxSampleRate || codec->ch_layout.nb_channels <= 0)
        return fnd::fail(movieError(kMediaErrorFileFailedToParse, "the movie's sound has no usable format"));
    Resampler& r = d->m_resampler;
    // A layout with unspecified order gets the default layout for its channel count.
    if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&r.input, codec->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&r.input, &codec->ch_layout) < 0)
        return fnd::fail(movieError(kMediaErrorFileFailedToParse, "the movie's sound has no usable layout"));
    r.inputFormat = codec->sample_fmt;
    r.inputRate = rate;
    d->m_channels = r.input.nb_channels == 1 ? 1 : 2;
    AVChannelLayout output{};
    av_channel_layout_default(&output, d->m_channels);
    // Input and output rates are equal, so the converter changes only sample format and layout;
    // for example, 6 input channels are mixed down to stereo.
    const int made = swr_alloc_set_opts2(&r.context, &output, AV_SAMPLE_FMT_FLT, rate, &r.input,
                                         r.inputFormat, rate, 0, nullptr);
    // The converter keeps its own copy of the output layout, so this one is released here.
    av_channel_layout_uninit(&output);
    if (made < 0 || !r.context || swr_init(r.context) < 0)
        return fnd::fail(movieError(kMediaErrorFileFailedToParse, "the movie's sound cannot be converted"));
    d->m_sampleRate = rate;
    // Example: 2.5 s at 44100 Hz gives 110250 frames; an unknown duration gives 0.
    d->m_lengthFrames = std::int64_t(std::llround(d->m_stream->duration() * rate));
    return std::unique_ptr<MovieAudioDecoder>(std::move(d));
}

// Drops what was buffered, then converts decoded frames until one yields samples or receive() runs
// out.
bool FfmpegAudioDecoder::refill() {
    MovieStream& s = *m_stream;
    Resampler& r = m_resampler;
    m_buffer.clear();
    m_bufferOffset = 0;
    while (m_buffer.empty() && s.receive()) {
        AVFrame* f = s.frame;
        // A stream that changes its format on the way is damaged from there on (as an mp3 is).
        const bool sameFormat = f->sample_rate == r.inputRate && f->format == r.inputFormat &&
                                f->ch_layout.nb_channels == r.input.nb_channels;
        if (!sameFormat || f->nb_samples <= 0) {
            av_frame_unref(f);
            if (!sameFormat) s.ended = s.failed = true;
            continue;
        }
        // An upper bound for this frame plus whatever the converter still holds; the buffer is
        // sized to it, then cut to what swr_convert produced.
        const int room = swr_get_out_samples(r.context, f->nb_samples);
        if (room <= 0) {
            av_frame_unref(f);
            continue;
        }
        // The frame is released before the exception goes on to read(), so no frame stays held.
        try {
            m_buffer.resize(std::size_t(room) * std::size_t(m_channels));
        } catch (...) {
            av_frame_unref(f);
            throw;
        }
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(m_buffer.data())};
        const int got = swr_convert(r.context, out, room, const_cast<const std::uint8_t**>(f->extended_data),
                                    f->nb_samples);
        av_frame_unref(f);
        // A negative result leaves the buffer empty, and the loop moves to the next frame.
        m_buffer.resize(got > 0 ? std::size_t(got) * std::size_t(m_channels) : 0);
    }
    return !m_buffer.empty();
}

// Copies whole frames, refilling when the buffer is used up, and advances m_position by each frame
// copied. Example: 1000 asked with 300 buffered and a refill of 1152 copies 300, then 700, leaving
// 452.
std::size_t FfmpegAudioDecoder::take(float* out, std::size_t frames) {
    std::size_t done = 0;
    const auto channels = std::size_t(m_channels);
    while (done < frames) {
        // Stops short only when refill() finds nothing more.
        if (m_bufferOffset >= m_buffer.size() && !refill()) break;
        const std::size_t available = (m_buffer.size() - m_bufferOffset) / channels;
        const std::size_t n = std::min(frames - done, available);
        std::memcpy(out + done * channels, m_buffer.data() + m_bufferOffset, n * channels * sizeof(float));
        m_bufferOffset += n * channels;
        done += n;
        m_position += std::int64_t(n);
    }
    return done;
}

// When take() throws midway, the frames it already copied are still reported, counted from the
// change in m_position, and the stream ends as failed.
std::size_t FfmpegAudioDecoder::read(float* out, std::size_t frames) noexcept {
    const std::int64_t before = m_position;
    try {
        return take(out, frames);
    } catch (...) {
        m_buffer.clear();
        m_bufferOffset = 0;
        m_stream->ended = m_stream->failed = true;
        return std::size_t(m_position - before);
    }
}

fnd::Status FfmpegAudioDecoder::seek(std::int64_t frame) noexcept {
    try {
        // From the start, then forward by decoding: exact, and a movie's sound is short.
        if (auto back = m_stream->rewind(); !back) {
            // The stream is marked ended, and the rewind's error goes back to the caller.
            m_stream->ended = true;
            return back;
        }
        // Reinitialising the converter drops the samples it held from before the seek.
        swr_init(m_resampler.context);
        m_buffer.clear();
        m_bufferOffset = 0;
        m_position = 0;
        std::vector<float> skipped(4096 * std::size_t(m_channels));
        // Decodes and discards at most 4096 frames per turn up to the target. A short read means
        // the stream ended first, and the position stays there. Example: target 10000 takes reads
        // of 4096, 4096 and 1808.
        while (m_position < frame) {
            const auto want = std::size_t(std::min<std::int64_t>(4096, frame - m_position));
            if (read(skipped.data(), want) < want) break;
        }
        return {};
    } catch (...) {
        m_stream->ended = m_stream->failed = true;
        return outOfMemory("sound");
    }
}

// The constant table the entry point returns: kMovieCodecsVersion and the two open functions.
constexpr MovieCodecTable kTable{kMovieCodecsVersion, &FfmpegVideoDecoder::open, &FfmpegAudioDecoder::open};

} // namespace

} // namespace media

// The one symbol the module exports. The table has static storage, so the pointer stays valid
// while the module is loaded.
extern "C" __attribute__((visibility("default"))) const media::MovieCodecTable* vantle_movie_codecs() {
    return &media::kTable;
}
