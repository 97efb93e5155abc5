// The executable's flags: values, defaults and the mistakes that must stop it before it starts.
#include "Main/CommandLine.h"
#include "Main/Script.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using vantle::ClockMode;
using vantle::Options;
using vantle::ServiceMode;

// Parsing an empty argument list shows every default at once. Script and home stay unset. The
// service script and sample data are compared by file name only, so the check holds whatever
// folder they are resolved against.
TEST(CommandLineTest, DefaultsRunThePhoneInRealTimeAgainstTheLoopbackService) {
    auto o = vantle::parseCommandLine({});
    ASSERT_TRUE(o);
    EXPECT_FALSE(o->script);
    EXPECT_FALSE(o->home);
    EXPECT_EQ(o->profile, "phone");
    EXPECT_EQ(o->clock, ClockMode::Real);
    EXPECT_EQ(o->service, ServiceMode::Loopback);
    EXPECT_EQ(o->shots, "vantle-shots");
    EXPECT_EQ(o->serviceScript.filename(), "service.py");
    EXPECT_EQ(o->sampleData.filename(), "SampleStorylets");
}

// A flag list the parser must accept, with a predicate over the parsed Options. A case passes only
// when parsing succeeds and the predicate returns true.
struct GoodCase {
    const char* name;
    std::vector<std::string> args;
    std::function<bool(const Options&)> holds;
};

TEST(CommandLineTest, FlagsSetTheirOptions) {
    const std::vector<GoodCase> cases = {
        {"script and manual clock",
         {"--script", "a.vantle", "--clock", "manual"},
         [](const Options& o) { return o.script == "a.vantle" && o.clock == ClockMode::Manual; }},
        {"equals form",
         {"--script=a.vantle", "--clock=manual", "--profile=tablet"},
         [](const Options& o) {
             // The "--flag=value" form must give the same result as a separate value argument, and
             // it can be mixed across flags in one call.
             return o.script == "a.vantle" && o.clock == ClockMode::Manual && o.profile == "tablet";
         }},
        {"home and shots",
         {"--home", "/tmp/h", "--shots", "out"},
         [](const Options& o) { return o.home == "/tmp/h" && o.shots == "out"; }},
        {"phone568", {"--profile", "phone568"}, [](const Options& o) { return o.profile == "phone568"; }},
        {"external service loses trailing slashes",
         {"--service", "http://127.0.0.1:9000//"},
         [](const Options& o) {
             // Both trailing slashes are stripped, so the stored URL ends at the port and later
             // paths can be appended with a single slash.
             return o.service == ServiceMode::External && o.serviceURL == "http://127.0.0.1:9000";
         }},
        {"https service",
         {"--service=https://example.org"},
         [](const Options& o) { return o.serviceURL == "https://example.org"; }},
        {"no service",
         {"--no-service"},
         [](const Options& o) { return o.service == ServiceMode::Configured; }},
        {"service paths",
         {"--service-script", "s.py", "--sample-data", "d"},
         [](const Options& o) { return o.serviceScript == "s.py" && o.sampleData == "d"; }},
        {"help", {"--help"}, [](const Options& o) { return o.help; }},
        {"version", {"--version"}, [](const Options& o) { return o.version; }},
        {"manual clock allowed with help",
         {"--clock", "manual", "--help"},
         [](const Options& o) { return o.help; }},
        {"last value wins",
         {"--profile", "tablet", "--profile", "phone"},
         [](const Options& o) { return o.profile == "phone"; }},
        {"a year ahead",
         {"--clock-offset", "31536000"},
         [](const Options& o) { return o.clockOffset == 31536000; }},
        {"a day back", {"--clock-offset=-86400"}, [](const Options& o) { return o.clockOffset == -86400; }},
        {"window", {"--window"}, [](const Options& o) { return o.window && o.zoom == 1; }},
        {"window with zoom",
         {"--window", "--zoom=0.5"},
         [](const Options& o) { return o.window && o.zoom == 0.5; }},
    };
    // ASSERT_TRUE stops the test at the first case that fails to parse and prints that case's name
    // with the parser's own reason. A predicate that is false only records a failure, and the
    // later cases still run.
    for (const auto& c : cases) {
        auto o = vantle::parseCommandLine(c.args);
        ASSERT_TRUE(o) << c.name << ": " << o.error().describe();
        EXPECT_TRUE(c.holds(*o)) << c.name;
    }
}

// A flag list the parser must refuse, with a fragment its message has to contain. The fragment is
// found anywhere in describe(), so the wording around it can change without breaking the case.
struct BadCase {
    const char* name;
    std::vector<std::string> args;
    std::string mentions;
};

TEST(CommandLineTest, MistakesAreRefusedWithTheirReason) {
    const std::vector<BadCase> cases = {
        {"unknown flag", {"--shot", "x"}, "unknown argument '--shot'"},
        {"stray word", {"demo.vantle"}, "unknown argument 'demo.vantle'"},
        {"missing value", {"--script"}, "--script needs a value"},
        {"empty value", {"--home="}, "--home needs a value"},
        {"unknown profile", {"--profile", "watch"}, "unknown profile 'watch'"},
        {"unknown clock", {"--clock", "fast"}, "manual or real"},
        {"service without scheme", {"--service", "127.0.0.1:9000"}, "http://"},
        {"service with only a scheme", {"--service", "http://"}, "http://"},
        {"service and no service", {"--service", "http://a", "--no-service"}, "exclude each other"},
        {"no-service takes no value", {"--no-service=yes"}, "takes no value"},
        {"manual clock needs a script", {"--clock", "manual"}, "needs --script"},
        {"zoom needs the window", {"--zoom", "2"}, "--zoom goes with --window"},
        {"zoom is a factor", {"--window", "--zoom", "big"}, "0.25 to 4"},
        {"zoom within reason", {"--window", "--zoom", "40"}, "0.25 to 4"},
        {"window takes no value", {"--window=yes"}, "takes no value"},
        {"the clock's offset is seconds", {"--clock-offset", "1y"}, "takes seconds"},
        {"within a century", {"--clock-offset", "1e12"}, "takes seconds"},
        {"not a number", {"--clock-offset", "nan"}, "takes seconds"},
    };
    // Each refusal must also carry the command-line error domain, so a failure raised by another
    // layer with similar text would not pass.
    for (const auto& c : cases) {
        auto o = vantle::parseCommandLine(c.args);
        ASSERT_FALSE(o) << c.name;
        EXPECT_EQ(o.error().domain, vantle::kCommandLineErrorDomain) << c.name;
        EXPECT_NE(o.error().describe().find(c.mentions), std::string::npos)
            << c.name << ": " << o.error().describe();
    }
}

// --help names every script command the script reader takes, not a few of them.
TEST(CommandLineTest, TheUsageListsEveryScriptCommand) {
    // The usage text is built once and searched for every form the script reader reports.
    const std::string usage = vantle::usageText();
    // Each form must sit on its own line, indented by two spaces and ended by a newline. A form
    // named only inside another line's prose does not count.
    for (const auto form : vantle::scriptCommandForms())
        EXPECT_NE(usage.find("  " + std::string(form) + "\n"), std::string::npos) << form;
    // The offset flag is checked on its own, since it is a flag and not among the script command
    // forms.
    EXPECT_NE(usage.find("--clock-offset"), std::string::npos);
}

} // namespace
