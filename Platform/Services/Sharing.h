// Sharing: the share item a screen hands to a sharer, and the one entry through which it is handed.
// Today no sharer is installed: every request is kept in the entry's record of requests and
// nothing leaves the device. The Twitter and Facebook sharers install themselves by service name
// (`setSharer`) and then receive the items instead.
// Main thread only; the entry is owned by the process (ShareCenter::shared()).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svc {

// What is shared. `text` is a template: the sharer fills its "%@" placeholders (Twitter: the title,
// then the link; Facebook: the title), so a literal percent sign in it must be written "%%". A
// Twitter item without a URL is the exception: its text is the finished tweet, taken as it is.
struct ShareItem {
    std::string title;
    std::string url;
    std::string text;
    // Extra values a sharer reads by name ("caption", "description", "imageURL" for Facebook).
    std::map<std::string, std::string> customValues;

    std::optional<std::string> customValue(const std::string& key) const;
    void setCustomValue(const std::string& key, std::string value) { customValues[key] = std::move(value); }
};

// The services the application shares to.
inline constexpr const char* kTwitterService = "twitter";
inline constexpr const char* kFacebookService = "facebook";

// Escapes a text so that a template filler gives it back unchanged ("%" -> "%%").
std::string escapedForShareTemplate(const std::string& text);

class ShareCenter {
public:
    using Sharer = std::function<void(const ShareItem&)>;
    struct Request {
        std::string service;
        ShareItem item;
    };

    static ShareCenter& shared();

    // Hands the item to the service's sharer; without one the request is only recorded.
    // Every request is recorded, so tests and logs see what was asked for.
    void share(const std::string& service, const ShareItem& item);
    // Installs (or, with an empty function, removes) the sharer of a service.
    void setSharer(const std::string& service, Sharer sharer);
    bool hasSharer(const std::string& service) const;

    const std::vector<Request>& requests() const { return m_requests; }
    // Forgets the recorded requests and the installed sharers (tests).
    void reset();

private:
    std::map<std::string, Sharer> m_sharers;
    std::vector<Request> m_requests;
};

} // namespace svc
