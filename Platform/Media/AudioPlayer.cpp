// Both wrappers sit on the same engine; they differ where the platform's two players differ:
// where the bytes come from, whether the speed can change, and how the end is reported.
#include "Platform/Media/AudioPlayer.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Media/Capabilities.h"
#include "Platform/Media/PlaybackEngine.h"

#include <cmath>

namespace media {

namespace {

double finiteOrZero(double seconds) {
    return std::isfinite(seconds) ? seconds : 0.0;
}

} // namespace

std::shared_ptr<AudioPlayer> AudioPlayer::playerWithURL(const std::filesystem::path& file) {
    if (Capabilities::hasRatePlayer()) return std::make_shared<AVPlayerWrapper>(file);
    return std::make_shared<AVAudioPlayerWrapper>(file);
}

// --- AVPlayerWrapper ---

AVPlayerWrapper::AVPlayerWrapper(std::filesystem::path file) : m_file(std::move(file)) {
    m_rate = 1.0f;
}

AVPlayerWrapper::~AVPlayerWrapper() {
    // A report already on its way finds the engine gone and is dropped.
    if (m_engine) m_engine->setEndHandler(nullptr);
}

void AVPlayerWrapper::prepareToPlay() {
    if (m_engine) return;
    auto decoder = Mp3Decoder::openFile(m_file);
    // An unreadable file leaves the player without an item, as a failed asset would.
    if (!decoder) return;
    m_engine = PlaybackEngine::create(std::make_unique<AudioSource>(std::move(*decoder), true));
    if (!m_engine) return;
    std::weak_ptr<AVPlayerWrapper> weak = weak_from_this();
    m_engine->setEndHandler([weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        if (self->m_engine) self->m_engine->pause();
        if (auto d = self->delegate()) d->audioPlayerDidFinishPlayingSuccessfully(*self);
    });
}

void AVPlayerWrapper::play() {
    if (!m_engine) return;
    if (m_rate == 0.0f) m_rate = 1.0f;
    m_engine->setRate(m_rate);
    m_engine->play();
}

void AVPlayerWrapper::pause() {
    if (m_engine) m_engine->pause();
}

void AVPlayerWrapper::stop() {
    if (m_engine) m_engine->pause();
}

bool AVPlayerWrapper::isPlaying() const {
    return m_engine && m_engine->isPlaying();
}

double AVPlayerWrapper::currentTime() const {
    return m_engine ? finiteOrZero(m_engine->position()) : 0.0;
}

void AVPlayerWrapper::setCurrentTime(double seconds) {
    if (!m_engine || !std::isfinite(seconds)) return;
    m_engine->seek(std::round(seconds * 1000.0) / 1000.0);
}

double AVPlayerWrapper::duration() const {
    return m_engine ? finiteOrZero(m_engine->duration()) : 0.0;
}

void AVPlayerWrapper::setRate(float rate) {
    m_rate = rate;
    if (m_engine && m_engine->isPlaying()) m_engine->setRate(rate);
}

// --- AVAudioPlayerWrapper ---

AVAudioPlayerWrapper::AVAudioPlayerWrapper(const std::filesystem::path& file) {
    m_rate = 1.0f;
    auto bytes = fnd::readFile(file);
    if (!bytes || bytes->empty()) return;
    auto decoder = Mp3Decoder::openMemory(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    if (!decoder) return; // the error is not reported: the player just has nothing to play
    m_engine = PlaybackEngine::create(std::make_unique<AudioSource>(std::move(*decoder), false));
}

AVAudioPlayerWrapper::~AVAudioPlayerWrapper() {
    if (m_engine) m_engine->setEndHandler(nullptr);
}

// The end handler needs a weak reference to this player, which exists only once the player is
// owned; the first call made on the player sets it up.
void AVAudioPlayerWrapper::attach() {
    if (m_attached || !m_engine) return;
    std::weak_ptr<AVAudioPlayerWrapper> weak = weak_from_this();
    if (weak.expired()) return;
    m_attached = true;
    m_engine->setEndHandler([weak](bool success) {
        auto self = weak.lock();
        if (!self) return;
        auto d = self->delegate();
        if (!d) return;
        if (success) {
            d->audioPlayerDidFinishPlayingSuccessfully(*self);
        } else {
            d->audioPlayerDidFinishPlayingFailed(*self);
        }
    });
}

void AVAudioPlayerWrapper::prepareToPlay() {
    attach();
}

void AVAudioPlayerWrapper::play() {
    attach();
    if (m_engine) m_engine->play();
}

void AVAudioPlayerWrapper::pause() {
    if (m_engine) m_engine->pause();
}

void AVAudioPlayerWrapper::stop() {
    if (m_engine) m_engine->pause();
}

bool AVAudioPlayerWrapper::isPlaying() const {
    return m_engine && m_engine->isPlaying();
}

double AVAudioPlayerWrapper::currentTime() const {
    return m_engine ? finiteOrZero(m_engine->position()) : 0.0;
}

void AVAudioPlayerWrapper::setCurrentTime(double seconds) {
    if (m_engine && std::isfinite(seconds)) m_engine->seek(seconds);
}

double AVAudioPlayerWrapper::duration() const {
    return m_engine ? finiteOrZero(m_engine->duration()) : 0.0;
}

} // namespace media
