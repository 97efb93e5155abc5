// The replay driver of the normal build: runs a target on its seeds made in code and on every file
// in the folders (or files) it is given, in name order, so a test run is repeatable. A broken
// property or a crash ends the run with the input's name on stderr.
//   fuzz_<target> [--write-seeds DIR] [FOLDER|FILE]...
#include "fuzz/FuzzTarget.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The input being replayed, for the report of a crash (written from a signal handler, so kept as
// plain characters).
char g_current[1024];

void crashed(int sig) {
    const char lead[] = "crashed while replaying ";
    [[maybe_unused]] auto a = ::write(2, lead, sizeof lead - 1);
    [[maybe_unused]] auto b = ::write(2, g_current, std::strlen(g_current));
    [[maybe_unused]] auto c = ::write(2, "\n", 1);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void run(const std::string& name, const std::string& bytes) {
    std::snprintf(g_current, sizeof g_current, "%s", name.c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool readAll(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL})
        std::signal(sig, crashed);
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto seeds = vantle_fuzz::fuzzSeeds();
    if (args.size() == 2 && args[0] == "--write-seeds") {
        std::error_code ec;
        fs::create_directories(args[1], ec);
        for (std::size_t i = 0; i < seeds.size(); ++i) {
            std::ofstream out(fs::path(args[1]) / ("made-" + std::to_string(i)), std::ios::binary);
            out << seeds[i];
            if (!out) return 1;
        }
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i, ++count)
        run("seed made in code #" + std::to_string(i), seeds[i]);
    for (const auto& arg : args) {
        std::vector<fs::path> files;
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            for (const auto& entry : fs::directory_iterator(arg, ec))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else if (fs::is_regular_file(arg, ec)) {
            files.emplace_back(arg);
        } else {
            continue; // a target may have no text seeds or no regressions yet
        }
        for (const auto& f : files) {
            std::string bytes;
            if (!readAll(f, bytes)) {
                std::fprintf(stderr, "cannot read %s\n", f.c_str());
                return 1;
            }
            run(f.string(), bytes);
            ++count;
        }
    }
    std::printf("%zu inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
