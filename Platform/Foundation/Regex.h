// Regex: ICU regular expressions on UTF-8 text. Ranges and groups reported in UTF-16 units where
// noted (matchRanges); replacement templates use $1..$9. A pattern that does not compile is an error.
// A compiled Regex is immutable and may be shared across threads.
#pragma once

#include "Platform/Foundation/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

// Pattern compile errors; the code is ICU's error code.
inline constexpr const char* kRegexErrorDomain = "RegexErrorDomain";

struct RegexMatch {
    // Capture groups as UTF-8 text; group 0 is the whole match. An unmatched group is nullopt.
    std::vector<std::optional<std::string>> groups;
    // UTF-16 [location, length) of each group in the searched text (location SIZE_MAX when unmatched).
    std::vector<std::pair<std::size_t, std::size_t>> ranges16;
};

class Regex {
public:
    enum Options : unsigned { None = 0, CaseInsensitive = 1, MultiLine = 2, DotAll = 4 };
    static Result<Regex> make(std::string_view pattern, unsigned options = None);

    bool matches(std::string_view text) const; // whole text matches
    bool search(std::string_view text) const;  // any match
    std::optional<RegexMatch> firstMatch(std::string_view text) const;
    std::vector<RegexMatch> allMatches(std::string_view text) const;
    std::string replaceAll(std::string_view text, std::string_view templ) const; // $1 templates
    std::string replaceFirst(std::string_view text, std::string_view templ) const;
    std::vector<std::string> split(std::string_view text) const;

    Regex(const Regex&);
    Regex& operator=(const Regex&);
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

private:
    Regex();
    struct Impl;
    std::shared_ptr<const Impl> m_impl;
};

} // namespace fnd
