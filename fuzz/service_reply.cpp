// The service client's handling of replies, over real HTTP from the loopback replier: the input's
// first byte picks the status, the second the endpoint and how the body travels (gzip, or grown
// past the size cap), the rest is the body. What must hold:
// - a call succeeds only for a status under 300 with a JSON object or array whose "code" (number
//   or digits) is under 300 or absent, and then answers exactly that JSON; a "code" of any other
//   form makes the reply a failure;
// - every failure is an error of the API domain with one of its codes, and a "code" of 300 or more
//   in the reply decides which;
// - a reply past the cap fails;
// - a download replaces its file with exactly the body, or leaves the earlier file as it was;
// - `serviceReplyCode` reads "code" as a number or as text of digits, and nothing else.
#include "fuzz/FuzzApp.h"
#include "fuzz/FuzzTarget.h"

#include "Classes/API/VantleAPI.h"
#include "Platform/Foundation/Files.h"

#include <array>
#include <cstring>

namespace {

constexpr std::array<int, 12> kStatuses = {200, 201, 204, 299, 300, 304, 400, 401, 403, 404, 500, 503};
constexpr std::uint8_t kOversize = 0x5A; // the second byte that grows the body past the cap

std::string describe(const fnd::Error& e) {
    return e.domain + " " + std::to_string(e.code) + " " + e.describe();
}

// What the client may answer for a reply, from the reply alone.
struct Expected {
    bool usableJson = false;       // an object or an array
    std::optional<long long> code; // its "code", when it has a readable one
    bool malformedCode = false;    // a "code" that is there but not readable
    fnd::Json json;
};

Expected expectationOf(const std::string& body) {
    Expected e;
    auto parsed = fnd::parseJson(body);
    if (!parsed || !(parsed->is_object() || parsed->is_array())) return e;
    e.usableJson = true;
    if (parsed->is_object()) {
        e.code = serviceReplyCode(*parsed);
        e.malformedCode = hasMalformedServiceReplyCode(*parsed);
    }
    e.json = std::move(*parsed);
    return e;
}

long mappedCode(long long code) {
    return (code == 401 || code == 403 || code == 1001) ? long(code) : long(VantleAPIErrorCode::Failed);
}

void checkError(const fnd::Error& error, int status, const Expected& expected) {
    FUZZ_CHECK(error.domain == VantleAPIErrorDomain(), describe(error));
    FUZZ_CHECK(error.code == 401 || error.code == 403 || error.code == 1001 || error.code == -1,
               describe(error));
    if (expected.code && *expected.code >= 300)
        FUZZ_CHECK(error.code == mappedCode(*expected.code), describe(error));
    else
        FUZZ_CHECK(error.code == -1, describe(error) + " for status " + std::to_string(status));
}

// Decoding rules of "code", checked against the reply as text.
void checkReplyCode(const fnd::Json& reply) {
    const auto code = serviceReplyCode(reply);
    const fnd::Json* member = reply.is_object() ? fnd::jsonMember(reply, "code") : nullptr;
    FUZZ_CHECK(hasMalformedServiceReplyCode(reply) == (member != nullptr && !code),
               "a code neither read nor refused: " + (member ? fnd::dumpJson(*member) : std::string("none")));
    if (!member || member->is_null() || member->is_boolean() || member->is_object() || member->is_array()) {
        FUZZ_CHECK(!code, "a code read from " + (member ? fnd::dumpJson(*member) : std::string("nothing")));
    } else if (member->is_string()) {
        const auto& text = member->get_ref<const std::string&>();
        const bool digits =
            !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos;
        FUZZ_CHECK(digits == code.has_value(), "code text " + text);
        if (digits) FUZZ_CHECK(*code == std::stoll(text), "code text " + text);
    } else if (code) {
        FUZZ_CHECK(static_cast<double>(*code) == member->get<double>(),
                   "code number " + fnd::dumpJson(*member));
    }
}

// convertServerError on its own, for every combination the executor can give it.
void checkConversion(long status, const fnd::Json* json) {
    const auto& api = VantleAPI::sharedAPI();
    // A reply without a readable code counts as one that did not fail.
    const long long code = json && json->is_object() ? serviceReplyCode(*json).value_or(0) : 0;
    const bool malformed = json && hasMalformedServiceReplyCode(*json);
    for (bool transportFailed : {false, true}) {
        for (bool mustHaveJSON : {false, true}) {
            std::optional<fnd::Error> transport;
            if (transportFailed) transport = fnd::Error("NSURLErrorDomain", -1001);
            const auto error = api.convertServerError(status, transport, json, mustHaveJSON);
            if (!json && mustHaveJSON) {
                FUZZ_CHECK(error && error->code == -1, "no JSON where it was needed");
            } else if (malformed) {
                FUZZ_CHECK(error && error->code == -1, "a malformed code was not a failure");
            } else if (code >= 300) {
                FUZZ_CHECK(error && error->code == mappedCode(code), "the reply's code was not used");
            } else {
                FUZZ_CHECK(error.has_value() == (status >= 300 || transportFailed),
                           "status " + std::to_string(status));
                if (error) FUZZ_CHECK(error->code == -1, describe(*error));
            }
            if (error) FUZZ_CHECK(error->domain == VantleAPIErrorDomain(), describe(*error));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    vantle_fuzz::useApplicationState();
    const int status = kStatuses[data[0] % kStatuses.size()];
    const std::uint8_t mode = data[1];
    std::string body(vantle_fuzz::asText(data + 2, size - 2));
    // These statuses carry no body in HTTP; a client reads none even when one is sent.
    if (status == 204 || status == 304) body.clear();

    {
        auto parsed = fnd::parseJson(body);
        if (parsed) checkReplyCode(*parsed);
        checkConversion(status, parsed && (parsed->is_object() || parsed->is_array()) ? &*parsed : nullptr);
        checkConversion(status, nullptr);
    }

    const bool oversize = mode == kOversize && !body.empty();
    if (oversize) {
        std::string grown;
        grown.reserve(kMaxJsonReplyBytes + body.size());
        while (grown.size() <= kMaxJsonReplyBytes)
            grown += body;
        body = std::move(grown);
    }
    const bool gzip = oversize || (mode & 1) != 0;
    const int endpoint = (mode >> 1) % 4;
    vantle_fuzz::LoopbackReplier::shared().set({status, body, gzip, {}});
    const Expected expected = oversize ? Expected{} : expectationOf(body);
    const bool mayAnswer = !oversize && status < 300 && expected.usableJson && !expected.malformedCode &&
                           expected.code.value_or(0) < 300;

    const auto& api = VantleAPI::sharedAPI();
    switch (endpoint) {
    case 0: { // a list
        const auto reply = api.popularStoryletsWithPage(1);
        if (reply) {
            FUZZ_CHECK(mayAnswer, "answered a reply it should refuse, status " + std::to_string(status));
            FUZZ_CHECK(*reply == expected.json, "answered other JSON than was sent");
        } else {
            FUZZ_CHECK(!mayAnswer, "refused a good reply: " + describe(reply.error()));
            checkError(reply.error(), status, expected);
        }
        break;
    }
    case 1: { // a member of the reply
        const auto timeline = api.timelineWithID("s1");
        if (timeline) {
            FUZZ_CHECK(mayAnswer, "answered a reply it should refuse");
            FUZZ_CHECK(*timeline == fnd::jsonString(expected.json, "timeline"),
                       "another timeline than was sent");
        } else {
            FUZZ_CHECK(!mayAnswer, "refused a good reply: " + describe(timeline.error()));
            checkError(timeline.error(), status, expected);
        }
        break;
    }
    case 2: { // a date in the reply
        const auto time = api.favoriteWithID("s1");
        FUZZ_CHECK(time.has_value() == mayAnswer, "status " + std::to_string(status));
        if (!time) checkError(time.error(), status, expected);
        break;
    }
    case 3: { // a download: the file is the body, or stays as it was
        const auto target = fnd::AppHome::applicationSupport() / "audio.mp3";
        FUZZ_CHECK(fnd::writeFileAtomically(target, "earlier").has_value(), "cannot write the earlier file");
        const auto saved = api.audioWithID("s1", target);
        const auto now = fnd::readFile(target);
        FUZZ_CHECK(now.has_value(), "the download's file is gone");
        if (saved) {
            FUZZ_CHECK(status < 300 && expected.code.value_or(0) < 300 && !expected.malformedCode,
                       "a refused reply was saved");
            // Audio asks for no gzip; a body sent gzip anyway is stored as it came.
            if (!gzip) FUZZ_CHECK(*now == body, "the saved file is not the body");
        } else {
            FUZZ_CHECK(*now == "earlier", "a failed download changed the earlier file");
            checkError(saved.error(), status, expected);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    auto input = [](int statusIndex, int mode, std::string body) {
        return std::string(1, char(statusIndex)) + std::string(1, char(mode)) + body;
    };
    return {
        input(0, 0, R"([{"id":"a1","title":"One"}])"),
        input(0, 1, R"({"code":"401","error":"error.msg.unauthorized"})"),
        input(7, 2, R"({"code":401})"),
        input(0, 2, R"({"timeline":"1\t0\thello"})"),
        input(0, 3, R"({"code":"1001"})"),
        input(0, 4, R"({"time":"2024-01-02T03:04:05Z"})"),
        input(10, 5, R"({"error":"x"})"),
        input(0, 6, "ID3 not really audio"),
        input(0, 6, R"({"code":"500"})"),
        input(0, kOversize, R"({"a":[1,2,3]},)"),
    };
}
