/*
 * Turns activity figures into integer points. Listening time earns one point for each full 30
 * seconds; every other figure earns a base of zero. countPoint then applies the optional special
 * value by adding, subtracting, multiplying or dividing. toPoints rounds and saturates each result
 * into the int64 range, and since nothing is stored, the methods can be called in any order.
 */
#include "Classes/Utils/GameCenter/GCScoreController.h"

#include <cmath>

namespace {

// A finite double to an integer, saturating; NaN gives 0, so odd input never traps.
std::int64_t toPoints(double v) {
    if (std::isnan(v)) return 0;
    // The cap sits below the int64 maximum of about 9.22e18, so the cast never overflows; for
    // example 1e19 becomes 9e18 and -1e19 becomes -9e18.
    constexpr double kMax = 9.0e18;
    if (v >= kMax) return static_cast<std::int64_t>(kMax);
    if (v <= -kMax) return -static_cast<std::int64_t>(kMax);
    return static_cast<std::int64_t>(v);
}

} // namespace

std::int64_t GCScoreController::countPoint(std::int64_t base, double specialPoint, SpecialPointType type) {
    // A zero or NaN special value returns the base untouched, which also keeps Divide from ever
    // dividing by zero.
    if (specialPoint == 0 || std::isnan(specialPoint)) return base;
    const double b = static_cast<double>(base);
    switch (type) {
    case SpecialPointType::Add:
        return toPoints(std::round(b + specialPoint));
    case SpecialPointType::Subtract:
        return toPoints(std::round(b - specialPoint));
    case SpecialPointType::Multiply:
        return toPoints(std::round(b * specialPoint));
    case SpecialPointType::Divide:
        // Example: base 7 divided by 2 gives 3.5, which std::round takes to 4.
        return toPoints(std::round(b / specialPoint));
    }
    // Reached only for a type value outside the four enumerators, such as one cast from a stored
    // integer.
    return base;
}

std::int64_t GCScoreController::countPointByPlayerTime(double seconds, double specialPoint,
                                                       SpecialPointType specialPointType) const {
    // A stretch that is not a positive, finite time earns nothing.
    const double base = std::isfinite(seconds) && seconds > 0 ? std::floor(seconds / 60.0 * 2.0) : 0.0;
    // Example: 95 seconds gives floor(95 / 60 * 2) = 3 points; with Multiply 1.5 that is 4.5,
    // rounded to 5.
    return countPoint(toPoints(base), specialPoint, specialPointType);
}

std::int64_t GCScoreController::countPointByReadTime(double, double specialPoint,
                                                     SpecialPointType type) const {
    // The figure is ignored and the base is 0, so only Add or Subtract change the result (Add 5
    // gives 5); Multiply and Divide leave 0.
    return countPoint(0, specialPoint, type);
}

std::int64_t GCScoreController::countPointByActiveTime(double, double specialPoint,
                                                       SpecialPointType type) const {
    return countPoint(0, specialPoint, type);
}

std::int64_t GCScoreController::countPointByPlayCount(std::int64_t, double specialPoint,
                                                      SpecialPointType type) const {
    return countPoint(0, specialPoint, type);
}

std::int64_t GCScoreController::countPointByReadCount(std::int64_t, double specialPoint,
                                                      SpecialPointType type) const {
    return countPoint(0, specialPoint, type);
}
