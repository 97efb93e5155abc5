// A range of UTF-16 code units (location, length), the unit of every text range between modules.
// kNotFound as a location means "no range", as on the platform. Plain value; any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

namespace text {

inline constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

struct Range {
    std::size_t location = 0;
    std::size_t length = 0;

    constexpr Range() = default;
    constexpr Range(std::size_t loc, std::size_t len) : location(loc), length(len) {}
    static constexpr Range notFound() { return {kNotFound, 0}; }

    constexpr bool isNotFound() const { return location == kNotFound; }
    constexpr std::size_t end() const { return location + length; }
    constexpr bool contains(std::size_t index) const {
        return index >= location && index - location < length;
    }
    // Whether `r` lies inside this range (an empty range at the end counts).
    constexpr bool contains(Range r) const { return r.location >= location && r.end() <= end(); }
    // The common part; length 0 (at the later start) when they do not overlap.
    constexpr Range intersection(Range r) const {
        const std::size_t s = std::max(location, r.location);
        const std::size_t e = std::min(end(), r.end());
        return e > s ? Range{s, e - s} : Range{s, 0};
    }
    // From the earlier start to the later end.
    constexpr Range unionWith(Range r) const {
        const std::size_t s = std::min(location, r.location);
        return {s, std::max(end(), r.end()) - s};
    }
    constexpr bool operator==(const Range&) const = default;
    std::string describe() const {
        return "{" + (isNotFound() ? std::string("NotFound") : std::to_string(location)) + ", " +
               std::to_string(length) + "}";
    }
};

} // namespace text
