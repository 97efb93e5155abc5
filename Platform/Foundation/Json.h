// JSON through nlohmann-json, with the guards the rest of the system relies on: parsing never
// throws (errors come back as Result), nesting deeper than a limit is refused, and JSON null stays
// distinct from an absent member.
#pragma once

#include "Platform/Foundation/Result.h"

#include <nlohmann/json.hpp>
#include <string_view>

namespace fnd {

using Json = nlohmann::json;

inline constexpr const char* kJsonErrorDomain = "JSONErrorDomain";
inline constexpr int kDefaultJsonMaxDepth = 64;

// Error codes in kJsonErrorDomain: 1 syntax, 2 too deep.
Result<Json> parseJson(std::string_view text, int maxDepth = kDefaultJsonMaxDepth);
std::string dumpJson(const Json& j); // compact, UTF-8 kept, invalid UTF-8 replaced, never throws

// Typed member access that never throws: nullopt when absent, null or of another type.
std::optional<std::string> jsonString(const Json& obj, std::string_view key);
std::optional<long long> jsonInteger(const Json& obj, std::string_view key); // also from integral reals
std::optional<double> jsonNumber(const Json& obj, std::string_view key);
std::optional<bool> jsonBool(const Json& obj, std::string_view key);
const Json* jsonMember(const Json& obj, std::string_view key); // nullptr when absent (null is present)

} // namespace fnd
