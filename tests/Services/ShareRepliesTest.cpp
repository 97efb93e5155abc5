// What the sharers make of outside replies: the shortener's text, the log-in dialog's hand-back
// URL and the graph and status-update answers.
#include "Platform/Services/ShareReplies.h"

#include <gtest/gtest.h>

namespace {

using Kind = svc::ShortenerReply::Kind;

// Surrounding CR and LF are trimmed first. After that, only one http or https link with a host and
// no inner blank counts as a Link. The already-short marker is its own kind. Anything else,
// including empty text, error words, HTML and other schemes, is Invalid.
TEST(ShareRepliesTest, ShortenerReplies) {
    struct Case {
        const char* story;
        std::string body;
        Kind kind;
        std::string link;
    };
    const Case cases[] = {
        {"a link with its line break", "http://sh.rt/abc\n", Kind::Link, "http://sh.rt/abc"},
        {"line breaks on both sides", "\r\nhttps://sh.rt/x\r\n", Kind::Link, "https://sh.rt/x"},
        {"already short", "ALREADY_A_BITLY_LINK\n", Kind::AlreadyShort, ""},
        {"empty", "", Kind::Invalid, ""},
        {"an error word", "RATE_LIMIT_EXCEEDED", Kind::Invalid, ""},
        {"an HTML page", "<html><body>500</body></html>", Kind::Invalid, ""},
        {"another scheme", "javascript:alert(1)", Kind::Invalid, ""},
        {"no host", "http:///path", Kind::Invalid, ""},
        {"a blank inside", "http://sh.rt/a b", Kind::Invalid, ""},
    };
    for (const auto& c : cases) {
        // The link must be empty for every kind except Link, so both fields are compared in every
        // case.
        const auto reply = svc::parseShortenerReply(c.body);
        EXPECT_EQ(reply.kind, c.kind) << c.story;
        EXPECT_EQ(reply.link, c.link) << c.story;
    }
}

// A hand-back matches only with exactly the given scheme and the authorize host; only then are the
// other fields read.
TEST(ShareRepliesTest, LoginHandBacks) {
    const std::string scheme = "fb284438751718949vantlepro";
    struct Case {
        const char* story;
        std::string url;
        bool matches;
        std::optional<std::string> token;
        std::optional<double> expiresIn;
        bool cancelled;
    };
    // The token comes percent-decoded from the fragment (AB%2Bc becomes AB+c). An empty token
    // gives no token, but its expiry is still read. A negative expiry is dropped without rejecting
    // the token. A declined log-in arrives in the query and sets cancelled with no token. URLs
    // that do not match leave every field empty.
    const Case cases[] = {
        {"token and expiry in the fragment", scheme + "://authorize#access_token=AB%2Bc&expires_in=3600",
         true, "AB+c", 3600.0, false},
        {"no expiry", scheme + "://authorize#access_token=t", true, "t", std::nullopt, false},
        {"declined", scheme + "://authorize?error_reason=user_denied&error=access_denied", true, std::nullopt,
         std::nullopt, true},
        {"an empty token", scheme + "://authorize#access_token=&expires_in=5", true, std::nullopt, 5.0,
         false},
        {"a bad expiry is ignored", scheme + "://authorize#access_token=t&expires_in=-4", true, "t",
         std::nullopt, false},
        {"another application's scheme", "fb1vantlepro://authorize#access_token=t", false, std::nullopt,
         std::nullopt, false},
        {"not the authorize address", scheme + "://other#access_token=t", false, std::nullopt, std::nullopt,
         false},
        {"a web page", "http://127.0.0.1/#access_token=t", false, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const auto back = svc::parseLoginHandBack(c.url, scheme);
        EXPECT_EQ(back.matches, c.matches) << c.story;
        EXPECT_EQ(back.token, c.token) << c.story;
        EXPECT_EQ(back.expiresIn, c.expiresIn) << c.story;
        EXPECT_EQ(back.cancelled, c.cancelled) << c.story;
    }
}

// A graph reply succeeds only with status 200 and JSON holding no error member. An error object
// yields its code and message under the graph error domain.
TEST(ShareRepliesTest, GraphAndStatusUpdateAnswers) {
    EXPECT_TRUE(svc::parseGraphReply(200, R"({"id":"me_1"})"));
    auto expired = svc::parseGraphReply(
        400, R"({"error":{"message":"Invalid OAuth access token.","type":"OAuthException","code":190}})");
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error().domain, svc::kGraphErrorDomain);
    EXPECT_EQ(expired.error().code, 190);
    EXPECT_EQ(expired.error().localizedDescription, "Invalid OAuth access token.");
    // A plain error member, unparsable text and a 500 status all fail as well.
    EXPECT_FALSE(svc::parseGraphReply(200, R"({"error":"plain"})"))
        << "an error member at 200 is still an error";
    EXPECT_FALSE(svc::parseGraphReply(200, "not json"));
    EXPECT_FALSE(svc::parseGraphReply(500, "{}"));

    // A refused status update takes the HTTP status as its error code (401, not the body's 32) and
    // the first listed error's message as its description.
    EXPECT_TRUE(svc::parseStatusUpdateReply(200, R"({"id_str":"1"})"));
    auto refused = svc::parseStatusUpdateReply(
        401, R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 401);
    EXPECT_EQ(refused.error().localizedDescription, "Could not authenticate you.");
    // A non-JSON body with a server-error status fails too.
    EXPECT_FALSE(svc::parseStatusUpdateReply(502, "<html>"));
}

} // namespace
