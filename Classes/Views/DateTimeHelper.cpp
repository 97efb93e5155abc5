/*
 * Date helpers built on the platform's calendar, time zone and formatter types, with each call
 * making its own. getRelativeDateFormatting picks the smallest unit that fits the difference and
 * whose key is in the text table, and uses getSuffix for the singular or plural text. Past 30 days
 * it falls back to a fixed-locale formatter. storyletRowSuffixes supplies such a table.
 */
#include "Classes/Views/DateTimeHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"

#include <cmath>
#include <cstdlib>

using fnd::Date;

fnd::DateFormatter DateTimeHelper::fixedLocaleFormatter(const std::string& format) {
    // The POSIX locale keeps fixed format strings from being altered by the user's region
    // settings.
    return fnd::DateFormatter(format, "en_US_POSIX", fnd::TimeZone::device());
}

fnd::TimeZone DateTimeHelper::gmtTimeZone() {
    return fnd::TimeZone::gmt();
}

Date DateTimeHelper::dateWithoutTime(Date date) {
    // The year, month and day are taken in the device's zone and rebuilt at midnight GMT, so two
    // times on the same local day give the same key whatever the offset.
    const auto local = fnd::Calendar(fnd::TimeZone::device()).components(date);
    fnd::DateComponents day;
    day.year = local.year;
    day.month = local.month;
    day.day = local.day;
    // Components from the calendar always form a valid date, so this never falls back in practice.
    return fnd::Calendar(fnd::TimeZone::gmt()).date(day).value_or(date);
}

int DateTimeHelper::weekdayForDate(Date date) {
    return fnd::Calendar(fnd::TimeZone::device()).weekday(date);
}

Date DateTimeHelper::thisWeekSaturday() {
    const Date now = fnd::now();
    const fnd::Calendar calendar(fnd::TimeZone::device());
    // Example: Wednesday is 4, so 3 days are added; on Saturday the current time is returned
    // unchanged.
    const int weekday = calendar.weekday(now);
    if (weekday == 7) return now;
    // Whole calendar days, so a daylight-saving change in between keeps the wall time.
    return calendar.addingDays(now, 7 - weekday);
}

std::string DateTimeHelper::getSuffix(const Suffixes& texts, long long count, const std::string& singularKey,
                                      const std::string& pluralKey) {
    // Counts 0 and 1 take the singular. Counts of 2 and more take the plural, or the singular when
    // the table has no plural. The result is an empty string when neither key exists.
    if (count >= 2) {
        if (auto it = texts.find(pluralKey); it != texts.end()) return it->second;
    }
    if (auto it = texts.find(singularKey); it != texts.end()) return it->second;
    return {};
}

std::optional<std::string> DateTimeHelper::getRelativeDateFormatting(std::optional<Date> date,
                                                                     const Suffixes& texts) {
    if (!date) return std::nullopt;
    const double diff = fnd::now().secondsSince(*date);
    // Flooring makes a date half a second in the future give -1, so it reads as 1 second "later".
    const long long s = static_cast<long long>(std::floor(diff));
    auto text = [&](const char* key) -> std::string {
        auto it = texts.find(key);
        return it == texts.end() ? std::string() : it->second;
    };
    // Positive differences are past dates and take "ago".
    const std::string suffix = s >= 0 ? text("ago") : text("later");
    const long long n = std::llabs(s);

    long long count = 0;
    std::string unit;
    // A unit is used only when its singular key is in the table; without "sec", 30 seconds falls
    // to minutes and reads as 0 of them.
    if (n < 60 && texts.contains("sec")) {
        count = n;
        unit = getSuffix(texts, count, "sec", "secs");
    } else if (n < 3600 && texts.contains("min")) {
        count = n / 60;
        unit = getSuffix(texts, count, "min", "mins");
    } else if (n <= 86399 && texts.contains("hour")) {
        count = n / 3600;
        unit = getSuffix(texts, count, "hour", "hours");
    } else if (n / 86400 <= 30 && texts.contains("day")) {
        count = n / 86400;
        unit = getSuffix(texts, count, "day", "days");
    } else {
        return fixedLocaleFormatter(text("DateFormat")).string(*date);
    }
    return std::to_string(count) + unit + suffix;
}

DateTimeHelper::Suffixes DateTimeHelper::storyletRowSuffixes() {
    Suffixes t;
    for (const char* key : {"sec", "secs", "min", "mins", "hour", "hours", "day", "days", "ago", "later"})
        t[key] = fnd::L(std::string(" ") + key);
    t["DateFormat"] = "MMM.dd";
    return t;
}
