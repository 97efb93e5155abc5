/*
 * Formats numbers through ICU's DecimalFormat with the separators of a named locale, and keeps a
 * process-wide locale override that currentLocaleIdentifier prefers over ICU's default, with one
 * mutex guarding both the reading and the setting of that override.
 */
#include "Platform/Foundation/NumberFormatter.h"

#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>

namespace fnd {

namespace {

std::mutex& localeLock() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& localeOverride() {
    static std::optional<std::string> identifier;
    return identifier;
}

} // namespace

std::string currentLocaleIdentifier() {
    std::lock_guard lock(localeLock());
    if (localeOverride()) return *localeOverride();
    return icu::Locale::getDefault().getName();
}

void setCurrentLocaleIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(localeLock());
    localeOverride() = std::move(identifier);
}

std::string formatDecimal(double value, std::string_view pattern, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale loc(locale.c_str());
    // The symbols go on the heap because the DecimalFormat constructor adopts the pointer handed
    // over by release(); a locale ICU cannot load returns an empty string.
    auto symbols = std::make_unique<icu::DecimalFormatSymbols>(loc, status);
    if (U_FAILURE(status)) return {};
    icu::DecimalFormat formatter(
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), int32_t(pattern.size()))),
        symbols.release(), status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    formatter.format(value, out);
    std::string text;
    // ICU works in UTF-16, so the formatted text is converted back to UTF-8 before returning.
    out.toUTF8String(text);
    return text;
}

} // namespace fnd
