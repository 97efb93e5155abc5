/*
 * Checks the fixed server date format against the general pattern formatter, then covers the
 * pattern formatter's zones, locale names and strictness, time zone lookup and the device zone's
 * sources, and a calendar's weekday, component, day-adding and start-of-day arithmetic. The server
 * helpers are tested as a format and parse pair whose round trip must give back the same date,
 * including from several threads at once. Calendar tests build the calendar and the formatter from
 * the same zone, so local wall-clock text read back by the formatter can be compared with the
 * calendar's results.
 */
#include "Platform/Foundation/DateFormatter.h"

#include "Platform/Testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace fnd;

namespace {

// Many expectations below count from this midnight: plus nine hours gives 09:00 in Tokyo, and
// minus four hours (New York on daylight time) gives 20:00 the evening before.
constexpr double k20130505 = 1367712000; // 2013-05-05T00:00:00Z, a Sunday

// A zone that cannot be found records a failure that names the id, but GMT is still returned so
// the test carries on instead of reading an empty optional.
TimeZone zone(const char* id) {
    auto z = TimeZone::named(id);
    EXPECT_TRUE(z) << id;
    return z.value_or(TimeZone::gmt());
}

// The seconds may carry a fraction; the text is the expected output, and parsing it must give the
// floor of the seconds.
struct ServerCase {
    double seconds;
    std::string text;
};

TEST(ServerDateTest, FormatsKnownDates) {
    const std::vector<ServerCase> cases = {
        {0, "1970-01-01T00:00:00Z"},
        {k20130505, "2013-05-05T00:00:00Z"},
        {k20130505 + 0.999, "2013-05-05T00:00:00Z"}, // fractions are dropped
        {-1, "1969-12-31T23:59:59Z"},
        {951825600, "2000-02-29T12:00:00Z"},
        {4102444799, "2099-12-31T23:59:59Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatServerDate(Date::fromSince1970(c.seconds)), c.text);
        // Parsing yields whole seconds, so the expected date is floored: -1 stays -1, and
        // k20130505 + 0.999 comes back as k20130505.
        EXPECT_EQ(parseServerDate(c.text), Date::fromSince1970(std::floor(c.seconds))) << c.text;
    }
}

TEST(ServerDateTest, RoundTripsAndAgreesWithIcu) {
    DateFormatter icu("yyyy-MM-dd'T'HH:mm:ss'Z'", "en_US_POSIX", TimeZone::gmt());
    // Steps of 7777777 seconds (about 90 days) run from a year before 1970 to the start of 2100,
    // so the checked instants fall at many different times of day and dates.
    for (double s = -86400.0 * 365; s < 4102444800.0; s += 7777777.0) {
        Date d = Date::fromSince1970(s);
        std::string text = formatServerDate(d);
        EXPECT_EQ(text, icu.string(d));
        EXPECT_EQ(parseServerDate(text), d);
        EXPECT_EQ(icu.date(text), d);
    }
}

TEST(ServerDateTest, RejectsMalformedAndOutOfRangeFields) {
    // Each rejected text breaks one rule: a field out of range, a day past the month's end (1900
    // is a century year without a leap day), a wrong separator, a missing or lower-case Z, a
    // leading or trailing space, a short or signed field, a non-digit, or empty input.
    for (const char* bad :
         {"2013-13-01T00:00:00Z", "2013-00-10T00:00:00Z", "2013-05-00T00:00:00Z", "2013-02-29T00:00:00Z",
          "2012-02-30T00:00:00Z", "1900-02-29T00:00:00Z", "2013-04-31T00:00:00Z", "2013-05-05T24:00:00Z",
          "2013-05-05T00:60:00Z", "2013-05-05T00:00:60Z", "2013-05-05 00:00:00Z", "2013-05-05T00:00:00",
          "2013-05-05T00:00:00Z ", " 2013-05-05T00:00:00Z", "2013-5-05T00:00:00Z", "+013-05-05T00:00:00Z",
          "2013-05-05T00:00:00z", "2013-05-05T0a:00:00Z", ""})
        EXPECT_FALSE(parseServerDate(bad)) << bad;
    // These two leap days show that 2012 and the century year 2000 are leap years, unlike 1900
    // above.
    EXPECT_TRUE(parseServerDate("2012-02-29T23:59:59Z"));
    EXPECT_TRUE(parseServerDate("2000-02-29T00:00:00Z"));
}

TEST(ServerDateTest, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    // Each thread writes only its own counter, and the counters are read only after every join.
    std::vector<int> ok(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &ok] {
            for (int i = 0; i < 1000; ++i) {
                // Start times 100000 seconds apart and steps of 37 seconds give each thread
                // different dates to format at the same time.
                Date d = Date::fromSince1970(k20130505 + t * 100000 + i * 37);
                if (parseServerDate(formatServerDate(d)) == d) ++ok[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int n : ok)
        EXPECT_EQ(n, 1000);
}

TEST(DateFormatterTest, FormatsAndParsesInTokyo) {
    DateFormatter f("yyyy-MM-dd HH:mm", "en_US_POSIX", zone("Asia/Tokyo"));
    Date d = Date::fromSince1970(k20130505);
    EXPECT_EQ(f.string(d), "2013-05-05 09:00");
    EXPECT_EQ(f.date("2013-05-05 09:00"), d);
    // Trailing text, an impossible day and empty input all give no date, so the whole string must
    // match the pattern.
    EXPECT_FALSE(f.date("2013-05-05 09:00x"));
    EXPECT_FALSE(f.date("2013-02-30 00:00")); // not lenient
    EXPECT_FALSE(f.date(""));
    f.setTimeZone(zone("America/New_York"));
    EXPECT_EQ(f.string(d), "2013-05-04 20:00");
}

TEST(DateFormatterTest, LocaleNamesAndGregorianCalendar) {
    DateFormatter ja("yyyy年M月d日(E)", "ja_JP", zone("Asia/Tokyo"));
    EXPECT_EQ(ja.string(Date::fromSince1970(k20130505)), "2013年5月5日(日)");
    // A locale with another default calendar still counts Gregorian years.
    DateFormatter imperial("yyyy", "ja_JP@calendar=japanese", TimeZone::gmt());
    EXPECT_EQ(imperial.string(Date::fromSince1970(k20130505)), "2013");
    // Month and weekday names come from the locale: MMM gives a short month name and EEE a short
    // weekday name, while the dot is copied as it stands.
    DateFormatter en("MMM.dd EEE", "en_US_POSIX", TimeZone::gmt());
    EXPECT_EQ(en.string(Date::fromSince1970(k20130505)), "May.05 Sun");
}

TEST(DateFormatterTest, MovedFormatterStillWorks) {
    DateFormatter a("HH:mm", "en_US_POSIX", TimeZone::gmt());
    DateFormatter b = std::move(a);
    EXPECT_EQ(b.string(Date::fromSince1970(3600)), "01:00");
}

TEST(TimeZoneTest, NamedZonesAndOffsets) {
    // Unknown and empty identifiers both give no zone instead of falling back to GMT.
    EXPECT_FALSE(TimeZone::named("Nowhere/City"));
    EXPECT_FALSE(TimeZone::named(""));
    EXPECT_EQ(zone("Asia/Tokyo").secondsFromGMT(Date::fromSince1970(k20130505)), 9 * 3600);
    // January and July give different New York offsets, so the offset depends on the date asked
    // about, not only on the zone.
    EXPECT_EQ(zone("America/New_York").secondsFromGMT(Date::fromSince1970(1357041600)), -5 * 3600); // January
    EXPECT_EQ(zone("America/New_York").secondsFromGMT(Date::fromSince1970(1373025600)), -4 * 3600); // July
    EXPECT_EQ(TimeZone::gmt().secondsFromGMT(Date::fromSince1970(k20130505)), 0);
}

TEST(TimeZoneTest, DeviceZoneOverrideThenTz) {
    TimeZone::setDeviceOverride("Asia/Tokyo");
    EXPECT_EQ(TimeZone::device().identifier(), "Asia/Tokyo");
    // The override is cleared so that device() reports the TZ value set in each block below, with
    // or without the leading colon.
    TimeZone::setDeviceOverride(std::nullopt);
    {
        testing_support::ScopedEnv tz("TZ", ":America/New_York");
        EXPECT_EQ(TimeZone::device().identifier(), "America/New_York");
    }
    {
        testing_support::ScopedEnv tz("TZ", "Europe/Berlin");
        EXPECT_EQ(TimeZone::device().identifier(), "Europe/Berlin");
    }
}

TEST(CalendarTest, WeekdaysStartOnSunday) {
    Calendar gmt(TimeZone::gmt());
    // Weekdays run from 1 for Sunday to 7 for Saturday, so the Sunday k20130505 gives 1 and six
    // days later gives 7.
    EXPECT_EQ(gmt.weekday(Date::fromSince1970(k20130505)), 1);
    EXPECT_EQ(gmt.weekday(Date::fromSince1970(k20130505 + 6 * 86400)), 7);
    EXPECT_EQ(gmt.weekday(Date::fromSince1970(0)), 5); // 1970-01-01 was a Thursday
    // 2013-05-04 20:00 in New York is still Saturday there.
    EXPECT_EQ(Calendar(zone("America/New_York")).weekday(Date::fromSince1970(k20130505)), 7);
}

TEST(CalendarTest, ComponentsInTheCalendarsZone) {
    Calendar tokyo(zone("Asia/Tokyo"));
    // 14:30 GMT is 23:30 on the same day in Tokyo.
    auto c = tokyo.components(Date::fromSince1970(k20130505 + 14.5 * 3600 + 0.25));
    EXPECT_EQ(c.year, 2013);
    EXPECT_EQ(c.month, 5);
    EXPECT_EQ(c.day, 5);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.minute, 30);
    EXPECT_EQ(c.second, 0);
    EXPECT_EQ(c.weekday, 1);
    // The fraction is kept apart from the whole seconds, and date() adds it back, so the round
    // trip returns the exact instant.
    EXPECT_DOUBLE_EQ(c.fraction, 0.25);
    EXPECT_EQ(tokyo.date(c), Date::fromSince1970(k20130505 + 14.5 * 3600 + 0.25));
}

TEST(CalendarTest, DateFromComponentsIsLenient) {
    Calendar gmt(TimeZone::gmt());
    // Only year, month and day are set; the fields left at their defaults give midnight here.
    DateComponents c;
    c.year = 2013, c.month = 5, c.day = 5;
    EXPECT_EQ(gmt.date(c), Date::fromSince1970(k20130505));
    c.year = 2012, c.month = 13, c.day = 1; // month 13 is January of the next year
    EXPECT_EQ(gmt.date(c), parseServerDate("2013-01-01T00:00:00Z"));
}

// The hours are the real time elapsed, which differs from 24 per day when a daylight saving change
// falls inside the span.
struct DstCase {
    const char* zone;
    const char* startLocal; // "yyyy-MM-dd HH:mm" in the zone
    int days;
    const char* endLocal;
    double hours;
};

TEST(CalendarTest, AddingDaysKeepsWallTimeAcrossDaylightSaving) {
    // New York moved its clocks forward on 2013-03-10 and back on 2013-11-03, so one day lasts 23
    // or 25 hours and 30 days across March 10 last 719 hours; Tokyo had no change and stays at 24.
    const std::vector<DstCase> cases = {
        {"America/New_York", "2013-03-09 12:00", 1, "2013-03-10 12:00", 23},
        {"America/New_York", "2013-11-02 12:00", 1, "2013-11-03 12:00", 25},
        {"America/New_York", "2013-03-10 12:00", -1, "2013-03-09 12:00", -23},
        {"America/New_York", "2013-03-01 12:00", 30, "2013-03-31 12:00", 30 * 24 - 1},
        {"Asia/Tokyo", "2013-03-09 12:00", 1, "2013-03-10 12:00", 24},
    };
    for (const auto& c : cases) {
        DateFormatter f("yyyy-MM-dd HH:mm", "en_US_POSIX", zone(c.zone));
        auto start = f.date(c.startLocal);
        ASSERT_TRUE(start) << c.startLocal;
        Date end = Calendar(zone(c.zone)).addingDays(*start, c.days);
        EXPECT_EQ(f.string(end), c.endLocal) << c.zone << " " << c.startLocal;
        EXPECT_DOUBLE_EQ(end.secondsSince(*start), c.hours * 3600) << c.zone << " " << c.startLocal;
    }
    Date fractional = Date::fromSince1970(k20130505 + 0.5);
    // In GMT a day is always 86400 seconds, and the half second carries over unchanged.
    EXPECT_EQ(Calendar(TimeZone::gmt()).addingDays(fractional, 1), fractional.addingSeconds(86400));
}

TEST(CalendarTest, StartOfDay) {
    Calendar ny(zone("America/New_York"));
    DateFormatter f("yyyy-MM-dd HH:mm:ss", "en_US_POSIX", zone("America/New_York"));
    // This time falls on the day the clocks go forward, yet the start of the day is still local
    // midnight.
    auto d = f.date("2013-03-10 15:45:10");
    ASSERT_TRUE(d);
    EXPECT_EQ(f.string(ny.startOfDay(*d)), "2013-03-10 00:00:00");
    // 86399.5 seconds after midnight is the last half second of that day, so it still maps to that
    // midnight.
    EXPECT_EQ(Calendar(TimeZone::gmt()).startOfDay(Date::fromSince1970(k20130505 + 86399.5)),
              Date::fromSince1970(k20130505));
}

} // namespace
