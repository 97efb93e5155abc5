// GCScoreController: the points rule - how many points a stretch of activity earns. Holds no
// state; any thread. Owned by GameCenterController, which always creates it.
#pragma once

#include <cstdint>

// How a special value changes the base points (the stored integers are part of the rule).
enum class SpecialPointType : int { Add = 0, Subtract = 1, Multiply = 2, Divide = 3 };

class GCScoreController {
public:
    // Listening: one point for each full 30 seconds of the stretch, then the special value.
    std::int64_t countPointByPlayerTime(double seconds, double specialPoint = 0,
                                        SpecialPointType specialPointType = SpecialPointType::Add) const;
    // Reading time, active time, listening and reading counts earn no base points.
    std::int64_t countPointByReadTime(double seconds, double specialPoint = 0,
                                      SpecialPointType specialPointType = SpecialPointType::Add) const;
    std::int64_t countPointByActiveTime(double seconds, double specialPoint = 0,
                                        SpecialPointType specialPointType = SpecialPointType::Add) const;
    std::int64_t countPointByPlayCount(std::int64_t count, double specialPoint = 0,
                                       SpecialPointType specialPointType = SpecialPointType::Add) const;
    std::int64_t countPointByReadCount(std::int64_t count, double specialPoint = 0,
                                       SpecialPointType specialPointType = SpecialPointType::Add) const;

    // Applies a special value to base points: none when it is 0; otherwise added, subtracted,
    // multiplied or divided by type, rounded half away from zero. Any other type keeps the base.
    static std::int64_t countPoint(std::int64_t base, double specialPoint, SpecialPointType type);
};
