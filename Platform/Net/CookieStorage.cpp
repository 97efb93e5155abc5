/*
 * Keeps an in-memory list of cookies behind one mutex and mirrors it to a Netscape-format file.
 * Each Cookie converts to and from one tab-separated line, and that line format serves both the
 * file on disk and libcurl's cookie engine. Reads leave out expired cookies without removing them,
 * and every change rewrites the whole file through saveLocked while the lock is still held.
 * applyTransfer merges one transfer's before and after snapshots so that transfers running side by
 * side do not undo each other's changes.
 */
#include "Platform/Net/CookieStorage.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

namespace net {
namespace {

// HttpOnly cookies carry this prefix in the domain field. It is checked before the comment test,
// because it also starts with '#'.
constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// A session cookie (no expiry) never counts as expired, and a cookie whose expiry equals `now`
// already does.
bool isExpired(const Cookie& c, long long now) {
    return c.expires && *c.expires <= now;
}

// `host` arrives lowercased from cookiesForURL. A host-only cookie needs an exact match; otherwise
// a subdomain matches only at a label boundary. For domain "example.com", host "a.example.com"
// passes because the character before the suffix is '.', while "badexample.com" fails.
bool domainMatches(const Cookie& c, const std::string& host) {
    std::string domain = lower(c.domain);
    if (host == domain) return true;
    if (c.hostOnly) return false;
    return host.size() > domain.size() && host.ends_with(domain) &&
           host[host.size() - domain.size() - 1] == '.';
}

// The path must match on '/' boundaries: cookie path "/a" matches "/a" and "/a/b" but not "/ab",
// while "/a/" matches "/a/b" directly. The index read stays in range because an equal request path
// has already returned.
bool pathMatches(const std::string& cookiePath, const std::string& requestPath) {
    if (requestPath == cookiePath) return true;
    if (!requestPath.starts_with(cookiePath)) return false;
    return cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

} // namespace

std::string Cookie::netscapeLine() const {
    std::string line;
    // The fields are domain (with a leading '.' when subdomains are included), subdomain flag,
    // path, secure flag, expiry, name and value. A session cookie is written with expiry 0, which
    // fromNetscapeLine reads back as no expiry.
    if (httpOnly) line += kHttpOnlyPrefix;
    if (!hostOnly) line += '.';
    line += domain;
    line += hostOnly ? "\tFALSE\t" : "\tTRUE\t";
    line += path.empty() ? "/" : path;
    line += secure ? "\tTRUE\t" : "\tFALSE\t";
    line += std::to_string(expires.value_or(0));
    line += '\t';
    line += name;
    line += '\t';
    line += value;
    return line;
}

std::optional<Cookie> Cookie::fromNetscapeLine(std::string_view line) {
    // Trailing CR and LF are stripped, so a file with CRLF line endings parses the same.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    Cookie c;
    if (line.starts_with(kHttpOnlyPrefix)) {
        c.httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    } else if (line.empty() || line.front() == '#') {
        return std::nullopt;
    }
    std::vector<std::string_view> f;
    std::size_t pos = 0;
    // Seven fields; the value is everything after the sixth tab and may be empty.
    for (int i = 0; i < 6; ++i) {
        std::size_t tab = line.find('\t', pos);
        if (tab == std::string_view::npos) return std::nullopt;
        f.push_back(line.substr(pos, tab - pos));
        pos = tab + 1;
    }
    f.push_back(line.substr(pos));
    std::string_view domain = f[0];
    if (domain.starts_with('.')) domain.remove_prefix(1);
    // A host name or address, nothing else: a domain such as "#x" would write a line that reads
    // back as a comment (and "..x" one that reads back as another domain), so the cookie would
    // vanish or change at the next launch.
    const bool hostLike = std::all_of(domain.begin(), domain.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return std::isalnum(u) || u == '-' || u == '.' || u == '_' || u == ':' || u == '[' || u == ']';
    });
    // A line with an empty cookie name is rejected too.
    if (domain.empty() || domain.front() == '.' || !hostLike || f[5].empty()) return std::nullopt;
    c.domain = std::string(domain);
    c.hostOnly = f[1] != "TRUE";
    c.path = f[2].empty() ? "/" : std::string(f[2]);
    c.secure = f[3] == "TRUE";
    long long exp = 0;
    // The expiry must be a decimal number that fills its whole field, so "12x" or an empty field
    // rejects the line.
    auto [p, ec] = std::from_chars(f[4].data(), f[4].data() + f[4].size(), exp);
    if (ec != std::errc() || p != f[4].data() + f[4].size()) return std::nullopt;
    if (exp != 0) c.expires = exp;
    c.name = std::string(f[5]);
    c.value = std::string(f[6]);
    return c;
}

std::shared_ptr<CookieStorage> CookieStorage::shared() {
    // Made on the first call and never replaced, so every caller shares one store.
    static const std::shared_ptr<CookieStorage> storage = std::make_shared<CookieStorage>();
    return storage;
}

std::vector<Cookie> CookieStorage::cookies() const {
    std::lock_guard lock(m_mutex);
    // Expired cookies stay in m_cookies; they are only filtered out here and when saving.
    long long now = std::time(nullptr);
    std::vector<Cookie> out;
    for (const auto& c : m_cookies)
        if (!isExpired(c, now)) out.push_back(c);
    return out;
}

std::vector<Cookie> CookieStorage::cookiesForURL(const std::string& url) const {
    auto parsed = fnd::URL::parse(url);
    if (!parsed || parsed->host.empty()) return {};
    std::string host = lower(parsed->host);
    std::string path = parsed->path.empty() ? "/" : parsed->path;
    bool https = lower(parsed->scheme) == "https";
    std::vector<Cookie> out;
    // cookies() takes the lock itself, so this method must not hold it. Secure cookies go only to
    // https URLs, and the stable sort keeps store order among paths of equal length.
    for (const auto& c : cookies())
        if (domainMatches(c, host) && pathMatches(c.path, path) && (!c.secure || https)) out.push_back(c);
    // Longer paths first, as browsers send them.
    std::stable_sort(out.begin(), out.end(),
                     [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

// Identity is name, domain and path only. A cookie that differs only in value or flags therefore
// replaces the old one in place.
void CookieStorage::setCookie(const Cookie& cookie) {
    std::lock_guard lock(m_mutex);
    auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                           [&](const Cookie& c) { return c.sameIdentity(cookie); });
    if (it != m_cookies.end())
        *it = cookie;
    else
        m_cookies.push_back(cookie);
    saveLocked();
}

void CookieStorage::deleteCookie(const Cookie& cookie) {
    std::lock_guard lock(m_mutex);
    // Cookies are removed by identity, whatever value is stored, and the file is rewritten even
    // when nothing matched.
    std::erase_if(m_cookies, [&](const Cookie& c) { return c.sameIdentity(cookie); });
    saveLocked();
}

void CookieStorage::removeAll() {
    std::lock_guard lock(m_mutex);
    m_cookies.clear();
    saveLocked();
}

void CookieStorage::applyTransfer(const std::vector<Cookie>& before, const std::vector<Cookie>& after) {
    std::lock_guard lock(m_mutex);
    bool changed = false;
    // Worked case: before holds A=1 and after has no A. If the store still holds exactly A=1 (all
    // fields compared), it is erased. If another transfer has meanwhile stored A=2, nothing
    // matches and A=2 stays.
    for (const auto& b : before) {
        bool kept =
            std::any_of(after.begin(), after.end(), [&](const Cookie& a) { return a.sameIdentity(b); });
        if (kept) continue;
        // Only what this transfer saw is removed; a newer value set meanwhile stays.
        changed |= std::erase_if(m_cookies, [&](const Cookie& c) { return c == b; }) > 0;
    }
    for (const auto& a : after) {
        auto was =
            std::find_if(before.begin(), before.end(), [&](const Cookie& b) { return b.sameIdentity(a); });
        // A cookie that the transfer left unchanged is skipped, so it cannot overwrite a newer
        // value with this transfer's older copy.
        if (was != before.end() && *was == a) continue;
        auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                               [&](const Cookie& c) { return c.sameIdentity(a); });
        if (it != m_cookies.end())
            *it = a;
        else
            m_cookies.push_back(a);
        changed = true;
    }
    if (changed) saveLocked();
}

fnd::Status CookieStorage::setPersistentFile(std::filesystem::path file) {
    std::lock_guard lock(m_mutex);
    // The path is stored before the file is read, so later changes are saved there even when the
    // file does not exist yet.
    m_file = std::move(file);
    if (m_file.empty() || !fnd::fileExists(m_file)) return {};
    auto text = fnd::readFile(m_file);
    if (!text) return fnd::fail(text.error());
    // Expired lines and lines that do not parse, such as the header comment, are skipped. A cookie
    // already in memory with the same identity wins over the one from the file.
    long long now = std::time(nullptr);
    std::size_t pos = 0;
    while (pos < text->size()) {
        std::size_t nl = text->find('\n', pos);
        // A last line without a trailing newline is still read.
        if (nl == std::string::npos) nl = text->size();
        if (auto c = Cookie::fromNetscapeLine(std::string_view(*text).substr(pos, nl - pos));
            c && !isExpired(*c, now)) {
            auto it = std::find_if(m_cookies.begin(), m_cookies.end(),
                                   [&](const Cookie& o) { return o.sameIdentity(*c); });
            if (it == m_cookies.end()) m_cookies.push_back(*c);
        }
        pos = nl + 1;
    }
    return {};
}

void CookieStorage::saveLocked() const {
    if (m_file.empty()) return;
    std::string text = "# Netscape HTTP Cookie File\n";
    long long now = std::time(nullptr);
    // Session cookies end with the process, as they do in a browser.
    for (const auto& c : m_cookies)
        if (c.expires && !isExpired(c, now)) text += c.netscapeLine() + "\n";
    // A failed write is only logged; the in-memory store is unchanged and no caller is told.
    fnd::logIfFailed("saving the cookies", fnd::writeFileAtomically(m_file, text));
}

} // namespace net
