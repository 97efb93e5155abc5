/*
 * Parses JSON in two passes: a flat scan refuses text nested deeper than the limit, then
 * nlohmann's non-throwing parser runs, and both its discarded result and any exception become
 * syntax code 1. The typed getters all go through member, which yields null for a non-object or an
 * absent key, and each then checks the member's type before converting, so none of them throws.
 */
#include "Platform/Foundation/Json.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>

namespace fnd {

namespace {

// Measures the deepest nesting of arrays and objects without building anything, skipping the
// contents of strings. Runs before the parser so a hostile document never reaches a recursion.
bool nestingWithin(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') {
                // A backslash skips the character it escapes, so an escaped quote does not end the
                // string and a bracket inside a string is never counted.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > maxDepth) return false;
            break;
        case ']':
        case '}':
            // Extra closers stop at zero, so a run of them cannot make room for deeper openers
            // later; the parser rejects the unbalanced text anyway.
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return true;
}

const Json* member(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(std::string(key));
    if (it == obj.end()) return nullptr;
    return &*it;
}

} // namespace

Result<Json> parseJson(std::string_view text, int maxDepth) {
    if (!nestingWithin(text, maxDepth)) return fail(kJsonErrorDomain, 2);
    try {
        // With exceptions off, a syntax error yields a discarded value instead of a throw; the
        // catch still covers anything else thrown, such as a failed allocation.
        Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
        if (j.is_discarded()) return fail(kJsonErrorDomain, 1);
        return j;
    } catch (const std::exception&) {
        return fail(kJsonErrorDomain, 1);
    }
}

std::string dumpJson(const Json& j) {
    try {
        return j.dump(-1, ' ', false, Json::error_handler_t::replace);
    } catch (const std::exception&) {
        return "null";
    }
}

const Json* jsonMember(const Json& obj, std::string_view key) {
    return member(obj, key);
}

std::optional<std::string> jsonString(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

std::optional<long long> jsonInteger(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    if (!m) return std::nullopt;
    if (m->is_number_unsigned()) {
        auto u = m->get<std::uint64_t>();
        // Unsigned values above LLONG_MAX, such as 2^63, do not fit and give nullopt rather than
        // wrapping.
        if (u > static_cast<std::uint64_t>(LLONG_MAX)) return std::nullopt;
        return static_cast<long long>(u);
    }
    if (m->is_number_integer()) return m->get<long long>();
    if (m->is_number_float()) {
        double d = m->get<double>();
        // Reals count only when finite and whole within [-2^63, 2^63): 3.0 gives 3, while 3.5 and
        // 1e19 give nullopt; the top is exclusive because 2^63 itself overflows long long.
        if (!std::isfinite(d) || d != std::floor(d) || d < -9.2233720368547758e18 ||
            d >= 9.2233720368547758e18)
            return std::nullopt;
        return static_cast<long long>(d);
    }
    return std::nullopt;
}

std::optional<double> jsonNumber(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    if (!m || !m->is_number()) return std::nullopt;
    return m->get<double>();
}

std::optional<bool> jsonBool(const Json& obj, std::string_view key) {
    const Json* m = member(obj, key);
    if (!m || !m->is_boolean()) return std::nullopt;
    return m->get<bool>();
}

} // namespace fnd
