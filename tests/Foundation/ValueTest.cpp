/*
 * Checks the loose conversions of Value: asString, asInteger, asBool and asDouble, plus
 * subscripting, equality and the date accessor. The conversions give an empty optional for null
 * values and for containers. Text is read only as far as a leading number reaches, and numbers are
 * turned into plain decimal text.
 */
#include "Platform/Foundation/Value.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace fnd;

namespace {

struct StringCase {
    Value value;
    std::optional<std::string> expected;
};

// Reals with whole values drop the fraction (3.0 gives "3"), large ones use an exponent (1e20
// gives "1e+20"), and bools give "1" or "0". Null values, arrays, dates and data have no text.
TEST(ValueTest, AsStringReadsNumbersAsDecimalText) {
    const std::vector<StringCase> cases = {
        {Value(3), "3"},
        {Value(-42), "-42"},
        {Value(0.5), "0.5"},
        {Value(0.1), "0.1"},
        {Value(3.0), "3"},
        {Value(1e20), "1e+20"},
        {Value(true), "1"},
        {Value(false), "0"},
        {Value("x y"), "x y"},
        {Value(""), ""},
        {Value(), std::nullopt},
        {Value(Array{}), std::nullopt},
        {Value(Date::fromSince1970(0)), std::nullopt},
        {Value(Data{1, 2}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.asString(), c.expected) << c.expected.value_or("(none)");
}

TEST(ValueTest, AsStringOfRealsRoundTrips) {
    // Reading the text back must give the identical double, so the text carries enough digits, for
    // example for 1/3 and 1e-300.
    for (double d : {0.1, 1.0 / 3.0, 2.718281828459045, 1e-300, 123456789.125}) {
        auto text = Value(d).asString();
        ASSERT_TRUE(text);
        EXPECT_EQ(Value(*text).asDouble(), d) << *text;
    }
}

struct IntegerCase {
    Value value;
    std::optional<std::int64_t> expected;
};

// Only a leading decimal integer counts: "12abc" gives 12, "3.9" gives 3, and "0x10" gives 0
// because the x ends the number. Text beyond the range saturates at INT64_MAX or INT64_MIN. Reals
// truncate toward zero (-3.9 gives -3), and 1e300 saturates.
TEST(ValueTest, AsIntegerReadsLeadingIntegerText) {
    const std::vector<IntegerCase> cases = {
        {Value("12abc"), 12},
        {Value(""), 0},
        {Value("abc"), 0},
        {Value("  -7"), -7},
        {Value("+5"), 5},
        {Value("0x10"), 0},
        {Value("3.9"), 3},
        {Value("99999999999999999999"), INT64_MAX},
        {Value("-99999999999999999999"), INT64_MIN},
        {Value("-9223372036854775808"), INT64_MIN},
        {Value(3.9), 3},
        {Value(-3.9), -3},
        {Value(1e300), INT64_MAX},
        {Value(true), 1},
        {Value(41), 41},
        {Value(), std::nullopt},
        {Value(Dictionary{}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.asInteger(), c.expected) << c.value.asString().value_or("?");
}

struct BoolCase {
    Value value;
    std::optional<bool> expected;
};

// The words YES and true count as true, and NO and false as false, so "YES" and "yes" agree. Other
// text counts as true when its leading integer is nonzero: " 2" and "-1" are true, while "00", ""
// and "0.5" are false, the last because its integer part is 0. The real number 0.5 is true,
// though.
TEST(ValueTest, AsBoolReadsSettingTexts) {
    const std::vector<BoolCase> cases = {
        {Value("1"), true},
        {Value("0"), false},
        {Value("YES"), true},
        {Value("NO"), false},
        {Value("yes"), true},
        {Value("true"), true},
        {Value("false"), false},
        {Value(""), false},
        {Value(" 2"), true},
        {Value("00"), false},
        {Value("-1"), true},
        {Value("0.5"), false},
        {Value(2), true},
        {Value(0), false},
        {Value(0.0), false},
        {Value(0.5), true},
        {Value(true), true},
        {Value(), std::nullopt},
        {Value(Array{}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.asBool(), c.expected) << c.value.asString().value_or("?");
}

// Leading real text is parsed and the rest is ignored (" -2.5kg" gives -2.5). Overflow gives
// infinity and underflow gives 0.
TEST(ValueTest, AsDoubleReadsLeadingRealText) {
    EXPECT_EQ(Value("0.5").asDouble(), 0.5);
    EXPECT_EQ(Value(" -2.5kg").asDouble(), -2.5);
    EXPECT_EQ(Value("1e3x").asDouble(), 1000.0);
    EXPECT_EQ(Value("abc").asDouble(), 0.0);
    EXPECT_EQ(Value("+0.25").asDouble(), 0.25);
    EXPECT_TRUE(std::isinf(*Value("1e999").asDouble()));
    EXPECT_EQ(Value("1e-999").asDouble(), 0.0);
    EXPECT_EQ(Value(7).asDouble(), 7.0);
    EXPECT_FALSE(Value().asDouble());
}

// Subscripting never fails: an absent key, a value that is not a dictionary, or an array with an
// index-like key all give a null Value.
TEST(ValueTest, SubscriptGivesNullForAbsentKeysAndNonDictionaries) {
    Value d(Dictionary{{"a", Value(1)}, {"n", Value()}});
    EXPECT_EQ(d["a"].asInteger(), 1);
    EXPECT_TRUE(d["missing"].isNull());
    EXPECT_TRUE(Value("text")["a"].isNull());
    EXPECT_TRUE(Value(Array{Value(1)})["0"].isNull());
}

// Integer and real values compare by number, but a bool or an integer never equals the text "1".
// Containers compare element by element, data included. Opaque pointers compare by identity, so
// two separate ints holding 5 differ.
TEST(ValueTest, EqualityComparesNumbersByValueAndStructuresDeeply) {
    EXPECT_EQ(Value(1), Value(1.0));
    EXPECT_NE(Value(1), Value(1.5));
    EXPECT_NE(Value(true), Value("1"));
    EXPECT_NE(Value("1"), Value(1));
    Value a(Dictionary{{"k", Value(Array{Value("x"), Value(Data{1, 2, 3})})}});
    Value b(Dictionary{{"k", Value(Array{Value("x"), Value(Data{1, 2, 3})})}});
    Value c(Dictionary{{"k", Value(Array{Value("x"), Value(Data{1, 2})})}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    auto obj = std::make_shared<int>(5);
    EXPECT_EQ(Value(std::static_pointer_cast<void>(obj)), Value(std::static_pointer_cast<void>(obj)));
    EXPECT_NE(Value(std::static_pointer_cast<void>(obj)),
              Value(std::static_pointer_cast<void>(std::make_shared<int>(5))));
}

TEST(ValueTest, DateAccessor) {
    EXPECT_EQ(Value(Date::fromSince1970(12.5)).date(), Date::fromSince1970(12.5));
    // Date-like text is not parsed; date() answers only for values of the date kind.
    EXPECT_FALSE(Value("2013-05-05T00:00:00Z").date());
}

} // namespace
