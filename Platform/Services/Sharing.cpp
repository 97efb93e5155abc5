/*
 * Implements the share item's value lookup, the template escaping and the process-wide share
 * centre, which records each request and then passes it to the sharer installed for its service.
 */
#include "Platform/Services/Sharing.h"

namespace svc {

std::optional<std::string> ShareItem::customValue(const std::string& key) const {
    auto it = customValues.find(key);
    if (it == customValues.end()) return std::nullopt;
    return it->second;
}

// Each percent sign is doubled and every other character is copied: "50% off" becomes "50%% off".
std::string escapedForShareTemplate(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    return out;
}

ShareCenter& ShareCenter::shared() {
    static ShareCenter center;
    return center;
}

// The request is recorded before it is handed over, so it stays in the record whatever the sharer
// does with it.
void ShareCenter::share(const std::string& service, const ShareItem& item) {
    m_requests.push_back({service, item});
    auto it = m_sharers.find(service);
    if (it != m_sharers.end() && it->second) it->second(item);
}

void ShareCenter::setSharer(const std::string& service, Sharer sharer) {
    if (sharer)
        m_sharers[service] = std::move(sharer);
    else
        m_sharers.erase(service);
}

bool ShareCenter::hasSharer(const std::string& service) const {
    return m_sharers.contains(service);
}

void ShareCenter::reset() {
    m_sharers.clear();
    m_requests.clear();
}

} // namespace svc
