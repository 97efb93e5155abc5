// Test audio: mp3 files made at run time from a generated tone (WAV written here, encoded by the
// `lame` command), kept in a folder that lives for the whole test program.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace media_test {

// A mono 44.1 kHz sine of `seconds` at `hz`, encoded at 64 kbit/s. Made once per (seconds, hz).
// Empty path when the encoder is missing or fails.
std::filesystem::path toneMp3(double seconds, double hz = 440.0);

// Runs a command (looked up in PATH, no shell); true when it ends with status 0.
bool runCommand(std::vector<std::string> args);
// A mono 44.1 kHz file of `seconds`, 64 kbit/s: silence, then a 440 Hz sine from `markAt` seconds
// on - a mark whose place in the decoded sound can be found. With `infoFrame` false the encoder
// writes no information frame (no gapless trimming when decoding). Empty path on failure.
std::filesystem::path markedMp3(double seconds, double markAt, bool infoFrame = true);

// The folder holding the generated files (created on first use, removed at exit).
std::filesystem::path scratchFolder();

} // namespace media_test
