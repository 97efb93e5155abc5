// Digests and encodings on OpenSSL: lower-case hex MD5/SHA-1/SHA-256 of bytes, HMAC-SHA1, base64, hex.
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
// Two hex digits per byte, lower case unless asked for upper (percent escapes, colour and hardware
// address texts, device tokens).
enum class HexCase { Lower, Upper };
std::string hexEncode(std::string_view bytes, HexCase letters = HexCase::Lower);

} // namespace fnd
