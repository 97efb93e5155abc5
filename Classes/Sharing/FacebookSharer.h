// FacebookSharer: posts a link with its name, caption, description, picture and message to the
// user's feed through the social-network client, signing in with the client's log-in dialog (it
// comes back to the application as a URL, posted as "kHandleOpenURL"). The access token and its
// expiry live on the keychain ("accessToken", "expirationDate" as seconds since 1970, "%f").
// Main thread only. One client per process, made on first use from the build settings.
#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Services/Sharer.h"
#include "Platform/Services/SocialNetworkClient.h"

#include <memory>
#include <string>
#include <vector>

class FacebookSharer : public svc::Sharer,
                       public svc::SocialSessionDelegate,
                       public svc::SocialRequestDelegate {
public:
    static constexpr const char* kSharerId = "FacebookSharer";
    static constexpr const char* kLocalAppId = "vantlepro";
    static constexpr const char* kGraphPath = "me/feed";

    FacebookSharer();
    ~FacebookSharer() override;

    // The share entry: a sharer for the item, running its share (which keeps it while it works).
    static std::shared_ptr<FacebookSharer> shareItem(const svc::ShareItem& item);

    static svc::SocialNetworkClient& client();
    // "read_stream,publish_stream,offline_access" without blanks, split at the commas.
    static std::vector<std::string> permissions();

    std::string sharerId() const override { return kSharerId; }
    std::string sharerTitle() const override { return "Facebook"; }
    bool isAuthorized() const override;
    void promptAuthorization() override;
    bool send() override;
    static void logout();

    // The parameters of the feed post for an item.
    static svc::SocialNetworkClient::Parameters feedParameters(const svc::ShareItem& item);

    // svc::SocialSessionDelegate
    void clientDidLogin() override;
    void clientDidNotLogin(bool cancelled) override;
    // svc::SocialRequestDelegate
    void requestDidLoad(const std::string& replyJson) override;
    void requestDidFail(const fnd::Error& error) override;

    // Makes the next client anew (tests that change the build settings).
    static void resetClientForTesting();

private:
    std::unique_ptr<fnd::ObserverToken> m_openURLObserver;
    // Held from a send until its reply, which the client hands over through a weak delegate.
    std::shared_ptr<FacebookSharer> m_sending;
};
