// URLs: parsing into parts, percent-escaping and unescaping, query strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fnd {

struct URL {
    // user, password, host and path are unescaped; query and fragment stay as written.
    std::string scheme, user, password, host, path, query, fragment;
    std::optional<int> port;
    // The part after "scheme:" as written (the platform's resource specifier).
    std::string resourceSpecifier;
    std::string absoluteString;

    static std::optional<URL> parse(std::string_view text); // nullopt when no scheme
    // A file URL with an empty host for a path (its bytes kept as they are); a relative path is
    // taken from the current directory.
    static URL fileURL(std::string_view path);
    bool isFileURL() const { return scheme == "file"; }
    std::string lastPathComponent() const;
    std::string pathExtension() const;
    std::vector<std::pair<std::string, std::string>> queryItems() const; // unescaped
    // `reference` resolved against the absolute `base` as a browser does: relative paths merge
    // with the base's folder, "." and ".." segments are removed, an absent part is taken from the
    // base. The scheme comes back in lower case; nothing else is normalised.
    static std::string resolve(std::string_view base, std::string_view reference);
};

// Escapes everything but unreserved characters (A-Z a-z 0-9 - . _ ~) and `keep`.
std::string percentEscape(std::string_view text, std::string_view keep = "");
// The service client's query-value rule: escapes, in UTF-8, every character outside the URL-legal
// set and also these 30: ! * ' ( ) ; : @ & = + $ , / ? % # [ ] " space < > \ ^ ` { | } ~
std::string escapeQueryValue(std::string_view text);
// Escapes a whole URL: characters not legal anywhere in a URL, leaving its structure intact.
std::string escapeURL(std::string_view text);
// Replaces %XX escapes (UTF-8); nullopt when the result is not valid UTF-8 or an escape is malformed.
std::optional<std::string> percentUnescape(std::string_view text);

} // namespace fnd

// --- references resolved against a base ---

namespace fnd {

// The five parts of a URL reference as written (nothing unescaped); an absent part differs from an
// empty one ("http://h?" has an empty query, "http://h" none).
struct URLReference {
    std::optional<std::string> scheme, authority, query, fragment;
    std::string path;

    static URLReference split(std::string_view text);
    std::string join() const;
};

} // namespace fnd
