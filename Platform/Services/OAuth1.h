// OAuth 1.0 request signing with HMAC-SHA1, as the Twitter sharer signs its status updates: the
// signature base string (method, base string URI, normalised parameters) and the Authorization
// header. Pure functions of their inputs (the nonce and timestamp are passed in), so any thread.
// Secrets go into the signing key only; nothing here logs or returns them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace svc::oauth1 {

using Parameters = std::vector<std::pair<std::string, std::string>>;

struct Credentials {
    std::string consumerKey;
    std::string consumerSecret;
    std::string token; // empty: no token (the temporary-credentials request)
    std::string tokenSecret;
};

// The protocol's own percent-encoding: every byte of the UTF-8 text except A-Z a-z 0-9 - . _ ~
// becomes %XX with upper-case hex digits (a space is %20, never "+").
std::string encode(std::string_view text);

// Pairs of an "application/x-www-form-urlencoded" text, decoded ("+" is a space). Malformed escapes
// are kept as written, so what is signed is what was sent.
Parameters decodeForm(std::string_view form);
// The encoded form of pairs, in their order ("a=1&b=2").
std::string encodeForm(const Parameters& parameters);

// The base string URI: scheme and host in lower case, the port only when it is not the scheme's
// default, the path as written, no query or fragment. Empty when the URL is not absolute http(s).
std::string baseStringURI(std::string_view url);

// method&URI&parameters, where the parameters are the URL's query pairs, the form body's pairs and
// the protocol pairs (without "oauth_signature"), encoded, sorted by name then value, and joined.
std::string signatureBaseString(std::string_view method, std::string_view url, const Parameters& parameters);

// base64 of HMAC-SHA1 keyed with encode(consumer secret) & encode(token secret).
std::string signature(std::string_view baseString, std::string_view consumerSecret,
                      std::string_view tokenSecret);

// The protocol pairs for a request, "oauth_signature" included, in the order they are sent.
// `bodyParameters` are the form body's pairs (none for other bodies).
Parameters signedProtocolParameters(std::string_view method, std::string_view url,
                                    const Parameters& bodyParameters, const Credentials& credentials,
                                    std::string_view nonce, std::string_view timestamp);

// "OAuth " followed by the protocol pairs as name="value", each encoded, separated by ", ".
std::string authorizationHeader(const Parameters& protocolParameters);

// A fresh nonce: 32 hexadecimal digits from the system's random source.
std::string makeNonce();

} // namespace svc::oauth1
