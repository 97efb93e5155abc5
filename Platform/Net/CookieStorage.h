// Cookie storage shared by every HTTP transfer and the web view, so a session begun on a web page
// carries over to the client's requests and back. Thread-safe; CookieStorage::shared() lives for
// the process, and may be given a file to keep its cookies across launches.
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // without a leading dot
    std::string path = "/";
    // Seconds since 1970; none for a session cookie.
    std::optional<long long> expires;
    bool secure = false;
    bool httpOnly = false;
    // Sent only to `domain` itself, not to its subdomains.
    bool hostOnly = true;

    bool sameIdentity(const Cookie& o) const {
        return name == o.name && domain == o.domain && path == o.path;
    }
    bool operator==(const Cookie&) const = default;

    // The Netscape cookie-file line that libcurl reads and writes.
    std::string netscapeLine() const;
    static std::optional<Cookie> fromNetscapeLine(std::string_view line);
};

class CookieStorage {
public:
    static std::shared_ptr<CookieStorage> shared();

    std::vector<Cookie> cookies() const;
    // The cookies a request to `url` would carry (domain, path, secure and expiry rules).
    std::vector<Cookie> cookiesForURL(const std::string& url) const;
    // Adds or replaces the cookie with the same name, domain and path.
    void setCookie(const Cookie& cookie);
    void deleteCookie(const Cookie& cookie);
    void removeAll();

    // Folds the outcome of one transfer into the store: cookies that the transfer started with and
    // no longer has were deleted or expired by the server; new or changed ones are taken over.
    // Cookies changed meanwhile by other transfers are left alone.
    void applyTransfer(const std::vector<Cookie>& before, const std::vector<Cookie>& after);

    // Keeps the cookies in `file` (Netscape format, written atomically after each change);
    // persistent cookies there are loaded now. An empty path stops persisting.
    fnd::Status setPersistentFile(std::filesystem::path file);

private:
    void saveLocked() const;

    mutable std::mutex m_mutex;
    std::vector<Cookie> m_cookies;
    std::filesystem::path m_file;
};

} // namespace net
