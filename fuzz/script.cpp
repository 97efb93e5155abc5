// vantle scripts: a script reads into at most one command per line, in line order, with "launch"
// only first, no relative screenshot name out of the shots folder, no "until" without its time and
// nothing taken from a "notification" line; a failure names a line of the script.
#include "fuzz/FuzzTarget.h"

#include "Main/Script.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    auto script = vantle::parseScript(text);
    if (!script) {
        FUZZ_CHECK(script.error().domain == vantle::kScriptErrorDomain, script.error().domain);
        FUZZ_CHECK(script.error().code >= 1 && script.error().code <= lines, "an error outside the script");
        (void)vantle::describeScriptError("fuzz.vantle", script.error());
        return 0;
    }
    FUZZ_CHECK(static_cast<int>(script->size()) <= lines, "more commands than lines");
    int previous = 0;
    for (std::size_t i = 0; i < script->size(); ++i) {
        const auto& c = (*script)[i];
        FUZZ_CHECK(c.line > previous && c.line <= lines, "commands out of line order");
        previous = c.line;
        FUZZ_CHECK(c.kind != vantle::CommandKind::Launch || i == 0, "launch after the first command");
        FUZZ_CHECK(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.seconds) && c.seconds >= 0,
                   "a number no script can mean");
        if (c.kind == vantle::CommandKind::Shot) {
            const std::filesystem::path shot(c.argument);
            FUZZ_CHECK(shot.is_absolute() ||
                           shot.lexically_normal().begin() == shot.lexically_normal().end() ||
                           *shot.lexically_normal().begin() != "..",
                       "a relative shot name out of the shots folder");
        }
        FUZZ_CHECK(c.kind != vantle::CommandKind::Until || c.seconds > 0, "a wait that can never end");
        FUZZ_CHECK(c.kind != vantle::CommandKind::Notification || (c.argument.empty() && c.name.empty()),
                   "opening a notification takes nothing from its line");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
