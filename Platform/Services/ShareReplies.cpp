/*
 * Turns raw replies from the shortener, the log-in hand-back URL and the two social APIs into
 * typed outcomes or errors in kGraphErrorDomain and kTwitterErrorDomain. isWebURL backs the
 * shortener check, and isRefusedTokenError reads the codes that parseGraphReply and
 * parseStatusUpdateReply put into their errors.
 */
#include "Platform/Services/ShareReplies.h"

#include "Platform/Foundation/Json.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"

#include <charconv>
#include <cmath>

namespace svc {

namespace {

// The HTTP status of a request whose credentials are refused.
constexpr long kUnauthorized = 401;

// Strips only CR and LF at both ends; surrounding spaces or tabs stay and make the text fail
// isWebURL.
std::string_view trimLineBreaks(std::string_view s) {
    auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (!s.empty() && isBreak(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBreak(s.back()))
        s.remove_suffix(1);
    return s;
}

std::optional<std::string> jsonText(const fnd::Json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    return fnd::jsonString(j, key);
}

} // namespace

bool isWebURL(std::string_view text) {
    // Texts over 4096 bytes and any holding a control byte, a space or DEL are refused before
    // parsing; bytes above 0x7f pass.
    if (text.empty() || text.size() > 4096) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f) return false;
    auto url = fnd::URL::parse(text);
    if (!url) return false;
    const std::string scheme = fnd::toLower(url->scheme);
    // The resource part must begin with "//", so the URL has the authority form rather than just a
    // scheme and a path.
    return (scheme == "http" || scheme == "https") && !url->host.empty() &&
           fnd::startsWith(url->resourceSpecifier, "//");
}

ShortenerReply parseShortenerReply(std::string_view body) {
    const std::string_view text = trimLineBreaks(body);
    if (text == "ALREADY_A_BITLY_LINK") return {ShortenerReply::Kind::AlreadyShort, {}};
    if (isWebURL(text)) return {ShortenerReply::Kind::Link, std::string(text)};
    return {};
}

LoginHandBack parseLoginHandBack(std::string_view url, std::string_view expectedScheme) {
    LoginHandBack out;
    const auto ref = fnd::URLReference::split(url);
    // The scheme compares case-insensitively, but the authority must be exactly "authorize"; an
    // empty expected scheme matches nothing.
    if (!ref.scheme || expectedScheme.empty() || !fnd::equalsIgnoringCase(*ref.scheme, expectedScheme))
        return out;
    if (ref.authority.value_or("") != "authorize") return out;
    out.matches = true;
    // The values come in the fragment; some versions of the dialog put them in the query.
    std::string pairs = ref.fragment.value_or("");
    if (ref.query) pairs += (pairs.empty() ? "" : "&") + *ref.query;
    for (const auto& piece : fnd::split(pairs, "&")) {
        const auto eq = piece.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = piece.substr(0, eq);
        // '+' becomes a space before unescaping; a value that does not unescape is skipped.
        const auto value = fnd::percentUnescape(fnd::replaceAll(piece.substr(eq + 1), "+", " "));
        if (!value) continue;
        if (name == "access_token" && !value->empty()) {
            out.token = *value;
        } else if (name == "expires_in") {
            double seconds = 0;
            auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
            // expires_in must parse whole as a finite, non-negative number, so "3600" gives 3600
            // while "3600s" or "-1" leave expiresIn unset.
            if (ec == std::errc() && end == value->data() + value->size() && std::isfinite(seconds) &&
                seconds >= 0)
                out.expiresIn = seconds;
        } else if (name == "error" || name == "error_reason") {
            out.cancelled = true;
        }
    }
    // An error pair wins over a token in the same URL.
    if (out.cancelled) out.token.reset();
    return out;
}

fnd::Result<std::string> parseGraphReply(long httpStatus, std::string_view body) {
    auto json = fnd::parseJson(body);
    if (json && json->is_object()) {
        if (auto it = json->find("error"); it != json->end()) {
            const auto message = jsonText(*it, "message").value_or("The request failed.");
            // With status 200 and an error carrying code 190 the code is 190; with status 401 it
            // stays 401; with no code it is the status when at least 400, else 10000.
            long code = httpStatus >= 400 ? httpStatus : 10000;
            // A 401 says by itself that the token is refused; the body's code (a subcode of the
            // refusal, or one that has nothing to do with the token) must not hide that.
            if (auto c = fnd::jsonInteger(*it, "code"); c && httpStatus != kUnauthorized)
                code = static_cast<long>(*c);
            return fnd::fail(kGraphErrorDomain, code, message);
        }
        if (httpStatus >= 400) return fnd::fail(kGraphErrorDomain, httpStatus, "The request failed.");
        // Success returns the parsed object written out again, not the original body bytes.
        return fnd::dumpJson(*json);
    }
    return fnd::fail(kGraphErrorDomain, httpStatus >= 400 ? httpStatus : 10000,
                     "The reply could not be read.");
}

fnd::Status parseStatusUpdateReply(long httpStatus, std::string_view body) {
    if (httpStatus >= 200 && httpStatus < 300) return {};
    std::string message = "The tweet could not be sent.";
    if (auto json = fnd::parseJson(body); json && json->is_object()) {
        auto errors = json->find("errors");
        if (errors != json->end() && errors->is_array() && !errors->empty())
            if (auto m = jsonText(errors->front(), "message")) message = *m;
        // A top-level "error" text, read after errors[0], replaces that message.
        if (auto e = jsonText(*json, "error")) message = *e;
    }
    return fnd::fail(kTwitterErrorDomain, httpStatus, message);
}

bool isRefusedTokenError(const fnd::Error& error) {
    if (error.domain == kTwitterErrorDomain) return error.code == kUnauthorized;
    constexpr long kInvalidToken = 190, kInvalidSession = 102;
    return error.domain == kGraphErrorDomain &&
           (error.code == kInvalidToken || error.code == kInvalidSession || error.code == kUnauthorized);
}

} // namespace svc
