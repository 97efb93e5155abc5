/*
 * Rewrites each host setting that holds a full address to the one base address, first in the fixed
 * list of named members, then in any string value whose key ends in "Host"; bare host names keep
 * their value.
 */
#include "Main/ServiceSettings.h"

namespace vantle {
namespace {

bool isAddress(const std::string& s) {
    // rfind from position 0 matches only at the very start, so a plain host name with no scheme is
    // never rewritten.
    return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

bool endsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

void pointAtService(BuildSettings& settings, const std::string& baseURL) {
    for (std::string* host : {&settings.apiHost, &settings.messageHost, &settings.webHost, &settings.pushHost,
                              &settings.reportHost, &settings.storeWebHost, &settings.twitterHost,
                              &settings.shortenerHost, &settings.graphHost, &settings.socialDialogHost})
        if (isAddress(*host)) *host = baseURL;
    for (auto& [key, value] : settings.values)
        if (const std::string* s = value.string(); s && endsWith(key, "Host") && isAddress(*s))
            value = baseURL;
}

} // namespace vantle
