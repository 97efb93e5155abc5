// Script: the lines of a vantle script ("tap 160 455", "wait 2", "shot news.png", ...) read into
// commands for the script runner. Pure text work, any thread; the caller owns the results.
#pragma once

#include "Platform/Foundation/Result.h"

#include <string>
#include <string_view>
#include <vector>

namespace vantle {

// Errors carry the line number (from 1) as their code and a message naming the line's fault:
// a line that cannot be read, or (run) a command that could not be carried out.
inline constexpr const char* kScriptErrorDomain = "VantleScript";
inline constexpr const char* kScriptRunErrorDomain = "VantleScriptRun";

enum class CommandKind {
    Launch = 0,
    Tap = 1,
    Press = 2,
    Type = 3,
    Wait = 4,
    Shot = 5,
    Background = 6,
    Foreground = 7,
    Open = 8,
    Remote = 9,
    Key = 10,
    Clear = 11,
    Lookup = 12,
    Drag = 13,
    Service = 14,
    Storylet = 15,
    Down = 16,
    Up = 17,
    Move = 18,
    Until = 19,
    Notification = 20
};

struct ScriptCommand {
    CommandKind kind = CommandKind::Launch;
    int line = 0;            // where it stands in the script, from 1
    double x = 0, y = 0;     // tap, press, down, move: screen points
    double seconds = 0;      // press, wait; until: the time-out
    std::string argument;    // type: the text; shot: the file name; open: the URL; remote, key: the name;
                             // lookup: the word; service: the JSON; storylet, until downloaded: its id
    double toX = 0, toY = 0; // drag: where the finger ends
    std::string name;        // service: the control's name; until: the condition
    bool play = false;       // storylet: playing at once

    bool operator==(const ScriptCommand&) const = default;
};

// Blank lines and lines starting with '#' are skipped. "launch" may only be the first command
// (the application launches before anything else happens, by itself when the script does not
// say so). The first bad line fails the whole script.
fnd::Result<std::vector<ScriptCommand>> parseScript(std::string_view text);

// Every command's form ("tap X Y", ...), in the order the README's table gives them.
const std::vector<std::string_view>& scriptCommandForms();

// "file:line: message" for an error of either script domain, "file: description" for others.
std::string describeScriptError(const std::string& file, const fnd::Error& error);

} // namespace vantle
