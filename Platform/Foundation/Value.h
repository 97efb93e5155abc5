// Value: the dynamic value of property lists, user defaults, settings rows and notification user
// info: null, bool, integer, real, string, date, data, array, dictionary (and an opaque object
// reference for in-process user info). Plain value semantics; safe to copy across threads.
#pragma once

#include "Platform/Foundation/Date.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fnd {

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using Data = std::vector<std::uint8_t>;

struct Value {
    using Storage = std::variant<std::monostate, bool, std::int64_t, double, std::string, Date, Data, Array,
                                 Dictionary, std::shared_ptr<void>>;
    Storage v;

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v(b) {}
    Value(int i) : v(std::int64_t(i)) {}
    Value(long i) : v(std::int64_t(i)) {}
    Value(long long i) : v(std::int64_t(i)) {}
    Value(unsigned i) : v(std::int64_t(i)) {}
    Value(double d) : v(d) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(Date d) : v(d) {}
    Value(Data d) : v(std::move(d)) {}
    Value(Array a) : v(std::move(a)) {}
    Value(Dictionary d) : v(std::move(d)) {}
    Value(std::shared_ptr<void> o) : v(std::move(o)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v); }
    bool isBool() const { return std::holds_alternative<bool>(v); }
    bool isInteger() const { return std::holds_alternative<std::int64_t>(v); }
    bool isReal() const { return std::holds_alternative<double>(v); }
    bool isNumber() const { return isInteger() || isReal() || isBool(); }
    bool isString() const { return std::holds_alternative<std::string>(v); }
    bool isDate() const { return std::holds_alternative<Date>(v); }
    bool isData() const { return std::holds_alternative<Data>(v); }
    bool isArray() const { return std::holds_alternative<Array>(v); }
    bool isDictionary() const { return std::holds_alternative<Dictionary>(v); }

    const std::string* string() const { return std::get_if<std::string>(&v); }
    const Array* array() const { return std::get_if<Array>(&v); }
    Array* array() { return std::get_if<Array>(&v); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&v); }
    const Data* data() const { return std::get_if<Data>(&v); }
    std::optional<Date> date() const;

    // Loose readers with the platform's conversions: numbers read from decimal text,
    // strings read from numbers ("%g"-free: integers as integers, reals shortest round-trip),
    // booleans from "1"/"0"/"YES"/"NO"/"true"/"false" and numbers.
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asDouble() const;
    std::optional<bool> asBool() const;
    std::optional<std::string> asString() const;

    // Dictionary member (null Value when absent or not a dictionary).
    const Value& operator[](const std::string& key) const;
    bool operator==(const Value& o) const;
};

} // namespace fnd
