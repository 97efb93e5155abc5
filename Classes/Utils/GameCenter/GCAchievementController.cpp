/*
 * Turns total listening time, daily listening records and a word count into tiered achievement
 * percentages. Each non-zero percentage is passed to the submit callback under the prefixed
 * identifier. Within one rule, a tier is reported only once the smaller tier before it is
 * complete. For example, 30 minutes gives lis_5 100, lis_20 100 and lis_100 30, and stops there.
 * checkListenAchievement submits minute progress and then day progress before notifying the
 * delegate.
 */
#include "Classes/Utils/GameCenter/GCAchievementController.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr int kListeningDayMinutes = 10;

// Tiers of one rule, smallest first: each is checked only when the one before is complete.
template <typename Ratio>
void tiers(GCAchievementController::Progress& out, const std::vector<std::pair<const char*, double>>& targets,
           Ratio ratio) {
    for (const auto& [id, target] : targets) {
        const int percent = GCAchievementController::percentComplete(ratio(target));
        out.emplace_back(id, percent);
        if (percent < 100) break;
    }
}

} // namespace

// Whole tenths, rounded down: 0.47 gives 40 and 0.999 gives 90. NaN or a negative ratio gives 0;
// anything from 1 up gives 100.
int GCAchievementController::percentComplete(double ratio) {
    if (std::isnan(ratio) || ratio < 0) return 0;
    if (ratio >= 1) return 100;
    return static_cast<int>(std::floor(ratio * 10)) * 10;
}

bool GCAchievementController::isListeningDay(double listenTime) {
    // Seconds are rounded up to whole minutes: 541 s becomes 10 minutes and counts, while 540 s is
    // 9 and does not.
    return std::isfinite(listenTime) && std::ceil(listenTime / 60) >= kListeningDayMinutes;
}

std::array<int, 4> GCAchievementController::weeklyListeningDays(const std::vector<ListeningDay>& days,
                                                                fnd::Date saturdayKey) {
    std::array<int, 4> weeks{};
    // Dates become whole day numbers, rounded to the nearest day.
    const long long saturday = std::llround(saturdayKey.secondsSince1970 / kSecondsPerDay);
    for (const auto& day : days) {
        if (!isListeningDay(day.listenTime)) continue;
        const long long back = saturday - std::llround(day.dayKey.secondsSince1970 / kSecondsPerDay);
        // weeks[0] holds the Saturday key and the six days before it, and weeks[3] holds the days
        // 21 to 27 back. Later or older days are ignored.
        if (back < 0 || back > 27) continue;
        ++weeks[static_cast<std::size_t>(back / 7)];
    }
    return weeks;
}

GCAchievementController::Progress GCAchievementController::listenMinuteProgress(double listenTime) {
    Progress out;
    const double minutes = listenTime / 60;
    tiers(out,
          {{"lis_5", 5},
           {"lis_20", 20},
           {"lis_100", 100},
           {"lis_200", 200},
           {"lis_500", 500},
           {"lis_1000", 1000},
           {"lis_10000", 10000}},
          [&](double target) { return minutes / target; });
    return out;
}

GCAchievementController::Progress GCAchievementController::listenDayProgress(const std::array<int, 4>& w) {
    Progress out;
    // One week: the best week; short of the target, this week's own progress.
    const int bestWeek = *std::max_element(w.begin(), w.end());
    tiers(out, {{"2d1w", 2}, {"3d1w", 3}, {"5d1w", 5}}, [&](double x) {
        const double r = bestWeek / x;
        // Example with w = {1,4,0,0}: target 2 gives 4/2 = 2, which is 100. Target 5 gives 0.8,
        // which is short, so this week's 1/5 is used, giving 20.
        return r < 1 ? w[0] / x : r;
    });
    // n consecutive weeks: the best run of n weeks that all have listening days; short of the
    // target, the run that ends this week when the weeks before it all have listening days.
    auto consecutive = [&](int n) {
        int best = 0;
        for (int i = 0; i + n <= 4; ++i) {
            bool all = true;
            int sum = 0;
            for (int k = i; k < i + n; ++k) {
                all = all && w[static_cast<std::size_t>(k)] > 0;
                sum += w[static_cast<std::size_t>(k)];
            }
            if (all) best = std::max(best, sum);
        }
        bool runs = true;
        int current = 0;
        for (int k = 0; k < n; ++k) {
            if (k > 0) runs = runs && w[static_cast<std::size_t>(k)] > 0;
            current += w[static_cast<std::size_t>(k)];
        }
        return std::pair<int, int>{best, runs ? current : 0};
    };
    const std::vector<std::pair<int, std::vector<std::pair<const char*, double>>>> groups = {
        {2, {{"4d2w", 4}, {"6d2w", 6}, {"10d2w", 10}}},
        {3, {{"6d3w", 6}, {"9d3w", 9}, {"15d3w", 15}}},
        {4, {{"8d4w", 8}, {"12d4w", 12}, {"20d4w", 20}}},
    };
    for (const auto& [n, targets] : groups) {
        const auto [best, current] = consecutive(n);
        tiers(out, targets, [&, best = best, current = current](double x) {
            const double r = best / x;
            return r < 1 ? current / x : r;
        });
    }
    return out;
}

GCAchievementController::Progress GCAchievementController::wordCountProgress(long long words) {
    Progress out;
    tiers(out, {{"10w", 10}, {"100w", 100}, {"500w", 500}, {"1000w", 1000}, {"10000w", 10000}},
          [&](double target) { return static_cast<double>(words) / target; });
    return out;
}

void GCAchievementController::submit(const Progress& progress) const {
    // Without a submit callback nothing is sent.
    if (!m_submit) return;
    for (const auto& [id, percent] : progress)
        if (percent > 0) m_submit(kAchievementPrefix + id, percent);
}

void GCAchievementController::checkListenAchievement(double globalListenTime,
                                                     const std::vector<ListeningDay>& days,
                                                     fnd::Date saturdayKey) {
    submit(listenMinuteProgress(globalListenTime));
    submit(listenDayProgress(weeklyListeningDays(days, saturdayKey)));
    // The delegate is held weakly and is told only while it is alive. The word-count check sends
    // it no event.
    if (auto delegate = m_delegate.lock()) delegate->checkListenAchievementFinished();
}

void GCAchievementController::checkWordCountAchievement(long long words) {
    submit(wordCountProgress(words));
}
