#include "Classes/Utils/DB/WordKey.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

std::string foldedWordKey(std::string_view word) {
    // Most head words are ASCII, where folding is lower-casing and normalising changes nothing.
    if (std::all_of(word.begin(), word.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string key(word);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return key;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
    if (U_SUCCESS(status)) text = nfd->normalize(text, status);
    text.foldCase(U_FOLD_CASE_DEFAULT);
    if (U_SUCCESS(status)) text = nfc->normalize(text, status);
    std::string key;
    text.toUTF8String(key);
    return key;
}
