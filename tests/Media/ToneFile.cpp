/*
 * Makes mp3 test files. It writes a 16-bit mono 44.1 kHz WAV tone and encodes it at 64 kbit/s by
 * running lame through posix_spawnp, without a shell. Each result is cached by its parameters
 * under a mutex, and a failure returns an empty path without being cached. All files live in one
 * folder made with mkdtemp on first use; a function-local static owns it and removes it with its
 * contents when the program exits.
 */
#include "ToneFile.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

// The spawned command inherits this process's environment, including the PATH that posix_spawnp
// searches.
extern char** environ;

namespace media_test {

namespace fs = std::filesystem;

namespace {

// dir stays empty when mkdtemp fails. scratchFolder then returns an empty path, and every
// generator gives up on it.
struct Scratch {
    fs::path dir;
    Scratch() {
        std::error_code ec;
        fs::path base = fs::temp_directory_path(ec);
        // Falls back to /tmp when no temporary directory can be found.
        if (ec) base = "/tmp";
        std::string pattern = (base / "vantle-media-XXXXXX").string();
        // mkdtemp fills in the six X's in place and returns null on failure.
        if (char* made = ::mkdtemp(pattern.data())) dir = made;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// Writes the low `bytes` bytes of value, least significant first, as the WAV format requires.
void putLE(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A sine at `hz` from `from` seconds on; silence before.
bool writeWav(const fs::path& path, double seconds, double hz, double from = 0) {
    constexpr std::uint32_t rate = 44100;
    // The frame count is rounded to a whole number: 1.5 s gives 66150.
    const auto frames = static_cast<std::uint32_t>(std::llround(seconds * rate));
    std::ofstream out(path, std::ios::binary);
    if (!out) return false;
    out.write("RIFF", 4);
    // The RIFF size is the 36 header bytes after this field plus two data bytes per sample. For
    // example, 1 s gives 36 + 88200.
    putLE(out, 36 + frames * 2, 4);
    out.write("WAVEfmt ", 8);
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, 1, 2); // mono
    putLE(out, rate, 4);
    // The byte rate is 88200, and the block size is 2: one channel of two bytes.
    putLE(out, rate * 2, 4);
    putLE(out, 2, 2);
    putLE(out, 16, 2);
    out.write("data", 4);
    putLE(out, frames * 2, 4);
    // Samples before `first` are silent. For example, from = 0.5 gives first = 22050.
    const auto first = static_cast<std::uint32_t>(std::llround(from * rate));
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double s = i < first ? 0.0 : 0.5 * std::sin(2.0 * std::numbers::pi * hz * i / rate);
        // The wave is at half of full scale. Casting the signed sample to 16 unsigned bits keeps
        // its two's-complement bytes for putLE.
        putLE(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767.0))), 2);
    }
    return static_cast<bool>(out);
}

} // namespace

// args is taken by value, so its strings stay alive and writable while argv points into them. The
// result is false if the spawn fails, the wait fails, or the child ends by a signal or with a
// nonzero status.
bool runCommand(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

fs::path scratchFolder() {
    // Created on the first call and destroyed at program exit, which removes the folder.
    static Scratch scratch;
    return scratch.dir;
}

fs::path markedMp3(double seconds, double markAt, bool infoFrame) {
    static std::mutex mutex;
    // Two caches, one per infoFrame value, each keyed by (seconds, markAt).
    static std::map<std::pair<double, double>, fs::path> made[2];
    std::lock_guard lock(mutex);
    auto& mine = made[infoFrame ? 1 : 0];
    if (auto it = mine.find({seconds, markAt}); it != mine.end()) return it->second;
    const fs::path dir = scratchFolder();
    if (dir.empty()) return {};
    // The stem carries infoFrame as 0 or 1 and the count of that cache, so the two caches never
    // share a name: marked-1-0, marked-0-0.
    const std::string stem = "marked-" + std::to_string(infoFrame) + "-" + std::to_string(mine.size());
    const fs::path wav = dir / (stem + ".wav");
    const fs::path mp3 = dir / (stem + ".mp3");
    if (!writeWav(wav, seconds, 440.0, markAt)) return {};
    std::vector<std::string> args = {"lame", "--quiet", "-b", "64"};
    // The -t option tells lame to leave out the information frame.
    if (!infoFrame) args.push_back("-t");
    args.push_back(wav.string());
    args.push_back(mp3.string());
    if (!runCommand(args)) return {};
    mine[{seconds, markAt}] = mp3;
    return mp3;
}

fs::path toneMp3(double seconds, double hz) {
    static std::mutex mutex;
    static std::map<std::pair<double, double>, fs::path> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find({seconds, hz}); it != made.end()) return it->second;
    const fs::path dir = scratchFolder();
    if (dir.empty()) return {};
    const std::string stem = "tone-" + std::to_string(made.size());
    const fs::path wav = dir / (stem + ".wav");
    const fs::path mp3 = dir / (stem + ".mp3");
    if (!writeWav(wav, seconds, hz)) return {};
    // The same 64 kbit/s encoding, with the tone running from the start.
    if (!runCommand({"lame", "--quiet", "-b", "64", wav.string(), mp3.string()})) return {};
    made[{seconds, hz}] = mp3;
    return mp3;
}

} // namespace media_test
