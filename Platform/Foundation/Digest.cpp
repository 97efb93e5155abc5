/*
 * Wraps OpenSSL's one-shot digest and HMAC calls, and encodes base64 and hex by hand. The hex
 * digests go through digestHex, which runs EVP_Digest and hex-encodes the result in lower case,
 * while hmacSha1 returns the MAC bytes unencoded. base64Encode emits the standard alphabet with
 * '=' padding. base64Decode reverses it through a table built at compile time from the same
 * alphabet, rejecting input an encoder could not have produced.
 */
#include "Platform/Foundation/Digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace fnd {

namespace {

// An OpenSSL failure returns the empty string, which none of the three digests here can produce on
// success.
std::string digestHex(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &len, md, nullptr) != 1) return {};
    return hexEncode(std::string_view(reinterpret_cast<const char*>(out), len));
}

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1; each alphabet character maps to its
// position 0..63.
constexpr std::array<signed char, 256> decodeTable() {
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    return t;
}

} // namespace

std::string md5Hex(std::string_view bytes) {
    return digestHex(EVP_md5(), bytes);
}
std::string sha1Hex(std::string_view bytes) {
    return digestHex(EVP_sha1(), bytes);
}
std::string sha256Hex(std::string_view bytes) {
    return digestHex(EVP_sha256(), bytes);
}

// On failure the result is the empty string rather than an error.
std::string hmacSha1(std::string_view key, std::string_view message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &len))
        return {};
    return std::string(reinterpret_cast<const char*>(out), len);
}

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Reserves four output characters for each started group of three bytes, so 4 input bytes
    // reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    // A one-byte tail gives two symbols and "==", and a two-byte tail gives three symbols and "=".
    // For example, "M" encodes as "TQ==".
    if (rest == 1) {
        unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    static constexpr auto table = decodeTable();
    std::string out;
    out.reserve(text.size() / 4 * 3);
    unsigned acc = 0;
    int bits = 0;
    int symbols = 0; // data symbols seen
    int padding = 0;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Line breaks and indentation are common in stored base64 (property lists wrap it).
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt; // data after padding
        int v = table[c];
        // -1 marks any byte that is not whitespace, '=' or an alphabet character.
        if (v < 0) return std::nullopt;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        ++symbols;
        // Each symbol adds six bits, and a byte is emitted as soon as eight are pending. Bits of
        // acc above the pending ones are never read again.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    int rem = symbols % 4;
    // One symbol left over after whole groups of four holds six bits, too few for a byte, so the
    // input is refused. Padding is optional, but when present it must complete the last group: two
    // symbols need "==" and three need "=".
    if (rem == 1) return std::nullopt;
    if (padding > 0 && (rem == 0 || padding != 4 - rem)) return std::nullopt;
    // Leftover bits must be zero, or the text was not produced by an encoder.
    if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
    return out;
}

std::string hexEncode(std::string_view bytes, HexCase letters) {
    // The high nibble comes first: byte 0xAF becomes "af", or "AF" with HexCase::Upper.
    const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace fnd
