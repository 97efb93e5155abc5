/*
 * Drives the API client end to end against a loopback service double that runs as one process
 * shared by the suite. SetUp points the shared build settings at the double and fixes the bundle,
 * language, device text and network address, then signs out, so every address and signature can be
 * worked out in advance. Tests set the double's reply mode, call the client, and read back what
 * the double recorded as JSON (method, path, query, base64 body, headers). The tests cover URL
 * building and signing, error mapping, retries and deadlines, file downloads, each endpoint's
 * request, and faults on the service side.
 */
#include "Classes/API/VantleAPI.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/API/UIDeviceIdentifierAddition.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/Testing/TestEnvironment.h"
#include "tests/API/DoubleBuildSettings.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>

namespace {

using testing_support::ServiceDoubleProcess;
namespace fs = std::filesystem;

// These match the one account registered with the double by serviceOptions, so signed calls made
// after signIn pass the service's check.
const char* kUser = "u42";
const char* kToken = "0123456789abcdef0123456789abcdef";

// Keys are kept in wire order so tests can check the client's sorting; values are held by key, and
// a repeated key keeps its last value.
struct Query {
    std::vector<std::string> keys;             // in order
    std::map<std::string, std::string> values; // unescaped
};

// Splits on each '&' and on the first '='. An item without '=' gets an empty value, and a value
// that will not unescape becomes "<bad escape>" so the assertion shows it instead of failing here.
// Trace of "a=1&": keys "a" then "" (the empty trailing item). An empty query gives no keys.
Query parseQuery(const std::string& query) {
    Query q;
    std::size_t pos = 0;
    // "<=" lets the empty item after a trailing '&' be read; the break below ends the loop after
    // the last item.
    while (pos <= query.size() && !query.empty()) {
        std::size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string item = query.substr(pos, amp - pos);
        std::size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        q.keys.push_back(key);
        q.values[key] = fnd::percentUnescape(value).value_or("<bad escape>");
        pos = amp + 1;
        if (amp == query.size()) break;
    }
    return q;
}

// Everything after the first '?', or empty when the URL has no query.
std::string queryOf(const std::string& url) {
    auto q = url.find('?');
    return q == std::string::npos ? "" : url.substr(q + 1);
}

// Reads in binary so audio and image bytes compare exactly; a missing file reads as empty.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Binary write, so the bytes written are exactly the ones given.
void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Keeps each progress value in call order, so a test can check that the values never fall and end
// at 1.
class ProgressRecorder final : public VantleAPIRequestDelegate {
public:
    void setProgress(float p) override { values.push_back(p); }
    std::vector<float> values;
};

// The suite base starts one double for all tests of this class, with the accounts from
// serviceOptions.
class VantleAPITest : public testing_support::ServiceDoubleSuite<VantleAPITest, testing_support::AppTest> {
public:
    // One account as colon-joined fields: user id, token, e-mail, password and one more field.
    static ServiceDoubleProcess::Options serviceOptions() {
        return ServiceDoubleProcess::Options::withUsers(
            {std::string(kUser) + ":" + kToken + ":reader@example.com:pw:reader"});
    }

protected:
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        // JSON replies come gzip-compressed, and audio comes as one chunk with no delay, so tests
        // are fast unless they raise the chunking.
        ASSERT_TRUE(s_double->control("options",
                                      {{"gzip_json", true}, {"audio_chunks", 1}, {"audio_chunk_delay", 0}}));

        // The test bundle supplies the app name, version and bundle identifier that the query and
        // User-Agent checks expect.
        fnd::Bundle::setMainBundlePath(fs::path(VANTLE_TEST_DATA) / "Bundle");
        fnd::Bundle::mainBundle().setPreferredLanguage("en");
        fnd::UserDefaults::resetStandardUserDefaults();

        // Rewires every host to this double; the member's destructor puts back the settings that
        // were shared before.
        ASSERT_TRUE(m_settings.use(*s_double));

        AppUserAuthentication::resetForTesting();
        // A fixed en0 address makes "uuid" predictable: MD5 hex of "00:1A:2B:3C:4D:5E-" plus the
        // bundle identifier.
        UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{
            {"en0", false, std::array<std::uint8_t, 6>{0, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}}});
        VantleAPI::setDeviceDescription("iPhone", "iPhone5,2", "iPhone OS");
        // Ten seconds is the base time-out; tests that lower it get it back in TearDown.
        VantleAPI::setRequestTimeout(10);
        m_dir = home() / "Downloads";
        ASSERT_TRUE(fnd::createDirectories(m_dir));
    }
    void TearDown() override {
        AppUserAuthentication::resetForTesting();
        UIDeviceIdentifierAddition::setInterfacesOverride(std::nullopt);
        VantleAPI::setRequestTimeout(10);
    }

    void signIn() { AppUserAuthentication::saveUserId(kUser, kToken, "reader@example.com", "reader", ""); }
    VantleAPI& api() { return VantleAPI::sharedAPI(); }
    // The double's most recent record, or null JSON when nothing was sent, so the helpers below
    // read empty values.
    fnd::Json lastRequest() {
        auto all = s_double->requests();
        return all.empty() ? fnd::Json() : all.back();
    }
    Query lastQuery() { return parseQuery(fnd::jsonString(lastRequest(), "query").value_or("")); }
    std::string lastBody() {
        // The body is recorded in base64 so binary uploads survive the JSON record; an undecodable
        // body reads as "<bad>".
        return fnd::base64Decode(fnd::jsonString(lastRequest(), "body_b64").value_or("")).value_or("<bad>");
    }
    void replyMode(fnd::Json mode) { ASSERT_TRUE(s_double->control("mode", mode)); }
    // Sorted names of the downloads folder, used to show that no partial or extra file is left
    // beside a target.
    std::vector<std::string> downloadEntries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::DoubleBuildSettings m_settings;
    fs::path m_dir;
};

// ---- URL, parameters and signature ----

TEST_F(VantleAPITest, SignedCallSortsItsKeysAndTheServiceAcceptsTheSignature) {
    // Signing in first puts a user id and token into the query and signature.
    signIn();
    auto reply = api().call({"storylets", "mine"}, {{"page", 2}, {"per_page", 25}}, true);
    ASSERT_TRUE(reply) << reply.error().describe();
    EXPECT_TRUE(reply->is_array());
    auto q = lastQuery();
    // The expected order is alphabetical across all keys, "sign" included, so the signature is
    // sorted in among the others rather than appended.
    const std::vector<std::string> order = {"app",  "app_type",  "device", "page", "per_page", "pro",
                                            "sign", "timestamp", "userid", "uuid", "ver"};
    EXPECT_EQ(q.keys, order);
    EXPECT_EQ(q.values["page"], "2");
    EXPECT_EQ(q.values["per_page"], "25");
    EXPECT_EQ(q.values["userid"], kUser);
    EXPECT_EQ(q.values["app_type"], "0");
    EXPECT_EQ(q.values["pro"], "1");
    EXPECT_EQ(q.values["app"], "Vantle Test");
    EXPECT_EQ(q.values["ver"], "3.1");
    // The device text is type, model, system name and system version joined by '_'.
    EXPECT_EQ(q.values["device"], "iPhone_iPhone5,2_iPhone OS_" + fnd::ProcessInfo::systemVersion());
    EXPECT_EQ(q.values["uuid"], fnd::md5Hex("00:1A:2B:3C:4D:5E-com.morvane.vantle.apitest"));
    // The test clock reads 1700000000 seconds, printed with six decimals.
    EXPECT_EQ(q.values["timestamp"], "1700000000.000000"); // the test's clock, "%.6f"
    auto headers = lastRequest()["headers"];
    EXPECT_EQ(headers.value("User-Agent", ""), "Vantle v3.1");
    EXPECT_EQ(headers.value("Content-Type", ""), "application/json");
    EXPECT_EQ(VantleAPI::userAgent(), "Vantle v3.1");
}

// Both hashes are rebuilt by hand. The inner hash is MD5 of the signing frame filled with the
// signing key and the token text ("(null)" when signed out). The outer hash is MD5 of the frame
// filled with the key+value pairs sorted by key (without "sign") and then the inner hash. Here the
// args give "a1bx y&z": the values are used unescaped.
TEST_F(VantleAPITest, SignatureFollowsTheFramesOverUnescapedValues) {
    auto settings = BuildSettings::shared();
    const std::string frame = settings->signingFrame;
    // Fills the first "%@" with a, then the next "%@" after a, so a's own text is not filled
    // again.
    auto fill = [&](const std::string& a, const std::string& b) {
        std::string f = frame;
        f.replace(f.find("%@"), 2, a);
        f.replace(f.find("%@", f.find(a) + a.size()), 2, b);
        return f;
    };
    const fnd::Dictionary args = {{"b", "x y&z"}, {"a", 1}, {"sign", "ignored"}};
    struct Case {
        std::optional<std::string> token;
        std::string tokenText;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, "(null)"}, {std::string(kToken), kToken}}) {
        std::string inner = fnd::md5Hex(fill(settings->requestSigningKey, c.tokenText));
        std::string expected = fnd::md5Hex(fill("a1bx y&z", inner));
        EXPECT_EQ(VantleAPI::signWithArgs(args, c.token), expected) << c.tokenText;
    }
}

// Each story changes one input and then checks the next two addresses built. This shows that
// nothing kept from an earlier request outlives the session, user, device text, system version or
// network address it was made from.
TEST_F(VantleAPITest, WhatIsKeptBetweenRequestsFollowsTheSessionAndTheDevice) {
    // The inner hash, the device text and the device identifier are made once and kept; every
    // change of what they stand for must show in the very next request address.
    auto settings = BuildSettings::shared();
    auto fill = [&](const std::string& a, const std::string& b) {
        std::string f = settings->signingFrame;
        f.replace(f.find("%@"), 2, a);
        f.replace(f.find("%@", f.find(a) + a.size()), 2, b);
        return f;
    };
    // The signature worked out here from scratch, from the address's own parameters.
    auto signatureOf = [&](const Query& q, const std::string& tokenText) {
        std::string joined;
        for (const auto& key : q.keys)
            if (key != "sign") joined += key + q.values.at(key);
        return fnd::md5Hex(fill(joined, fnd::md5Hex(fill(settings->requestSigningKey, tokenText))));
    };
    const std::string bundleId = "com.morvane.vantle.apitest";
    struct Story {
        const char* name;
        std::function<void()> change;
        std::optional<std::string> userid;
        std::string tokenText;
        std::string mac; // of the device identifier
        std::string device;
    };
    const std::string version = fnd::ProcessInfo::systemVersion();
    const std::vector<Story> stories = {
        {"signed out", [] {}, std::nullopt, "(null)", "00:1A:2B:3C:4D:5E",
         "iPhone_iPhone5,2_iPhone OS_" + version},
        {"signed in", [&] { signIn(); }, std::string(kUser), kToken, "00:1A:2B:3C:4D:5E",
         "iPhone_iPhone5,2_iPhone OS_" + version},
        {"a new session of the same user",
         [] {
             AppUserAuthentication::saveUserId(kUser, "feedfacefeedfacefeedfacefeedface", std::nullopt,
                                               std::nullopt, std::nullopt);
         },
         std::string(kUser), "feedfacefeedfacefeedfacefeedface", "00:1A:2B:3C:4D:5E",
         "iPhone_iPhone5,2_iPhone OS_" + version},
        {"another user",
         [] {
             AppUserAuthentication::saveUserId("u7", "beefbeefbeefbeefbeefbeefbeefbeef", std::nullopt,
                                               std::nullopt, std::nullopt);
         },
         std::string("u7"), "beefbeefbeefbeefbeefbeefbeefbeef", "00:1A:2B:3C:4D:5E",
         "iPhone_iPhone5,2_iPhone OS_" + version},
        {"signed out again", [] { AppUserAuthentication::resetKeychain(); }, std::nullopt, "(null)",
         "00:1A:2B:3C:4D:5E", "iPhone_iPhone5,2_iPhone OS_" + version},
        {"another device", [] { VantleAPI::setDeviceDescription("iPad", "iPad3,4", "iPhone OS"); },
         std::nullopt, "(null)", "00:1A:2B:3C:4D:5E", "iPad_iPad3,4_iPhone OS_" + version},
        {"another system version", [] { fnd::ProcessInfo::setSystemVersion("9.3"); }, std::nullopt, "(null)",
         "00:1A:2B:3C:4D:5E", "iPad_iPad3,4_iPhone OS_9.3"},
        {"another network address",
         [] {
             UIDeviceIdentifierAddition::setInterfacesOverride(std::vector<net::NetworkInterface>{
                 {"en0", false, std::array<std::uint8_t, 6>{2, 0x42, 0xac, 0x11, 0, 2}}});
         },
         std::nullopt, "(null)", "02:42:AC:11:00:02", "iPad_iPad3,4_iPhone OS_9.3"},
    };
    for (const auto& story : stories) {
        story.change();
        // The first round builds the kept values and the second reuses them; both must reflect the
        // latest change.
        for (int round = 0; round < 2; ++round) { // made fresh, then taken from what was kept
            auto q = parseQuery(queryOf(api().path({"storylets", "mine"}, {{"page", 1}}, true)));
            EXPECT_EQ(q.values.count("userid") ? std::optional<std::string>(q.values["userid"])
                                               : std::nullopt,
                      story.userid)
                << story.name;
            EXPECT_EQ(q.values["sign"], signatureOf(q, story.tokenText)) << story.name;
            EXPECT_EQ(q.values["uuid"], fnd::md5Hex(story.mac + "-" + bundleId)) << story.name;
            EXPECT_EQ(q.values["device"], story.device) << story.name;
        }
    }
    // The system version is process-wide, so it is put back; the device description is set again
    // by the next SetUp.
    fnd::ProcessInfo::setSystemVersion(version);
}

TEST_F(VantleAPITest, WithoutUserNoUseridAndTheNullTokenSigns) {
    // path builds a signed address without sending it.
    auto url = api().path({"msg", "alertview"}, {{"lang", "en"}}, true);
    auto q = parseQuery(queryOf(url));
    EXPECT_EQ(q.values.count("userid"), 0u);
    fnd::Dictionary params;
    // The values read back from the query are text. The signature over them must equal the one in
    // the address, since values are signed as their text.
    for (const auto& [k, v] : q.values)
        if (k != "sign") params[k] = v;
    EXPECT_EQ(q.values["sign"], VantleAPI::signWithArgs(params, std::nullopt));
    // The alert message is signed even before any login, and the service accepts it.
    auto message = api().getAlertViewMessage();
    ASSERT_TRUE(message);
    EXPECT_EQ(fnd::jsonString(*message, "msg"), "Welcome to Vantle.");
    EXPECT_EQ(lastQuery().values["lang"], "en");
    EXPECT_EQ(lastQuery().values.count("userid"), 0u);
}

TEST_F(VantleAPITest, ValuesAreEscapedInTheQueryAndSignedAsTheyAre) {
    signIn();
    // Every reserved character is percent-escaped, '~' and '/' included; a space becomes %20, not
    // '+', and UTF-8 text is escaped byte by byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a&b", "a%26b"},
        {"k=v", "k%3Dv"},
        {"1+1", "1%2B1"},
        {"100%", "100%25"},
        {"~home", "%7Ehome"},
        {"two words", "two%20words"},
        {"日本", "%E6%97%A5%E6%9C%AC"},
        {"a/b?c#d", "a%2Fb%3Fc%23d"},
    };
    for (const auto& [value, escaped] : cases) {
        auto reply = api().call({"storylets", "mine"}, {{"q", value}}, true);
        ASSERT_TRUE(reply) << value << ": " << reply.error().describe();
        auto raw = fnd::jsonString(lastRequest(), "query").value_or("");
        // "q" sorts before "sign", so an '&' always follows its escaped value.
        EXPECT_NE(raw.find("q=" + escaped + "&"), std::string::npos) << raw;
    }
}

// The image address is the one signed address without a timestamp; "oid" and "z" both carry the
// id.
TEST_F(VantleAPITest, OnlyTheImageURLHasNoTimestamp) {
    signIn();
    auto url = api().imageURLWithID("7");
    EXPECT_EQ(url.substr(0, url.find('?')), s_double->baseURL() + "/api/v1/storylets/7/image.json");
    auto q = parseQuery(queryOf(url));
    EXPECT_EQ(q.values.count("timestamp"), 0u);
    EXPECT_EQ(q.values["oid"], "7");
    EXPECT_EQ(q.values["z"], "7");
    EXPECT_EQ(q.values["userid"], kUser);
    EXPECT_EQ(q.values.count("sign"), 1u);
    // Addresses from path carry a timestamp whether they are signed or not.
    EXPECT_EQ(parseQuery(queryOf(api().path({"storylets"}, {}, false))).values.count("timestamp"), 1u);
    EXPECT_EQ(parseQuery(queryOf(api().path({"storylets"}, {}, true))).values.count("timestamp"), 1u);
    // The image loader's request is accepted (signed, no timestamp).
    net::Request r;
    r.url = api().imageURLWithID("1007");
    auto resp = net::HTTPClient::shared().send(r);
    ASSERT_TRUE(resp);
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->header("Content-Type"), "image/png");
}

TEST_F(VantleAPITest, PathWordsAreEscaped) {
    signIn();
    // Slashes, dots, '?' and '#' are escaped, so the id stays one path segment and cannot reach
    // another route; the double has no such storylet, so the call fails.
    auto reply = api().timelineWithID("10/../../users?x#y");
    ASSERT_FALSE(reply);
    EXPECT_EQ(fnd::jsonString(lastRequest(), "path"),
              "/api/v1/storylets/10%2F..%2F..%2Fusers%3Fx%23y/timeline.json");
}

TEST_F(VantleAPITest, WrongTokenIsRefused) {
    // A token the double does not know makes signed calls fail with 401 in the API's error domain.
    AppUserAuthentication::saveUserId(kUser, "not-the-token", "reader@example.com", "reader", "");
    auto reply = api().myStoryletsWithPage(1);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, 401);
    EXPECT_EQ(reply.error().domain, BuildSettings::shared()->apiErrorDomain);
}

// ---- error mapping ----

TEST_F(VantleAPITest, ConvertServerErrorTable) {
    struct Case {
        const char* name;
        long status;
        bool transportError;
        std::optional<std::string> json; // nullopt: no JSON
        bool mustHaveJSON;
        std::optional<long> code; // nullopt: success
        std::optional<std::string> description;
    };
    const std::vector<Case> cases = {
        {"401 in a 200", 200, false, R"({"code":401,"error":"x"})", true, 401, "x"},
        {"403 without text", 200, false, R"({"code":403})", true, 403, std::nullopt},
        {"1001", 200, false, R"({"code":1001,"error":""})", true, 1001, std::nullopt},
        {"other service code", 200, false, R"({"code":500,"error":"boom"})", true, -1, "boom"},
        {"localised text", 401, false, R"({"code":401,"error":"Invalid e-mail or password"})", false, 401,
         "The e-mail address or the password is wrong."},
        {"code 299 is success", 200, false, R"({"code":299})", true, std::nullopt, std::nullopt},
        {"code as text of digits", 200, false, R"({"code":"401","error":"x"})", true, 401, "x"},
        {"code as text of digits below 300", 200, false, R"({"code":"200"})", true, std::nullopt,
         std::nullopt},
        // A "code" of any other form makes the reply malformed: a failure without the service's text.
        {"code as other text", 200, false, R"({"code":"4O1"})", true, -1, std::nullopt},
        {"code as signed text", 200, false, R"({"code":"-401"})", true, -1, std::nullopt},
        {"code as text with a blank", 200, false, R"({"code":" 401","error":"x"})", true, -1, std::nullopt},
        {"code as a fraction", 200, false, R"({"code":401.7})", true, -1, std::nullopt},
        {"code as a fraction below 300", 200, false, R"({"code":0.5})", false, -1, std::nullopt},
        {"null code", 200, false, R"({"code":null,"error":"x"})", true, -1, std::nullopt},
        {"code as a whole real", 200, false, R"({"code":401.0})", true, 401, std::nullopt},
        {"array reply", 200, false, "[1,2]", true, std::nullopt, std::nullopt},
        {"500 HTML", 500, false, std::nullopt, false, -1, std::nullopt},
        {"500 with a code below 300", 500, false, R"({"code":0,"error":"x"})", false, -1, std::nullopt},
        {"not JSON but required", 200, false, std::nullopt, true, -1, std::nullopt},
        {"not JSON, not required", 200, false, std::nullopt, false, std::nullopt, std::nullopt},
        {"transport error", 0, true, std::nullopt, false, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<fnd::Json> json;
        if (c.json) json = fnd::parseJson(*c.json).value();
        std::optional<fnd::Error> transport;
        if (c.transportError) transport = net::urlError(net::URLErrorCode::TimedOut);
        // nullptr stands for a reply whose body held no JSON.
        auto err = api().convertServerError(c.status, transport, json ? &*json : nullptr, c.mustHaveJSON);
        ASSERT_EQ(err.has_value(), c.code.has_value()) << c.name;
        if (!err) continue;
        EXPECT_EQ(err->domain, BuildSettings::shared()->apiErrorDomain) << c.name;
        EXPECT_EQ(err->code, *c.code) << c.name;
        EXPECT_EQ(err->localizedDescription, c.description) << c.name;
    }
}

// Runs the same mapping through a real call. The double's mode picks the reply, so each case
// checks what reaches the caller, retries included.
TEST_F(VantleAPITest, RepliesMapToErrorsEndToEnd) {
    struct Case {
        const char* name;
        fnd::Json mode;
        std::optional<long> code;
        std::optional<std::string> description;
    };
    const std::vector<Case> cases = {
        {"service 401 in a 200",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", 401}, {"error", "x"}}}},
         401,
         "x"},
        {"HTML 500", {{"mode", "html500"}}, -1, std::nullopt},
        {"200 that is not JSON", {{"mode", "notjson"}}, -1, std::nullopt},
        {"code 299",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", 299}}}},
         std::nullopt,
         std::nullopt},
        {"service 401 as text",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", "401"}, {"error", "x"}}}},
         401,
         "x"},
        {"reply past the JSON cap",
         {{"mode", "json"}, {"status", 200}, {"body", {{"pad", std::string(9u << 20, 'p')}}}},
         -1,
         "The service sent a reply too large to read. Please try again later."},
        {"JSON scalar", {{"mode", "json"}, {"status", 200}, {"body", 5}}, -1, std::nullopt},
        // A "code" that is not a whole number, or text that is not only digits, is no code: the
        // reply is malformed, not a success without one.
        {"code 401.7", {{"mode", "json"}, {"status", 200}, {"body", {{"code", 401.7}}}}, -1, std::nullopt},
        {"code \" 401\"",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", " 401"}}}},
         -1,
         std::nullopt},
        {"code \"401x\"",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", "401x"}}}},
         -1,
         std::nullopt},
        {"code null", {{"mode", "json"}, {"status", 200}, {"body", {{"code", nullptr}}}}, -1, std::nullopt},
        {"code true", {{"mode", "json"}, {"status", 200}, {"body", {{"code", true}}}}, -1, std::nullopt},
        {"code 200.0",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", 200.0}}}},
         std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Reset before setting each case's mode, so an earlier case's mode or recorded requests
        // cannot carry over.
        s_double->reset();
        replyMode(c.mode);
        auto reply = api().popularStoryletsWithPage(1);
        ASSERT_EQ(!reply, c.code.has_value()) << c.name;
        if (!reply) {
            EXPECT_EQ(reply.error().code, *c.code) << c.name;
            EXPECT_EQ(reply.error().localizedDescription, c.description) << c.name;
        }
    }
}

// Each attempt hits the 0.2 s time-out long before the 20 s stall ends; the client tries three
// times in all, then fails with -1 and no text.
TEST_F(VantleAPITest, StalledServerGivesThreeAttemptsThenFailure) {
    VantleAPI::setRequestTimeout(0.2);
    replyMode({{"mode", "stall"}, {"seconds", 20}});
    auto reply = api().popularStoryletsWithPage(1);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().code, -1);
    EXPECT_EQ(reply.error().localizedDescription, std::nullopt);
    EXPECT_EQ(s_double->requestsTo("/api/v1/storylets.json").size(), 3u);
}

TEST_F(VantleAPITest, AReplyTrickledOneByteASecondEndsAtTheDeadlineOfEachAttempt) {
    // The bytes never stop for as long as the inactivity time-out, so only the deadline ends it.
    VantleAPI::setRequestDeadline(0.3);
    replyMode({{"mode", "trickle"}, {"delay", 1.0}, {"body", fnd::Json::array({1, 2, 3, 4, 5})}});
    auto reply = api().popularStoryletsWithPage(1);
    ASSERT_FALSE(reply) << "the trickled reply was waited for to its end";
    EXPECT_EQ(reply.error().code, -1);
    EXPECT_EQ(reply.error().localizedDescription, std::nullopt);
    EXPECT_EQ(s_double->requestsTo("/api/v1/storylets.json").size(), 3u);
}

// ---- downloads ----

TEST_F(VantleAPITest, AudioDownloadWritesTheFileAndReportsProgress) {
    // 300000 bytes in six chunks 0.01 s apart give several progress reports before the last.
    signIn();
    ASSERT_TRUE(s_double->control(
        "options", {{"audio_size", 300000}, {"audio_chunks", 6}, {"audio_chunk_delay", 0.01}}));
    auto progress = std::make_shared<ProgressRecorder>();
    const fs::path target = m_dir / "1001.mp3";
    auto status = api().audioWithID("1001", target, progress);
    ASSERT_TRUE(status) << status.error().describe();
    // The HTTP status comes back as text.
    EXPECT_EQ(*status, "200");
    EXPECT_EQ(fs::file_size(target), 300000u);
    // The double's audio begins with an ID3 tag, so these bytes show the body was written as
    // received.
    EXPECT_EQ(readAll(target).substr(0, 3), "ID3");
    ASSERT_FALSE(progress->values.empty());
    EXPECT_FLOAT_EQ(progress->values.back(), 1.0f);
    // Progress never falls and ends at exactly 1.
    EXPECT_TRUE(std::is_sorted(progress->values.begin(), progress->values.end()));
    EXPECT_EQ(downloadEntries(), std::vector<std::string>{"1001.mp3"});
}

// Audio is requested without gzip. The download caps are compile-time constants checked against
// each other here.
TEST_F(VantleAPITest, AudioIsNotAskedForGzipAndIsCappedAtItsKindsSize) {
    signIn();
    ASSERT_TRUE(api().audioWithID("1001", m_dir / "1001.mp3"));
    auto sent = s_double->requestsTo("/api/v1/storylets/1001/audio.json");
    ASSERT_EQ(sent.size(), 1u);
    const auto headers = sent[0].contains("headers") ? sent[0]["headers"] : fnd::Json::object();
    for (const auto& [name, value] : headers.items()) {
        if (fnd::equalsIgnoringCase(name, "Accept-Encoding")) {
            EXPECT_EQ(value.get<std::string>().find("gzip"), std::string::npos);
        }
    }
    // 64u << 20 is 67108864 bytes (64 MiB).
    EXPECT_GE(kMaxAudioDownloadBytes, 64u << 20); // an hour of speech fits
    EXPECT_LE(kMaxImageDownloadBytes, kMaxAudioDownloadBytes);
}

// Ten chunks 0.15 s apart take about 1.5 s. That is three times the 0.5 s time-out, but no gap
// reaches it, and the 0.3 s JSON deadline does not apply to downloads, so one request succeeds
// without a retry.
TEST_F(VantleAPITest, LongDownloadThatKeepsFlowingOutlastsTheTimeOut) {
    signIn();
    VantleAPI::setRequestTimeout(0.5);
    VantleAPI::setRequestDeadline(0.3); // the deadline of JSON calls is not a download's
    // Ten pieces 0.15 s apart: about three times the time-out in all.
    ASSERT_TRUE(s_double->control(
        "options", {{"audio_size", 100000}, {"audio_chunks", 10}, {"audio_chunk_delay", 0.15}}));
    auto status = api().audioWithID("1002", m_dir / "1002.mp3");
    ASSERT_TRUE(status) << status.error().describe();
    EXPECT_EQ(fs::file_size(m_dir / "1002.mp3"), 100000u);
    EXPECT_EQ(s_double->requestsTo("/api/v1/storylets/1002/audio.json").size(), 1u);
}

// Each case writes known content to the target first, so the check afterwards proves the failed
// download left it untouched. A 404 keeps -1 as its code even with the service's text; a 200
// carrying a service code keeps that code.
TEST_F(VantleAPITest, FailedDownloadsKeepTheEarlierFile) {
    signIn();
    struct Case {
        const char* name;
        fnd::Json mode;
        long code;
        std::optional<std::string> description;
    };
    const std::vector<Case> cases = {
        {"HTML 500", {{"mode", "html500"}}, -1, std::nullopt},
        {"service error in a 200",
         {{"mode", "json"}, {"status", 200}, {"body", {{"code", 403}, {"error", "x"}}}},
         403,
         "x"},
        {"service error in a 404",
         {{"mode", "json"}, {"status", 404}, {"body", {{"code", 404}, {"error", "gone"}}}},
         -1,
         "gone"},
        // Audio asks for no gzip; a service that compresses its error anyway is still read.
        {"signed out, in a 401 gzip-encoded unasked",
         {{"mode", "json"}, {"status", 401}, {"gzip", true}, {"body", {{"code", 401}, {"error", "x"}}}},
         401,
         "x"},
        {"service error in a 200 gzip-encoded unasked",
         {{"mode", "json"}, {"status", 200}, {"gzip", true}, {"body", {{"code", 403}, {"error", "x"}}}},
         403,
         "x"},
    };
    const fs::path target = m_dir / "1001.mp3";
    for (const auto& c : cases) {
        // Restored before every case, because each case must start from the same earlier file.
        writeAll(target, "earlier audio");
        s_double->reset();
        replyMode(c.mode);
        auto status = api().audioWithID("1001", target);
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.error().code, c.code) << c.name;
        EXPECT_EQ(status.error().localizedDescription, c.description) << c.name;
        EXPECT_EQ(readAll(target), "earlier audio") << c.name;
        // The folder holds only the target, so no partial or temporary file stays behind after a
        // failure.
        EXPECT_EQ(downloadEntries(), std::vector<std::string>{"1001.mp3"}) << c.name << ": no partial file";
    }
    // A failed first download leaves no file at all.
    s_double->reset();
    replyMode({{"mode", "html500"}});
    // With no earlier file, a failure must not leave an empty or partial one.
    EXPECT_FALSE(api().audioWithID("1003", m_dir / "1003.mp3"));
    EXPECT_FALSE(fs::exists(m_dir / "1003.mp3"));
}

// ---- endpoint rows ----

struct Row {
    const char* name;
    // Also checks the returned content where the call returns an optional inside its result.
    std::function<bool(VantleAPI&)> invoke; // true when the call succeeded
    const char* method;
    const char* path;
    bool sign;
    // Only these keys are checked; the standard keys are checked separately below.
    std::map<std::string, std::string> query; // the row's own arguments
    // Compared after parsing and dumping again, so key order is the dumper's ("count" before
    // "word"), not the order the client sent.
    std::optional<std::string> body;          // exact JSON text
};

// For each endpoint: method, path, its own query values, and its exact body, or an empty one.
// "sign" and "userid" are present exactly when the row is signed, and every request carries a
// timestamp.
TEST_F(VantleAPITest, EveryEndpointSendsItsRow) {
    signIn();
    // The same text must come back as "last_sync" in the sync body; without a date, an empty
    // string is sent.
    const auto when = fnd::parseServerDate("2024-03-05T06:07:08Z");
    ASSERT_TRUE(when);
    const std::vector<Row> rows = {
        {"popular",
         [](VantleAPI& a) { return a.popularStoryletsWithPage(2).has_value(); },
         "GET",
         "/api/v1/storylets.json",
         false,
         {{"page", "2"}, {"per_page", "25"}},
         std::nullopt},
        {"by source",
         [](VantleAPI& a) { return a.storyletsWithSource("VOA", 1).has_value(); },
         "GET",
         "/api/v1/storylets.json",
         false,
         {{"source", "VOA"}, {"page", "1"}, {"per_page", "25"}},
         std::nullopt},
        {"mine",
         [](VantleAPI& a) { return a.myStoryletsWithPage(1).has_value(); },
         "GET",
         "/api/v1/storylets/mine.json",
         true,
         {{"page", "1"}, {"per_page", "25"}},
         std::nullopt},
        {"favourites",
         [](VantleAPI& a) { return a.myFavoritesWithPage(3).has_value(); },
         "GET",
         "/api/v1/storylets/favorites.json",
         true,
         {{"page", "3"}, {"per_page", "25"}},
         std::nullopt},
        {"search",
         [](VantleAPI& a) { return a.searchStorylet("short story", 1).has_value(); },
         "GET",
         "/api/v1/storylets/search.json",
         false,
         {{"q", "short story"}, {"page", "1"}, {"per_page", "25"}},
         std::nullopt},
        {"by ids",
         [](VantleAPI& a) {
             return a.storyletsWithIDArray({"12", "34", "56"}).has_value();
         },
         "GET",
         "/api/v1/storylets/by_ids.json",
         false,
         {{"ids", "12,34,56"}},
         std::nullopt},
        {"timeline",
         [](VantleAPI& a) {
             // timeline, favorite, unfavorite and postUseLogs count as successes only when they
             // return a value, not just no error.
             auto t = a.timelineWithID("1001");
             return t && t->has_value();
         },
         "GET",
         "/api/v1/storylets/1001/timeline.json",
         true,
         {{"oid", "1001"}},
         std::nullopt},
        {"translate",
         [](VantleAPI& a) { return a.translateWithID("1001").has_value(); },
         "GET",
         "/api/v1/storylets/1001/translate.json",
         true,
         {{"oid", "1001"}},
         std::nullopt},
        {"favourite",
         [](VantleAPI& a) {
             auto t = a.favoriteWithID("1001");
             return t && t->has_value();
         },
         "POST",
         "/api/v1/storylets/1001/favorite.json",
         true,
         {{"oid", "1001"}},
         std::nullopt},
        {"unfavourite",
         [](VantleAPI& a) {
             auto t = a.unfavoriteWithID("1001");
             return t && t->has_value();
         },
         "POST",
         "/api/v1/storylets/1001/unfavorite.json",
         true,
         {{"oid", "1001"}},
         std::nullopt},
        {"sync words without date",
         [](VantleAPI& a) { return a.syncWords(fnd::Json::array(), std::nullopt).has_value(); },
         "POST",
         "/api/v1/words/sync.json",
         true,
         {},
         R"({"last_sync":"","words":[]})"},
        {"sync words with date",
         [when](VantleAPI& a) {
             return a.syncWords(fnd::Json::array({{{"word", "cat"}, {"count", 1}}}), *when).has_value();
         },
         "POST",
         "/api/v1/words/sync.json",
         true,
         {},
         R"({"last_sync":"2024-03-05T06:07:08Z","words":[{"count":1,"word":"cat"}]})"},
        {"clear archives",
         [](VantleAPI& a) { return a.clearArchivedWords(); },
         "POST",
         "/api/v1/words/clear_archives.json",
         true,
         {},
         std::nullopt},
        {"post use logs",
         [](VantleAPI& a) {
             auto d = a.postUseLogs({{"global_use_log", {{"points", 3}}}});
             return d && d->has_value();
         },
         "POST",
         "/api/v1/usages.json",
         true,
         {},
         R"({"global_use_log":{"points":3}})"},
        {"get use logs",
         [](VantleAPI& a) { return a.getUseLogsAndReturnError().has_value(); },
         "GET",
         "/api/v1/usages.json",
         true,
         {},
         std::nullopt},
        {"change name",
         [](VantleAPI& a) { return a.changeFullname("Ann Reader"); },
         "POST",
         "/api/v1/users/change_name.json",
         true,
         {},
         R"({"name":"Ann Reader"})"},
        {"download location",
         [](VantleAPI& a) { return a.getCurrentDownloadLocation().has_value(); },
         "GET",
         "/api/v1/users/download_location.json",
         true,
         {},
         std::nullopt},
        {"change location",
         [](VantleAPI& a) { return a.changeCurrentDownloadLocation("china"); },
         "POST",
         "/api/v1/users/change_location.json",
         true,
         {},
         R"({"location":"china"})"},
        {"login",
         [](VantleAPI& a) { return a.loginWithEmail("reader@example.com", "pw").has_value(); },
         "POST",
         "/api/v1/sessions.json",
         false,
         {},
         R"({"email":"reader@example.com","password":"pw"})"},
        {"twitter",
         [](VantleAPI& a) { return a.getTwitterToken().has_value(); },
         "GET",
         "/api/v1/users/twitter.json",
         true,
         {},
         std::nullopt},
        {"alert message",
         [](VantleAPI& a) { return a.getAlertViewMessage().has_value(); },
         "GET",
         "/api/v1/msg/alertview.json",
         true,
         {{"lang", "en"}},
         std::nullopt},
        {"news list message",
         [](VantleAPI& a) { return a.getNewsListViewMessage("VOA").has_value(); },
         "GET",
         "/api/v1/msg/newslist.json",
         true,
         {{"source", "VOA"}, {"lang", "en"}},
         std::nullopt},
    };
    for (const auto& row : rows) {
        s_double->reset();
        EXPECT_TRUE(row.invoke(api())) << row.name;
        auto req = lastRequest();
        EXPECT_EQ(fnd::jsonString(req, "method"), row.method) << row.name;
        EXPECT_EQ(fnd::jsonString(req, "path"), row.path) << row.name;
        auto q = lastQuery();
        EXPECT_EQ(q.values.count("sign"), row.sign ? 1u : 0u) << row.name;
        EXPECT_EQ(q.values.count("userid"), row.sign ? 1u : 0u) << row.name;
        EXPECT_EQ(q.values.count("timestamp"), 1u) << row.name;
        for (const auto& [k, v] : row.query)
            EXPECT_EQ(q.values[k], v) << row.name << " " << k;
        if (row.body) {
            auto sent = fnd::parseJson(lastBody());
            ASSERT_TRUE(sent) << row.name;
            EXPECT_EQ(fnd::dumpJson(*sent), *row.body) << row.name;
        } else {
            EXPECT_EQ(lastBody(), "") << row.name;
        }
        EXPECT_EQ(req["headers"].value("Content-Type", ""), "application/json") << row.name;
    }
    // The comma of the identifier list is escaped on the wire.
    s_double->reset();
    ASSERT_TRUE(api().storyletsWithIDArray({"12", "34", "56"}));
    // The row compares unescaped values, so the wire form of the comma is checked here on its own.
    EXPECT_NE(fnd::jsonString(lastRequest(), "query").value_or("").find("ids=12%2C34%2C56"),
              std::string::npos);
}

// favoriteWithID returns a date from the reply's "time"; the double uses real time, so the date is
// after 1.6e9 seconds.
TEST_F(VantleAPITest, FavouriteAndUseLogDatesComeFromTheReply) {
    signIn();
    auto when = api().favoriteWithID("1001");
    ASSERT_TRUE(when);
    ASSERT_TRUE(when->has_value());
    // The service speaks its own (real) time; a date was parsed from "time".
    EXPECT_GT((*when)->secondsSince1970, 1.6e9);
    auto favs = api().myFavoritesWithPage(1);
    ASSERT_TRUE(favs);
    ASSERT_EQ(favs->size(), 1u);
    EXPECT_EQ(fnd::jsonString((*favs)[0]["storylet"], "id"), "1001");

    // A "last_sync" that does not parse gives a success with no date, not an error.
    replyMode({{"mode", "json"}, {"status", 200}, {"body", {{"last_sync", "not a date"}}}});
    auto none = api().postUseLogs(fnd::Json::object());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

// An empty or missing file makes postUserAvatar return false without sending anything. A real file
// is sent as image/png with its exact bytes. The avatar is then fetched unsigned from the user's
// own path and matches the upload byte for byte.
TEST_F(VantleAPITest, AvatarUploadAndDownload) {
    signIn();
    const fs::path empty = m_dir / "empty.png";
    writeAll(empty, "");
    auto sent = api().postUserAvatar(empty);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(*sent);
    auto missing = api().postUserAvatar(m_dir / "missing.png");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    EXPECT_TRUE(s_double->requests().empty()) << "nothing is sent for an empty or missing file";

    const fs::path image = m_dir / "avatar.png";
    // The explicit length of 19 keeps every byte of the literal, including the PNG signature's
    // control bytes.
    writeAll(image, std::string("\x89PNG\r\n\x1a\nimage bytes", 19));
    auto uploaded = api().postUserAvatar(image);
    ASSERT_TRUE(uploaded) << uploaded.error().describe();
    EXPECT_TRUE(*uploaded);
    EXPECT_EQ(lastRequest()["headers"].value("Content-Type", ""), "image/png");
    EXPECT_EQ(lastBody(), readAll(image));

    const fs::path copy = m_dir / "copy.png";
    auto got = api().getUserAvatarToPath(copy);
    ASSERT_TRUE(got) << got.error().describe();
    EXPECT_TRUE(*got);
    EXPECT_EQ(readAll(copy), readAll(image));
    EXPECT_EQ(fnd::jsonString(lastRequest(), "path"), std::string("/api/v1/users/") + kUser + "/avatar.json");
    EXPECT_EQ(lastQuery().values.count("sign"), 0u);
}

// Guest sign-up sends the device identifier as "guid" and its SHA-256 hex as password. The guest's
// e-mail starts with the identifier and '@'. After binding to an e-mail, that e-mail logs in as
// the same user, and a wrong password gives 401 with the localised text.
TEST_F(VantleAPITest, GuestSignUpLoginAndBinding) {
    auto record = api().automaticSignUp();
    ASSERT_TRUE(record) << record.error().describe();
    const std::string device = UIDeviceIdentifierAddition::uniqueDeviceIdentifier();
    auto body = fnd::parseJson(lastBody()).value();
    EXPECT_EQ(body["guid"], device);
    EXPECT_EQ(body["password"], fnd::sha256Hex(device));
    auto user = fnd::jsonString(*record, "xuser");
    auto token = fnd::jsonString(*record, "xtoken");
    ASSERT_TRUE(user && token);
    EXPECT_EQ(fnd::jsonString(*record, "xemail")->substr(0, device.size() + 1), device + "@");

    AppUserAuthentication::saveUserId(*user, *token, fnd::jsonString(*record, "xemail"), "Guest", "");
    EXPECT_TRUE(AppUserAuthentication::isGuest());
    auto bound = api().bindAccountToEmail("new@example.com", "newbie", "secret");
    ASSERT_TRUE(bound) << bound.error().describe();
    EXPECT_TRUE(*bound);

    auto login = api().loginWithEmail("new@example.com", "secret");
    ASSERT_TRUE(login);
    EXPECT_EQ(fnd::jsonString(*login, "xuser"), user);

    auto wrong = api().loginWithEmail("new@example.com", "nope");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, 401);
    EXPECT_EQ(wrong.error().localizedDescription, "The e-mail address or the password is wrong.");
}

// Signed out, every call that needs the user fails; the avatar download fails with -1.
TEST_F(VantleAPITest, DroppedRowsSayNothingOnFailure) {
    // No user: the service refuses the user's own rows.
    EXPECT_FALSE(api().changeFullname("x"));
    EXPECT_FALSE(api().changeCurrentDownloadLocation("china"));
    EXPECT_FALSE(api().getCurrentDownloadLocation());
    EXPECT_FALSE(api().getTwitterToken());
    EXPECT_FALSE(api().clearArchivedWords());
    auto avatar = api().getUserAvatarToPath(m_dir / "a.png");
    ASSERT_FALSE(avatar);
    EXPECT_EQ(avatar.error().code, -1);
}

// Each wire key fills its option, and "HTTP_BODY" bytes become text. An empty dictionary gives
// GET, JSON content type, no gzipped body, gzip replies allowed, and no body or download path.
TEST_F(VantleAPITest, OptionsReadTheirWireKeys) {
    fnd::Dictionary d = {{"HTTP_METHOD", "POST"},        {"HTTP_BODY", fnd::Data{'h', 'i'}},
                         {"CONTENT_TYPE", "image/png"},  {"SHOULD_GZIP_REQUEST_BODY", 1},
                         {"ALLOW_GZIP_RESPONSE", false}, {"DOWNLOAD_PATH", "/tmp/x"}};
    auto o = VantleAPIOptions::fromDictionary(d);
    EXPECT_EQ(o.httpMethod, "POST");
    EXPECT_EQ(o.httpBody, "hi");
    EXPECT_EQ(o.contentType, "image/png");
    EXPECT_TRUE(o.shouldGzipRequestBody);
    EXPECT_FALSE(o.allowGzipResponse);
    EXPECT_EQ(o.downloadPath, fs::path("/tmp/x"));
    auto defaults = VantleAPIOptions::fromDictionary({});
    EXPECT_EQ(defaults.httpMethod, "GET");
    EXPECT_EQ(defaults.contentType, "application/json");
    EXPECT_FALSE(defaults.shouldGzipRequestBody);
    EXPECT_TRUE(defaults.allowGzipResponse);
    EXPECT_FALSE(defaults.httpBody);
    EXPECT_FALSE(defaults.downloadPath);
}

// The stored name changes only if the double decompressed the gzipped body, which shows the header
// and the bytes agree.
TEST_F(VantleAPITest, GzipRequestBodiesReachTheService) {
    signIn();
    VantleAPIOptions options;
    options.httpMethod = "POST";
    options.shouldGzipRequestBody = true;
    options.httpBody = R"({"name":"Zipped Name"})";
    auto reply = api().call({"users", "change_name"}, {}, true, options);
    ASSERT_TRUE(reply) << reply.error().describe();
    EXPECT_EQ(lastRequest()["headers"].value("Content-Encoding", ""), "gzip");
    auto users = s_double->control("users");
    ASSERT_TRUE(users);
    bool found = false;
    for (const auto& u : *users)
        if (u.value("xuser", "") == kUser) found = u.value("xfullname", "") == "Zipped Name";
    EXPECT_TRUE(found);
}

// ---- the service's checks and faults, driven through the client ----

TEST_F(VantleAPITest, SignedEndpointsRefuseARequestWithoutASignature) {
    signIn();
    struct Case {
        const char* name;
        const char* method;
        std::string path;
    };
    const std::vector<Case> cases = {
        {"my storylets", "GET", "/api/v1/storylets/mine.json"},
        {"a storylet's audio", "GET", "/api/v1/storylets/1001/audio.json"},
        {"a word sync", "POST", "/api/v1/words/sync.json"},
        {"the use logs", "GET", "/api/v1/usages.json"},
    };
    for (const auto& c : cases) {
        net::Request request;
        request.url = s_double->baseURL() + c.path + "?userid=" + kUser + "&oid=1001&timestamp=1";
        request.method = c.method;
        request.headers = {{"Content-Type", "application/json"}};
        if (std::string(c.method) == "POST") request.body = R"({"words":[],"last_sync":""})";
        auto reply = net::HTTPClient::shared().send(request);
        ASSERT_TRUE(reply) << c.name;
        auto json = reply->json();
        ASSERT_TRUE(json) << c.name;
        EXPECT_EQ(serviceReplyCode(*json), 401) << c.name << ": " << reply->body;
    }
    // The unsigned endpoints stay open.
    EXPECT_TRUE(api().popularStoryletsWithPage(1));
}

// The double checks timestamps within a 600 s window. Restore turns the check off again from its
// destructor, even when an assertion ends the test early. A clock one hour behind is refused with
// TimestampRejected; one 30 s ahead is inside the window.
TEST_F(VantleAPITest, AStaleTimestampIsRefusedWhenTheServiceChecksThem) {
    signIn();
    ASSERT_TRUE(s_double->control("options", {{"check_timestamp", true}, {"timestamp_window", 600}}));
    struct Restore {
        ServiceDoubleProcess& service;
        ~Restore() { EXPECT_TRUE(service.control("options", {{"check_timestamp", false}})); }
    } restore{*s_double};

    clock().setNow(fnd::Date::fromSince1970(double(std::time(nullptr)) - 3600));
    auto stale = api().myStoryletsWithPage(1);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, long(VantleAPIErrorCode::TimestampRejected));

    clock().setNow(fnd::Date::fromSince1970(double(std::time(nullptr)) + 30));
    auto fresh = api().myStoryletsWithPage(1);
    EXPECT_TRUE(fresh) << fresh.error().describe();
}

// A cut-off body, a 64 MiB gzip bomb, JSON nested 200000 deep and an empty body each end in a -1
// error. Only the bomb carries the too-large text, and none of them crashes or passes as a
// success.
TEST_F(VantleAPITest, EveryFaultOfTheServiceIsAnErrorAndNothingElse) {
    VantleAPI::setRequestTimeout(2);
    struct Case {
        const char* name;
        fnd::Json mode;
        std::optional<std::string> description; // of the failure; none: the service's usual
    };
    const std::vector<Case> cases = {
        {"a cut-off body", {{"mode", "cut"}, {"size", 4096}, {"sent", 100}}, std::nullopt},
        {"a gzip bomb",
         {{"mode", "gzipbomb"}, {"size", 64 << 20}},
         "The service sent a reply too large to read. Please try again later."},
        {"deeply nested JSON", {{"mode", "deepjson"}, {"depth", 200000}}, std::nullopt},
        {"an empty reply", {{"mode", "bytes"}, {"body", ""}, {"type", "application/json"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        s_double->reset();
        replyMode(c.mode);
        auto reply = api().popularStoryletsWithPage(1);
        ASSERT_FALSE(reply) << c.name;
        EXPECT_EQ(reply.error().code, -1) << c.name;
        EXPECT_EQ(reply.error().localizedDescription, c.description) << c.name;
    }
    // A delay within the time-out is only slower.
    s_double->reset();
    // One reply delayed 0.3 s stays within the 2 s time-out, so the call succeeds and takes at
    // least 250 ms.
    replyMode({{"mode", "delay"}, {"seconds", 0.3}, {"count", 1}});
    const auto start = std::chrono::steady_clock::now();
    auto slow = api().popularStoryletsWithPage(1);
    EXPECT_TRUE(slow) << slow.error().describe();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

// Both doubles share one state folder. The first lives only inside the block, so it has ended
// before the second starts, and the guest's favourite and synced word must come from the stored
// state.
TEST_F(VantleAPITest, UsersTheirWordsAndFavouritesOutliveARestartOfTheService) {
    testing_support::TempFolder state;
    auto options = ServiceDoubleProcess::Options{};
    options.stateDir = state.path();
    std::string user, token;
    {
        auto first = ServiceDoubleProcess::start(options);
        ASSERT_TRUE(first) << first.error().describe();
        ASSERT_TRUE(m_settings.use(**first));
        auto record = api().automaticSignUp();
        ASSERT_TRUE(record) << record.error().describe();
        user = fnd::jsonString(*record, "xuser").value_or("");
        token = fnd::jsonString(*record, "xtoken").value_or("");
        AppUserAuthentication::saveUserId(user, token, fnd::jsonString(*record, "xemail"), "Guest", "");
        ASSERT_TRUE(api().favoriteWithID("1003"));
        auto synced = api().syncWords(
            fnd::Json::array({{{"word", "harbour"}, {"last", "2024-01-01 00:00:00"}}}), std::nullopt);
        ASSERT_TRUE(synced) << synced.error().describe();
    }
    auto second = ServiceDoubleProcess::start(options);
    ASSERT_TRUE(second) << second.error().describe();
    ASSERT_TRUE(m_settings.use(**second));
    auto favourites = api().myFavoritesWithPage(1);
    ASSERT_TRUE(favourites) << favourites.error().describe();
    EXPECT_NE(fnd::dumpJson(*favourites).find("\"1003\""), std::string::npos) << fnd::dumpJson(*favourites);
    auto words = api().syncWords(fnd::Json::array(), std::nullopt);
    ASSERT_TRUE(words) << words.error().describe();
    EXPECT_NE(fnd::dumpJson(*words).find("harbour"), std::string::npos) << fnd::dumpJson(*words);
    // Points the settings back at the suite's double, because the second double ends with this
    // test.
    ASSERT_TRUE(m_settings.use(*s_double));
}

} // namespace
