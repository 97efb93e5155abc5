// PushRegistrationStandIn: this platform has no push service, so the device token comes from here:
// 32 random bytes made once and kept in the app home, so the device keeps its token across runs.
// A registration request is answered on the next turn of the main run loop. Main thread for
// registrationRequested(); deviceToken() is thread-safe. Owned by whoever installs it (the app).
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace svc {

class PushRegistrationStandIn {
public:
    static constexpr std::size_t kTokenBytes = 32;

    // "<app home>/Library/Application Support/Push/device-token".
    static std::filesystem::path defaultPath();

    // With no path the token file follows the app home (defaultPath() at each call).
    PushRegistrationStandIn() = default;
    explicit PushRegistrationStandIn(std::filesystem::path file) : m_file(std::move(file)) {}

    std::filesystem::path file() const { return m_file.empty() ? defaultPath() : m_file; }

    // The device's token: read from the file, or made from the system's random source and saved
    // (owner-only) when the file is missing or does not hold a token.
    fnd::Result<fnd::Data> deviceToken();

    // Answers a registration request: on the next run-loop turn, deliver(token), or fail(text)
    // when no token could be had.
    void registrationRequested(std::function<void(const fnd::Data&)> deliver,
                               std::function<void(const std::string&)> fail = {});

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
};

} // namespace svc
