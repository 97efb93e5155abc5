// The sharers' outside replies: the shortener's text, the social network's log-in hand-back URL
// and its graph answers, and Twitter's status-update answers. Input: the shortener body, the
// hand-back URL and a graph body, as three parts. Whatever they hold, a link handed on is an
// http(s) URL without blanks, a token is never empty, an expiry is a finite non-negative number,
// a failure always carries its domain, a tweet's failure forgets the token only for a 401, and a
// graph answer with HTTP 401 forgets it whatever code its body carries.
#include "fuzz/FuzzTarget.h"

#include "Platform/Services/ShareReplies.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = vantle_fuzz::splitParts(vantle_fuzz::asText(data, size), 3);

    const auto shortened = svc::parseShortenerReply(parts[0]);
    if (shortened.kind == svc::ShortenerReply::Kind::Link) {
        FUZZ_CHECK(svc::isWebURL(shortened.link), shortened.link);
        FUZZ_CHECK(shortened.link.find_first_of(" \r\n\t") == std::string::npos, shortened.link);
    } else {
        FUZZ_CHECK(shortened.link.empty(), parts[0]);
    }

    const auto back = svc::parseLoginHandBack(parts[1], "fb284438751718949vantlepro");
    if (!back.matches) FUZZ_CHECK(!back.token && !back.expiresIn && !back.cancelled, parts[1]);
    if (back.token) FUZZ_CHECK(!back.token->empty() && !back.cancelled, parts[1]);
    if (back.expiresIn) FUZZ_CHECK(std::isfinite(*back.expiresIn) && *back.expiresIn >= 0, parts[1]);

    for (long status : {200L, 400L, 401L, 500L}) {
        auto graph = svc::parseGraphReply(status, parts[2]);
        if (graph)
            FUZZ_CHECK(status < 400, parts[2]);
        else
            FUZZ_CHECK(graph.error().domain == svc::kGraphErrorDomain, parts[2]);
        if (status == 401) FUZZ_CHECK(!graph && svc::isRefusedTokenError(graph.error()), parts[2]);
        auto tweet = svc::parseStatusUpdateReply(status, parts[2]);
        FUZZ_CHECK(tweet.has_value() == (status < 300), parts[2]);
        if (!tweet) {
            FUZZ_CHECK(tweet.error().domain == svc::kTwitterErrorDomain && tweet.error().localizedDescription,
                       parts[2]);
            // Only the refusal of the token itself makes the sharer forget it, whatever the body.
            FUZZ_CHECK(svc::isRefusedTokenError(tweet.error()) == (status == 401), parts[2]);
        }
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {
        vantle_fuzz::joinParts({"http://127.0.0.1:8421/s/0\n",
                                "fb284438751718949vantlepro://authorize#access_token=fb-1&expires_in=3600",
                                R"({"id":"me_1"})"}),
        vantle_fuzz::joinParts(
            {"ALREADY_A_BITLY_LINK\n", "fb284438751718949vantlepro://authorize?error_reason=user_denied",
             R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})"}),
        vantle_fuzz::joinParts(
            {"", "", R"({"error":{"message":"An active access token must be used.","code":2500}})"}),
        vantle_fuzz::joinParts({"", "", ""})};
}
