// NumberFormatter: numbers as text by an ICU decimal pattern ("#,##0.##") with the grouping and
// decimal separators of a locale - the current locale unless one is named. Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace fnd {

// The locale numbers are shown in: the one set, else the process's ICU default (from LANG).
std::string currentLocaleIdentifier();
// nullopt puts the process default back (tests set "en_US" or "de_DE").
void setCurrentLocaleIdentifier(std::optional<std::string> identifier);

// The value formatted by the positive pattern; "" when ICU refuses the pattern.
std::string formatDecimal(double value, std::string_view pattern,
                          const std::string& locale = currentLocaleIdentifier());

} // namespace fnd
