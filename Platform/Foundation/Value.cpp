#include "Platform/Foundation/Value.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>

namespace fnd {

namespace {

const Value& nullValue() {
    static const Value v;
    return v;
}

// Leading integer text the way the platform's integerValue reads it: white space, an optional sign,
// then digits up to the first non-digit. No digits reads as 0; out-of-range values saturate.
std::int64_t leadingInteger(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    // Accumulate negatively so INT64_MIN is reachable without overflow.
    std::int64_t acc = 0;
    bool saturated = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        int digit = s[i] - '0';
        if (!saturated) {
            if (acc < (INT64_MIN + digit) / 10) {
                saturated = true;
            } else {
                acc = acc * 10 - digit;
            }
        }
    }
    if (saturated) return negative ? INT64_MIN : INT64_MAX;
    if (negative) return acc;
    return acc == INT64_MIN ? INT64_MAX : -acc;
}

// Leading real text (doubleValue): white space, optional sign, then the longest decimal prefix.
double leadingReal(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), d, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves d untouched on range errors: a negative exponent underflowed to 0,
        // anything else overflowed.
        std::string_view number(s.data() + i, static_cast<std::size_t>(ptr - (s.data() + i)));
        auto e = number.find_first_of("eE");
        bool underflow = e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-';
        d = underflow ? 0.0 : HUGE_VAL;
    } else if (ec != std::errc()) {
        d = 0;
    }
    return negative ? -d : d;
}

// boolValue: after white space, a sign and leading zeros, YES on Y/y/T/t or a digit 1-9.
bool leadingBool(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0')
        ++i;
    if (i >= s.size()) return false;
    char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string realText(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

} // namespace

std::optional<Date> Value::date() const {
    if (auto* d = std::get_if<Date>(&v)) return *d;
    return std::nullopt;
}

std::optional<std::int64_t> Value::asInteger() const {
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (auto* d = std::get_if<double>(&v)) {
        if (std::isnan(*d)) return 0;
        if (*d >= 9223372036854775807.0) return INT64_MAX;
        if (*d <= -9223372036854775808.0) return INT64_MIN;
        return static_cast<std::int64_t>(*d);
    }
    if (auto* s = std::get_if<std::string>(&v)) return leadingInteger(*s);
    return std::nullopt;
}

std::optional<double> Value::asDouble() const {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (auto* s = std::get_if<std::string>(&v)) return leadingReal(*s);
    return std::nullopt;
}

std::optional<bool> Value::asBool() const {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    if (auto* s = std::get_if<std::string>(&v)) return leadingBool(*s);
    return std::nullopt;
}

std::optional<std::string> Value::asString() const {
    if (auto* s = std::get_if<std::string>(&v)) return *s;
    if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v)) return realText(*d);
    if (auto* b = std::get_if<bool>(&v)) return std::string(*b ? "1" : "0");
    return std::nullopt;
}

const Value& Value::operator[](const std::string& key) const {
    if (auto* d = std::get_if<Dictionary>(&v)) {
        auto it = d->find(key);
        if (it != d->end()) return it->second;
    }
    return nullValue();
}

bool Value::operator==(const Value& o) const {
    // Integers and reals are both "numbers" and compare by value, as the platform's number objects do.
    if (isInteger() && o.isReal())
        return static_cast<double>(std::get<std::int64_t>(v)) == std::get<double>(o.v);
    if (isReal() && o.isInteger())
        return std::get<double>(v) == static_cast<double>(std::get<std::int64_t>(o.v));
    return v == o.v;
}

} // namespace fnd
