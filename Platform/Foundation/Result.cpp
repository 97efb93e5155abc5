#include "Platform/Foundation/Result.h"

#include <cctype>
#include <cstring>

namespace fnd {

std::string Error::describe() const {
    if (localizedDescription) return *localizedDescription;
    if (domain == kPosixErrorDomain && code > 0) {
        // A person reads these: the system's words, in lower case as in "cannot open x: no such file".
        std::string words = std::strerror(static_cast<int>(code));
        if (!words.empty() && words.rfind("Unknown error", 0) != 0) {
            words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
            return words;
        }
    }
    return domain + " " + std::to_string(code);
}

} // namespace fnd
