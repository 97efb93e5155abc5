// The script reader: good lines become commands, the first bad line fails with its number.
#include "Main/Script.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using vantle::CommandKind;
using vantle::ScriptCommand;

// Builds an expected command. Fields left out stay zero or empty, which is what the parser yields
// for commands that do not take them. The comparisons below rely on ScriptCommand equality
// covering all of these fields.
ScriptCommand cmd(CommandKind k, int line, double x = 0, double y = 0, double seconds = 0,
                  std::string arg = {}) {
    ScriptCommand c;
    c.kind = k;
    c.line = line;
    c.x = x;
    c.y = y;
    c.seconds = seconds;
    c.argument = std::move(arg);
    return c;
}

// A drag's start goes in x and y, its end in toX and toY, and its duration in seconds.
ScriptCommand drag(int line, double x, double y, double toX, double toY, double seconds) {
    ScriptCommand c = cmd(CommandKind::Drag, line, x, y, seconds);
    c.toX = toX;
    c.toY = toY;
    return c;
}

// The control's name goes in name, and the JSON text, exactly as written, goes in argument.
ScriptCommand service(int line, std::string name, std::string json) {
    ScriptCommand c = cmd(CommandKind::Service, line, 0, 0, 0, std::move(json));
    c.name = std::move(name);
    return c;
}

// The condition goes in name, and the storylet id in argument (empty for idle). The time-out goes
// in seconds.
ScriptCommand until(int line, std::string condition, std::string id, double seconds) {
    ScriptCommand c = cmd(CommandKind::Until, line, 0, 0, seconds, std::move(id));
    c.name = std::move(condition);
    return c;
}

struct GoodCase {
    const char* name;
    std::string text;
    std::vector<ScriptCommand> expected;
};

TEST(ScriptTest, GoodScriptsBecomeCommands) {
    const std::vector<GoodCase> cases = {
        {"empty", "", {}},
        {"only comments and blanks", "# nothing\n\n   # indented comment\n\t\n", {}},
        {"launch", "launch", {cmd(CommandKind::Launch, 1)}},
        {"tap", "tap 160 455", {cmd(CommandKind::Tap, 1, 160, 455)}},
        {"tap with fractions and signs", "tap 12.5 -3", {cmd(CommandKind::Tap, 1, 12.5, -3)}},
        {"press", "press 100 200 1.5", {cmd(CommandKind::Press, 1, 100, 200, 1.5)}},
        {"wait", "wait 300", {cmd(CommandKind::Wait, 1, 0, 0, 300)}},
        {"wait zero", "wait 0", {cmd(CommandKind::Wait, 1, 0, 0, 0)}},
        {"type keeps inner spaces",
         "type  hello   world  ",
         {cmd(CommandKind::Type, 1, 0, 0, 0, "hello   world")}},
        {"type keeps a hash", "type #1 word", {cmd(CommandKind::Type, 1, 0, 0, 0, "#1 word")}},
        {"type UTF-8", "type 日本語", {cmd(CommandKind::Type, 1, 0, 0, 0, "日本語")}},
        {"shot", "shot news.png", {cmd(CommandKind::Shot, 1, 0, 0, 0, "news.png")}},
        {"shot upper-case extension in a folder",
         "shot tabs/One.PNG",
         {cmd(CommandKind::Shot, 1, 0, 0, 0, "tabs/One.PNG")}},
        {"open",
         "open ZqVantlePro://storylet?id=12",
         {cmd(CommandKind::Open, 1, 0, 0, 0, "ZqVantlePro://storylet?id=12")}},
        {"lifecycle",
         "background\nforeground",
         {cmd(CommandKind::Background, 1), cmd(CommandKind::Foreground, 2)}},
        {"remote",
         "remote toggle\nremote previous",
         {cmd(CommandKind::Remote, 1, 0, 0, 0, "toggle"), cmd(CommandKind::Remote, 2, 0, 0, 0, "previous")}},
        {"keys and clear",
         "key return\nkey backspace\nkey tab\nkey escape\nclear",
         {cmd(CommandKind::Key, 1, 0, 0, 0, "return"), cmd(CommandKind::Key, 2, 0, 0, 0, "backspace"),
          cmd(CommandKind::Key, 3, 0, 0, 0, "tab"), cmd(CommandKind::Key, 4, 0, 0, 0, "escape"),
          cmd(CommandKind::Clear, 5)}},
        {"lookup", "lookup dog", {cmd(CommandKind::Lookup, 1, 0, 0, 0, "dog")}},
        {"line numbers count skipped lines and CRLF",
         "# demo\r\nlaunch\r\n\r\nwait 2\r\nshot a.png\r\n",
         {cmd(CommandKind::Launch, 2), cmd(CommandKind::Wait, 4, 0, 0, 2),
          cmd(CommandKind::Shot, 5, 0, 0, 0, "a.png")}},
        {"launch after comments is still first",
         "# c\nlaunch\ntap 1 2",
         {cmd(CommandKind::Launch, 2), cmd(CommandKind::Tap, 3, 1, 2)}},
        {"drag", "drag 160 120 160 300 0.5", {drag(1, 160, 120, 160, 300, 0.5)}},
        {"service keeps the JSON as written",
         "service options {\"audio_chunks\": 8}",
         {service(1, "options", "{\"audio_chunks\": 8}")}},
        {"storylet", "storylet 1001", {cmd(CommandKind::Storylet, 1, 0, 0, 0, "1001")}},
        {"finger down, moved, then up",
         "down 40 120\nmove 60 120\nup",
         {cmd(CommandKind::Down, 1, 40, 120), cmd(CommandKind::Move, 2, 60, 120), cmd(CommandKind::Up, 3)}},
        {"shot inside a folder that goes back into the shots folder",
         "shot tabs/../a.png",
         {cmd(CommandKind::Shot, 1, 0, 0, 0, "tabs/../a.png")}},
        {"until a storylet is downloaded", "until downloaded 1005 60", {until(1, "downloaded", "1005", 60)}},
        {"until idle", "until idle 2.5", {until(1, "idle", "", 2.5)}},
        {"a notification opened from the background",
         "background\nnotification",
         {cmd(CommandKind::Background, 1), cmd(CommandKind::Notification, 2)}},
        {"storylet playing", "storylet story_2-b play", {[] {
             // Same as a plain storylet command, but with the trailing "play" setting the play
             // flag.
             auto c = cmd(CommandKind::Storylet, 1, 0, 0, 0, "story_2-b");
             c.play = true;
             return c;
         }()}},
    };
    // Each script must parse, and its vector must equal the expected one exactly, line numbers
    // included.
    for (const auto& c : cases) {
        auto parsed = vantle::parseScript(c.text);
        ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().describe();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

// line is the expected error code. mentions is a fragment that the error's description must
// contain.
struct BadCase {
    const char* name;
    std::string text;
    long line;
    std::string mentions;
};

TEST(ScriptTest, TheFirstBadLineFailsWithItsNumber) {
    const std::vector<BadCase> cases = {
        {"unknown command", "launch\ntapp 1 2", 2, "unknown command 'tapp'"},
        {"lookup of two words", "lookup ice cream", 1, "lookup WORD"},
        {"case matters", "Tap 1 2", 1, "unknown command 'Tap'"},
        {"tap needs two numbers", "tap 1", 1, "tap X Y"},
        {"drag needs its seconds", "drag 1 2 3 4", 1, "drag X Y TO_X TO_Y SECONDS"},
        {"service needs JSON", "service options {bad", 1, "JSON"},
        {"service names a control", "service ../x {}", 1, "NAME"},
        {"tap takes no more", "tap 1 2 3", 1, "tap X Y"},
        {"tap coordinates are numbers", "tap one 2", 1, "numbers"},
        {"no trailing garbage in a number", "tap 1px 2", 1, "numbers"},
        {"no infinity", "tap inf 2", 1, "numbers"},
        {"press needs seconds", "\n\npress 1 2", 3, "press X Y SECONDS"},
        {"press seconds not negative", "press 1 2 -1", 1, "not below 0"},
        {"wait needs a number", "# x\nwait", 2, "wait SECONDS"},
        {"wait not negative", "wait -0.5", 1, "not below 0"},
        {"wait not nan", "wait nan", 1, "not below 0"},
        {"type needs text", "launch\ntype   ", 2, "type TEXT"},
        {"shot needs a png name", "shot picture.jpg", 1, ".png"},
        {"shot name alone is not enough", "shot .png", 1, ".png"},
        {"shot takes one name", "shot a.png b.png", 1, ".png"},
        {"open needs a scheme", "open example.com", 1, "URL"},
        {"open takes one URL", "open http://a http://b", 1, "URL"},
        {"launch only first", "wait 1\nlaunch", 2, "launch must come before"},
        {"launch only once", "launch\nlaunch", 2, "launch must come before"},
        {"launch takes nothing", "launch now", 1, "\"launch\""},
        {"background takes nothing", "background 1", 1, "\"background\""},
        {"first bad line wins", "wait x\ntapp", 1, "wait SECONDS"},
        {"remote names a button", "remote stop", 1, "remote play|pause|toggle|next|previous"},
        {"remote needs a button", "remote", 1, "remote play"},
        {"key names a key", "key enter", 1, "key return|backspace|tab|escape"},
        {"clear takes nothing", "clear all", 1, "\"clear\""},
        {"storylet needs an id", "storylet", 1, "storylet ID [play]"},
        {"down needs a point", "down 1", 1, "down X Y"},
        {"up takes nothing", "up 1 2", 1, "\"up\""},
        {"notification takes nothing", "notification 1005", 1, "\"notification\""},
        {"storylet id is a plain name", "storylet ../etc", 1, "storylet ID [play]"},
        {"storylet takes only play", "storylet 1001 now", 1, "storylet ID [play]"},
        {"a relative shot stays in the shots folder", "shot ../x.png", 1, "inside the shots folder"},
        {"even by a detour", "shot a/../../x.png", 1, "inside the shots folder"},
        {"until names a condition", "until shown 5", 1, "until downloaded ID SECONDS | until idle SECONDS"},
        {"until downloaded names a storylet", "until downloaded 60", 1, "until downloaded ID"},
        {"until needs a time-out", "until idle", 1, "until idle SECONDS"},
        {"the time-out is above 0", "until idle 0", 1, "above 0"},
        {"the storylet is a plain name", "until downloaded ../x 5", 1, "until downloaded ID"},
    };
    // value_or("") means an error without a description fails the find rather than crashing.
    for (const auto& c : cases) {
        auto parsed = vantle::parseScript(c.text);
        ASSERT_FALSE(parsed) << c.name;
        EXPECT_EQ(parsed.error().domain, vantle::kScriptErrorDomain) << c.name;
        EXPECT_EQ(parsed.error().code, c.line) << c.name;
        EXPECT_NE(parsed.error().localizedDescription.value_or("").find(c.mentions), std::string::npos)
            << c.name << ": " << parsed.error().describe();
    }
}

TEST(ScriptTest, ErrorsReadAsFileLineMessage) {
    auto parsed = vantle::parseScript("launch\n\nbogus");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(
        vantle::describeScriptError("demo.vantle", parsed.error()).rfind("demo.vantle:3: unknown command", 0),
        0u);
}

// What --help prints names every command the reader takes, each once.
TEST(ScriptTest, TheFormsNameEveryCommand) {
    // Takes the first word of each help form and requires it to be unique. It then checks that the
    // parser knows the word: the word alone may fail for missing arguments, but never as an
    // unknown command.
    const auto& forms = vantle::scriptCommandForms();
    std::set<std::string> words;
    for (const auto form : forms) {
        // A form with no space gives npos, so the whole form is the word.
        const std::string word(form.substr(0, form.find(' ')));
        EXPECT_TRUE(words.insert(word).second) << word;
        auto parsed = vantle::parseScript(word == "launch" ? "launch" : "wait 0\n" + word);
        if (!parsed) {
            EXPECT_EQ(parsed.error().localizedDescription.value_or("").find("unknown command"),
                      std::string::npos)
                << word;
        }
    }
    // One form per command kind, counting the kinds from the first up to Notification.
    EXPECT_EQ(forms.size(), std::size_t(vantle::CommandKind::Notification) + 1);
}

} // namespace
