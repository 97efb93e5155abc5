// GCAchievementController: the achievement rules - overall listening minutes, listening days in
// one to four consecutive weeks, and the size of the word book. The rules are pure: they turn
// figures into (short identifier, percent) pairs, each tier checked only when the one before is
// complete, and hand them to a submitter (the Game Center wrapper). Only used while Game Center is
// available, which it is not in this application. Main thread.
#pragma once

#include "Platform/Foundation/Date.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Full achievement identifiers are this prefix and the short identifier.
inline constexpr const char* kAchievementPrefix = "com.morvane.vantle.";

class GCAchievementDelegate {
public:
    virtual ~GCAchievementDelegate() = default;
    virtual void checkListenAchievementFinished() {}
};

class GCAchievementController {
public:
    using Progress = std::vector<std::pair<std::string, int>>; // short identifier, percent
    using Submit = std::function<void(const std::string& identifier, int percent)>;

    struct ListeningDay {
        fnd::Date dayKey;
        double listenTime = 0;
    };

    // 0 below 0, 100 at 1 or more, else the ratio rounded down to steps of 10 %.
    static int percentComplete(double ratio);
    // More than 540 seconds (ceil(seconds / 60) >= 10).
    static bool isListeningDay(double listenTime);
    // Listening days of this week (index 0, Sunday to Saturday ending on `saturdayKey`) and the
    // three weeks before; days outside the four weeks are ignored.
    static std::array<int, 4> weeklyListeningDays(const std::vector<ListeningDay>& days,
                                                  fnd::Date saturdayKey);

    static Progress listenMinuteProgress(double listenTime);
    static Progress listenDayProgress(const std::array<int, 4>& weeks);
    static Progress wordCountProgress(long long words);

    void setSubmitter(Submit submit) { m_submit = std::move(submit); }
    void setDelegate(std::weak_ptr<GCAchievementDelegate> delegate) { m_delegate = std::move(delegate); }
    // Runs the listening rules and submits every achievement above 0 %, then tells the delegate.
    void checkListenAchievement(double globalListenTime, const std::vector<ListeningDay>& days,
                                fnd::Date saturdayKey);
    void checkWordCountAchievement(long long words);

private:
    void submit(const Progress& progress) const;

    Submit m_submit;
    std::weak_ptr<GCAchievementDelegate> m_delegate;
};
