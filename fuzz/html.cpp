// HTML of storylet texts and definitions: the runs cover the text, sizes stay usable, and a legacy
// <font size> moves the text size the way it says (up for "+n", down for "-n"), however large n is.
#include "fuzz/FuzzTarget.h"
#include "fuzz/TextChecks.h"

#include "Platform/Text/HTMLRenderer.h"

#include <cctype>

namespace {

// For an input that opens with <font size=VALUE>, VALUE when it is a signed run of digits.
std::string_view leadingRelativeFontSize(std::string_view html) {
    constexpr std::string_view lead = "<font size=";
    if (!html.starts_with(lead)) return {};
    html.remove_prefix(lead.size());
    const auto end = html.find('>');
    if (end == std::string_view::npos || end < 2) return {};
    const auto value = html.substr(0, end);
    if (value[0] != '+' && value[0] != '-') return {};
    for (char c : value.substr(1))
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto html = vantle_fuzz::asText(data, size);
    text::HTMLRenderer::Options options;
    const auto rendered = text::HTMLRenderer(options).render(html);
    vantle_fuzz::checkRuns(rendered);

    if (const auto value = leadingRelativeFontSize(html); !value.empty() && rendered.length() > 0) {
        const auto& font = rendered.attributesAt(0).font;
        FUZZ_CHECK(font.has_value(), html);
        const double base = options.defaultFontSize * options.textSizeMultiplier;
        if (value[0] == '+') FUZZ_CHECK(font->pointSize() >= base, html);
        if (value[0] == '-') FUZZ_CHECK(font->pointSize() <= base, html);
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
