/*
 * Turns a script's text into a list of commands, one for each line that is neither blank nor a '#'
 * comment, and stops at the first bad line with an error whose code is that line's number. Each
 * line's first word is looked up in a table of command words. The table also gives the usage form
 * quoted in errors and listed by scriptCommandForms. Small helpers split words, read numbers and
 * check file names, URLs and identifiers. describeScriptError turns errors of this parse, or of a
 * script's run, into "file:line: message".
 */
#include "Main/Script.h"

#include "Platform/Foundation/Json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <optional>

namespace vantle {
namespace {

// No '\n', since lines are split at newlines first; '\r' is included so a line ending in CRLF
// trims like one ending in LF.
constexpr std::string_view kSpace = " \t\r\f\v";

// An empty or all-space line gives an empty view, which parseScript skips.
std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(kSpace);
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(kSpace);
    return s.substr(b, e - b + 1);
}

// The views point into s, and runs of spaces make no empty words: "tap  10 20" gives three words.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = s.find_first_not_of(kSpace, i);
        if (b == std::string_view::npos) break;
        auto e = s.find_first_of(kSpace, b);
        if (e == std::string_view::npos) e = s.size();
        out.push_back(s.substr(b, e - b));
        i = e;
    }
    return out;
}

// from_chars takes no leading '+', so one is dropped here first. The whole word must be read, so
// "10px" fails, and "inf" or "nan" parse but are refused as not finite.
std::optional<double> number(std::string_view w) {
    double v = 0;
    if (!w.empty() && w.front() == '+') w.remove_prefix(1);
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Compares case-blind, and a name must have something before ".png", so ".png" alone is refused.
bool endsWithPNG(std::string_view name) {
    if (name.size() <= 4) return false;
    std::string tail(name.substr(name.size() - 4));
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".png";
}

// A relative path that leads out of the folder it is taken in ("../x.png", "a/../../x.png").
bool escapesItsFolder(std::string_view name) {
    const std::filesystem::path p(name);
    if (p.is_absolute()) return false;
    // "a/../../x.png" normalises to "../x.png", whose first part is "..". Absolute paths are not
    // judged here.
    const auto normal = p.lexically_normal();
    return !normal.empty() && *normal.begin() == "..";
}

// "scheme:" with the characters a URL scheme may have, then something.
bool looksLikeURL(std::string_view url) {
    const auto colon = url.find(':');
    // Rejects an empty scheme (":x") and nothing after the colon ("http:").
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= url.size()) return false;
    if (!std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    return std::all_of(url.begin(), url.begin() + colon,
                       [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A storylet's identifier becomes a file name and a URL path word: only letters, digits, '-' and '_'.
bool isIdentifier(std::string_view id) {
    // An empty identifier is refused.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char ch) {
        return std::isalnum(ch) || ch == '-' || ch == '_';
    });
}

// word is matched against a line's first word; usage is quoted in errors and listed by
// scriptCommandForms.
struct Spec {
    std::string_view word;
    CommandKind kind;
    const char* usage;
};
// The order here is the order of the "known" list in the unknown-command error and of
// scriptCommandForms.
constexpr Spec kSpecs[] = {
    {"launch", CommandKind::Launch, "launch"},
    {"tap", CommandKind::Tap, "tap X Y"},
    {"press", CommandKind::Press, "press X Y SECONDS"},
    {"type", CommandKind::Type, "type TEXT"},
    {"wait", CommandKind::Wait, "wait SECONDS"},
    {"shot", CommandKind::Shot, "shot FILE.png"},
    {"background", CommandKind::Background, "background"},
    {"foreground", CommandKind::Foreground, "foreground"},
    {"open", CommandKind::Open, "open URL"},
    {"remote", CommandKind::Remote, "remote play|pause|toggle|next|previous"},
    {"key", CommandKind::Key, "key return|backspace|tab|escape"},
    {"clear", CommandKind::Clear, "clear"},
    {"lookup", CommandKind::Lookup, "lookup WORD"},
    {"drag", CommandKind::Drag, "drag X Y TO_X TO_Y SECONDS"},
    {"service", CommandKind::Service, "service NAME JSON"},
    {"storylet", CommandKind::Storylet, "storylet ID [play]"},
    {"down", CommandKind::Down, "down X Y"},
    {"move", CommandKind::Move, "move X Y"},
    {"up", CommandKind::Up, "up"},
    {"until", CommandKind::Until, "until downloaded ID SECONDS | until idle SECONDS"},
    {"notification", CommandKind::Notification, "notification"},
};

constexpr std::string_view kRemoteNames[] = {"play", "pause", "toggle", "next", "previous"};
constexpr std::string_view kKeyNames[] = {"return", "backspace", "tab", "escape"};

// Exact, case-sensitive match: "Play" is not a remote name.
template <std::size_t N> bool oneOf(std::string_view word, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), word) != std::end(names);
}

// The error code carries the line number, which describeScriptError prints after the file name.
std::unexpected<fnd::Error> lineError(int line, std::string message) {
    return fnd::fail(kScriptErrorDomain, line, std::move(message));
}

} // namespace

// Lines are counted from 1, blank and comment lines included, so errors point at the file's own
// line.
fnd::Result<std::vector<ScriptCommand>> parseScript(std::string_view text) {
    std::vector<ScriptCommand> out;
    int lineNo = 0;
    std::size_t pos = 0;
    // "<=" reads a last line that has no newline. A text ending in '\n' yields one more empty
    // line, which is skipped, and an empty text yields an empty list.
    while (pos <= text.size()) {
        auto nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        const std::string_view raw = text.substr(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;

        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#') continue;
        // line is trimmed and not empty here, so w has at least one word.
        const auto w = words(line);
        const Spec* spec = nullptr;
        for (const auto& s : kSpecs)
            if (s.word == w[0]) spec = &s;
        if (!spec) {
            std::string known;
            for (const auto& k : kSpecs)
                known += (known.empty() ? "" : ", ") + std::string(k.word);
            return lineError(lineNo, "unknown command '" + std::string(w[0]) + "' (known: " + known + ")");
        }
        const std::string usage = std::string("expected \"") + spec->usage + "\"";

        ScriptCommand c;
        c.kind = spec->kind;
        c.line = lineNo;
        // The number of words after the command word.
        const std::size_t args = w.size() - 1;
        switch (spec->kind) {
        case CommandKind::Launch:
            if (args != 0) return lineError(lineNo, usage);
            // Only earlier commands count, so blank lines and comments may come before launch. The
            // parse does not require a launch at all.
            if (!out.empty()) return lineError(lineNo, "launch must come before every other command");
            break;
        case CommandKind::Background:
        case CommandKind::Foreground:
        case CommandKind::Clear:
        case CommandKind::Up:
        case CommandKind::Notification:
            if (args != 0) return lineError(lineNo, usage);
            break;
        case CommandKind::Remote:
            if (args != 1 || !oneOf(w[1], kRemoteNames)) return lineError(lineNo, usage);
            c.argument = std::string(w[1]);
            break;
        case CommandKind::Key:
            if (args != 1 || !oneOf(w[1], kKeyNames)) return lineError(lineNo, usage);
            c.argument = std::string(w[1]);
            break;
        case CommandKind::Tap:
        case CommandKind::Down:
        case CommandKind::Move:
        case CommandKind::Press: {
            // press also takes SECONDS; tap, down and move take only X and Y.
            const std::size_t want = spec->kind == CommandKind::Press ? 3 : 2;
            if (args != want) return lineError(lineNo, usage);
            const auto x = number(w[1]), y = number(w[2]);
            if (!x || !y) return lineError(lineNo, "X and Y must be numbers (screen points); " + usage);
            c.x = *x;
            c.y = *y;
            if (spec->kind == CommandKind::Press) {
                const auto s = number(w[3]);
                if (!s || *s < 0) return lineError(lineNo, "SECONDS must be a number not below 0; " + usage);
                c.seconds = *s;
            }
            break;
        }
        case CommandKind::Wait: {
            if (args != 1) return lineError(lineNo, usage);
            const auto s = number(w[1]);
            if (!s || *s < 0) return lineError(lineNo, "SECONDS must be a number not below 0; " + usage);
            c.seconds = *s;
            break;
        }
        case CommandKind::Type:
            // The text is the rest of the line as written, inner spaces and all.
            if (args == 0) return lineError(lineNo, usage);
            // line is trimmed and so starts with the command word. Cutting that word and trimming
            // keeps inner spaces: "type  a  b " gives "a  b".
            c.argument = std::string(trim(line.substr(w[0].size())));
            break;
        case CommandKind::Shot:
            if (args != 1 || !endsWithPNG(w[1]))
                return lineError(lineNo, usage + " (one file name ending in .png)");
            if (escapesItsFolder(w[1]))
                return lineError(lineNo, "a relative name stays inside the shots folder (no '..' out of it)");
            c.argument = std::string(w[1]);
            break;
        case CommandKind::Open:
            if (args != 1 || !looksLikeURL(w[1]))
                return lineError(lineNo, usage + " (one URL with a scheme)");
            c.argument = std::string(w[1]);
            break;
        case CommandKind::Lookup:
            if (args != 1) return lineError(lineNo, usage + " (one word)");
            c.argument = std::string(w[1]);
            break;
        case CommandKind::Drag: {
            if (args != 5) return lineError(lineNo, usage);
            const auto x = number(w[1]), y = number(w[2]), tx = number(w[3]), ty = number(w[4]),
                       s = number(w[5]);
            if (!x || !y || !tx || !ty)
                return lineError(lineNo, "the points must be numbers (screen points); " + usage);
            if (!s || *s < 0) return lineError(lineNo, "SECONDS must be a number not below 0; " + usage);
            c.x = *x;
            c.y = *y;
            c.toX = *tx;
            c.toY = *ty;
            c.seconds = *s;
            break;
        }
        case CommandKind::Service: {
            // The JSON is the rest of the line after the name, as written.
            if (args < 2) return lineError(lineNo, usage);
            c.name = std::string(w[1]);
            if (!std::ranges::all_of(c.name, [](char ch) {
                    return std::islower(static_cast<unsigned char>(ch)) || ch == '_';
                }))
                return lineError(lineNo, "NAME is a control's name (lower-case letters and _); " + usage);
            // Between the command word and the name there are only spaces, so the first match of
            // the name after the command word is the name itself. For "service speed {"a": 1}"
            // rest is {"a": 1}, spaces kept.
            const std::string_view rest = trim(line.substr(line.find(w[1], w[0].size()) + w[1].size()));
            // The parse only checks the JSON; the text is kept as written.
            if (!fnd::parseJson(rest)) return lineError(lineNo, "JSON must be one JSON value; " + usage);
            c.argument = std::string(rest);
            break;
        }
        case CommandKind::Storylet:
            // One identifier, optionally followed by the word "play", which sets c.play.
            if (args < 1 || args > 2 || (args == 2 && w[2] != "play") || !isIdentifier(w[1]))
                return lineError(lineNo, usage);
            c.argument = std::string(w[1]);
            c.play = args == 2;
            break;
        case CommandKind::Until: {
            // The condition, its storylet for "downloaded", then the time-out.
            const bool downloaded = args == 3 && w[1] == "downloaded" && isIdentifier(w[2]);
            const bool idle = args == 2 && w[1] == "idle";
            if (!downloaded && !idle) return lineError(lineNo, usage);
            // w.back() is w[3] for "downloaded" and w[2] for "idle".
            const auto s = number(w.back());
            if (!s || *s <= 0) return lineError(lineNo, "SECONDS must be a number above 0; " + usage);
            c.name = std::string(w[1]);
            if (downloaded) c.argument = std::string(w[2]);
            c.seconds = *s;
            break;
        }
        }
        // The command is kept only once every check of its line has passed, so a bad line leaves
        // no partial entry.
        out.push_back(std::move(c));
    }
    return out;
}

// Built once, on the first call. The views point at the table's string literals, so they stay
// valid for the whole run.
const std::vector<std::string_view>& scriptCommandForms() {
    static const std::vector<std::string_view> forms = [] {
        std::vector<std::string_view> out;
        for (const auto& s : kSpecs)
            out.push_back(s.usage);
        return out;
    }();
    return forms;
}

// Errors of other domains get only the file as prefix. Script errors carry the line as their code:
// "run.txt:3: expected "wait SECONDS"", or "bad line" when the error has no description.
std::string describeScriptError(const std::string& file, const fnd::Error& error) {
    if (error.domain != kScriptErrorDomain && error.domain != kScriptRunErrorDomain)
        return file + ": " + error.describe();
    return file + ":" + std::to_string(error.code) + ": " + error.localizedDescription.value_or("bad line");
}

} // namespace vantle
