// Result<T> and Error: how every operation that can fail reports it.
// An Error carries the domain and code of the failing layer and, when there is one, a localised
// description that can be shown to the user as it stands. Values are plain; safe on any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace fnd {

struct Error {
    std::string domain;
    long code = 0;
    std::optional<std::string> localizedDescription;

    Error() = default;
    Error(std::string d, long c, std::optional<std::string> desc = std::nullopt)
        : domain(std::move(d)), code(c), localizedDescription(std::move(desc)) {}

    // Description text for logs and alerts: the localised one when present; a system error in
    // words ("no such file or directory"); else "domain code".
    std::string describe() const;
    bool operator==(const Error&) const = default;
};

// A std::expected that cannot be dropped by accident: the compiler flags every call whose result
// is ignored. A caller that carries on after a failure on purpose says so through the log
// (logIfFailed in Log.h) or handles the error; a cast to void is not a way out.
template <typename T> class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using Base = std::expected<T, Error>;
    using Base::Base;
    Result() = default;
    // A plain std::expected (from a library helper) converts unchanged.
    Result(Base base) : Base(std::move(base)) {}
};

// Two results compare as the expected values they are (std::expected's value comparison would
// otherwise take the whole Result for a value).
template <typename T, typename U> bool operator==(const Result<T>& a, const Result<U>& b) {
    return static_cast<const typename Result<T>::Base&>(a) == static_cast<const typename Result<U>::Base&>(b);
}

// Result<void> reads better as Status at call sites that only succeed or fail.
using Status = Result<void>;

inline std::unexpected<Error> fail(std::string domain, long code,
                                   std::optional<std::string> desc = std::nullopt) {
    return std::unexpected<Error>(Error(std::move(domain), code, std::move(desc)));
}
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

// Domains used by the platform layer itself.
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

} // namespace fnd
