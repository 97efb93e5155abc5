// Date: an absolute moment, seconds since 1970-01-01 00:00:00 GMT (fractional).
// The platform's reference date (2001-01-01 GMT) is exposed for stored values that use it.
#pragma once

#include <compare>

namespace fnd {

struct Date {
    double secondsSince1970 = 0;

    static constexpr double kReferenceOffset = 978307200.0; // 2001-01-01 minus 1970-01-01

    static constexpr Date fromSince1970(double s) { return Date{s}; }
    static constexpr Date fromSinceReferenceDate(double s) { return Date{s + kReferenceOffset}; }
    constexpr double sinceReferenceDate() const { return secondsSince1970 - kReferenceOffset; }
    constexpr Date addingSeconds(double s) const { return Date{secondsSince1970 + s}; }
    constexpr double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    auto operator<=>(const Date&) const = default;
};

} // namespace fnd
