/*
 * Wires the sharing framework at launch. installSharers passes the Twitter configuration from the
 * build settings to the framework, gives the social-network client a URL opener backed by the
 * application and registers the Facebook return scheme. It then maps each service name to a
 * factory that builds and starts a sharer for each share. It also installs a login observer, kept
 * in a function-local static, that fetches the Twitter access values through the background
 * runner. logoutAllSharers clears both sharers' stored authorisation.
 */
#include "Classes/Sharing/SharingHandOffs.h"

#include "Classes/API/BuildSettings.h"
#include "Classes/Sharing/CustomTwitterSharer.h"
#include "Classes/Sharing/FacebookSharer.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Services/Sharing.h"
#include "Platform/Services/SocialNetworkClient.h"
#include "Platform/UI/Application.h"

#include <memory>

namespace sharing {

void installSharers() {
    const auto settings = BuildSettings::shared();
    svc::TwitterSharer::setConfiguration({settings->twitterConsumerKey, settings->twitterConsumerSecret,
                                          settings->twitterHost, settings->shortenerHost});
    svc::SocialNetworkClient::setHooks(
        {.openURL = [](const std::string& url) { return ui::Application::shared().openURL(url); }});
    // The social network's log-in dialog comes back to this application through its own scheme.
    ui::Application::shared().addOwnScheme(std::string("fb") + settings->facebookAppId +
                                           FacebookSharer::kLocalAppId);
    svc::ShareCenter::shared().setSharer(
        svc::kTwitterService, [](const svc::ShareItem& item) { (void)CustomTwitterSharer::shareItem(item); });
    svc::ShareCenter::shared().setSharer(
        svc::kFacebookService, [](const svc::ShareItem& item) { (void)FacebookSharer::shareItem(item); });

    // After each login the access values are fetched again, for the account now signed in.
    static std::unique_ptr<fnd::ObserverToken> loginObserver;
    // The token is stored in a function-local static, so it outlives this call.
    loginObserver = fnd::NotificationCenter::defaultCenter().addObserver(
        kAppUserDidAuthenticateNotification, nullptr, [](const fnd::Notification&) {
            CustomTwitterSharer::runInBackground([] { CustomTwitterSharer::getTwitterLoginToken(); });
        });
}

void logoutAllSharers() {
    CustomTwitterSharer::logout();
    FacebookSharer::logout();
}

} // namespace sharing
