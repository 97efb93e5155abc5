/*
 * Sends a request with the given method to the loopback service at base() plus the path, without
 * cookies, and returns the reply's JSON or the transport error; posts() and resetPosts() are built
 * on it.
 */
#include "tests/Sharing/SharingTestSupport.h"

#include "Platform/Net/HTTPClient.h"

namespace sharing_test {

fnd::Result<fnd::Json> SharingTest::fetch(const std::string& path, const std::string& method) const {
    net::Request request;
    request.url = base() + path;
    request.method = method;
    request.useCookies = false;
    auto reply = net::HTTPClient::shared().send(request);
    if (!reply) return fnd::fail(reply.error());
    return reply->json();
}

} // namespace sharing_test
