#include "Platform/Foundation/URL.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace fnd;

namespace {

TEST(URLTest, ParsesEveryPart) {
    auto u = URL::parse("http://user:pa%20ss@example.com:8080/a%20b/c.mp3?x=1&y=%E6%97%A5&flag#frag");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "http");
    EXPECT_EQ(u->user, "user");
    EXPECT_EQ(u->password, "pa ss");
    EXPECT_EQ(u->host, "example.com");
    EXPECT_EQ(u->port, 8080);
    EXPECT_EQ(u->path, "/a b/c.mp3");
    EXPECT_EQ(u->query, "x=1&y=%E6%97%A5&flag");
    EXPECT_EQ(u->fragment, "frag");
    EXPECT_EQ(u->resourceSpecifier, "//user:pa%20ss@example.com:8080/a%20b/c.mp3?x=1&y=%E6%97%A5&flag#frag");
    EXPECT_EQ(u->lastPathComponent(), "c.mp3");
    EXPECT_EQ(u->pathExtension(), "mp3");
    using Items = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(u->queryItems(), (Items{{"x", "1"}, {"y", "日"}, {"flag", ""}}));
    EXPECT_FALSE(u->isFileURL());
}

struct ParseCase {
    std::string text;
    std::string scheme, host, path, query, resourceSpecifier;
    std::optional<int> port;
};

TEST(URLTest, ParseTable) {
    const std::vector<ParseCase> cases = {
        {"mailto:a@b.com,c@d.com?subject=Hi&body=Yo", "mailto", "", "a@b.com,c@d.com", "subject=Hi&body=Yo",
         "a@b.com,c@d.com?subject=Hi&body=Yo", std::nullopt},
        {"ZqVantlePro://addURLType?ZqName=x&ZqURL=y", "ZqVantlePro", "addURLType", "", "ZqName=x&ZqURL=y",
         "//addURLType?ZqName=x&ZqURL=y", std::nullopt},
        {"http://[::1]:8080/api/v1/x.json", "http", "::1", "/api/v1/x.json", "", "//[::1]:8080/api/v1/x.json",
         8080},
        {"https://Example.COM", "https", "Example.COM", "", "", "//Example.COM", std::nullopt},
        {"http://127.0.0.1:0/", "http", "127.0.0.1", "/", "", "//127.0.0.1:0/", 0},
        {"about:blank", "about", "", "blank", "", "blank", std::nullopt},
    };
    for (const auto& c : cases) {
        auto u = URL::parse(c.text);
        ASSERT_TRUE(u) << c.text;
        EXPECT_EQ(u->scheme, c.scheme) << c.text;
        EXPECT_EQ(u->host, c.host) << c.text;
        EXPECT_EQ(u->path, c.path) << c.text;
        EXPECT_EQ(u->query, c.query) << c.text;
        EXPECT_EQ(u->resourceSpecifier, c.resourceSpecifier) << c.text;
        EXPECT_EQ(u->port, c.port) << c.text;
        EXPECT_EQ(u->absoluteString, c.text);
    }
}

TEST(URLTest, TextsThatAreNotUrls) {
    for (const char* bad : {"/just/a/path", "://x", "1http://x", "", "http://h:abc/", "http://h:70000/",
                            "http://[::1/", "ht tp://x"})
        EXPECT_FALSE(URL::parse(bad)) << bad;
}

TEST(URLTest, FileUrls) {
    URL u = URL::fileURL("/tmp/a b/日.txt");
    EXPECT_TRUE(u.isFileURL());
    EXPECT_EQ(u.absoluteString, "file:///tmp/a%20b/%E6%97%A5.txt");
    EXPECT_EQ(u.path, "/tmp/a b/日.txt");
    EXPECT_EQ(u.lastPathComponent(), "日.txt");
    EXPECT_EQ(u.pathExtension(), "txt");
    EXPECT_EQ(URL::fileURL("/data/folder/").lastPathComponent(), "folder");
    EXPECT_EQ(URL::fileURL("/data/.hidden").pathExtension(), "");
}

// A path is never read as a host and port: "a:b" once made the URL parser fail, and fileURL
// used its result unchecked.
TEST(URLTest, FileURLsOfAnyPath) {
    const std::string cwd = std::filesystem::current_path().string();
    struct Case {
        std::string path, expectedPath, expectedString;
    };
    const std::vector<Case> cases = {
        {"/a:b", "/a:b", "file:///a:b"},
        {"//host/x", "//host/x", "file:////host/x"},
        {"/q?x#y", "/q?x#y", "file:///q%3Fx%23y"},
        {"a:b", cwd + "/a:b", "file://" + percentEscape(cwd, "/") + "/a:b"},
        {"a/b", cwd + "/a/b", "file://" + percentEscape(cwd, "/") + "/a/b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const URL u = URL::fileURL(c.path);
        EXPECT_TRUE(u.isFileURL());
        EXPECT_EQ(u.host, "");
        EXPECT_FALSE(u.port);
        EXPECT_EQ(u.path, c.expectedPath);
        EXPECT_EQ(u.absoluteString, c.expectedString);
        const auto reparsed = URL::parse(u.absoluteString);
        ASSERT_TRUE(reparsed);
        EXPECT_EQ(reparsed->path, c.expectedPath);
        EXPECT_EQ(reparsed->host, "");
    }
}

struct EscapeCase {
    std::string in, out;
};

// The 30 characters the service client escapes beyond those illegal in URLs.
TEST(URLTest, EscapeQueryValueEscapesTheThirtyCharacters) {
    const std::vector<EscapeCase> cases = {
        {":", "%3A"}, {"/", "%2F"},  {"?", "%3F"},  {"#", "%23"}, {"[", "%5B"}, {"]", "%5D"},
        {"@", "%40"}, {"!", "%21"},  {"$", "%24"},  {" ", "%20"}, {"&", "%26"}, {"'", "%27"},
        {"(", "%28"}, {")", "%29"},  {"*", "%2A"},  {"+", "%2B"}, {",", "%2C"}, {";", "%3B"},
        {"=", "%3D"}, {"\"", "%22"}, {"<", "%3C"},  {">", "%3E"}, {"%", "%25"}, {"{", "%7B"},
        {"}", "%7D"}, {"|", "%7C"},  {"\\", "%5C"}, {"^", "%5E"}, {"~", "%7E"}, {"`", "%60"},
    };
    ASSERT_EQ(cases.size(), 30u);
    for (const auto& c : cases)
        EXPECT_EQ(escapeQueryValue(c.in), c.out) << c.in;
}

TEST(URLTest, EscapeQueryValueKeepsOnlyUnreservedAndEscapesUtf8) {
    const std::vector<EscapeCase> cases = {
        {"AZaz09-._", "AZaz09-._"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"é", "%C3%A9"},
        {"\U0001F600", "%F0%9F%98%80"},
        {"a\nb\x7f", "a%0Ab%7F"},
        {"a+b=c&d", "a%2Bb%3Dc%26d"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeQueryValue(c.in), c.out) << c.in;
        EXPECT_EQ(percentUnescape(escapeQueryValue(c.in)), c.in) << c.in;
    }
}

TEST(URLTest, PercentEscapeKeepsUnreservedAndExtras) {
    EXPECT_EQ(percentEscape("a b~c/d"), "a%20b~c%2Fd");
    EXPECT_EQ(percentEscape("a b~c/d", "/"), "a%20b~c/d");
    EXPECT_EQ(percentEscape("日", "日"), "%E6%97%A5"); // only ASCII can be kept
}

TEST(URLTest, EscapeUrlKeepsStructure) {
    const std::vector<EscapeCase> cases = {
        {"http://ex.com/a b?q=日&x=<y>#f", "http://ex.com/a%20b?q=%E6%97%A5&x=%3Cy%3E#f"},
        {"http://ex.com/%41%e6", "http://ex.com/%41%e6"},
        {"http://ex.com/100%", "http://ex.com/100%25"},
        {"http://ex.com/%zz%4", "http://ex.com/%25zz%254"},
        {"http://u:p@ex.com:80/p;x=1?a=1&b=(2)*3+4,5$!'~@",
         "http://u:p@ex.com:80/p;x=1?a=1&b=(2)*3+4,5$!'~@"},
        {"\" < > \\ ^ ` { | }", "%22%20%3C%20%3E%20%5C%20%5E%20%60%20%7B%20%7C%20%7D"},
        {"a\tb", "a%09b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escapeURL(c.in), c.out) << c.in;
        EXPECT_EQ(escapeURL(escapeURL(c.in)), escapeURL(c.in)) << "escaping twice changes nothing: " << c.in;
    }
}

TEST(URLTest, PercentUnescape) {
    EXPECT_EQ(percentUnescape("%E6%97%A5"), "日");
    EXPECT_EQ(percentUnescape("%e6%97%a5"), "日");
    EXPECT_EQ(percentUnescape("a+b"), "a+b");
    EXPECT_EQ(percentUnescape(""), "");
    for (const char* bad : {"%4", "%", "%zz", "%FF", "%E6%97", "a%2"})
        EXPECT_FALSE(percentUnescape(bad)) << bad;
}

} // namespace

// --- references resolved against a base ---

namespace {

TEST(URLResolveTest, ResolvesTheStandardsExamples) {
    struct Case {
        const char* reference;
        const char* expected;
    };
    const std::string base = "http://a/b/c/d;p?q";
    // The normal examples, then the abnormal ones (more ".." than folders, dots inside segments,
    // dots in a query or fragment, a same-scheme reference read strictly).
    const Case cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // abnormal
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fnd::URL::resolve(base, c.reference), c.expected) << c.reference;
}

TEST(URLResolveTest, SplitKeepsAbsentApartFromEmpty) {
    struct Case {
        const char* text;
        bool query, fragment, authority;
    };
    const Case cases[] = {
        {"http://h", false, false, true}, {"http://h?", true, false, true},
        {"http://h#", false, true, true}, {"mailto:a@b", false, false, false},
        {"//h/p?q#f", true, true, true},
    };
    for (const auto& c : cases) {
        const auto r = fnd::URLReference::split(c.text);
        EXPECT_EQ(r.query.has_value(), c.query) << c.text;
        EXPECT_EQ(r.fragment.has_value(), c.fragment) << c.text;
        EXPECT_EQ(r.authority.has_value(), c.authority) << c.text;
        EXPECT_EQ(r.join(), c.text) << c.text;
    }
    EXPECT_EQ(fnd::URL::resolve("HTTP://a/b", "c"), "http://a/c"); // schemes compare in lower case
}

} // namespace
