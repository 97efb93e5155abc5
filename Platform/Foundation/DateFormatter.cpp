/*
 * Implements the time zone, calendar and formatter types on ICU, plus a hand-written GMT wire
 * format. A TimeZone holds only an identifier, and each query turns it into an ICU zone again.
 * Calendar and DateFormatter build a Gregorian ICU calendar in that zone, falling back to GMT when
 * the identifier is unknown. The device zone is taken from the test override, else $TZ, else the
 * host's detected zone, else GMT. The server-date pair skips ICU and converts between day counts
 * and civil dates with integer arithmetic, so it depends on no locale or zone.
 */
#include "Platform/Foundation/DateFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace fnd {

namespace {

// Guards deviceOverride(), which setDeviceOverride() writes and device() reads, possibly from
// different threads.
std::mutex& overrideMutex() {
    static std::mutex m;
    return m;
}

std::optional<std::string>& deviceOverride() {
    static std::optional<std::string> id;
    return id;
}

icu::UnicodeString toUnicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromUnicode(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// ICU answers an unknown identifier with the "Etc/Unknown" zone rather than an error.
std::unique_ptr<icu::TimeZone> icuZone(const std::string& id) {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toUnicode(id)));
    if (!tz || *tz == icu::TimeZone::getUnknown()) return nullptr;
    return tz;
}

// Uses the root locale, so no user locale's week or era rules apply. The calendar adopts the zone
// pointer released below.
std::unique_ptr<icu::Calendar> gregorian(const TimeZone& zone) {
    UErrorCode st = U_ZERO_ERROR;
    auto tz = icuZone(zone.identifier());
    // An identifier ICU does not know yields a GMT calendar instead of a failure, so callers see
    // nullptr only when ICU itself fails.
    if (!tz) tz.reset(icu::TimeZone::getGMT()->clone());
    auto cal = std::make_unique<icu::GregorianCalendar>(tz.release(), icu::Locale::getRoot(), st);
    if (U_FAILURE(st)) return nullptr;
    return cal;
}

// Milliseconds are floored rather than truncated, so a moment before 1970 lands in the earlier
// millisecond: -0.0005 s becomes -1 ms, not 0.
UDate toUDate(Date d) {
    return std::floor(d.secondsSince1970 * 1000.0);
}

// Days from 1970-01-01 of a proleptic Gregorian date, and back (the classic era-based method).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so the leap day comes last and January and February belong
    // to the previous year. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe
    // 135080, and 4 × 146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil, writing through the references: 0 gives 1970, 1, 1. For negative z the
// era rounds downwards, so -1 gives 1969-12-31.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Full Gregorian leap rule: February has 29 days in 2000 but only 28 in 1900. m must be 1 to
    // 12, which parseServerDate checks before calling.
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

} // namespace

// --- TimeZone ---

TimeZone TimeZone::gmt() {
    return TimeZone("GMT");
}

TimeZone TimeZone::device() {
    {
        std::lock_guard lock(overrideMutex());
        // The override is returned even if ICU cannot resolve it. Such a zone then reads as GMT
        // everywhere: secondsFromGMT gives 0 and calendars fall back to GMT.
        if (deviceOverride()) return TimeZone(*deviceOverride());
    }
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        // A leading ':' is accepted and dropped, as in TZ=":Europe/Paris". A $TZ that ICU cannot
        // resolve is passed over in favour of the host zone.
        std::string id = tz[0] == ':' ? tz + 1 : tz;
        if (icuZone(id)) return TimeZone(id);
    }
    std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host && *host != icu::TimeZone::getUnknown()) return TimeZone(fromUnicode(host->getID(id)));
    return gmt();
}

std::optional<TimeZone> TimeZone::named(const std::string& id) {
    // Only identifiers ICU resolves are accepted, and the empty string is turned away before ICU
    // is asked.
    if (id.empty() || !icuZone(id)) return std::nullopt;
    return TimeZone(id);
}

void TimeZone::setDeviceOverride(std::optional<std::string> id) {
    std::lock_guard lock(overrideMutex());
    deviceOverride() = std::move(id);
}

int TimeZone::secondsFromGMT(Date at) const {
    // The ICU zone is rebuilt on every call. `at` is taken as GMT (local = false), and the raw
    // offset plus the daylight-saving share, both in milliseconds, is returned in seconds. An
    // unknown zone or an ICU error gives 0.
    auto tz = icuZone(m_id);
    if (!tz) return 0;
    int32_t raw = 0, dst = 0;
    UErrorCode st = U_ZERO_ERROR;
    tz->getOffset(toUDate(at), false, raw, dst, st);
    if (U_FAILURE(st)) return 0;
    return (raw + dst) / 1000;
}

// --- Calendar ---

Calendar::Calendar(TimeZone zone) : m_zone(std::move(zone)) {}

DateComponents Calendar::components(Date d) const {
    DateComponents c;
    auto cal = gregorian(m_zone);
    // Without a calendar every field stays 0, including weekday, which is outside 1..7.
    if (!cal) return c;
    UErrorCode st = U_ZERO_ERROR;
    cal->setTime(toUDate(d), st);
    // The extended year runs through 0 and negative numbers instead of restarting the count in the
    // earlier era. ICU months start at 0, hence the +1, and ICU's day-of-week numbering already
    // uses 1 for Sunday.
    c.year = cal->get(UCAL_EXTENDED_YEAR, st);
    c.month = cal->get(UCAL_MONTH, st) + 1;
    c.day = cal->get(UCAL_DATE, st);
    c.hour = cal->get(UCAL_HOUR_OF_DAY, st);
    c.minute = cal->get(UCAL_MINUTE, st);
    c.second = cal->get(UCAL_SECOND, st);
    c.weekday = cal->get(UCAL_DAY_OF_WEEK, st);
    // The fraction is taken from the Date itself, not from ICU, which keeps whole milliseconds
    // only. For 10.25 s it is 0.25 in every zone.
    c.fraction = d.secondsSince1970 - std::floor(d.secondsSince1970);
    return c;
}

std::optional<Date> Calendar::date(const DateComponents& c) const {
    auto cal = gregorian(m_zone);
    if (!cal) return std::nullopt;
    // Lenient like the platform's calendar: month 13 is January of the next year.
    cal->clear();
    // The clear() above drops the current time ICU starts with, so milliseconds and unset fields
    // are zero rather than taken from now.
    cal->set(UCAL_EXTENDED_YEAR, c.year);
    cal->set(UCAL_MONTH, c.month - 1);
    cal->set(UCAL_DATE, c.day);
    cal->set(UCAL_HOUR_OF_DAY, c.hour);
    cal->set(UCAL_MINUTE, c.minute);
    cal->set(UCAL_SECOND, c.second);
    UErrorCode st = U_ZERO_ERROR;
    UDate ms = cal->getTime(st);
    if (U_FAILURE(st)) return std::nullopt;
    // getTime gives whole seconds because milliseconds were cleared. Adding back the component
    // fraction lets date(components(d)) return d.
    return Date::fromSince1970(ms / 1000.0 + c.fraction);
}

int Calendar::weekday(Date d) const {
    return components(d).weekday;
}

Date Calendar::addingDays(Date d, int days) const {
    auto cal = gregorian(m_zone);
    // Without a calendar each day is a fixed 86400 seconds, whatever daylight-saving change falls
    // in between.
    if (!cal) return d.addingSeconds(days * 86400.0);
    UErrorCode st = U_ZERO_ERROR;
    UDate start = toUDate(d);
    cal->setTime(start, st);
    cal->add(UCAL_DATE, days, st);
    UDate end = cal->getTime(st);
    if (U_FAILURE(st)) return d.addingSeconds(days * 86400.0);
    // Only the calendar's step is applied to d, so the sub-millisecond part that toUDate floored
    // off is kept. Across a one-hour daylight-saving shift, one day can add 23 or 25 hours.
    return d.addingSeconds((end - start) / 1000.0);
}

Date Calendar::startOfDay(Date d) const {
    auto cal = gregorian(m_zone);
    if (!cal) return d;
    UErrorCode st = U_ZERO_ERROR;
    cal->setTime(toUDate(d), st);
    // The fields are set in d's zone, so the result is local midnight. Any fraction of d is lost,
    // and on failure d comes back unchanged.
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    UDate ms = cal->getTime(st);
    if (U_FAILURE(st)) return d;
    return Date::fromSince1970(ms / 1000.0);
}

// --- DateFormatter ---

struct DateFormatter::Impl {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

DateFormatter::DateFormatter(std::string pattern, std::string locale, TimeZone zone)
    : m_impl(std::make_unique<Impl>()) {
    UErrorCode st = U_ZERO_ERROR;
    icu::Locale loc(locale.c_str());
    auto fmt = std::make_unique<icu::SimpleDateFormat>(toUnicode(pattern), loc, st);
    // On failure, format stays null, so string() returns an empty string and date() returns
    // nullopt.
    if (U_FAILURE(st)) return;
    // Always the Gregorian calendar, whatever calendar the locale would prefer.
    auto cal = gregorian(zone);
    if (cal) fmt->adoptCalendar(cal.release());
    // Strict parsing: an out-of-range field such as month 13 fails instead of rolling over as it
    // does in Calendar::date.
    fmt->setLenient(false);
    m_impl->format = std::move(fmt);
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

void DateFormatter::setTimeZone(TimeZone zone) {
    // A moved-from formatter has no Impl, hence this check here and in string() and date().
    if (!m_impl || !m_impl->format) return;
    auto tz = icuZone(zone.identifier());
    // An identifier ICU does not know leaves the formatter's zone as it was.
    if (tz) m_impl->format->adoptTimeZone(tz.release());
}

std::string DateFormatter::string(Date d) const {
    if (!m_impl || !m_impl->format) return {};
    icu::UnicodeString out;
    m_impl->format->format(toUDate(d), out);
    return fromUnicode(out);
}

std::optional<Date> DateFormatter::date(const std::string& text) const {
    if (!m_impl || !m_impl->format) return std::nullopt;
    auto u = toUnicode(text);
    icu::ParsePosition pos(0);
    UDate ms = m_impl->format->parse(u, pos);
    // Rejects three cases: a reported parse error, text left over after the match (a trailing "x"
    // stops the index one short), and empty text.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != u.length() || u.isEmpty()) return std::nullopt;
    return Date::fromSince1970(ms / 1000.0);
}

// --- Server dates ---

std::string formatServerDate(Date d) {
    // Fractions are dropped downwards, so 1.9 s prints as second 01. NaN or infinity yields an
    // empty string.
    double secs = std::floor(d.secondsSince1970);
    if (!std::isfinite(secs)) return {};
    auto total = static_cast<std::int64_t>(secs);
    // Dividing towards minus infinity keeps rem within 0..86399: total −1 gives days −1 and rem
    // 86399, which is 1969-12-31T23:59:59Z.
    std::int64_t days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    std::int64_t rem = total - days * 86400;
    std::int64_t y;
    unsigned m, dd;
    civilFromDays(days, y, m, dd);
    int hh = static_cast<int>(rem / 3600), mi = static_cast<int>(rem / 60 % 60),
        ss = static_cast<int>(rem % 60);
    if (y < 0 || y > 9999) {
        // Four-digit years are all the wire has ever carried; others print as their digits.
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, dd,
                      hh, mi, ss);
        return buf;
    }
    // put() fills a fixed template, writing each field's digits from the right into their
    // positions. Since it writes exactly `digits` characters, small values are zero-padded.
    std::string out = "0000-00-00T00:00:00Z";
    auto put = [&out](std::size_t at, int value, int digits) {
        for (int k = digits - 1; k >= 0; --k, value /= 10)
            out[at + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<int>(y), 4);
    put(5, static_cast<int>(m), 2);
    put(8, static_cast<int>(dd), 2);
    put(11, hh, 2);
    put(14, mi, 2);
    put(17, ss, 2);
    return out;
}

std::optional<Date> parseServerDate(std::string_view t) {
    // Exactly "yyyy-MM-ddTHH:mm:ssZ".
    if (t.size() != 20) return std::nullopt;
    // Reads `len` digits starting at `at`. Any non-digit gives -1, which the range checks below
    // reject for every field.
    auto num = [&](std::size_t at, std::size_t len) -> int {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != 'Z')
        return std::nullopt;
    int y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), s = num(17, 2);
    if (y < 0 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59)
        return std::nullopt;
    // The day is checked against the month's length under the leap rule: 2023-02-29 fails and
    // 2024-02-29 passes.
    if (static_cast<unsigned>(d) > daysInMonth(y, static_cast<unsigned>(mo))) return std::nullopt;
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    // Uses 64-bit whole seconds with no leap seconds, since 59 is the highest second accepted. For
    // years 0 to 9999, this reverses formatServerDate up to the dropped fraction.
    return Date::fromSince1970(static_cast<double>(days * 86400 + h * 3600 + mi * 60 + s));
}

} // namespace fnd
