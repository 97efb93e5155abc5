/*
 * Turns the raw data of one StarDict definition into HTML. definitionHtml splits the data into
 * fields with definitionFields, drops the binary fields and renders each text field by its type
 * letter through fieldHtml. The fields are then joined with "<br />". Pango markup is walked
 * character by character: each tag goes through pangoTag, and each span attribute goes through
 * pangoSpanStyle, whose values are first filtered by styleValue.
 */
#include "Classes/Utils/DB/DefinitionText.h"

#include "Classes/Utils/DB/ByteConvert.h"

#include "Platform/Foundation/Text.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

// Lower-case letters are text types, whose fields end at a NUL; anything else is binary and
// carries a 4-byte size.
bool isTextType(char type) {
    return type >= 'a' && type <= 'z';
}

// "\n\r" is one line end; "\r" and "\n" are one each.
std::string lineEndsToBreaks(std::string text) {
    // "\n\r" is collapsed first so it gives one break, not two: "a\n\rb" becomes "a\nb", then
    // "a<br />b". "\r\n" still gives two breaks.
    text = fnd::replaceAll(std::move(text), "\n\r", "\n");
    text = fnd::replaceAll(std::move(text), "\r", "<br />");
    return fnd::replaceAll(std::move(text), "\n", "<br />");
}

// The value of one attribute inside a style: nothing that could end the declaration or the
// attribute.
std::string styleValue(std::string_view value) {
    // Characters are dropped, not escaped. For example, the value `red";x` becomes "redx".
    std::string out;
    for (char c : value)
        if (c != ';' && c != '"' && c != '\'' && c != '<' && c != '>' && c != '&' && c != '\\') out += c;
    return fnd::trim(out);
}

// Maps one span attribute to at most one CSS declaration. The result is empty for unknown names,
// for values that are empty after filtering, and for values that map to nothing.
std::string pangoSpanStyle(std::string_view name, std::string_view value) {
    const std::string v = styleValue(value);
    const std::string lower = fnd::toLower(v);
    if (v.empty()) return {};
    if (name == "foreground" || name == "fgcolor" || name == "color") return "color:" + v;
    if (name == "background" || name == "bgcolor") return "background-color:" + v;
    if (name == "face" || name == "font_family") return "font-family:" + v;
    if (name == "weight") {
        if (lower == "bold" || lower == "ultrabold" || lower == "heavy" || lower == "semibold" ||
            lower == "ultraheavy")
            return "font-weight:bold";
        // strtol reads leading digits, so "700" gives bold and "400" gives normal. A non-numeric
        // or zero value falls through to normal.
        if (const long n = std::strtol(lower.c_str(), nullptr, 10); n > 0)
            return n >= 600 ? "font-weight:bold" : "font-weight:normal";
        return "font-weight:normal";
    }
    if (name == "style")
        return lower == "italic" || lower == "oblique" ? "font-style:italic" : "font-style:normal";
    if (name == "underline") return lower == "none" ? "" : "text-decoration:underline";
    if (name == "strikethrough") return lower == "true" ? "text-decoration:line-through" : "";
    if (name == "size") {
        for (const char* keyword :
             {"xx-small", "x-small", "small", "medium", "large", "x-large", "xx-large", "smaller", "larger"})
            if (lower == keyword) return "font-size:" + lower;
        // Pango sizes are in 1024ths of a point, or points with "pt".
        char* end = nullptr;
        // "12pt" parses as 12 with "pt" left over, giving "font-size:12pt". "12288" is read as
        // 1024ths, giving 12288/1024 = "12pt". Plain numbers below 1024 give no declaration.
        const double n = std::strtod(lower.c_str(), &end);
        if (n > 0 && end && std::string_view(end) == "pt") return "font-size:" + fnd::trim(lower);
        if (n >= 1024 && end && *end == '\0')
            return "font-size:" + std::to_string(static_cast<long>(n / 1024)) + "pt";
    }
    return {};
}

// These tags are passed through by name; their attributes are dropped.
bool isKeptPangoTag(std::string_view name) {
    for (const char* tag : {"b", "i", "u", "s", "tt", "sub", "sup", "small", "big"})
        if (name == tag) return true;
    return false;
}

// One Pango tag (the text between "<" and ">") as HTML; empty when it is dropped.
std::string pangoTag(std::string_view tag) {
    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing) tag.remove_prefix(1);
    std::size_t nameEnd = 0;
    while (nameEnd < tag.size() && tag[nameEnd] != ' ' && tag[nameEnd] != '\t' && tag[nameEnd] != '\n' &&
           tag[nameEnd] != '/')
        ++nameEnd;
    // The name is lower-cased, so "<B>" comes out as "<b>".
    const std::string name = fnd::toLower(tag.substr(0, nameEnd));
    if (isKeptPangoTag(name)) return closing ? "</" + name + ">" : "<" + name + ">";
    // Any other tag becomes nothing, but its text stays in place, because only the tag itself is
    // replaced.
    if (name != "span") return {};
    if (closing) return "</span>";

    // Reads name="value" pairs in order. For example, `span foreground="red" weight="bold"` gives
    // "color:red; font-weight:bold".
    std::string style;
    std::size_t i = nameEnd;
    while (i < tag.size()) {
        while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n'))
            ++i;
        const std::size_t eq = tag.find('=', i);
        if (eq == std::string_view::npos) break;
        const std::string attribute = fnd::trim(tag.substr(i, eq - i));
        std::size_t start = eq + 1;
        while (start < tag.size() && tag[start] == ' ')
            ++start;
        // Values must be quoted with ' or ". At the first pair that is unquoted, unterminated or
        // has no "=", parsing stops and keeps the styles gathered so far.
        if (start >= tag.size() || (tag[start] != '"' && tag[start] != '\'')) break;
        const std::size_t end = tag.find(tag[start], start + 1);
        if (end == std::string_view::npos) break;
        if (std::string declaration = pangoSpanStyle(attribute, tag.substr(start + 1, end - start - 1));
            !declaration.empty())
            style += (style.empty() ? "" : "; ") + declaration;
        i = end + 1;
    }
    return style.empty() ? "<span>" : "<span style=\"" + style + "\">";
}

// 'h' passes trimmed. 'g' is converted from Pango. 'x' keeps its tags but turns its line ends into
// breaks. Every other letter is escaped as plain text.
std::string fieldHtml(const DefinitionField& field) {
    switch (field.type) {
    case 'h':
        return fnd::trim(field.data);
    case 'g':
        return pangoMarkupToHtml(fnd::trim(field.data));
    case 'x':
        return lineEndsToBreaks(fnd::trim(field.data));
    default:
        return plainTextToHtml(field.data);
    }
}

} // namespace

// The single quote is not escaped, so this output is only fit inside double-quoted attributes.
void appendHtmlEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}

// The returned fields are views into data, so data must outlive them. The last letter always takes
// all the remaining data, with no NUL or size read. For example, "mW" with "hi\0XYZ" gives m "hi"
// and W "XYZ".
std::vector<DefinitionField> definitionFields(std::string_view data, std::string_view sameTypeSequence) {
    std::vector<DefinitionField> fields;
    for (std::size_t i = 0; i < sameTypeSequence.size(); ++i) {
        const char type = sameTypeSequence[i];
        const bool last = i + 1 == sameTypeSequence.size();
        if (last) {
            fields.push_back({type, data});
            break;
        }
        if (isTextType(type)) {
            const std::size_t nul = data.find('\0');
            if (nul == std::string_view::npos) {
                fields.push_back({type, data}); // the data ends early: the rest is this field
                break;
            }
            fields.push_back({type, data.substr(0, nul)});
            data.remove_prefix(nul + 1);
        } else {
            const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            const auto size = ByteConvert::unsigned4BytesToUnsignedInteger(bytes, 0);
            // The subtraction only runs once four bytes were read, so data.size() - 4 cannot wrap.
            // A size larger than the rest ends the list without adding the field.
            if (!size || *size > data.size() - 4) break;
            fields.push_back({type, data.substr(4, *size)});
            data.remove_prefix(4 + *size);
        }
    }
    return fields;
}

std::string plainTextToHtml(std::string_view text) {
    // Escaped before the line ends become markup, so the text's own "<" and "&" stay text.
    std::string out;
    // Leading and trailing whitespace is trimmed before escaping.
    appendHtmlEscaped(out, fnd::trim(text));
    return lineEndsToBreaks(std::move(out));
}

// Text outside tags is copied unescaped, so its entities such as "&amp;" reach the HTML as
// entities.
std::string pangoMarkupToHtml(std::string_view markup) {
    std::string out;
    out.reserve(markup.size());
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c == '<') {
            const std::size_t end = markup.find('>', i + 1);
            // An unterminated "<" and everything after it are escaped, so they show as text.
            if (end == std::string_view::npos) {
                appendHtmlEscaped(out, markup.substr(i));
                break;
            }
            out += pangoTag(markup.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == '\r' || c == '\n') {
            out += "<br />";
            // Only "\n\r" counts as one line end, matching lineEndsToBreaks.
            i += (c == '\n' && i + 1 < markup.size() && markup[i + 1] == '\r') ? 2 : 1;
        } else if (markup.substr(i).starts_with("&apos;")) {
            out += "&#39;"; // an XML entity HTML parsers need not know
            i += 6;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string definitionHtml(std::string_view data, std::string_view sameTypeSequence) {
    // A header written with "\r\n" line ends keeps the "\r" in its value.
    std::string sequence = fnd::trim(sameTypeSequence);
    // An empty sequence makes the whole data a single plain-text field.
    if (sequence.empty()) sequence = "m";
    std::string out;
    for (const DefinitionField& field : definitionFields(data, sequence)) {
        if (!isTextType(field.type)) continue; // sounds and pictures are not shown
        std::string html = fieldHtml(field);
        // Fields that render empty add no stray "<br />".
        if (html.empty()) continue;
        if (!out.empty()) out += "<br />";
        out += html;
    }
    return out;
}
