/*
 * Runs net::HTTPClient against a local service double, s_double, which records every request it
 * receives. Its /_test/ endpoints echo requests, reply with chosen statuses and bodies, stall,
 * trickle bytes, gzip, set cookies, redirect and nest JSON. Each test gets a fresh cookie jar and
 * its own folder under the temporary directory, named by process id and test name and removed
 * before and after. Most tests use the blocking send. The async ones bind the main run loop and
 * pump it until the completion arrives. Download tests check that the target changes only on
 * success and that no other file is left in the folder.
 */
#include "Platform/Net/HTTPClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/CookieStorage.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

namespace {

using testing_support::ServiceDoubleProcess;
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const std::string& bytes) {
    // Truncates and writes the file; no error is reported.
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

class HTTPClientTest : public testing_support::ServiceDoubleSuite<HTTPClientTest> {
protected:
    void SetUp() override {
        // The base suite's SetUp runs first. remove_all clears anything left under the same name
        // by an earlier run.
        ServiceDoubleSuite::SetUp();
        m_dir = fs::temp_directory_path() / ("vantle-net-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_jar = std::make_shared<net::CookieStorage>();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Every request goes to the double with a 10 s time-out and the fixture's jar, so the cookie
    // tests can inspect what the client stored.
    net::Request request(const std::string& pathAndQuery) const {
        net::Request r;
        r.url = s_double->baseURL() + pathAndQuery;
        r.timeout = 10;
        r.cookieStorage = m_jar;
        return r;
    }
    // Every entry of the test folder: a download must leave no temporary file behind.
    std::vector<std::string> folderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
    std::shared_ptr<net::CookieStorage> m_jar;
};

TEST_F(HTTPClientTest, SendsMethodHeadersAndBody) {
    struct Case {
        const char* method;
        std::string body;
        bool gzip;
    };
    const std::vector<Case> cases = {
        {"GET", "", false},
        {"POST", "{\"a\":1}", false},
        {"POST", "", false},
        {"PUT", "plain body", false},
        {"POST", std::string(100000, 'z'), true},
    };
    // Each case checks several things. The query comes back with %20 unchanged. The empty X-Empty
    // header is still sent. No Expect header appears, even for a 100000-byte body.
    // Content-Encoding is gzip only when the body was compressed.
    for (const auto& c : cases) {
        auto r = request("/_test/echo?x=1&y=%20");
        r.method = c.method;
        r.body = c.body;
        r.gzipBody = c.gzip;
        r.headers = {{"User-Agent", "Vantle v3.1"}, {"Content-Type", "application/json"}, {"X-Empty", ""}};
        auto resp = net::HTTPClient::shared().send(r);
        ASSERT_TRUE(resp) << c.method << " " << resp.error().describe();
        EXPECT_EQ(resp->status, 200);
        EXPECT_EQ(resp->attempts, 1);
        auto echo = resp->json();
        ASSERT_TRUE(echo);
        EXPECT_EQ((*echo)["method"], c.method);
        EXPECT_EQ((*echo)["query"], "x=1&y=%20");
        EXPECT_EQ((*echo)["body"], c.body) << c.method;
        const auto& h = (*echo)["headers"];
        EXPECT_EQ(h.value("User-Agent", ""), "Vantle v3.1");
        EXPECT_EQ(h.value("Content-Type", ""), "application/json");
        EXPECT_TRUE(h.contains("X-Empty"));
        EXPECT_FALSE(h.contains("Expect"));
        EXPECT_EQ(h.value("Content-Encoding", ""), c.gzip ? "gzip" : "");
        if (c.gzip) {
            // The double records the body's size on the wire. Under 10000 for 100000 copies of 'z'
            // shows the body went out compressed.
            EXPECT_LT(fnd::jsonInteger(s_double->requests().back(), "wire_size").value_or(0), 10000);
        }
    }
}

TEST_F(HTTPClientTest, GzipRepliesAreInflatedWithinTheCap) {
    struct Case {
        bool accept;
        std::size_t cap;
        bool ok;
    };
    const std::vector<Case> cases = {
        {true, 1 << 20, true},  // inflated to 200000 bytes
        {true, 200000, true},   // exactly at the cap
        {true, 199999, false},  // one byte over once inflated
        {false, 1 << 20, true}, // not asked for: sent plain
    };
    for (const auto& c : cases) {
        auto r = request("/_test/gzip?size=200000");
        r.acceptGzip = c.accept;
        // The cap is compared with the body after inflation, not with the compressed bytes. When
        // gzip is not asked for, the plain 200000 bytes are checked against it directly.
        r.maxResponseBytes = c.cap;
        auto resp = net::HTTPClient::shared().send(r);
        if (!c.ok) {
            ASSERT_FALSE(resp);
            EXPECT_EQ(resp.error().code, long(net::URLErrorCode::DataLengthExceedsMaximum));
            continue;
        }
        ASSERT_TRUE(resp) << resp.error().describe();
        EXPECT_EQ(resp->body, std::string(200000, 'a'));
        // The content-encoding header stays on the response only when gzip was asked for.
        EXPECT_EQ(resp->header("content-encoding").has_value(), c.accept);
    }
}

// A server may gzip-encode a reply that asked for no gzip (an audio download's, say). A successful
// body is passed on as it came, marked as still encoded; the body of an error reply is inflated,
// since whoever gets it reads it (the service's error), in memory or handed back from a download.
TEST_F(HTTPClientTest, AnErrorReplysBodyIsInflatedWhateverWasAsked) {
    const std::string text = "refused-by-the-service";
    const fs::path target = m_dir / "audio.mp3";
    struct Story {
        const char* name;
        int status;
        bool acceptGzip;
        bool download;
        bool refusedByTheCaller;
        bool bodyDecoded; // the body handed back (or the file written) is the text
    };
    const Story stories[] = {
        {"an error reply, gzip not asked for", 401, false, false, false, true},
        {"an error reply, gzip asked for", 401, true, false, false, true},
        {"a success, gzip not asked for", 200, false, false, false, false},
        {"a download's error reply, gzip not asked for", 401, false, true, false, true},
        {"a download the caller refused, gzip not asked for", 200, false, true, true, true},
        {"a download's error reply, gzip asked for", 401, true, true, false, true},
        {"a download, gzip not asked for", 200, false, true, false, false},
    };
    for (const auto& s : stories) {
        SCOPED_TRACE(s.name);
        // The target is reset for each story, so an unsaved download can be shown to leave it
        // untouched.
        writeAll(target, "earlier file");
        // The double sends the given status and text gzip-encoded whether or not gzip was asked
        // for.
        auto r = request("/_test/status?code=" + std::to_string(s.status) + "&body=" + text +
                         "&type=text/plain&encoding=gzip");
        r.acceptGzip = s.acceptGzip;
        std::optional<std::string> seenByTheCaller;
        if (s.download) {
            r.downloadPath = target;
            if (s.refusedByTheCaller)
                r.acceptDownload = [&](const net::Response& got, const fs::path& temp) {
                    seenByTheCaller = got.decodedContent(readAll(temp), 1 << 20);
                    return false;
                };
        }
        auto resp = net::HTTPClient::shared().send(r);
        ASSERT_TRUE(resp) << resp.error().describe();
        EXPECT_EQ(resp->status, s.status);
        // A file is saved only for a download with a status below 300 that the caller did not
        // refuse. Otherwise the body is checked in resp->body.
        const bool saved = s.download && s.status < 300 && !s.refusedByTheCaller;
        EXPECT_EQ(resp->savedToFile, saved);
        const std::string got = saved ? readAll(target) : resp->body;
        // contentEncoded is true exactly when the body handed back is still gzip.
        EXPECT_EQ(resp->contentEncoded, !s.bodyDecoded);
        if (s.bodyDecoded) {
            EXPECT_EQ(got, text);
        } else {
            // Exactly as sent: still gzip, which the response says and can undo.
            EXPECT_NE(got, text);
            EXPECT_EQ(resp->decodedContent(got, 1 << 20), text);
        }
        if (s.refusedByTheCaller) {
            EXPECT_EQ(seenByTheCaller, text);
        }
        if (s.download && !saved) {
            EXPECT_EQ(readAll(target), "earlier file");
        }
        // Whatever the story, the target is the only entry left in the folder, so the temporary
        // download file is always gone.
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"audio.mp3"});
    }
}

TEST_F(HTTPClientTest, HTTPErrorsAreResponsesNotTransportErrors) {
    for (int code : {301, 404, 500, 503}) {
        auto r = request("/_test/status?code=" + std::to_string(code));
        // With redirects off, a 301 comes back as it is. Each status arrives as a Response with
        // the double's body, not as an error.
        r.followRedirects = false;
        auto resp = net::HTTPClient::shared().send(r);
        ASSERT_TRUE(resp) << code;
        EXPECT_EQ(resp->status, code);
        EXPECT_NE(resp->body.find("status"), std::string::npos);
    }
}

TEST_F(HTTPClientTest, BasicAuthentication) {
    struct Case {
        std::optional<net::BasicAuth> auth;
        long status;
    };
    const std::vector<Case> cases = {
        {net::BasicAuth{"vantle", "s3cret"}, 200},
        {net::BasicAuth{"vantle", "wrong"}, 401},
        {std::nullopt, 401},
    };
    for (const auto& c : cases) {
        auto r = request("/_test/basic?user=vantle&password=s3cret");
        // The right password gets 200, while a wrong password or no authentication gets 401.
        r.basicAuth = c.auth;
        auto resp = net::HTTPClient::shared().send(r);
        ASSERT_TRUE(resp);
        EXPECT_EQ(resp->status, c.status);
    }
}

TEST_F(HTTPClientTest, StalledServerTimesOutOnEveryAttempt) {
    auto r = request("/_test/stall?seconds=20");
    // A 0.2 s time-out with two retries makes three attempts. The double records all three, and
    // each one stalls.
    r.timeout = 0.2;
    r.retriesOnTimeout = 2;
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().domain, net::kURLErrorDomain);
    EXPECT_EQ(resp.error().code, long(net::URLErrorCode::TimedOut));
    EXPECT_EQ(s_double->requestsTo("/_test/stall").size(), 3u);
}

TEST_F(HTTPClientTest, TimeOutIsForInactivityNotForTheWholeTransfer) {
    // Ten pieces 0.1 s apart take about a second in all, five times the time-out, yet bytes never
    // stop flowing for longer than the time-out.
    auto r = request("/_test/trickle?chunks=10&size=1000&delay=0.1");
    // The pieces arrive 0.1 s apart, under the 0.6 s time-out. All 10 x 1000 = 10000 bytes come in
    // one attempt.
    r.timeout = 0.6;
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_TRUE(resp) << resp.error().describe();
    EXPECT_EQ(resp->body.size(), 10000u);
    EXPECT_EQ(resp->attempts, 1);
}

TEST_F(HTTPClientTest, ADeadlineEndsAReplyTrickledOneByteASecond) {
    // A byte a second never trips the ten-second inactivity time-out; each attempt still ends at
    // its deadline, and the retries are those of a time-out.
    auto r = request("/_test/trickle?chunks=30&size=1&delay=1");
    // Each attempt is cut at 0.3 s, while the 30-byte reply would take 30 s. With two retries,
    // three requests reach the double.
    r.deadline = 0.3;
    r.retriesOnTimeout = 2;
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_FALSE(resp) << "the whole reply came: " << resp->body.size() << " bytes";
    EXPECT_EQ(resp.error().domain, net::kURLErrorDomain);
    EXPECT_EQ(resp.error().code, long(net::URLErrorCode::TimedOut));
    EXPECT_EQ(s_double->requestsTo("/_test/trickle").size(), 3u);
}

TEST_F(HTTPClientTest, ConnectionRefused) {
    // closedLoopbackPort gives a local port with nothing listening, and 0 means it found none.
    // Even with retries set, the error is CannotConnectToHost, not TimedOut.
    const int port = testing_support::closedLoopbackPort();
    ASSERT_NE(port, 0);
    net::Request r;
    r.url = "http://127.0.0.1:" + std::to_string(port) + "/";
    r.retriesOnTimeout = 2;
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().code, long(net::URLErrorCode::CannotConnectToHost));
}

TEST_F(HTTPClientTest, UnsupportedSchemesAndBadURLsAreRefused) {
    // Only http and https are accepted; every other scheme gives UnsupportedURL.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
        net::Request r;
        r.url = url;
        auto resp = net::HTTPClient::shared().send(r);
        ASSERT_FALSE(resp) << url;
        EXPECT_EQ(resp.error().code, long(net::URLErrorCode::UnsupportedURL)) << url;
    }
}

TEST_F(HTTPClientTest, DownloadReplacesTheTargetOnlyOnSuccess) {
    const fs::path target = m_dir / "1001.mp3";
    struct Case {
        const char* name;
        std::string path;
        std::function<bool(const net::Response&, const fs::path&)> accept;
        bool replaced;
    };
    // Only the last case replaces the target. Error statuses and a caller's refusal both leave the
    // earlier file.
    const std::vector<Case> cases = {
        {"server error", "/_test/status?code=500", nullptr, false},
        {"not found", "/_test/status?code=404&body=gone", nullptr, false},
        {"refused by the caller", "/_test/bytes?size=5000",
         [](const net::Response&, const fs::path&) { return false; }, false},
        {"success", "/_test/bytes?size=300000", nullptr, true},
    };
    for (const auto& c : cases) {
        writeAll(target, "earlier file");
        auto r = request(c.path);
        r.downloadPath = target;
        r.acceptDownload = c.accept;
        auto resp = net::HTTPClient::shared().send(r);
        ASSERT_TRUE(resp) << c.name;
        EXPECT_EQ(resp->savedToFile, c.replaced) << c.name;
        if (c.replaced) {
            EXPECT_EQ(fs::file_size(target), 300000u) << c.name;
            EXPECT_TRUE(resp->body.empty());
        } else {
            EXPECT_EQ(readAll(target), "earlier file") << c.name;
            // When nothing is saved, the body that would have been written is handed back in
            // memory.
            EXPECT_FALSE(resp->body.empty()) << c.name << ": the rejected body is handed back";
        }
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"1001.mp3"}) << c.name;
    }
}

TEST_F(HTTPClientTest, FailedDownloadTransferLeavesTheEarlierFile) {
    const fs::path target = m_dir / "a.mp3";
    writeAll(target, "earlier file");
    auto r = request("/_test/stall?seconds=20");
    r.downloadPath = target;
    // The stall outlasts the 0.2 s time-out, and no retries are set, so the send fails.
    r.timeout = 0.2;
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_FALSE(resp);
    EXPECT_EQ(readAll(target), "earlier file");
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"a.mp3"});
}

TEST_F(HTTPClientTest, DownloadIntoMissingFolderFails) {
    auto r = request("/_test/bytes?size=10");
    // The parent folder does not exist, so the download fails with CannotCreateFile.
    r.downloadPath = m_dir / "missing" / "x.mp3";
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().code, long(net::URLErrorCode::CannotCreateFile));
}

TEST_F(HTTPClientTest, DownloadReportsProgressUpToTheWhole) {
    std::vector<std::pair<std::uint64_t, std::int64_t>> seen;
    // Four pieces of 50000 bytes make 200000. Each progress call must report more bytes than the
    // last, and the final call reports 200000 both received and expected.
    auto r = request("/_test/trickle?chunks=4&size=50000&delay=0.02");
    r.downloadPath = m_dir / "p.bin";
    r.progress = [&](std::uint64_t got, std::int64_t expected) { seen.emplace_back(got, expected); };
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_TRUE(resp);
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].first, seen[i - 1].first);
    EXPECT_EQ(seen.back().first, 200000u);
    EXPECT_EQ(seen.back().second, 200000);
}

TEST_F(HTTPClientTest, CookiesAreKeptAndSentBack) {
    auto set = request("/_test/set-cookie?name=xuser&value=u1000");
    ASSERT_TRUE(net::HTTPClient::shared().send(set));
    auto all = m_jar->cookies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "xuser");
    EXPECT_EQ(all[0].value, "u1000");
    EXPECT_EQ(all[0].domain, "127.0.0.1");

    auto echo = net::HTTPClient::shared().send(request("/_test/cookies"));
    ASSERT_TRUE(echo);
    // /_test/cookies echoes the Cookie header it received.
    EXPECT_EQ((*echo->json())["cookie"], "xuser=u1000");

    // A cookie set by someone else (the web view) goes out too.
    net::Cookie web;
    web.name = "xtoken";
    web.value = "t";
    web.domain = "127.0.0.1";
    m_jar->setCookie(web);
    echo = net::HTTPClient::shared().send(request("/_test/cookies"));
    auto sent = (*echo->json())["cookie"].get<std::string>();
    EXPECT_NE(sent.find("xuser=u1000"), std::string::npos);
    EXPECT_NE(sent.find("xtoken=t"), std::string::npos);

    // The server deletes it.
    ASSERT_TRUE(net::HTTPClient::shared().send(request("/_test/set-cookie?name=xuser&value=&max_age=0")));
    all = m_jar->cookies();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "xtoken");

    auto off = request("/_test/cookies");
    // With cookies turned off, no Cookie header is sent, and the double echoes an empty string.
    off.useCookies = false;
    EXPECT_EQ((*net::HTTPClient::shared().send(off)->json())["cookie"], "");
}

TEST_F(HTTPClientTest, RedirectsAreFollowedUnlessTurnedOff) {
    // The target in `to` is percent-encoded, so it arrives as /_test/echo?after=1. effectiveURL is
    // the URL the final reply came from.
    auto r = request("/_test/redirect?to=/_test/echo%3Fafter%3D1");
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->effectiveURL, s_double->baseURL() + "/_test/echo?after=1");

    r.followRedirects = false;
    resp = net::HTTPClient::shared().send(r);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 302);
    EXPECT_EQ(resp->header("Location"), "/_test/echo?after=1");
}

TEST_F(HTTPClientTest, DeeplyNestedJSONIsRefusedNotCrashedOn) {
    // 50000 levels of nesting: the transfer succeeds, but json() refuses the body in the JSON
    // error domain. Ten levels parse.
    auto resp = net::HTTPClient::shared().send(request("/_test/deep?depth=50000"));
    ASSERT_TRUE(resp);
    auto json = resp->json();
    ASSERT_FALSE(json);
    EXPECT_EQ(json.error().domain, fnd::kJsonErrorDomain);
    auto shallow = net::HTTPClient::shared().send(request("/_test/deep?depth=10"));
    EXPECT_TRUE(shallow->json());
}

// Pumps the main run loop until `done`, or until the test counts as hung.
void pumpUntil(const std::function<bool()>& done) {
    // kHungAfterSeconds is converted from seconds as a double to a steady_clock duration. If done
    // never turns true, the loop returns at that deadline and the caller's own check fails.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(testing_support::kHungAfterSeconds));
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        // Runs whatever is queued on the main loop, including completions, and then sleeps 2 ms so
        // the loop does not spin.
        fnd::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST_F(HTTPClientTest, AsyncCompletionArrivesOnTheMainLoop) {
    // Binds the main loop to this thread, so the completion runs here inside pumpUntil and
    // isMainThread is true within it.
    fnd::RunLoop::main().bindToCurrentThread();
    std::optional<fnd::Result<net::Response>> got;
    bool onMain = false;
    net::HTTPClient::shared().sendAsync(request("/_test/echo?async=1"), [&](fnd::Result<net::Response> r) {
        onMain = fnd::isMainThread();
        got = std::move(r);
    });
    pumpUntil([&] { return got.has_value(); });
    ASSERT_TRUE(got);
    ASSERT_TRUE(*got);
    EXPECT_TRUE(onMain);
    EXPECT_EQ((*got)->status, 200);
}

TEST_F(HTTPClientTest, CancelledAsyncRequestEndsWithCancelled) {
    fnd::RunLoop::main().bindToCurrentThread();
    std::optional<fnd::Result<net::Response>> got;
    auto task = net::HTTPClient::shared().sendAsync(
        request("/_test/stall?seconds=20"), [&](fnd::Result<net::Response> r) { got = std::move(r); });
    // Cancel once the server has the request, so the transfer is really under way.
    pumpUntil([&] { return !s_double->requestsTo("/_test/stall").empty(); });
    // The task returned by sendAsync is cancelled mid-transfer. Its completion still arrives, with
    // the Cancelled error.
    task->cancel();
    pumpUntil([&] { return got.has_value(); });
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().code, long(net::URLErrorCode::Cancelled));
}

} // namespace

namespace {

TEST_F(HTTPClientTest, ADownloadThatInflatesPastItsCapFailsAndKeepsTheEarlierFile) {
    const fs::path target = m_dir / "big.txt";
    writeAll(target, "earlier");
    struct Story {
        const char* name;
        std::string path;
        bool acceptGzip;
    };
    // 8 MiB of one letter: a few kilobytes on the wire when compressed.
    const Story stories[] = {
        {"gzip bomb", "/_test/gzip?size=8388608", true},
        {"plain body", "/_test/bytes?size=3000000", false},
    };
    for (const auto& s : stories) {
        auto r = request(s.path);
        r.acceptGzip = s.acceptGzip;
        r.downloadPath = target;
        // maxDownloadBytes limits what a download writes. 8 MiB inflated from gzip and 3000000
        // plain bytes both go past 1 MiB, and both leave the earlier file alone.
        r.maxDownloadBytes = 1u << 20;
        auto got = net::HTTPClient::shared().send(r);
        ASSERT_FALSE(got) << s.name;
        EXPECT_EQ(got.error().code, long(net::URLErrorCode::DataLengthExceedsMaximum)) << s.name;
        EXPECT_EQ(readAll(target), "earlier") << s.name;
        EXPECT_EQ(folderEntries(), std::vector<std::string>{"big.txt"}) << s.name;
    }
    // Within its cap the same download replaces the file.
    auto r = request("/_test/gzip?size=4096");
    r.downloadPath = target;
    r.maxDownloadBytes = 1u << 20;
    auto got = net::HTTPClient::shared().send(r);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_EQ(readAll(target), std::string(4096, 'a'));
}

TEST_F(HTTPClientTest, AbortingAllTransfersEndsAStalledRequestAtOnce) {
    std::optional<fnd::Result<net::Response>> got;
    // The blocking send runs on its own thread. The main thread waits, up to the hang limit, until
    // the double has received the request.
    std::thread caller([&] {
        auto r = request("/_test/stall?seconds=20");
        r.timeout = 20;
        got = net::HTTPClient::shared().send(r);
    });
    const auto start = std::chrono::steady_clock::now();
    const auto hung = std::chrono::duration<double>(testing_support::kHungAfterSeconds);
    while (s_double->requestsTo("/_test/stall").empty() && std::chrono::steady_clock::now() - start < hung)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool stalled = !s_double->requestsTo("/_test/stall").empty();
    // Ends the blocked send with Cancelled. Until resumeTransfers, new sends are refused with
    // Cancelled as well.
    net::HTTPClient::abortAllTransfers();
    caller.join();
    // A request made while aborted does not start either.
    auto later = net::HTTPClient::shared().send(request("/_test/echo"));
    // Transfers are resumed before any ASSERT below, because an ASSERT that fails returns at once
    // and would leave them aborted for later tests.
    net::HTTPClient::resumeTransfers();

    // Ended by the abort while the service held it: not by the stall's end (a reply) nor by the
    // request's own time-out.
    ASSERT_TRUE(stalled);
    ASSERT_TRUE(got.has_value());
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().code, long(net::URLErrorCode::Cancelled));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.error().code, long(net::URLErrorCode::Cancelled));
    // After resuming, sending works again.
    EXPECT_TRUE(net::HTTPClient::shared().send(request("/_test/echo")));
}

} // namespace
