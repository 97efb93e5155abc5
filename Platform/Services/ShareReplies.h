// The replies the sharers read from outside: the URL shortener's plain-text answer, the social
// network's log-in hand-back URL, and its graph API's JSON answers. Bounded, total parsers: any
// bytes give an outcome, never an exception. Pure functions; any thread.
#pragma once

#include "Platform/Foundation/Result.h"

#include <optional>
#include <string>
#include <string_view>

namespace svc {

// What the shortener's body means.
struct ShortenerReply {
    enum class Kind { Link, AlreadyShort, Invalid };
    Kind kind = Kind::Invalid;
    std::string link; // Kind::Link: the short link, an absolute http(s) URL
};
// The body without leading and trailing line breaks; "ALREADY_A_BITLY_LINK" is AlreadyShort; an
// absolute http or https URL with a host is a Link; anything else (empty too) Invalid.
ShortenerReply parseShortenerReply(std::string_view body);

// The social network's log-in dialog comes back to the application as
// "<scheme>://authorize#access_token=...&expires_in=..." (or "?error_reason=..." when the user
// declined). `expectedScheme` is the one the application registered for it.
struct LoginHandBack {
    bool matches = false;             // the URL is this client's hand-back
    std::optional<std::string> token; // non-empty when present
    std::optional<double> expiresIn;  // seconds; absent or 0: the token does not expire
    bool cancelled = false;           // declined by the user
};
LoginHandBack parseLoginHandBack(std::string_view url, std::string_view expectedScheme);

// A graph API answer: a JSON object; {"error": {"message", "type", "code"}} or an HTTP status of
// 400 and above is a failure in kGraphErrorDomain (code from the reply, else the status; an HTTP
// 401 keeps its status whatever code the reply carries); a body that is not a JSON object is a
// failure too. Success gives the object's text form.
inline constexpr const char* kGraphErrorDomain = "facebookErrDomain";
fnd::Result<std::string> parseGraphReply(long httpStatus, std::string_view body);

// Twitter's answer to a status update: success for 2xx; otherwise kTwitterErrorDomain with the
// first of its "errors" messages when there is one.
inline constexpr const char* kTwitterErrorDomain = "TwitterErrorDomain";
fnd::Status parseStatusUpdateReply(long httpStatus, std::string_view body);

// Whether a failure of either API says that the access token itself is refused (unknown, expired
// or revoked): the graph API's codes 190 and 102 or an HTTP 401, Twitter's HTTP 401. Such a token
// never works again, so the sharer forgets it and the next share asks for a log-in.
bool isRefusedTokenError(const fnd::Error& error);

// Whether the text is an absolute http or https URL with a host.
bool isWebURL(std::string_view text);

} // namespace svc
