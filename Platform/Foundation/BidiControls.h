// Bidirectional formatting characters: the embeddings, overrides and isolates, and the marks
// (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069). Invisible, they only turn the text shown
// around them, so a name or a word holding one can be made to look like another. Pure functions;
// any thread.
#pragma once

#include "Platform/Foundation/Text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace fnd {

inline bool isBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

inline bool containsBidiControl(std::string_view utf8) {
    const std::u16string text = toUtf16(utf8);
    return std::any_of(text.begin(), text.end(), [](char16_t c) { return isBidiControl(c); });
}

} // namespace fnd
