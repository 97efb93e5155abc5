/*
 * Checks parseJson, the lookup helpers that read members of the Json it returns, and dumpJson. A
 * failed parse carries kJsonErrorDomain with code 1 for a syntax error and code 2 for nesting
 * deeper than the limit. The limit is kDefaultJsonMaxDepth unless a second argument gives another
 * one. The lookups return nothing for a missing member, for a value of the wrong type, or when the
 * value is not an object, and jsonMember tells null apart from absent.
 */
#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

using namespace fnd;

namespace {

TEST(JsonTest, ParsesDocuments) {
    auto j = parseJson(R"({"list":[1,2.5,"x",true,null],"n":{"id":"42"}})");
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["list"].size(), 5u);
    EXPECT_EQ(jsonString((*j)["n"], "id"), "42");
}

TEST(JsonTest, SyntaxErrorsAreCodeOne) {
    // Includes an empty document, trailing text, single quotes, an unknown escape and the byte
    // 0xff inside a string; each one gives code 1.
    for (const char* bad :
         {"", "{", "[1,]", "{\"a\":}", "nul", "[1] x", "{'a':1}", "\"\\x\"", "[\"\xff\"]"}) {
        auto j = parseJson(bad);
        ASSERT_FALSE(j) << bad;
        EXPECT_EQ(j.error(), Error(kJsonErrorDomain, 1)) << bad;
    }
}

TEST(JsonTest, DeepNestingIsRefusedNotOverflowed) {
    // 100000 nested arrays exceed the default limit and give code 2 instead of being parsed.
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto j = parseJson(deep);
    ASSERT_FALSE(j);
    EXPECT_EQ(j.error(), Error(kJsonErrorDomain, 2));

    std::string objects;
    for (int i = 0; i < 50000; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(50000, '}');
    EXPECT_EQ(parseJson(objects).error().code, 2);

    // An unterminated deep prefix is also refused before any parsing.
    EXPECT_EQ(parseJson(std::string(1000000, '[')).error().code, 2);
}

TEST(JsonTest, DepthLimitBoundary) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The limit is inclusive: exactly kDefaultJsonMaxDepth levels parse, one more is refused; with
    // a limit of 5, depth 5 passes and depth 6 fails.
    EXPECT_TRUE(parseJson(nested(kDefaultJsonMaxDepth)));
    EXPECT_EQ(parseJson(nested(kDefaultJsonMaxDepth + 1)).error().code, 2);
    EXPECT_TRUE(parseJson(nested(5), 5));
    EXPECT_FALSE(parseJson(nested(6), 5));
}

TEST(JsonTest, BracketsInsideStringsDoNotCount) {
    std::string text = "[\"" + std::string(1000, '[') + "\\\"{{{\"]";
    auto j = parseJson(text);
    ASSERT_TRUE(j);
    // 1000 '[' plus the escaped quote (one character) plus "{{{" gives 1004 characters, none of
    // which count toward depth.
    EXPECT_EQ((*j)[0].get<std::string>().size(), 1004u);
}

TEST(JsonTest, NullIsDistinctFromAbsent) {
    auto j = parseJson(R"({"a":null,"b":"x"})");
    ASSERT_TRUE(j);
    const Json* a = jsonMember(*j, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->is_null());
    EXPECT_EQ(jsonMember(*j, "missing"), nullptr);
    EXPECT_FALSE(jsonString(*j, "a"));
    EXPECT_EQ(jsonString(*j, "b"), "x");
    EXPECT_EQ(jsonMember(Json::array(), "a"), nullptr);
}

struct IntegerCase {
    const char* json;
    std::optional<long long> integer;
    std::optional<double> number;
};

TEST(JsonTest, TypedAccessors) {
    // "3.0" counts as the integer 3, while 3.5 and 1e30 do not. 2^64-1 exceeds long long, so only
    // its double is returned, whereas INT64_MAX fits exactly. Strings, booleans and null give
    // neither form.
    const std::vector<IntegerCase> cases = {
        {"3", 3, 3.0},
        {"-7", -7, -7.0},
        {"3.0", 3, 3.0},
        {"3.5", std::nullopt, 3.5},
        {"1e30", std::nullopt, 1e30},
        {"18446744073709551615", std::nullopt, 18446744073709551615.0},
        {"9223372036854775807", 9223372036854775807LL, 9223372036854775807.0},
        {"\"3\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto j = parseJson(std::string("{\"v\":") + c.json + "}");
        ASSERT_TRUE(j) << c.json;
        EXPECT_EQ(jsonInteger(*j, "v"), c.integer) << c.json;
        EXPECT_EQ(jsonNumber(*j, "v"), c.number) << c.json;
        EXPECT_FALSE(jsonInteger(*j, "w"));
    }
    auto j = parseJson(R"({"t":true,"s":"yes","n":1})");
    EXPECT_EQ(jsonBool(*j, "t"), true);
    EXPECT_FALSE(jsonBool(*j, "s"));
    EXPECT_FALSE(jsonBool(*j, "n"));
    EXPECT_FALSE(jsonString(*j, "n"));
    EXPECT_FALSE(jsonInteger(Json("text"), "n"));
}

TEST(JsonTest, DumpIsCompactKeepsUtf8AndReplacesInvalidBytes) {
    Json j = {{"a", 1}, {"s", "日本"}};
    EXPECT_EQ(dumpJson(j), R"({"a":1,"s":"日本"})");
    Json bad = {{"s", std::string("a\xff"
                                  "b")}};
    std::string out = dumpJson(bad);
    // The invalid byte 0xff is replaced by U+FFFD (EF BF BD), so the output parses again.
    EXPECT_EQ(out, "{\"s\":\"a\xEF\xBF\xBD"
                   "b\"}");
    EXPECT_TRUE(parseJson(out));
    EXPECT_EQ(dumpJson(Json()), "null");
}

} // namespace
