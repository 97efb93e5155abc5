// URLShortener: asks the link-shortening service for a short link of a long URL. The request is
// GET <host>/shorten?longUrl=<escaped URL>&format=txt; the plain-text body is the answer (see
// ShareReplies.h for its meanings). The host comes from the build settings and must be an http or
// https URL; without one the completion gets no body. Main thread: the completion runs there.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace svc {

class URLShortener {
public:
    // The body of a 2xx reply; nullopt when the request failed or the host is not usable.
    using Completion = std::function<void(std::optional<std::string> body)>;
    static void shorten(const std::string& host, const std::string& longURL, Completion completion);
};

} // namespace svc
