// The seam between the media library and the movie decoders' module (MovieCodecs.cpp, built as a
// loadable module that alone links FFmpeg). The module exports one C function, kMovieCodecsEntry,
// that hands back a table of factories; MovieFile.cpp loads the module once per process, the first
// time a movie opens, and keeps it loaded for the rest of the process (the decoders' code lives
// there).
//
// What crosses the seam: the movie's bytes, and the decoders as the interfaces of MovieFile.h with
// results and errors in header-only types (fnd::Result, fnd::Error, the standard library). The
// module links nothing of ours: no logger, clock or other process-wide state of its own, and no
// exception leaves it (every entry catches and reports a failure instead).
#pragma once

#include "Platform/Media/MovieFile.h"

#include <string>

namespace media {

// Changes whenever the table or the interfaces behind it change shape: a module built from other
// sources is refused rather than called.
inline constexpr int kMovieCodecsVersion = 1;

struct MovieCodecTable {
    int version = kMovieCodecsVersion;
    fnd::Result<std::unique_ptr<MovieVideoDecoder>> (*openVideo)(MovieBytes bytes) noexcept = nullptr;
    fnd::Result<std::unique_ptr<MovieAudioDecoder>> (*openAudio)(MovieBytes bytes) noexcept = nullptr;
};

// The name the module exports its table under: extern "C" const MovieCodecTable* NAME().
inline constexpr const char* kMovieCodecsEntry = "vantle_movie_codecs";

// The module the next first load takes, in place of the one built alongside (for the tests of a
// missing module). Has no effect once a movie has been opened in this process.
void setMovieCodecsPathForTesting(std::string path);

} // namespace media
