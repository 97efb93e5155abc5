/*
 * Free functions with no state. ASCII text takes a byte-wise lower-casing shortcut, and any other
 * text goes through ICU code-point steps. foldedWordKey gives the key that groups case twins.
 * caseTwinRank orders those twins by comparing simple lower cases. matchesInCase,
 * capitalisedOnlyAtStart and possessiveOwner each read only the first or last code point of the
 * text, plus the bytes around it.
 */
#include "Classes/Utils/DB/WordKey.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace {

// Chooses the shortcut path. An empty word counts as ASCII, so it folds and lower-cases to empty
// text.
bool isAscii(std::string_view word) {
    return std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiLower(std::string_view word) {
    std::string out(word);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first code point of the text and the byte length it takes (a malformed byte counts as one).
std::pair<UChar32, std::size_t> firstCodePoint(std::string_view text) {
    // Empty text yields U_SENTINEL, which is negative, and a malformed sequence also makes the
    // code point negative. Callers treat any negative value as "no letter".
    if (text.empty()) return {U_SENTINEL, 0};
    std::int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, static_cast<std::int32_t>(text.size()), c);
    return {c, static_cast<std::size_t>(i)};
}

void appendUtf8(std::string& out, UChar32 c) {
    char buffer[U8_MAX_LENGTH];
    std::int32_t length = 0;
    UBool error = false;
    // U8_APPEND sets the error flag only for a value that is not a valid code point, since the
    // buffer always fits one; such a value is left out of the output.
    U8_APPEND(reinterpret_cast<std::uint8_t*>(buffer), length, U8_MAX_LENGTH, c, error);
    if (!error) out.append(buffer, static_cast<std::size_t>(length));
}

// A character of the regular expressions' "\w": a letter, mark, decimal digit or connector.
bool isWordCharacter(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0;
}

bool differsOnlyInFirstLetterCase(std::string_view headWord, std::string_view asked) {
    const auto [h, hLength] = firstCodePoint(headWord);
    const auto [a, aLength] = firstCodePoint(asked);
    // Identical first letters return false, so "apple" against "apple" does not count. "Apple"
    // against "apple" is true: 'A' and 'a' lower to the same letter, and both rests are "pple".
    if (h < 0 || a < 0 || h == a || u_tolower(h) != u_tolower(a)) return false;
    return headWord.substr(hLength) == asked.substr(aLength);
}

} // namespace

std::string foldedWordKey(std::string_view word) {
    // Most head words are ASCII, where folding is lower-casing and normalising changes nothing.
    if (isAscii(word)) return asciiLower(word);
    // Both instances share one status. If either lookup fails, both normalisations are skipped,
    // but case folding still runs.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    if (U_SUCCESS(status)) text = nfd->normalize(text, status);
    text.foldCase(U_FOLD_CASE_DEFAULT);
    // "İ" decomposes to "I" and a combining dot, which folding keeps over the "i": a dotted letter
    // dotted again is the same letter to a reader, so "istanbul" finds "İstanbul".
    for (int32_t i = 1; i < text.length();) {
        const UChar previous = text.charAt(i - 1);
        // The index does not advance after a removal, so every dot that follows one i is removed.
        if (text.charAt(i) == 0x0307 && (previous == u'i' || previous == u'j'))
            text.remove(i, 1);
        else
            ++i;
    }
    // Recomposes, so a key holds "é" as one code point, whichever form the head word was stored
    // in.
    if (U_SUCCESS(status)) text = nfc->normalize(text, status);
    std::string key;
    text.toUTF8String(key);
    return key;
}

std::string simpleLowerCase(std::string_view word) {
    if (isAscii(word)) return asciiLower(word);
    std::string out;
    out.reserve(word.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
    const auto length = static_cast<std::int32_t>(word.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // A malformed sequence is copied unchanged rather than dropped.
        if (c < 0)
            out.append(word.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else
            appendUtf8(out, u_tolower(c));
    }
    return out;
}

// Example: "it" against "It" has base 1 and is already lower case, giving 1. "IT" against "It" has
// base 1 but the same first letter, giving 3. So "it" comes first. Base 4 applies whenever the
// simple lower cases differ.
int caseTwinRank(std::string_view headWord, std::string_view asked) {
    if (headWord == asked) return 0;
    const std::string lowerHead = simpleLowerCase(headWord);
    const int base = lowerHead == simpleLowerCase(asked) ? 1 : 4;
    if (lowerHead == headWord) return base;
    if (differsOnlyInFirstLetterCase(headWord, asked)) return base + 1;
    return base + 2;
}

bool matchesInCase(std::string_view headWord, std::string_view asked) {
    if (headWord == asked) return true;
    const auto [a, aLength] = firstCodePoint(asked);
    if (a < 0 || !u_isupper(a)) return false;
    const auto [h, hLength] = firstCodePoint(headWord);
    // Example: asking "Apple" accepts "apple" but not "APPLE", because the rest must match byte
    // for byte.
    return h == u_tolower(a) && headWord.substr(hLength) == asked.substr(aLength);
}

bool capitalisedOnlyAtStart(std::string_view text) {
    const auto [first, firstLength] = firstCodePoint(text);
    if (first < 0 || !u_isupper(first)) return false;
    const std::string_view rest = text.substr(firstLength);
    // "USA" fails because the rest "SA" lowers to "sa". "Ice creams" passes.
    return simpleLowerCase(rest) == rest;
}

std::optional<std::string> possessiveOwner(std::string_view text) {
    std::string_view owner;
    // The ASCII apostrophe is tried first, then U+2019 as UTF-8 bytes; the first ending that
    // yields a non-empty owner wins.
    for (const std::string_view apostrophe : {std::string_view("'"), std::string_view("\xe2\x80\x99")}) {
        if (text.ends_with(apostrophe)) {
            const std::string_view head = text.substr(0, text.size() - apostrophe.size());
            // For "Congress'" the head "Congress" ends in s, so it is the owner. "'s" alone leaves
            // an empty owner, which counts as no match.
            if (head.ends_with('s') || head.ends_with('S')) owner = head; // "Congress'"
        } else if (text.ends_with('s') || text.ends_with('S')) {
            const std::string_view head = text.substr(0, text.size() - 1);
            if (head.ends_with(apostrophe))
                owner = head.substr(0, head.size() - apostrophe.size()); // "China's"
        }
        if (!owner.empty()) break;
    }
    if (owner.empty()) return std::nullopt;
    std::int32_t end = static_cast<std::int32_t>(owner.size());
    UChar32 last = 0;
    // Steps back over the owner's last code point. A malformed one, or one that is not a word
    // character (as in "!'s"), is refused.
    U8_PREV(reinterpret_cast<const std::uint8_t*>(owner.data()), 0, end, last);
    if (last < 0 || !isWordCharacter(last)) return std::nullopt;
    return std::string(owner);
}
