#include "Classes/Reader/VOANewsFormatter.h"

#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Screen.h"

namespace {

// A time mark with the whitespace after it. ASCII digits only: "\d" would also take other scripts'
// digits, which the time conversion below does not read.
const fnd::Regex& markPattern() {
    static const fnd::Regex re = *fnd::Regex::make(R"(\[[0-9]{2}:[0-9]{2}\.[0-9]{2}\]\s*)");
    return re;
}

// A group that is wholly a parenthesised note, such as "(MUSIC)".
const fnd::Regex& notePattern() {
    static const fnd::Regex re = *fnd::Regex::make(R"(^\(.*\)\s*$)");
    return re;
}

bool isAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
int digitPair(char16_t a, char16_t b) {
    return (a - u'0') * 10 + (b - u'0');
}

} // namespace

VOANewsFormatter::VOANewsFormatter(std::string str) : m_str(std::move(str)) {}

double VOANewsFormatter::textSizeMultiplier() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    if (defaults.objectForKey(kTextSizeMultiplierKey)) return defaults.floatForKey(kTextSizeMultiplierKey);
    return ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad ? 1.8 : 1.6;
}

text::HTMLRenderer::Options VOANewsFormatter::renderOptions() {
    text::HTMLRenderer::Options options;
    options.textSizeMultiplier = textSizeMultiplier();
    options.defaultFontFamily = kDefaultFontFamily;
    options.defaultTextColor = gfx::Color::rgb255(kDefaultTextGrey, kDefaultTextGrey, kDefaultTextGrey);
    // The reader shows a frame's page in the text (a video site's player, for one).
    options.embeddedFrames = true;
    return options;
}

std::string VOANewsFormatter::htmlForSource(const std::string& source) {
    const std::string trimmed = fnd::trim(source);
    if (!trimmed.empty() && trimmed.front() == '<') return source;

    // Plain text: its own "&", "<" and ">" are characters, not markup, so they are escaped before
    // the line breaks become markup.
    std::string html;
    html.reserve(source.size() + source.size() / 16);
    for (char c : source) {
        switch (c) {
        case '&':
            html += "&amp;";
            break;
        case '<':
            html += "&lt;";
            break;
        case '>':
            html += "&gt;";
            break;
        default:
            html += c;
        }
    }
    html = fnd::replaceAll(std::move(html), "\n\r", "\n");
    html = fnd::replaceAll(std::move(html), "\n\n", "<br /><br />");
    html = fnd::replaceAll(std::move(html), "\n", " ");
    html = fnd::replaceAll(std::move(html), "\r", " ");
    return html;
}

std::optional<float> VOANewsFormatter::timeOfMark(std::u16string_view m) {
    // "[mm:ss.hh]" is ten characters.
    if (m.size() < 10 || m[0] != u'[' || m[3] != u':' || m[6] != u'.' || m[9] != u']') return std::nullopt;
    for (std::size_t i : {1u, 2u, 4u, 5u, 7u, 8u})
        if (!isAsciiDigit(m[i])) return std::nullopt;
    const int minutes = digitPair(m[1], m[2]);
    // Seconds and hundredths read as one single-precision number, then added to the minutes.
    const float seconds = static_cast<float>(digitPair(m[4], m[5]) + digitPair(m[7], m[8]) / 100.0);
    return static_cast<float>(minutes * 60) + seconds;
}

const text::AttributedString& VOANewsFormatter::text() {
    if (m_text) return *m_text;

    const text::HTMLRenderer::Options options = renderOptions();
    const text::AttributedString rendered = text::HTMLRenderer(options).render(htmlForSource(m_str));
    const std::u16string& chars = rendered.string();

    text::AttributedString out;
    bool markSeen = false;
    // Copies the piece [from, to) of the rendered text; after the first mark every piece is a group.
    auto takePiece = [&](std::size_t from, std::size_t to) {
        const std::size_t p = out.length();
        const std::size_t n = to - from;
        if (n > 0) out.append(rendered.substring(text::Range(from, n)));
        if (!markSeen) return;
        const text::Range group(p, n);
        if (n > 0 && notePattern().matches(fnd::toUtf8(std::u16string_view(chars).substr(from, n)))) {
            // The note keeps its characters; only its style changes.
            out.updateAttributes(group, [&](text::Attributes& a) {
                const gfx::Font base = a.font
                                           ? *a.font
                                           : gfx::Font(options.defaultFontFamily,
                                                       options.defaultFontSize * options.textSizeMultiplier);
                a.font = base.withItalic(true);
            });
        }
        m_groupRanges.push_back(group);
    };

    std::size_t position = 0;
    for (const auto& match : markPattern().allMatches(rendered.utf8())) {
        if (match.ranges16.empty()) continue;
        const auto [location, length] = match.ranges16[0];
        if (location == SIZE_MAX || location < position || location + length > chars.size()) continue;
        const auto time = timeOfMark(std::u16string_view(chars).substr(location, length));
        if (!time) continue;
        takePiece(position, location);
        m_groupTimeline.push_back(*time);
        markSeen = true;
        position = location + length;
    }
    // The rest after the last mark is the last group (empty when the text ends with a mark, so
    // that both lists keep the same length).
    takePiece(position, chars.size());

    m_text = std::move(out);
    return *m_text;
}
