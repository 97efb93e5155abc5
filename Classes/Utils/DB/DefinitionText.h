// Definitions as the definition pop-up shows them (HTML for the renderer), decided by the dictionary's
// "sametypesequence": "h" is HTML and passes unchanged; "g" is Pango markup, turned into the
// renderer's tags; "x" (XDXF) keeps its tags with its line ends as breaks; every other text type
// ("m", "t", "y", "l", ...) is plain text, escaped, its line ends made breaks. Data of several
// types holds one field per letter of the sequence, each but the last ended by a NUL (text types)
// or preceded by its 32-bit big-endian size (upper-case, binary types, which are not shown).
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct DefinitionField {
    char type = 'm';
    std::string_view data;
};

// The fields of one definition; a field cut short by the data ends the list.
std::vector<DefinitionField> definitionFields(std::string_view data, std::string_view sameTypeSequence);

// Text made safe inside HTML: "&", "<", ">" and '"' escaped.
void appendHtmlEscaped(std::string& out, std::string_view text);
// Plain text as HTML: trimmed, "<", ">" and "&" escaped; "\n\r", "\r" and "\n" each become "<br />".
std::string plainTextToHtml(std::string_view text);
// Pango markup as the renderer's HTML: b, i, u, s, tt, sub, sup, small and big keep their tags, a
// span's colours, weight, style, size, family, underline and strike-through become a style, other
// tags are dropped with their text kept, and line ends become "<br />".
std::string pangoMarkupToHtml(std::string_view markup);
// The whole definition, its fields joined by "<br />", trimmed.
std::string definitionHtml(std::string_view data, std::string_view sameTypeSequence);
