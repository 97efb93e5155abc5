// XML property lists: dict, array, string, integer, real, true/false, date (ISO 8601 GMT), data
// (base64). Reading refuses anything else with an error; writing produces the standard XML form.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace fnd {

inline constexpr const char* kPropertyListErrorDomain = "PropertyListErrorDomain";
// Codes in kPropertyListErrorDomain: 1 not well-formed XML, 2 unknown element or misplaced structure,
// 3 bad value text (integer, real, date, data), 4 nested too deep, 5 value not representable.
// File errors from readPropertyList/writePropertyList keep their kPosixErrorDomain code.

Result<Value> parsePropertyList(std::string_view xml);
Result<Value> readPropertyList(const std::filesystem::path& file);
Result<std::string> serializePropertyList(const Value& v); // error for null or opaque values
Status writePropertyList(const std::filesystem::path& file, const Value& v); // atomic

} // namespace fnd
