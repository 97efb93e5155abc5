/*
 * Sends a GET to the shortener host's /shorten endpoint for a long URL, and gives the completion
 * either the body of a 2xx reply or nullopt. Trailing slashes are trimmed from the host before it
 * is checked. An unusable host is answered by posting nullopt to the main run loop, not by calling
 * the completion at once.
 */
#include "Platform/Services/URLShortener.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/HTTPClient.h"
#include "Platform/Services/ShareReplies.h"

namespace svc {

void URLShortener::shorten(const std::string& host, const std::string& longURL, Completion completion) {
    std::string base = host;
    // Trimming keeps a host such as "h/" from giving "h//shorten".
    while (base.ends_with('/'))
        base.pop_back();
    if (!isWebURL(base)) {
        fnd::Log::write(fnd::LogLevel::Warning,
                        "URL shortening: no http(s) shortener host in the build settings");
        fnd::RunLoop::main().post([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    net::Request request;
    request.url = base + "/shorten?longUrl=" + fnd::percentEscape(longURL) + "&format=txt";
    request.timeout = 20;
    request.useCookies = false;
    request.maxResponseBytes = 64 * 1024;
    net::HTTPClient::shared().sendAsync(
        std::move(request), [completion = std::move(completion)](fnd::Result<net::Response> reply) {
            if (!reply) {
                fnd::logWarning("shortening a link", reply.error());
                completion(std::nullopt);
            } else if (reply->status < 200 || reply->status >= 300) {
                // A reply with a non-2xx status carries no usable link, so its body is dropped
                // without logging.
                completion(std::nullopt);
            } else {
                completion(std::move(reply->body));
            }
        });
}

} // namespace svc
