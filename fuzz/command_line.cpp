// The command line (one argument per line of the input): options read or fail with a message,
// and a service address that is taken is an http(s) base without a trailing slash.
#include "fuzz/FuzzTarget.h"

#include "Main/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args;
    std::string_view text = vantle_fuzz::asText(data, size);
    while (!text.empty()) {
        const auto nl = text.find('\n');
        args.emplace_back(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    }
    auto options = vantle::parseCommandLine(args);
    if (!options) {
        FUZZ_CHECK(options.error().localizedDescription.has_value(), "a refusal without a reason");
        return 0;
    }
    if (options->service == vantle::ServiceMode::External) {
        const auto& url = options->serviceURL;
        FUZZ_CHECK(url.starts_with("http://") || url.starts_with("https://"), url);
        FUZZ_CHECK(!url.ends_with("/"), url);
    }
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
