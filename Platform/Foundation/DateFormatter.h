// Dates on ICU: a fixed-pattern date formatter (locale and time zone settable), time zones, and the
// Gregorian calendar (components, weekday, adding days by calendar so a daylight-saving change is
// respected). The device time zone is $TZ (else the system's); tests may override it.
// A DateFormatter is not shared across threads; make one per use or per thread.
#pragma once

#include "Platform/Foundation/Date.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fnd {

class TimeZone {
public:
    static TimeZone gmt();
    static TimeZone device();                                     // current device zone
    static std::optional<TimeZone> named(const std::string& id);  // "Asia/Tokyo"
    static void setDeviceOverride(std::optional<std::string> id); // tests; nullopt = follow $TZ/system
    const std::string& identifier() const { return m_id; }
    int secondsFromGMT(Date at) const;
    bool operator==(const TimeZone&) const = default;

private:
    explicit TimeZone(std::string id) : m_id(std::move(id)) {}
    std::string m_id;
};

struct DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int weekday = 0; // 1 = Sunday ... 7 = Saturday
    double fraction = 0;
};

class Calendar {
public:
    explicit Calendar(TimeZone zone = TimeZone::device());
    DateComponents components(Date d) const;
    std::optional<Date> date(const DateComponents& c) const; // year/month/day/hour/minute/second
    int weekday(Date d) const;
    Date addingDays(Date d, int days) const; // by calendar, keeps the wall time
    Date startOfDay(Date d) const;
    const TimeZone& timeZone() const { return m_zone; }

private:
    TimeZone m_zone;
};

class DateFormatter {
public:
    // Pattern in the Unicode date-field syntax ("yyyy-MM-dd'T'HH:mm:ss'Z'").
    explicit DateFormatter(std::string pattern, std::string locale = "en_US_POSIX",
                           TimeZone zone = TimeZone::device());
    ~DateFormatter();
    DateFormatter(DateFormatter&&) noexcept;
    DateFormatter& operator=(DateFormatter&&) noexcept;
    void setTimeZone(TimeZone zone);
    std::string string(Date d) const;
    std::optional<Date> date(const std::string& text) const; // strict: the whole text must parse

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The wire format "yyyy-MM-dd'T'HH:mm:ss'Z'" in GMT, hand-written (fast, thread-safe).
std::string formatServerDate(Date d);
std::optional<Date> parseServerDate(std::string_view text);

} // namespace fnd
