/*
 * Tests DateTimeHelper's relative date texts, its singular/plural suffix choice, its day keys,
 * this week's Saturday and its fixed-locale formatter. The fixture pins the device time zone
 * through an override and drives the app clock with `setNow`, so every result is predictable.
 * Tests that depend on the local calendar set the zone before they read any date. `TearDown`
 * removes the override, so a zone chosen by one test never reaches the next.
 */
#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Testing/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

using fnd::Date;

class DateTimeHelperTest : public testing_support::AppTest {
protected:
    // The zone override is cleared before the base teardown runs, so later tests see the real
    // device zone again.
    void TearDown() override {
        fnd::TimeZone::setDeviceOverride(std::nullopt);
        testing_support::AppTest::TearDown();
    }
    // Dereferences the parsed optional directly, so every string passed here must be a well-formed
    // server date.
    static Date parse(const char* server) { return *fnd::parseServerDate(server); }
    void setNow(Date d) { clock().setNow(d); }
};

// Each key maps to a short token, so an expected string shows which key was picked. "59SS<" reads
// as the plural seconds text followed by the "ago" suffix; a future date takes "later" (">").
const DateTimeHelper::Suffixes kTexts = {
    {"sec", "S"},
    {"secs", "SS"},
    {"min", "M"},
    {"mins", "MM"},
    {"hour", "H"},
    {"hours", "HH"},
    {"day", "D"},
    {"days", "DD"},
    {"ago", "<"},
    {"later", ">"},
    {"DateFormat", "yyyy-MM-dd"},
};

TEST_F(DateTimeHelperTest, RelativeTexts) {
    fnd::TimeZone::setDeviceOverride("UTC");
    const Date now = parse("2013-05-20T12:00:00Z");
    setNow(now);
    struct Case {
        double offset; // seconds from now to the date
        DateTimeHelper::Suffixes texts;
        std::string expected;
    };
    DateTimeHelper::Suffixes noSeconds = kTexts;
    noSeconds.erase("sec");
    DateTimeHelper::Suffixes noSuffix = kTexts;
    noSuffix.erase("ago");
    // Counts are truncated to whole units. Example: -90 s is 1 minute 30 s, giving "1M<". -86399 s
    // is 23 h 59 min 59 s, giving 23 hours. -45 days is past the day range, so the date is
    // formatted with "DateFormat": 2013-05-20 minus 45 days is 2013-04-05.
    const Case cases[] = {
        {-59, kTexts, "59SS<"},
        {-90, kTexts, "1M<"},
        {-0.5, kTexts, "0S<"}, // rounded down to whole seconds: half a second ago is 0
        {-1, kTexts, "1S<"},
        {2 * 3600, kTexts, "2HH>"},
        {-86399, kTexts, "23HH<"},
        {-86400, kTexts, "1D<"},
        {-30 * 86400.0, kTexts, "30DD<"},
        {-45 * 86400.0, kTexts, "2013-04-05"},
        {-30, noSeconds, "0M<"}, // no "sec" text: minutes take over
        {-120, noSuffix, "2MM"}, // a missing suffix adds nothing
    };
    for (const auto& c : cases) {
        auto text = DateTimeHelper::getRelativeDateFormatting(now.addingSeconds(c.offset), c.texts);
        ASSERT_TRUE(text.has_value());
        EXPECT_EQ(*text, c.expected) << "offset " << c.offset;
    }
    // A missing date gives no text at all, not an empty string.
    EXPECT_FALSE(DateTimeHelper::getRelativeDateFormatting(std::nullopt, kTexts).has_value());
}

// Only counts of two or more take the plural key; 0 and 1 both take the singular. When the plural
// key is absent, the singular text is used instead.
TEST_F(DateTimeHelperTest, SuffixPicksPluralFromTwo) {
    EXPECT_EQ(DateTimeHelper::getSuffix(kTexts, 1, "day", "days"), "D");
    EXPECT_EQ(DateTimeHelper::getSuffix(kTexts, 2, "day", "days"), "DD");
    EXPECT_EQ(DateTimeHelper::getSuffix(kTexts, 0, "day", "days"), "D");
    EXPECT_EQ(DateTimeHelper::getSuffix({{"day", "D"}}, 5, "day", "days"), "D");
}

TEST_F(DateTimeHelperTest, DayKeyIsMidnightGmtOfTheLocalDate) {
    struct Case {
        const char* zone;
        const char* moment;
        const char* expected;
    };
    // The key is the local calendar date written as midnight GMT, not local midnight. Example:
    // Tokyo is UTC+9, so 14:30Z is 23:30 local on May 5, and the key is 2013-05-05T00:00:00Z. Los
    // Angeles in May is UTC-7, so 06:30Z falls on May 4.
    const Case cases[] = {
        {"Asia/Tokyo", "2013-05-05T14:30:00Z", "2013-05-05T00:00:00Z"},          // 23:30 local
        {"Asia/Tokyo", "2013-05-05T15:30:00Z", "2013-05-06T00:00:00Z"},          // 00:30 next day
        {"America/Los_Angeles", "2013-05-05T06:30:00Z", "2013-05-04T00:00:00Z"}, // 23:30 the day before
        {"UTC", "2013-05-05T00:00:00Z", "2013-05-05T00:00:00Z"},
    };
    for (const auto& c : cases) {
        fnd::TimeZone::setDeviceOverride(c.zone);
        EXPECT_EQ(fnd::formatServerDate(DateTimeHelper::dateWithoutTime(parse(c.moment))), c.expected)
            << c.zone << " " << c.moment;
    }
}

TEST_F(DateTimeHelperTest, ThisWeekSaturday) {
    fnd::TimeZone::setDeviceOverride("America/New_York");
    struct Case {
        const char* now;
        const char* expected;
    };
    // New York in May is UTC-4, so 16:00Z is local noon. The week runs Sunday to Saturday, and the
    // local time of day is kept rather than a fixed count of seconds; the last case shows this
    // across the spring clock change.
    const Case cases[] = {
        {"2013-05-05T16:00:00Z", "2013-05-11T16:00:00Z"}, // Sunday noon: six days on
        {"2013-05-11T16:00:00Z", "2013-05-11T16:00:00Z"}, // Saturday: now
        {"2013-05-08T16:00:00Z", "2013-05-11T16:00:00Z"}, // Wednesday
        // Sunday 01:00 EST, just before clocks go forward: Saturday 01:00 EDT, an hour less in seconds.
        {"2013-03-10T06:00:00Z", "2013-03-16T05:00:00Z"},
    };
    for (const auto& c : cases) {
        setNow(parse(c.now));
        EXPECT_EQ(fnd::formatServerDate(DateTimeHelper::thisWeekSaturday()), c.expected) << c.now;
        // `weekdayForDate` numbers Saturday as 7, counting Sunday as 1.
        EXPECT_EQ(DateTimeHelper::weekdayForDate(DateTimeHelper::thisWeekSaturday()), 7);
    }
}

TEST_F(DateTimeHelperTest, FixedLocaleFormatterUsesPosixNames) {
    fnd::TimeZone::setDeviceOverride("Asia/Tokyo");
    auto f = DateTimeHelper::fixedLocaleFormatter("MMM.dd HH:mm");
    // 14:30Z in Tokyo is 23:30 local. The month comes out as the English abbreviation "May"
    // whatever the device locale is.
    EXPECT_EQ(f.string(parse("2013-05-05T14:30:00Z")), "May.05 23:30");
}

} // namespace
