// The addresses the web log-in page leads to, sorted into the flow's steps (the token page, a failed
// or cancelled log-in) or "other". The session is taken from the cookies of a Token address, so
// what must hold is that only the web host's own addresses are ever one of the steps - judged by
// libcurl, the library that would really fetch the address, not by our own URL parser alone.
#include "fuzz/FuzzTarget.h"

#include "Classes/API/AppUserAuthWebView.h"
#include "Platform/Foundation/Text.h"

#include <curl/curl.h>

namespace {

constexpr const char* kWebHost = "https://web.example.com:8443/base";

struct CurlURL {
    CURLU* handle = curl_url();
    ~CurlURL() { curl_url_cleanup(handle); }
    std::optional<std::string> part(CURLUPart which) const {
        char* text = nullptr;
        if (curl_url_get(handle, which, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return std::nullopt;
        std::string out(text);
        curl_free(text);
        return out;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string url(vantle_fuzz::asText(data, size));
    const auto step = AppUserAuthWebView::classify(url, kWebHost);
    if (step == AppUserAuthAddress::Other) return 0;
    CurlURL curl;
    // A web view would not load what libcurl cannot read either.
    if (url.find('\0') != std::string::npos ||
        curl_url_set(curl.handle, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return 0;
    const auto scheme = curl.part(CURLUPART_SCHEME);
    const auto host = curl.part(CURLUPART_HOST);
    const auto port = curl.part(CURLUPART_PORT);
    const auto user = curl.part(CURLUPART_USER);
    FUZZ_CHECK(scheme && fnd::equalsIgnoringCase(*scheme, "https"), "a step on another scheme: " + url);
    FUZZ_CHECK(host && fnd::equalsIgnoringCase(*host, "web.example.com"), "a step on another host: " + url);
    FUZZ_CHECK(port && *port == "8443", "a step on another port: " + url);
    FUZZ_CHECK(!user || user->empty(), "a step with a user name, read as a host by one parser: " + url);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {
        "https://web.example.com:8443/base/users/token",
        "https://WEB.example.com:8443/Base/login/failed",
        "https://web.example.com:8443/base/",
        "https://web.example.com:8443/base/users/twitter?x=1",
        "https://evil.example\\@web.example.com:8443/base/users/token",
        "https://web.example.com:8443@evil.example/base/users/token",
        "https://web.example.com:8443/base/../base/users/token",
    };
}
