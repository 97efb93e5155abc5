/*
 * Tests net::Cookie's single-line form for cookie files, and net::CookieStorage. The storage tests
 * cover choosing cookies for a URL, merging a finished transfer's cookies into the jar, and
 * keeping cookies in a file across instances. The local cookie helper fills every field the tests
 * compare, so two cookies built with the same arguments compare equal.
 */
#include "Platform/Net/CookieStorage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <unistd.h>

namespace {

// The defaults give a host-only, non-secure session cookie on "/". expires is in seconds, on the
// same scale as std::time.
net::Cookie cookie(std::string name, std::string value, std::string domain, std::string path = "/",
                   bool hostOnly = true, bool secure = false,
                   std::optional<long long> expires = std::nullopt) {
    net::Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.hostOnly = hostOnly;
    c.secure = secure;
    c.expires = expires;
    return c;
}

TEST(Cookie, NetscapeLinesRoundTrip) {
    // A domain-wide, secure, httpOnly cookie with an expiry. Its value contains '=', which must
    // survive the round trip.
    auto httpOnly = cookie("xtoken", "abc=def", "vantle.example.com", "/users", false, true, 2'000'000'000);
    httpOnly.httpOnly = true;
    const std::vector<net::Cookie> cases = {
        cookie("xuser", "42", "127.0.0.1"),
        cookie("empty", "", "example.com", "/a/b", false),
        httpOnly,
    };
    for (const auto& c : cases) {
        auto back = net::Cookie::fromNetscapeLine(c.netscapeLine());
        ASSERT_TRUE(back) << c.netscapeLine();
        EXPECT_EQ(*back, c) << c.netscapeLine();
    }
    // A domain-wide cookie is written with a leading dot and TRUE in the second field. A session
    // cookie's expiry is written as 0, and an empty value leaves the line ending in a tab.
    EXPECT_EQ(cases[1].netscapeLine(), ".example.com\tTRUE\t/a/b\tFALSE\t0\tempty\t");
}

TEST(Cookie, MalformedLinesAreRefused) {
    const std::vector<std::string> bad = {
        "",
        "# Netscape HTTP Cookie File",
        "example.com\tFALSE\t/\tFALSE\t0\tname",           // six fields
        "example.com\tFALSE\t/\tFALSE\tsoon\tname\tvalue", // expiry not a number
        "\tFALSE\t/\tFALSE\t0\tname\tvalue",               // no domain
        "example.com\tFALSE\t/\tFALSE\t0\t\tvalue",        // no name
        // Domains that would be written back as another line: a comment, or another domain.
        ".#x.example\tFALSE\t/\tFALSE\t0\tname\tvalue",
        "..example.com\tFALSE\t/\tFALSE\t0\tname\tvalue",
        "exa mple.com\tFALSE\t/\tFALSE\t0\tname\tvalue",
    };
    // Every line in the list must fail to parse.
    for (const auto& line : bad)
        EXPECT_FALSE(net::Cookie::fromNetscapeLine(line)) << line;
}

TEST(CookieStorage, CookiesForURLFollowDomainPathSecureAndExpiry) {
    net::CookieStorage jar;
    long long now = std::time(nullptr);
    jar.setCookie(cookie("host", "1", "vantle.example.com"));
    jar.setCookie(cookie("wide", "2", "example.com", "/", false));
    jar.setCookie(cookie("deep", "3", "vantle.example.com", "/users"));
    jar.setCookie(cookie("safe", "4", "vantle.example.com", "/", true, true));
    // This cookie expired ten seconds ago, so no URL may receive it.
    jar.setCookie(cookie("old", "5", "vantle.example.com", "/", true, false, now - 10));

    struct Case {
        const char* url;
        std::vector<std::string> names; // longest path first
    };
    // "/usersettings" does not get the "/users" cookie. A host-only cookie does not reach a
    // subdomain. "safe" goes out over https only. An unparsable URL gets nothing.
    const std::vector<Case> cases = {
        {"http://vantle.example.com/", {"host", "wide"}},
        {"https://vantle.example.com/users/info", {"deep", "host", "wide", "safe"}},
        {"http://vantle.example.com/usersettings", {"host", "wide"}},
        {"http://sub.vantle.example.com/", {"wide"}},
        {"http://example.com/users", {"wide"}},
        {"http://notexample.com/", {}},
        {"not a url", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& k : jar.cookiesForURL(c.url))
            names.push_back(k.name);
        EXPECT_EQ(names, c.names) << c.url;
    }
    EXPECT_EQ(jar.cookies().size(), 4u); // the expired one is not handed out
}

// applyTransfer takes the jar as it was when a transfer began and the cookies the transfer ended
// with. A cookie missing from the end set is deleted only if it is still unchanged in the jar;
// changed and new cookies are set.
TEST(CookieStorage, TransfersApplyDeletionsAndChangesButKeepOthersWork) {
    net::CookieStorage jar;
    auto a = cookie("a", "1", "h");
    auto b = cookie("b", "1", "h");
    auto c = cookie("c", "1", "h");
    jar.setCookie(a);
    jar.setCookie(b);
    jar.setCookie(c);
    // The snapshot holds a, b and c, each with value 1.
    auto before = jar.cookies();

    // Meanwhile another transfer changed "c".
    auto c2 = cookie("c", "2", "h");
    jar.setCookie(c2);

    // This transfer: "a" deleted by the server, "b" changed, "c" deleted too, "d" new.
    auto b2 = cookie("b", "2", "h");
    auto d = cookie("d", "1", "h");
    // a and c are absent from the result. c now holds 2 in the jar, not the snapshot's 1, so its
    // deletion is skipped.
    jar.applyTransfer(before, {b2, d});

    auto after = jar.cookies();
    auto has = [&](const net::Cookie& x) { return std::find(after.begin(), after.end(), x) != after.end(); };
    EXPECT_FALSE(has(a));
    EXPECT_TRUE(has(b2));
    EXPECT_TRUE(has(c2)) << "a value set by another transfer must survive";
    EXPECT_TRUE(has(d));
    // The three left are b2, c2 and d.
    EXPECT_EQ(after.size(), 3u);
}

TEST(CookieStorage, PersistentCookiesSurviveInTheirFile) {
    // The folder is named by process id, so separate test processes never share a file.
    auto dir = std::filesystem::temp_directory_path() / ("vantle-cookies-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "Cookies.txt";
    long long later = std::time(nullptr) + 3600;
    {
        net::CookieStorage jar;
        ASSERT_TRUE(jar.setPersistentFile(file));
        jar.setCookie(cookie("kept", "1", "h", "/", true, false, later));
        jar.setCookie(cookie("session", "1", "h"));
    }
    net::CookieStorage again;
    ASSERT_TRUE(again.setPersistentFile(file));
    auto all = again.cookies();
    // Only the cookie with an expiry is kept; the session cookie does not come back.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "kept");
    EXPECT_EQ(all[0].expires, later);
    std::filesystem::remove_all(dir);
}

} // namespace
