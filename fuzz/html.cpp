// HTML of storylet texts and definitions: the runs cover the text, sizes stay usable, and a legacy
// <font size> moves the text size the way it says (up for "+n", down for "-n"), however large n is.
// What is inside the <font> may set a size of its own (a span's font-size overrides it), so the
// first character is compared with the same text rendered without the <font>: never smaller under
// "+n", never larger under "-n".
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
        const auto inner = text::HTMLRenderer(options).render(html.substr(html.find('>') + 1));
        // Only where both start with the same character is there one character to compare.
        if (inner.length() > 0 && inner.string()[0] == rendered.string()[0]) {
            const auto& innerFont = inner.attributesAt(0).font;
            FUZZ_CHECK(innerFont.has_value(), html);
            if (value[0] == '+') FUZZ_CHECK(font->pointSize() >= innerFont->pointSize(), html);
            if (value[0] == '-') FUZZ_CHECK(font->pointSize() <= innerFont->pointSize(), html);
        }
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
