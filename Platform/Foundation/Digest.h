// Digests and encodings on OpenSSL: lower-case hex MD5/SHA-1/SHA-256 of bytes, HMAC-SHA1, base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::string_view bytes);
std::string hmacSha1(std::string_view key, std::string_view message); // raw 20 bytes
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text); // nullopt on bad input
std::string hexEncode(std::string_view bytes);                   // lower case

} // namespace fnd
