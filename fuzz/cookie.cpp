// Cookie-file lines (written by libcurl and by the store, read back at launch): a line that reads
// is written back to the same cookie, and the store hands it out only to URLs it belongs to.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/CookieStorage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);
    const auto split = text.find('\n');
    const auto line = text.substr(0, split);
    auto cookie = net::Cookie::fromNetscapeLine(line);
    if (!cookie) return 0;
    auto again = net::Cookie::fromNetscapeLine(cookie->netscapeLine());
    FUZZ_CHECK(again && *again == *cookie, cookie->netscapeLine());

    // The rest of the input is a URL asking for cookies.
    net::CookieStorage storage;
    storage.setCookie(*cookie);
    const std::string url(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
    for (const auto& sent : storage.cookiesForURL(url)) {
        auto parsed = fnd::URL::parse(url);
        FUZZ_CHECK(parsed.has_value(), url);
        FUZZ_CHECK(!sent.secure || fnd::toLower(parsed->scheme) == "https", url); // schemes ignore case
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
