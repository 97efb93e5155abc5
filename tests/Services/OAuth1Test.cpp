// OAuth 1.0 signing against the documented examples of RFC 5849 (the signature of section 1.2 and
// the base string of section 3.4.1.1), and the encoding rules that decide whether a server agrees.
#include "Platform/Services/OAuth1.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using svc::oauth1::Parameters;

// Checks both signing steps on the photo example: first the base string built from the method, URL
// and protocol pairs, then its HMAC-SHA1.
TEST(OAuth1Test, SignsTheDocumentedPhotoRequest) {
    // RFC 5849, 1.2: the client fetches a photo with its token credentials.
    const Parameters protocol{{"oauth_consumer_key", "dpf43f3p2l4k3l03"},
                              {"oauth_token", "nnpp935s01sl7vtp"},
                              {"oauth_signature_method", "HMAC-SHA1"},
                              {"oauth_timestamp", "137131202"},
                              {"oauth_nonce", "chapoH"}};
    // The URL's query pairs join the protocol pairs and are sorted by name, and the query is
    // stripped from the base URI.
    const std::string base = svc::oauth1::signatureBaseString(
        "GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", protocol);
    EXPECT_EQ(base,
              "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%"
              "3Ddpf43f3p2l4k3l03"
              "%26oauth_nonce%3DchapoH%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D137131202"
              "%26oauth_token%3Dnnpp935s01sl7vtp%26size%3Doriginal");
    // The key is the encoded consumer secret and token secret joined by "&", and the digest is
    // Base64-encoded.
    EXPECT_EQ(svc::oauth1::signature(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"),
              "MdpQcU8iPSUjWoN/UDMsK2sui9I=");
}

TEST(OAuth1Test, NormalisesTheDocumentedPostRequest) {
    // RFC 5849, 3.4.1.1: query and form body pairs with escapes, an empty value, a repeated name
    // and a "+" in the body; the signature itself is not signed.
    Parameters all = svc::oauth1::decodeForm("c2&a3=2+q");
    for (const auto& p : Parameters{{"oauth_consumer_key", "9djdj82h48djs9d2"},
                                    {"oauth_token", "kkg2d1bg8f75shh5"},
                                    {"oauth_signature_method", "HMAC-SHA1"},
                                    {"oauth_timestamp", "137131201"},
                                    {"oauth_nonce", "7d8f3e4a"},
                                    {"oauth_signature", "bYT5CMsGcbgUdFHObYMEfcx6bsw%3D"}})
        all.push_back(p);
    // Values are decoded from the URL, encoded again and sorted by name and then value, so "2 q"
    // sorts before "a" under a3. b5's "%253D" becomes "%25253D" after the second encoding.
    EXPECT_EQ(svc::oauth1::signatureBaseString(
                  "POST", "http://example.com/request?b5=%3D%253D&a3=a&c%40=&a2=r%20b", all),
              "POST&http%3A%2F%2Fexample.com%2Frequest&a2%3Dr%2520b%26a3%3D2%2520q%26a3%3Da%26b5%3D%253D%"
              "25253D%26c%2540%3D"
              "%26c2%3D%26oauth_consumer_key%3D9djdj82h48djs9d2%26oauth_nonce%3D7d8f3e4a%26oauth_signature_"
              "method%3DHMAC-SHA1"
              "%26oauth_timestamp%3D137131201%26oauth_token%3Dkkg2d1bg8f75shh5");
}

TEST(OAuth1Test, EncodingAndBaseURIs) {
    struct Case {
        const char* story;
        std::string in, out;
    };
    const Case encodings[] = {
        {"unreserved characters stay", "AZaz09-._~", "AZaz09-._~"},
        {"a space is %20, never +", "a b+c", "a%20b%2Bc"},
        {"reserved characters are escaped with upper-case hex", "!*'();:@&=$,/?#[]",
         "%21%2A%27%28%29%3B%3A%40%26%3D%24%2C%2F%3F%23%5B%5D"},
        {"UTF-8 bytes each escaped", "é☃", "%C3%A9%E2%98%83"},
        {"a percent sign is escaped", "100%", "100%25"},
    };
    for (const auto& c : encodings)
        EXPECT_EQ(svc::oauth1::encode(c.in), c.out) << c.story;

    const Case uris[] = {
        {"scheme and host in lower case, default port dropped", "HTTP://Example.COM:80/r%20v/X?id=123",
         "http://example.com/r%20v/X"},
        {"a port other than the default stays", "https://www.example.net:8080/?q=1",
         "https://www.example.net:8080/"},
        {"https's default port is dropped", "https://example.net:443/a", "https://example.net/a"},
        {"an empty path is /", "http://127.0.0.1:8421", "http://127.0.0.1:8421/"},
        {"not http(s): nothing", "ftp://example.com/a", ""},
        {"not absolute: nothing", "/1.1/statuses/update.json", ""},
    };
    for (const auto& c : uris)
        EXPECT_EQ(svc::oauth1::baseStringURI(c.in), c.out) << c.story;
}

TEST(OAuth1Test, TheHeaderCarriesEveryProtocolPairAndAFreshNonce) {
    const svc::oauth1::Credentials credentials{"key", "consumer secret", "token", "token secret"};
    const auto protocol = svc::oauth1::signedProtocolParameters(
        "post", "http://127.0.0.1:1/1.1/statuses/update.json", {{"status", "Hello, world & more"}},
        credentials, "n0nce", "1700000000");
    std::set<std::string> names;
    for (const auto& [name, value] : protocol)
        names.insert(name);
    // There are exactly seven protocol pairs, oauth_version among them, and the request's own
    // status pair is not one of them.
    EXPECT_EQ(names, (std::set<std::string>{"oauth_consumer_key", "oauth_nonce", "oauth_signature",
                                            "oauth_signature_method", "oauth_timestamp", "oauth_token",
                                            "oauth_version"}));
    const std::string header = svc::oauth1::authorizationHeader(protocol);
    // The header begins with the scheme word and puts oauth_consumer_key first, with its value in
    // quotes.
    EXPECT_EQ(header.rfind("OAuth oauth_consumer_key=\"key\", ", 0), 0u) << header;
    EXPECT_EQ(header.find("secret"), std::string::npos) << "no secret travels in the header";
    // The same request signed with another token secret gives another signature.
    auto other = credentials;
    other.tokenSecret = "another";
    // Only the token secret differs, yet the last pair's value must change, because the secrets
    // key the signature.
    EXPECT_NE(svc::oauth1::signedProtocolParameters("POST", "http://127.0.0.1:1/1.1/statuses/update.json",
                                                    {{"status", "Hello, world & more"}}, other, "n0nce",
                                                    "1700000000")
                  .back()
                  .second,
              protocol.back().second);
    const std::string a = svc::oauth1::makeNonce(), b = svc::oauth1::makeNonce();
    // Each nonce is 32 characters long, and two calls in a row give different nonces.
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
}

} // namespace
