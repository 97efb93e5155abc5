/*
 * Turns the program's argument list into Options and builds the usage text. parseCommandLine makes
 * one pass over the arguments: --help, --version, --window and --no-service are handled inline,
 * and every other flag is looked up in a table of setters that check and store its value, given
 * either as "--flag=value" or as the next argument. Rules that join two flags are checked after
 * the pass. Every failure returns a usage error whose message names the argument; usageText lists
 * the options, then the script command forms, then the exit codes.
 */
#include "Main/CommandLine.h"

#include "Main/Script.h"
#include "Platform/UI/Screen.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

namespace vantle {
namespace {

// A century in seconds: 100 × 366 × 86400 = 3,162,240,000; 366-day years make the bound slightly
// over a hundred years.
constexpr double kMaxClockOffset = 100 * 366 * 86400.0;

// Every usage error carries code 1 in kCommandLineErrorDomain; only its message differs.
std::unexpected<fnd::Error> usageError(std::string message) {
    return fnd::fail(kCommandLineErrorDomain, 1, std::move(message));
}

// "http://host[:port]" or "https://..." with something after the scheme; trailing slashes dropped.
std::optional<std::string> serviceBase(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s = scheme;
        // More than the scheme must follow, and no space, tab or newline may appear anywhere in
        // the address.
        if (url.size() > s.size() && url.compare(0, s.size(), s) == 0 &&
            url.find_first_of(" \t\n") == std::string::npos)
            return url;
    }
    return std::nullopt;
}

} // namespace

fnd::Result<Options> parseCommandLine(const std::vector<std::string>& args) {
    Options o;
    // These defaults come from build-time macros and are replaced only by --service-script and
    // --sample-data.
    o.serviceScript = VANTLE_SERVICE_SCRIPT;
    o.sampleData = VANTLE_SAMPLE_STORYLETS_DIR;

    using Setter = std::function<std::optional<std::string>(const std::string&)>;
    // Each setter checks and stores one flag's value, returning a message for a bad value or
    // nullopt on success; the lambdas capture o by reference, so the map must not outlive this
    // call.
    const std::map<std::string, Setter> valued = {
        {"--script",
         [&](const std::string& v) -> std::optional<std::string> {
             o.script = v;
             return std::nullopt;
         }},
        {"--home",
         [&](const std::string& v) -> std::optional<std::string> {
             o.home = v;
             return std::nullopt;
         }},
        {"--shots",
         [&](const std::string& v) -> std::optional<std::string> {
             o.shots = v;
             return std::nullopt;
         }},
        {"--profile",
         [&](const std::string& v) -> std::optional<std::string> {
             if (!ui::DeviceProfile::named(v))
                 return "unknown profile '" + v + "' (phone, phone568 or tablet)";
             o.profile = v;
             return std::nullopt;
         }},
        {"--clock",
         [&](const std::string& v) -> std::optional<std::string> {
             if (v == "real")
                 o.clock = ClockMode::Real;
             else if (v == "manual")
                 o.clock = ClockMode::Manual;
             else
                 return "--clock takes manual or real, not '" + v + "'";
             return std::nullopt;
         }},
        {"--clock-offset",
         [&](const std::string& v) -> std::optional<std::string> {
             char* end = nullptr;
             // end marks where parsing stopped: end at the start means no number and a character
             // left at *end means trailing text, so "abc" and "10s" fail while "1e3" passes; the
             // negated comparison also rejects NaN.
             const double seconds = std::strtod(v.c_str(), &end);
             // A century either way: beyond that the dates are no longer a device's.
             if (end == v.c_str() || *end || !(std::abs(seconds) <= kMaxClockOffset))
                 return "--clock-offset takes seconds (31536000 is a year ahead), not '" + v + "'";
             o.clockOffset = seconds;
             return std::nullopt;
         }},
        {"--service",
         [&](const std::string& v) -> std::optional<std::string> {
             auto base = serviceBase(v);
             if (!base) return "--service takes an http:// or https:// address, not '" + v + "'";
             o.service = ServiceMode::External;
             o.serviceURL = *base;
             return std::nullopt;
         }},
        {"--zoom",
         [&](const std::string& v) -> std::optional<std::string> {
             char* end = nullptr;
             const double z = std::strtod(v.c_str(), &end);
             // As with the offset, the negated range test turns a NaN zoom into an error too; 0.25
             // and 4 themselves are accepted.
             if (end == v.c_str() || *end || !(z >= 0.25 && z <= 4))
                 return "--zoom takes a factor from 0.25 to 4, not '" + v + "'";
             o.zoom = z;
             return std::nullopt;
         }},
        {"--service-script",
         [&](const std::string& v) -> std::optional<std::string> {
             o.serviceScript = v;
             return std::nullopt;
         }},
        {"--check-layout",
         [&](const std::string& v) -> std::optional<std::string> {
             o.layoutReport = v;
             return std::nullopt;
         }},
        {"--texts",
         [&](const std::string& v) -> std::optional<std::string> {
             o.textsReport = v;
             return std::nullopt;
         }},
        {"--sample-data",
         [&](const std::string& v) -> std::optional<std::string> {
             o.sampleData = v;
             return std::nullopt;
         }},
    };
    // Both forms of the service choice are remembered so their conflict can be reported after the
    // loop, whatever their order.
    bool sawService = false, sawNoService = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> value;
        // Only arguments starting with "--" split at the first "=": "--home=/a=b" gives flag
        // "--home" and value "/a=b", while "-h=1" stays whole and is unknown.
        if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        // Help and version ignore any "=value" and don't stop the loop, so later arguments are
        // still checked.
        if (flag == "--help" || flag == "-h") {
            o.help = true;
            continue;
        }
        if (flag == "--version") {
            o.version = true;
            continue;
        }
        if (flag == "--window") {
            if (value) return usageError("--window takes no value");
            o.window = true;
            continue;
        }
        if (flag == "--no-service") {
            if (value) return usageError("--no-service takes no value");
            sawNoService = true;
            o.service = ServiceMode::Configured;
            continue;
        }
        const auto it = valued.find(flag);
        // The message quotes the argument as given, including any "=value".
        if (it == valued.end()) return usageError("unknown argument '" + args[i] + "'");
        if (!value) {
            if (i + 1 >= args.size()) return usageError(flag + " needs a value");
            // The next argument is taken whatever it looks like, so "--home --window" sets home to
            // "--window".
            value = args[++i];
        }
        // An empty value, as in "--home=" or "--home """, is refused before any setter runs.
        if (value->empty()) return usageError(flag + " needs a value");
        if (flag == "--service") sawService = true;
        // --service is recorded as seen before its setter runs; a setter's message aborts the
        // whole parse.
        if (auto problem = it->second(*value)) return usageError(*problem);
    }
    // Cross-flag rules run only after every argument has been read, so the order on the command
    // line doesn't matter.
    if (o.zoom != 1 && !o.window) return usageError("--zoom goes with --window");
    if (sawService && sawNoService) return usageError("--service and --no-service exclude each other");
    // A manual clock without a script is refused, but is let through when --help or --version is
    // also given.
    if (o.clock == ClockMode::Manual && !o.script && !o.help && !o.version)
        return usageError("--clock manual needs --script (nothing else would move the clock)");
    return o;
}

std::string usageText() {
    std::string text =
        "usage: vantle [--script FILE] [--clock real|manual] [--clock-offset SECONDS]\n"
        "              [--profile phone|phone568|tablet] [--window [--zoom F]] [--home DIR] [--shots DIR]\n"
        "              [--service URL | --no-service] [--service-script FILE] [--sample-data DIR]\n"
        "              [--check-layout FILE] [--texts FILE] [--version] [--help]\n"
        "\n"
        "Runs the application headless, or in a desktop window with --window. With --script,\n"
        "runs the script's lines and exits; without, runs until interrupted (Ctrl-C or SIGTERM)\n"
        "or until the window is closed.\n"
        "\n"
        "  --script FILE     one command a line (below); '#' starts a comment line\n"
        "  --clock MODE      real (default) or manual: time moves only by 'wait' (scripts only)\n"
        "  --clock-offset S  the device's clock S seconds off the real time, the loopback service's\n"
        "                    with it (31536000: a year ahead), for trying what depends on dates\n"
        "  --profile NAME    the device: phone (320x480 @2x, default), phone568, tablet\n"
        "  --window          show the device's screen in a window (mouse: finger; wheel: scroll;\n"
        "                    Home: home button; F12: screenshot into --shots)\n"
        "  --zoom F          the window's size as a factor of the device's pixels (0.25 to 4)\n"
        "  --home DIR        the app home (default $VANTLE_HOME, $XDG_DATA_HOME/vantle or\n"
        "                    ~/.local/share/vantle); the loopback service keeps its accounts there\n"
        "  --shots DIR       where 'shot' writes (default ./vantle-shots)\n"
        "  --service URL     use the service at URL instead of starting the loopback one\n"
        "  --no-service      start no service; the build settings' hosts stand as they are\n"
        "  --service-script  the loopback service program (default: the source tree's)\n"
        "  --sample-data     the storylets it serves (default: the build's SampleStorylets)\n"
        "  --check-layout F  after each shot, write into F the views that break the layout rules\n"
        "                    (a label's or an alert's text cut, a view outside the screen or its\n"
        "                    row, a view over part of the tab bar); F empty: none\n"
        "  --texts F         after each shot, write into F the texts the screen shows, a line each:\n"
        "                    the shot, then the text (a line break in it written \\n): the labels'\n"
        "                    and buttons' texts, alerts' titles and messages, action sheets' titles\n"
        "                    and the help pages' lines, where they show and no opaque view covers them\n"
        "\n"
        "Script commands (points are screen points, times in seconds; README.md says what each does):\n";
    // Each script command form follows on its own line, indented two spaces, between the option
    // list and the exit codes.
    for (const auto form : scriptCommandForms())
        text += "  " + std::string(form) + "\n";
    text += "\n"
            "Exit codes: 0 done, 1 the application or a script command failed (file:line: why),\n"
            "2 bad arguments, a bad script line or no display for --window.\n";
    return text;
}

} // namespace vantle
