// Checks on attributed text shared by the targets whose parsers make it (HTML, timed text).
#pragma once

#include "fuzz/FuzzTarget.h"

#include "Platform/Text/AttributedString.h"

#include <cmath>

namespace vantle_fuzz {

// The runs cover the text without gaps or overlaps, in order, and every font size is usable.
inline void checkRuns(const text::AttributedString& s) {
    std::size_t at = 0;
    for (const auto& run : s.runs()) {
        FUZZ_CHECK(run.range.location == at, s.utf8());
        FUZZ_CHECK(run.range.length > 0, s.utf8());
        at += run.range.length;
        if (run.attributes.font) {
            const double size = run.attributes.font->pointSize();
            FUZZ_CHECK(std::isfinite(size) && size > 0, s.utf8());
        }
    }
    FUZZ_CHECK(at == s.length(), s.utf8());
}

} // namespace vantle_fuzz
