/*
 * Parses absolute URLs into parts, builds file URLs, percent-escapes and unescapes text, and
 * resolves references against a base. URL::parse cuts off the fragment, then the query, then an
 * optional authority with user info, host and port. It unescapes user, password, host and path
 * through unescapeOrRaw, which keeps text as written when it does not unescape to valid UTF-8. The
 * escapers share escapeWith and appendEscaped and differ only in which bytes they keep. Resolution
 * works on URLReference, whose optional parts tell an absent part from an empty one: split takes a
 * string apart, resolve combines two splits and join rebuilds the string.
 */
#include "Platform/Foundation/URL.h"

#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Text.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace fnd {

namespace {

bool isAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
bool isHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Emits '%' and the byte's hex digits in upper case. Each byte of a multi-byte character is
// escaped on its own.
void appendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += hexEncode(std::string_view(reinterpret_cast<const char*>(&c), 1), HexCase::Upper);
}

template <typename Keep> std::string escapeWith(std::string_view text, Keep keep) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// Text with a bad escape, or one that unescapes to invalid UTF-8, is kept as written, so "100%"
// and "%FF" do not fail the parse.
std::string unescapeOrRaw(std::string_view s) {
    auto u = percentUnescape(s);
    return u ? *u : std::string(s);
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (!isAlnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    URL url;
    url.absoluteString = std::string(text);
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    url.resourceSpecifier = std::string(rest);

    // The fragment is cut first, so a '?' after '#' belongs to the fragment. Query and fragment
    // stay escaped, unlike user, host and path.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto q = rest.find('?'); q != std::string_view::npos) {
        url.query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    // Without "//" there is no authority, so "mailto:a@b" has path "a@b" and no host.
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last '@' ends the user info, so an earlier '@' stays in the user part. User and
        // password split at the first ':'.
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view info = authority.substr(0, at);
            authority = authority.substr(at + 1);
            if (auto c = info.find(':'); c != std::string_view::npos) {
                url.user = unescapeOrRaw(info.substr(0, c));
                url.password = unescapeOrRaw(info.substr(c + 1));
            } else {
                url.user = unescapeOrRaw(info);
            }
        }
        std::string_view portText;
        // A bracketed host is kept raw without its brackets, and only ":port" may follow the
        // closing bracket.
        if (authority.starts_with("[")) {
            auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            url.host = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
            url.host = unescapeOrRaw(authority.substr(0, c));
            portText = authority.substr(c + 1);
        } else {
            url.host = unescapeOrRaw(authority);
        }
        if (!portText.empty()) {
            // More than five digits, a non-digit or a value over 65535 rejects the whole URL; five
            // digits cannot overflow the int.
            if (portText.size() > 5) return std::nullopt;
            int port = 0;
            for (char c : portText) {
                if (c < '0' || c > '9') return std::nullopt;
                port = port * 10 + (c - '0');
            }
            if (port > 65535) return std::nullopt;
            url.port = port;
        }
    }
    url.path = unescapeOrRaw(rest);
    return url;
}

URL URL::fileURL(std::string_view path) {
    // Built part by part: a path is never a host. Through the general parser a relative path such
    // as "a:b" would read as host "a" with a bad port, and "a/b" as host "a".
    std::string absolute(path);
    // A relative path is appended to the current directory, or to "/" when that cannot be read.
    if (!absolute.starts_with('/')) {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::current_path(ec);
        absolute = (ec ? std::string("/") : base.string()) + (absolute.empty() ? "" : "/" + absolute);
        if (!absolute.starts_with('/')) absolute.insert(0, "/");
    }
    URL url;
    url.scheme = "file";
    url.resourceSpecifier = "//" + percentEscape(absolute, "/!$&'()*+,;=:@");
    url.absoluteString = "file:" + url.resourceSpecifier;
    url.path = std::move(absolute);
    return url;
}

// Trailing slashes are ignored unless they are the root: "/a/b/" gives "b", "/" gives "/" and ""
// gives "".
std::string URL::lastPathComponent() const {
    std::string_view p = path;
    while (p.size() > 1 && p.back() == '/')
        p.remove_suffix(1);
    if (p == "/") return "/";
    auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

// A dot at the start or end of the last component starts no extension: "a.tar.gz" gives "gz",
// while ".profile" and "name." give "".
std::string URL::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
    return last.substr(dot + 1);
}

// Items split at '&', then at the first '='; empty items are skipped and '+' stays as it is.
// "a=1&&b&c=x=y" gives (a,1), (b,""), (c,x=y).
std::vector<std::pair<std::string, std::string>> URL::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    if (query.empty()) return items;
    for (const auto& item : split(query, "&")) {
        if (item.empty()) continue;
        auto eq = item.find('=');
        if (eq == std::string::npos) {
            items.emplace_back(unescapeOrRaw(item), std::string());
        } else {
            items.emplace_back(unescapeOrRaw(std::string_view(item).substr(0, eq)),
                               unescapeOrRaw(std::string_view(item).substr(eq + 1)));
        }
    }
    return items;
}

// Unreserved characters are always kept. keep adds ASCII characters only, so non-ASCII bytes are
// escaped even when listed.
std::string percentEscape(std::string_view text, std::string_view keep) {
    return escapeWith(text, [&](unsigned char c) {
        return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' ||
               (c < 0x80 && keep.find(static_cast<char>(c)) != std::string_view::npos);
    });
}

std::string escapeQueryValue(std::string_view text) {
    // Of the printable ASCII characters only letters, digits and "-._" are neither illegal in a URL
    // nor among the 30 the service client escapes in addition.
    return escapeWith(text, [](unsigned char c) { return isAlnum(c) || c == '-' || c == '.' || c == '_'; });
}

// Reserved characters are kept along with unreserved ones, so '/', '?' and '#' keep their meaning;
// spaces and non-ASCII bytes are escaped.
std::string escapeURL(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool keep = isAlnum(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) !=
                                      std::string_view::npos;
        // An existing escape stays as it is, so escaping twice changes nothing; a lone "%" is escaped.
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) keep = true;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

// Hex digits of either case are accepted. A '%' without two hex digits after it, or a result that
// is not valid UTF-8, makes the whole call fail, as with "%2" or "%FF".
std::optional<std::string> percentUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
        out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
        i += 2;
    }
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

} // namespace fnd

// --- references resolved against a base ---

namespace fnd {
namespace {

bool isSchemeChar(char c, bool first) {
    if (std::isalpha(static_cast<unsigned char>(c))) return true;
    return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// "/a/b/../c/./d" copies "/a" and "/b", then "/../" drops "/b" and "/./" is skipped, giving
// "/a/c/d". Leading "../" of a relative path is discarded, and ".." cannot climb above the start.
std::string removeDotSegments(std::string in) {
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../"))
            in.erase(0, 3);
        else if (in.starts_with("./"))
            in.erase(0, 2);
        else if (in.starts_with("/./"))
            in.erase(0, 2);
        else if (in == "/.")
            in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in == "/.." ? "/" : in.substr(3);
            const auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..")
            in.clear();
        else {
            const auto next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in = next == std::string::npos ? std::string() : in.substr(next);
        }
    }
    return out;
}

} // namespace

URLReference URLReference::split(std::string_view s) {
    URLReference p;
    if (auto hash = s.find('#'); hash != std::string_view::npos) {
        p.fragment = std::string(s.substr(hash + 1));
        s = s.substr(0, hash);
    }
    if (auto colon = s.find(':'); colon != std::string_view::npos && colon > 0) {
        const auto stop = s.find_first_of("/?");
        bool ok = stop == std::string_view::npos || colon < stop;
        for (std::size_t i = 0; ok && i < colon; ++i)
            ok = isSchemeChar(s[i], i == 0);
        if (ok) {
            p.scheme = std::string(s.substr(0, colon));
            s = s.substr(colon + 1);
        }
    }
    if (s.starts_with("//")) {
        s = s.substr(2);
        const auto end = s.find_first_of("/?");
        p.authority = std::string(s.substr(0, end));
        s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    }
    if (auto q = s.find('?'); q != std::string_view::npos) {
        p.query = std::string(s.substr(q + 1));
        s = s.substr(0, q);
    }
    p.path = std::string(s);
    return p;
}

std::string URLReference::join() const {
    std::string out;
    if (scheme) out += *scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string URL::resolve(std::string_view base, std::string_view reference) {
    const URLReference r = URLReference::split(reference);
    const URLReference b = URLReference::split(base);
    URLReference t;
    if (r.scheme) {
        t = r;
        t.path = removeDotSegments(r.path);
    } else {
        if (r.authority) {
            t.authority = r.authority;
            t.path = removeDotSegments(r.path);
            t.query = r.query;
        } else {
            if (r.path.empty()) {
                t.path = b.path;
                t.query = r.query ? r.query : b.query;
            } else {
                if (r.path.starts_with("/")) {
                    t.path = removeDotSegments(r.path);
                } else {
                    std::string merged;
                    if (b.authority && b.path.empty())
                        merged = "/" + r.path;
                    else {
                        // Everything after the base's last '/' is replaced; a base path with no
                        // '/' contributes nothing.
                        const auto slash = b.path.rfind('/');
                        merged = (slash == std::string::npos ? std::string() : b.path.substr(0, slash + 1)) +
                                 r.path;
                    }
                    t.path = removeDotSegments(merged);
                }
                t.query = r.query;
            }
            t.authority = b.authority;
        }
        t.scheme = b.scheme;
    }
    // The fragment always comes from the reference, so the base's fragment never survives.
    t.fragment = r.fragment;
    // Only the scheme is lower-cased; authority and path keep their case.
    if (t.scheme)
        for (auto& c : *t.scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t.join();
}

} // namespace fnd
