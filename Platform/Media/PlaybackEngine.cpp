// Two outputs behind one engine. The device output is pulled by SDL's audio thread. The null sink
// has no thread at all: it renders lazily, catching up with the clock whenever the position or
// the playing state is read and at the time the item is due to end (a delayed call on the main
// run loop), so a manual clock drives it exactly and the system clock paces it in real time.
// SDL calls are never made while holding the engine's lock: the audio callback takes the device's
// lock first and the engine's second.
#include "Platform/Media/PlaybackEngine.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

namespace media {

namespace {

constexpr const char* kEndCheckKey = "media.end-check";
constexpr std::size_t kPaceChunkFrames = 4096;
// When the stretch's output runs a little past the expected end, look again this soon.
constexpr double kEndRecheckSeconds = 0.01;

bool nullOutputForced() {
    const char* value = std::getenv("VANTLE_AUDIO");
    return value && std::string_view(value) == "null";
}

bool clockIsManual() {
    return dynamic_cast<fnd::ManualClock*>(fnd::currentClock().get()) != nullptr;
}

// Whether a sound output can be there at all: a sound server's socket or a playback device node
// (or an SDL audio driver the user chose). Without one, SDL's ALSA back end prints a screenful of
// errors while it fails to open a device; the silent sink is then picked without asking it.
bool soundOutputPresent() {
    if (const char* chosen = std::getenv("SDL_AUDIODRIVER"); chosen && *chosen) return true;
    if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
    std::error_code ec;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        for (const char* socket : {"pulse/native", "pipewire-0"})
            if (std::filesystem::exists(std::filesystem::path(runtime) / socket, ec)) return true;
    // ALSA names a playback device's node pcmC<card>D<device>p.
    for (std::filesystem::directory_iterator it("/dev/snd", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;
    }
    return false;
}

// Whether SDL's audio is up. When no device opens it is taken down again for the rest of the
// process: its device watcher (a thread that looks at the sound devices every second) would cost
// an idle application more than its own timers, for a null sink that needs none of it.
std::atomic<bool> g_sdlAudioGivenUp{false};

bool sdlAudioReady() {
    if (g_sdlAudioGivenUp) return false;
    static const bool ready = soundOutputPresent() && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return ready;
}

void giveUpSDLAudio() {
    if (g_sdlAudioGivenUp.exchange(true)) return;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

// Said once per process, the first time a device was wanted and none could be had.
void sayAudioIsSilent() {
    static std::once_flag said;
    std::call_once(said, [] {
        fnd::Log::write(fnd::LogLevel::Warning, "no sound device could be opened: audio plays silently");
    });
}

} // namespace

PlaybackEngine::PlaybackEngine(std::unique_ptr<AudioSource> source)
    : m_source(std::move(source)), m_duration(m_source ? m_source->duration() : 0.0) {}

std::shared_ptr<PlaybackEngine> PlaybackEngine::create(std::unique_ptr<AudioSource> source) {
    if (!source) return nullptr;
    std::shared_ptr<PlaybackEngine> engine(new PlaybackEngine(std::move(source)));
    if (!nullOutputForced() && !clockIsManual()) {
        if (engine->openDevice())
            engine->m_output = OutputKind::Device;
        else
            sayAudioIsSilent();
    }
    return engine;
}

PlaybackEngine::~PlaybackEngine() {
    // Closing waits for a running callback, so nothing touches the engine after this.
    if (m_device) SDL_CloseAudioDevice(m_device);
    fnd::RunLoop::main().cancelPerforms(this);
}

bool PlaybackEngine::openDevice() {
    if (!sdlAudioReady()) return false;
    SDL_AudioSpec want{};
    want.freq = m_source->sampleRate();
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(m_source->channels());
    want.samples = 2048;
    want.callback = &PlaybackEngine::deviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No allowed changes: SDL converts to whatever the hardware wants.
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        giveUpSDLAudio();
        return false;
    }
    m_device = device;
    return true;
}

void PlaybackEngine::deviceCallback(void* self, std::uint8_t* stream, int bytes) {
    auto* engine = static_cast<PlaybackEngine*>(self);
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(engine->m_source->channels());
    engine->fillDevice(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / frameBytes);
    const std::size_t used = (static_cast<std::size_t>(bytes) / frameBytes) * frameBytes;
    if (used < static_cast<std::size_t>(bytes))
        std::memset(stream + used, 0, static_cast<std::size_t>(bytes) - used);
}

void PlaybackEngine::fillDevice(float* out, std::size_t frames) {
    const std::size_t ch = static_cast<std::size_t>(m_source->channels());
    std::size_t got = 0;
    std::lock_guard lock(m_mutex);
    if (m_playing && !m_endPending) got = m_source->render(out, frames);
    std::fill(out + got * ch, out + frames * ch, 0.0f);
    if (m_playing && m_source->atEnd()) endReachedLocked();
}

void PlaybackEngine::setDevicePaused(bool paused) {
    if (m_device) SDL_PauseAudioDevice(m_device, paused ? 1 : 0);
}

void PlaybackEngine::restartPacingLocked() {
    m_paceStart = fnd::clock().monotonic();
    m_pacedFrames = 0;
}

void PlaybackEngine::catchUpLocked() {
    if (m_output != OutputKind::Null || !m_playing || m_endPending) return;
    if (!m_source->atEnd()) {
        const double elapsed = fnd::clock().monotonic() - m_paceStart;
        // The small allowance keeps a clock that lands exactly on a frame boundary on it.
        const auto due = static_cast<std::int64_t>(std::floor(elapsed * m_source->sampleRate() + 1e-6));
        const std::size_t ch = static_cast<std::size_t>(m_source->channels());
        if (m_scratch.size() < kPaceChunkFrames * ch) m_scratch.resize(kPaceChunkFrames * ch);
        while (m_pacedFrames < due && !m_source->atEnd()) {
            const auto n =
                static_cast<std::size_t>(std::min<std::int64_t>(due - m_pacedFrames, kPaceChunkFrames));
            m_source->render(m_scratch.data(), n);
            m_pacedFrames += static_cast<std::int64_t>(n);
        }
    }
    if (m_source->atEnd()) endReachedLocked();
}

void PlaybackEngine::endReachedLocked() {
    if (m_endPending) return;
    m_endPending = true;
    std::weak_ptr<PlaybackEngine> weak = weak_from_this();
    const std::uint64_t generation = m_generation;
    fnd::RunLoop::main().post([weak, generation] {
        if (auto self = weak.lock()) self->deliverEnd(generation);
    });
}

void PlaybackEngine::deliverEnd(std::uint64_t generation) {
    std::function<void(bool)> handler;
    bool success = true;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_generation || !m_endPending) return;
        m_endPending = false;
        m_playing = false;
        success = !m_source->failed();
        handler = m_endHandler;
    }
    setDevicePaused(true);
    fnd::RunLoop::main().cancelPerform(this, kEndCheckKey);
    if (handler) handler(success);
}

void PlaybackEngine::scheduleEndCheck() {
    if (m_output != OutputKind::Null) return;
    double delay = 0.0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_playing || m_endPending) return;
        const double remaining = (m_duration - m_source->position()) / m_source->rate();
        delay = std::max(remaining, kEndRecheckSeconds);
    }
    auto& loop = fnd::RunLoop::main();
    loop.cancelPerform(this, kEndCheckKey);
    std::weak_ptr<PlaybackEngine> weak = weak_from_this();
    loop.performAfter(delay, weak, kEndCheckKey, [weak] {
        if (auto self = weak.lock()) self->endCheck();
    });
}

void PlaybackEngine::endCheck() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_playing || m_endPending) return;
        catchUpLocked();
        if (m_endPending) return;
    }
    scheduleEndCheck();
}

void PlaybackEngine::play() {
    {
        std::lock_guard lock(m_mutex);
        // An item without audio never starts, so it never "ends" either.
        if (m_playing || !(m_duration > 0)) return;
        m_playing = true;
        restartPacingLocked();
        if (m_source->atEnd()) endReachedLocked();
    }
    setDevicePaused(false);
    scheduleEndCheck();
}

void PlaybackEngine::pause() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_playing) return;
        catchUpLocked();
        m_playing = false;
    }
    setDevicePaused(true);
    fnd::RunLoop::main().cancelPerform(this, kEndCheckKey);
}

bool PlaybackEngine::isPlaying() {
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    return m_playing;
}

double PlaybackEngine::position() {
    std::lock_guard lock(m_mutex);
    catchUpLocked();
    return m_source->position();
}

void PlaybackEngine::seek(double seconds) {
    if (!std::isfinite(seconds)) return;
    bool playing = false;
    {
        std::lock_guard lock(m_mutex);
        m_source->seek(seconds);
        ++m_generation;
        m_endPending = false;
        restartPacingLocked();
        playing = m_playing;
        if (playing && m_source->atEnd()) endReachedLocked();
    }
    if (playing) scheduleEndCheck();
}

void PlaybackEngine::setRate(double rate) {
    bool playing = false;
    {
        std::lock_guard lock(m_mutex);
        catchUpLocked();
        m_source->setRate(rate);
        restartPacingLocked();
        playing = m_playing;
    }
    if (playing) scheduleEndCheck();
}

double PlaybackEngine::rate() {
    std::lock_guard lock(m_mutex);
    return m_source->rate();
}

void PlaybackEngine::setEndHandler(std::function<void(bool)> handler) {
    std::lock_guard lock(m_mutex);
    m_endHandler = std::move(handler);
}

} // namespace media
