/*
 * Hands out a 32-byte device token kept in a file: deviceToken reads it under the object's mutex
 * or makes and saves a new one, and registrationRequested fetches it on the calling thread and
 * posts the outcome to the main run loop.
 */
#include "Platform/Services/PushRegistrationStandIn.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Services/PrivateFiles.h"

#include <cerrno>
#include <sys/random.h>

namespace svc {

namespace fs = std::filesystem;

fs::path PushRegistrationStandIn::defaultPath() {
    return fnd::AppHome::applicationSupport() / "Push" / "device-token";
}

fnd::Result<fnd::Data> PushRegistrationStandIn::deviceToken() {
    std::lock_guard lock(m_mutex);
    const fs::path path = file();
    if (fnd::fileExists(path)) {
        auto bytes = fnd::readFile(path);
        // A file of any length other than kTokenBytes, or one that cannot be read, is replaced by
        // a fresh token.
        if (bytes && bytes->size() == kTokenBytes) return fnd::Data(bytes->begin(), bytes->end());
        // Any other content is not a token we made: make a new one below.
    }
    fnd::Data token(kTokenBytes);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted, so the loop fills in the rest
    // and retries on EINTR.
    while (got < token.size()) {
        ssize_t n = ::getrandom(token.data() + got, token.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fnd::fail(fnd::kPosixErrorDomain, errno);
        }
        got += std::size_t(n);
    }
    if (auto st = createPrivateDirectory(path.parent_path()); !st) return fnd::fail(st.error());
    if (auto st = writePrivateFileAtomically(
            path, std::string_view(reinterpret_cast<const char*>(token.data()), token.size()));
        !st)
        return fnd::fail(st.error());
    return token;
}

void PushRegistrationStandIn::registrationRequested(std::function<void(const fnd::Data&)> deliver,
                                                    std::function<void(const std::string&)> fail) {
    auto token = deviceToken();
    fnd::RunLoop::main().post(
        [token = std::move(token), deliver = std::move(deliver), fail = std::move(fail)] {
            if (token) {
                if (deliver) deliver(*token);
            } else if (fail) {
                fail(token.error().describe());
            }
        });
}

} // namespace svc
