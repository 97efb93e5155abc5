// URLs from the service, web pages and links: parsing keeps the text and a port in range; escaping
// and unescaping give back what went in; a file URL keeps its path whatever the path looks like.
#include "fuzz/FuzzTarget.h"

#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = vantle_fuzz::asText(data, size);

    if (auto url = fnd::URL::parse(text)) {
        FUZZ_CHECK(url->absoluteString == text, text);
        FUZZ_CHECK(!url->scheme.empty(), text);
        FUZZ_CHECK(!url->port || (*url->port >= 0 && *url->port <= 65535), text);
        (void)url->lastPathComponent();
        (void)url->pathExtension();
        (void)url->queryItems();
    }

    const std::string path = "/" + std::string(text);
    const fnd::URL file = fnd::URL::fileURL(path);
    FUZZ_CHECK(file.isFileURL(), path);
    FUZZ_CHECK(file.host.empty(), path);
    FUZZ_CHECK(file.path == path, path);
    auto reparsed = fnd::URL::parse(file.absoluteString);
    FUZZ_CHECK(reparsed.has_value(), file.absoluteString);
    FUZZ_CHECK(reparsed->host.empty() && !reparsed->port, file.absoluteString);
    if (fnd::isValidUtf8(path)) FUZZ_CHECK(reparsed->path == path, file.absoluteString);
    const fnd::URL relative = fnd::URL::fileURL(text); // "a:b" once parsed as a host and a port
    FUZZ_CHECK(relative.isFileURL() && relative.host.empty() && !relative.port, text);

    if (fnd::isValidUtf8(text)) {
        FUZZ_CHECK(fnd::percentUnescape(fnd::percentEscape(text)) == std::string(text), text);
        FUZZ_CHECK(fnd::percentUnescape(fnd::escapeQueryValue(text)) == std::string(text), text);
    }
    const std::string escaped = fnd::escapeURL(text);
    FUZZ_CHECK(fnd::escapeURL(escaped) == escaped, text);
    if (auto unescaped = fnd::percentUnescape(text)) FUZZ_CHECK(fnd::isValidUtf8(*unescaped), text);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
