// CommandLine: the vantle executable's flags read into options. Pure text work, any thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantle {

enum class ClockMode { Real = 0, Manual = 1 };
// Loopback: start the service double alongside; External: an address given by --service;
// Configured: the hosts of the build settings as they stand (--no-service).
enum class ServiceMode { Loopback = 0, External = 1, Configured = 2 };

struct Options {
    std::optional<std::filesystem::path> script;
    std::optional<std::filesystem::path> home; // none: the default app home
    std::string profile = "phone";
    std::filesystem::path shots = "vantle-shots";
    ClockMode clock = ClockMode::Real;
    // The device's clock this many seconds off the real time (and the loopback service's with
    // it): a run on another day, for trying what depends on dates.
    double clockOffset = 0;
    ServiceMode service = ServiceMode::Loopback;
    std::string serviceURL;                            // External: scheme, host and port, no trailing slash
    std::filesystem::path serviceScript;               // the loopback service's program
    std::filesystem::path sampleData;                  // the storylets it serves
    std::optional<std::filesystem::path> layoutReport; // --check-layout: faults of each shot's screen
    std::optional<std::filesystem::path> textsReport;  // --texts: the texts each shot's screen shows
    bool window = false;                               // show the device in a desktop window
    double zoom = 1;                                   // the window's pixels per screen pixel
    bool help = false;
    bool version = false;
};

inline constexpr const char* kCommandLineErrorDomain = "VantleCommandLine";

// args without the program name. Paths default to the build's (service script, sample storylets).
fnd::Result<Options> parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

} // namespace vantle
