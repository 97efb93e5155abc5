#include "TestMovie.h"

#include "ToneFile.h"

#include <spawn.h>
#include <sys/wait.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace media_test {

namespace fs = std::filesystem;

namespace {

bool run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", 0, 0);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

fs::path testMovie(double seconds, bool withSound) {
    static std::mutex mutex;
    static std::map<std::pair<double, bool>, fs::path> made;
    std::lock_guard lock(mutex);
    if (auto it = made.find({seconds, withSound}); it != made.end()) return it->second;
    const fs::path dir = scratchFolder();
    if (dir.empty()) return {};
    const fs::path movie = dir / ("movie-" + std::to_string(made.size()) + ".mp4");
    const std::string length = std::to_string(seconds);
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-loglevel",
        "error",  "-y",       "-f",
        "lavfi",  "-i",       "testsrc=duration=" + length + ":size=160x120:rate=15"};
    if (withSound) {
        for (const char* a : {"-f", "lavfi", "-i"})
            args.emplace_back(a);
        args.push_back("sine=frequency=440:sample_rate=44100:duration=" + length);
    }
    for (const char* a : {"-c:v", "mpeg4", "-q:v", "5", "-pix_fmt", "yuv420p"})
        args.emplace_back(a);
    if (withSound)
        for (const char* a : {"-c:a", "aac", "-b:a", "64k"})
            args.emplace_back(a);
    args.push_back(movie.string());
    if (!run(args)) return {};
    made[{seconds, withSound}] = movie;
    return movie;
}

} // namespace media_test
