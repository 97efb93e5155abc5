// TwitterSharer: the sharing framework's Twitter sharer. It routes an item to its tweet text (an
// item with a URL gets a short link first; offline it takes the full URL; an item with only a
// text takes the text), shows the form, and sends the status update signed with OAuth 1.0 by the
// consumer values of the configuration and the access values on the keychain ("accessKey",
// "accessSecret"). Main thread only. Subclasses replace the form step and the shortening's end.
#pragma once

#include "Platform/Services/OAuth1.h"
#include "Platform/Services/Sharer.h"

#include <optional>
#include <string>

namespace svc {

class TwitterSharer : public Sharer {
public:
    // Build-settings values; hosts are http(s) base URLs.
    struct Configuration {
        std::string consumerKey;
        std::string consumerSecret;
        std::string apiHost;       // status updates: <apiHost>/1.1/statuses/update.json
        std::string shortenerHost; // see URLShortener
    };
    static void setConfiguration(Configuration configuration);
    static const Configuration& configuration();

    std::string sharerTitle() const override { return "Twitter"; }
    bool isAuthorized() const override;
    void share() override;
    bool send() override;

    // Routes the item to its text and ends in the form step (or, with a URL, in the shortening).
    void routeItem();
    // The shortener's body (nullopt: it failed); the base takes a good link or the full URL.
    virtual void shorteningFinished(const std::optional<std::string>& reply);
    // Shows the sharer's form for the item's "status".
    virtual void showForm() {}

    // The item's URL with its percent escapes removed (as written when they do not decode).
    std::string unescapedItemURL() const;

    // Removes the stored access values of the sharer with this identifier.
    static void logout(const std::string& sharerId);
};

} // namespace svc
