// A storylet's translation: the input holds the chosen language, the reply kept beside the
// storylet's files from an earlier visit (none when empty) and the service's reply, sent over
// real HTTP by the loopback replier. What must hold:
// - a kept reply holding a text for the language is shown as it is, and the service is not asked;
// - otherwise the service is asked, and the screen shows its text only when its reply holds one;
// - the kept file is replaced only by a reply that holds the language, and then holds that reply.
#include "fuzz/FuzzApp.h"
#include "fuzz/FuzzTarget.h"

#include "Classes/API/VantleAPI.h"
#include "Classes/Storylets/TranslationViewController.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> textFor(std::string_view bytes, const std::string& language) {
    auto reply = fnd::parseJson(bytes);
    if (!reply || !TranslationViewController::translationResultIsValid(*reply, language)) return std::nullopt;
    return (*reply)[language].get<std::string>();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantle_fuzz::useApplicationState();
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 3);
    const std::string& language = parts[0];
    const std::string& kept = parts[1];
    const std::string& reply = parts[2];

    const fs::path file = fnd::AppHome::applicationSupport() / "s1..json";
    std::error_code ec;
    fs::remove(file, ec);
    if (!kept.empty() && !vantle_fuzz::writeScratch(file, kept)) return 0;
    vantle_fuzz::LoopbackReplier::shared().set({200, reply, false, {}});

    auto screen = std::make_shared<TranslationViewController>();
    TranslationViewController::fetchTranslation(screen, "s1", file, language);
    fnd::RunLoop::main().runUntilIdle();

    const auto keptText = kept.empty() ? std::nullopt : textFor(kept, language);
    // The client refuses a reply whose "code" says it failed, or is no code at all, whatever else
    // it holds.
    const auto parsedReply = fnd::parseJson(reply);
    const bool refused = parsedReply && (hasMalformedServiceReplyCode(*parsedReply) ||
                                         serviceReplyCode(*parsedReply).value_or(0) >= 300);
    const auto repliedText = refused ? std::nullopt : textFor(reply, language);
    const auto asked = vantle_fuzz::LoopbackReplier::shared().requests();
    const auto now = fnd::readFile(file);
    if (keptText) {
        FUZZ_CHECK(asked.empty(), "asked the service though a kept reply holds the language");
        FUZZ_CHECK(screen->loaded(), "a kept translation was not shown");
        FUZZ_CHECK(now && *now == kept, "a kept reply that holds the language was replaced");
        return 0;
    }
    FUZZ_CHECK(asked.size() == 1, "the service was asked " + std::to_string(asked.size()) + " times");
    FUZZ_CHECK(screen->loaded() == repliedText.has_value(), "shown without a text, or a text not shown");
    if (repliedText) {
        FUZZ_CHECK(now.has_value(), "the reply was not kept");
        FUZZ_CHECK(textFor(*now, language) == repliedText, "the kept reply holds another text");
    } else if (kept.empty()) {
        FUZZ_CHECK(!now, "a reply without the language was kept");
    } else {
        FUZZ_CHECK(now && *now == kept, "a reply without the language replaced the kept one");
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {
        joinParts({"ja", "", R"({"ja":"こんにちは","zh":"你好"})"}),
        joinParts({"ja", R"({"ja":"kept"})", R"({"ja":"never asked"})"}),
        joinParts({"zh", R"({"ja":"kept"})", R"({"zh":"new"})"}),
        joinParts({"ja", R"({"ja":1})", R"({"code":"500","ja":"x"})"}),
        joinParts({"", "", R"({"":"empty language"})"}),
        joinParts({"ja", "[", "\xff"}),
    };
}
