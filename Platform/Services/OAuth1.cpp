/*
 * Signs OAuth 1.0 requests with HMAC-SHA1 from plain strings: signatureBaseString decodes the
 * URL's query, re-encodes every pair with encode(), sorts and joins them, and wraps them with the
 * upper-cased method and baseStringURI. signedProtocolParameters builds the oauth_* pairs, signs
 * them together with the body pairs and appends oauth_signature, which authorizationHeader then
 * renders. No state is kept between calls.
 */
#include "Platform/Services/OAuth1.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"

#include <openssl/rand.h>

#include <algorithm>
#include <random>

namespace svc::oauth1 {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding: "+" is a space and %XX a byte; a malformed escape stays as written.
std::string formDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // Both digits were checked above, so "%41" gives 'A' and the loop skips the two
            // digits; "%4" at the end or "%zz" reach the else branch and are copied as written.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string encode(std::string_view text) {
    return fnd::percentEscape(text);
}

Parameters decodeForm(std::string_view form) {
    Parameters out;
    for (const auto& piece : fnd::split(form, "&")) {
        // Empty pieces, as in "a=1&&b=2", are dropped; a piece without "=" gets an empty value,
        // and only the first "=" splits, so "a=b=c" gives ("a", "b=c").
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        if (eq == std::string::npos)
            out.emplace_back(formDecode(piece), "");
        else
            out.emplace_back(formDecode(std::string_view(piece).substr(0, eq)),
                             formDecode(std::string_view(piece).substr(eq + 1)));
    }
    return out;
}

std::string encodeForm(const Parameters& parameters) {
    std::string out;
    for (const auto& [name, value] : parameters) {
        if (!out.empty()) out += '&';
        out += encode(name) + "=" + encode(value);
    }
    return out;
}

std::string baseStringURI(std::string_view url) {
    const auto ref = fnd::URLReference::split(url);
    if (!ref.scheme || !ref.authority) return {};
    const std::string scheme = fnd::toLower(*ref.scheme);
    if (scheme != "http" && scheme != "https") return {};
    std::string authority = *ref.authority;
    if (const auto at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host = authority;
    std::string port;
    // A colon is the port separator only when no ']' follows it, so "[::1]" keeps its colons in
    // the host while "[::1]:8443" still gives port 8443.
    if (const auto colon = authority.rfind(':');
        colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return {};
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    std::string out = scheme + "://" + fnd::toLower(host);
    if (!port.empty()) out += ":" + port;
    out += ref.path.empty() ? "/" : ref.path;
    return out;
}

std::string signatureBaseString(std::string_view method, std::string_view url, const Parameters& parameters) {
    std::vector<std::pair<std::string, std::string>> encoded;
    const auto ref = fnd::URLReference::split(url);
    // Query pairs are decoded and then re-encoded, so "a+b" and "a%20b" in the query both sign as
    // "a%20b".
    if (ref.query)
        for (const auto& [name, value] : decodeForm(*ref.query))
            encoded.emplace_back(encode(name), encode(value));
    for (const auto& [name, value] : parameters)
        if (name != "oauth_signature") encoded.emplace_back(encode(name), encode(value));
    // Pairs compare by name first and value second, so duplicate names such as a=2 and a=1 sort by
    // value.
    std::sort(encoded.begin(), encoded.end());
    std::string normalized;
    for (const auto& [name, value] : encoded) {
        if (!normalized.empty()) normalized += '&';
        normalized += name + "=" + value;
    }
    std::string upper;
    for (char c : method)
        upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // The joined pairs are encoded once more, so each '=' and '&' inside them appears as %3D and
    // %26.
    return upper + "&" + encode(baseStringURI(url)) + "&" + encode(normalized);
}

std::string signature(std::string_view baseString, std::string_view consumerSecret,
                      std::string_view tokenSecret) {
    // An empty token secret still leaves the '&': consumer secret "cs" with no token secret gives
    // the key "cs&".
    const std::string key = encode(consumerSecret) + "&" + encode(tokenSecret);
    return fnd::base64Encode(fnd::hmacSha1(key, baseString));
}

Parameters signedProtocolParameters(std::string_view method, std::string_view url,
                                    const Parameters& bodyParameters, const Credentials& credentials,
                                    std::string_view nonce, std::string_view timestamp) {
    Parameters protocol{{"oauth_consumer_key", credentials.consumerKey},
                        {"oauth_nonce", std::string(nonce)},
                        {"oauth_signature_method", "HMAC-SHA1"},
                        {"oauth_timestamp", std::string(timestamp)}};
    // oauth_token sits between timestamp and version, keeping the pairs in name order with or
    // without a token.
    if (!credentials.token.empty()) protocol.emplace_back("oauth_token", credentials.token);
    protocol.emplace_back("oauth_version", "1.0");
    // The signature covers the protocol and body pairs together, but only the protocol pairs, with
    // oauth_signature last, are returned.
    Parameters all = protocol;
    all.insert(all.end(), bodyParameters.begin(), bodyParameters.end());
    const std::string base = signatureBaseString(method, url, all);
    protocol.emplace_back("oauth_signature",
                          signature(base, credentials.consumerSecret, credentials.tokenSecret));
    return protocol;
}

std::string authorizationHeader(const Parameters& protocolParameters) {
    std::string out = "OAuth ";
    bool first = true;
    for (const auto& [name, value] : protocolParameters) {
        if (!first) out += ", ";
        first = false;
        // A value "a b" is written as "a%20b"; the pairs keep the order they were given in.
        out += encode(name) + "=\"" + encode(value) + "\"";
    }
    return out;
}

std::string makeNonce() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The system's source failed: a seeded engine still gives each request its own nonce.
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<unsigned char>(device());
    }
    return fnd::hexEncode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

} // namespace svc::oauth1
