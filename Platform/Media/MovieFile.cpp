// The movie decoders are loaded from their module the first time a movie opens (once per process,
// whichever thread asks first) and stay loaded: every decoder made since runs the module's code,
// and unloading FFmpeg's libraries mid-process is not something they are made for. A module that
// cannot be loaded fails every open with the loader's reason, as an unreadable movie does; the
// process carries on without movies.
#include "Platform/Media/MovieCodecs.h"

#include "Platform/Media/Mp3Decoder.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

namespace media {

namespace {

std::mutex g_pathMutex;
std::string g_path = VANTLE_MOVIE_CODECS_MODULE;

struct LoadedCodecs {
    const MovieCodecTable* table = nullptr;
    std::string whyNot; // when there is no table
};

LoadedCodecs load() {
    std::string path;
    {
        std::lock_guard lock(g_pathMutex);
        path = g_path;
    }
    LoadedCodecs loaded;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = dlerror();
        loaded.whyNot = why ? why : path + ": the module cannot be loaded";
        return loaded;
    }
    using Entry = const MovieCodecTable* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, kMovieCodecsEntry));
    if (!entry) {
        const char* why = dlerror();
        loaded.whyNot = why ? why : path + ": no entry point " + kMovieCodecsEntry;
        return loaded;
    }
    const MovieCodecTable* table = entry();
    if (!table || table->version != kMovieCodecsVersion || !table->openVideo || !table->openAudio) {
        loaded.whyNot = path + ": the module was built from other sources (version " +
                        std::to_string(table ? table->version : 0) + ", expected " +
                        std::to_string(kMovieCodecsVersion) + ")";
        return loaded;
    }
    loaded.table = table;
    return loaded;
}

const LoadedCodecs& codecs() {
    static std::once_flag once;
    static LoadedCodecs loaded;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

fnd::Error notLoaded(const char* what, const std::string& why) {
    return fnd::Error(kMediaErrorDomain, kMediaErrorFileFormatNotRecognized,
                      std::string("the movie's ") + what +
                          " cannot be read: the movie decoders cannot be loaded (" + why + ")");
}

} // namespace

void setMovieCodecsPathForTesting(std::string path) {
    std::lock_guard lock(g_pathMutex);
    g_path = std::move(path);
}

fnd::Result<std::unique_ptr<MovieVideoDecoder>> MovieVideoDecoder::open(MovieBytes bytes) {
    const LoadedCodecs& loaded = codecs();
    if (!loaded.table) return fnd::fail(notLoaded("video", loaded.whyNot));
    return loaded.table->openVideo(std::move(bytes));
}

fnd::Result<std::unique_ptr<MovieAudioDecoder>> MovieAudioDecoder::open(MovieBytes bytes) {
    const LoadedCodecs& loaded = codecs();
    if (!loaded.table) return fnd::fail(notLoaded("sound", loaded.whyNot));
    return loaded.table->openAudio(std::move(bytes));
}

} // namespace media
