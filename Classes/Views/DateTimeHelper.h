// DateTimeHelper: date formatters with a fixed locale, the GMT zone, day keys, weekdays and
// relative-time texts. Class operations only; safe on any thread (each call makes its own
// formatter and calendar).
#pragma once

#include "Platform/Foundation/DateFormatter.h"

#include <map>
#include <optional>
#include <string>

class DateTimeHelper {
public:
    using Suffixes = std::map<std::string, std::string>;

    // A formatter with `format` and the "en_US_POSIX" locale, in the device's time zone.
    static fnd::DateFormatter fixedLocaleFormatter(const std::string& format);
    static fnd::TimeZone gmtTimeZone();
    // Midnight GMT of the date's calendar day in the device's zone: the day key of the daily logs.
    static fnd::Date dateWithoutTime(fnd::Date date);
    // 1 = Sunday ... 7 = Saturday, in the device's zone.
    static int weekdayForDate(fnd::Date date);
    // Now when today is Saturday, else the coming Saturday at the same wall time.
    static fnd::Date thisWeekSaturday();
    // "59 secs ago", "2 hours later", or the date in T["DateFormat"]; nullopt for no date.
    static std::optional<std::string> getRelativeDateFormatting(std::optional<fnd::Date> date,
                                                                const Suffixes& texts);
    static std::string getSuffix(const Suffixes& texts, long long count, const std::string& singularKey,
                                 const std::string& pluralKey);
    // The suffix table of the storylet rows, localised from the strings table.
    static Suffixes storyletRowSuffixes();
};
