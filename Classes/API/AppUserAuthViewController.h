// AppUserAuthViewController: the screen around the web log-in. It saves the account a flow ends
// with, ends the web session (the web host's cookies) and tells its own delegate how the flow
// ended. Main thread; held by whoever shows it; its delegate is held weakly.
#pragma once

#include "Classes/API/AppUserAuthWebView.h"
#include "Platform/UI/ViewController.h"

#include <functional>
#include <memory>
#include <string>

class AppUserAuthViewController;
class LoadingIndicatorView;

// Every operation is optional.
class AppUserAuthViewControllerDelegate {
public:
    virtual ~AppUserAuthViewControllerDelegate() = default;
    virtual void appUserAuthWebSucceeded(AppUserAuthViewController& /*screen*/) {}
    virtual void appUserAuthWebFailed(AppUserAuthViewController& /*screen*/) {}
    virtual void appUserAuthWebCanceled(AppUserAuthViewController& /*screen*/) {}
    virtual void appUserAuthWebTwitterBinded(AppUserAuthViewController& /*screen*/) {}
};

class AppUserAuthViewController : public ui::ViewController, public AppUserAuthWebViewDelegate {
public:
    AppUserAuthViewController();
    ~AppUserAuthViewController() override;

    void setDelegate(std::weak_ptr<AppUserAuthViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<AppUserAuthViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    // Start a flow (the view is loaded first when needed).
    void login();
    void resetUserPassword();
    void twitterLogin();
    // false, loading nothing, when nobody is signed in.
    bool twitterBinding();
    // The binding signature: MD5 of the binding frame filled with the user id and the token.
    static std::string bindingSignature(const std::string& userId, const std::string& token);
    // Signs out: the keychain's account, and the session the web pages hold in the shared cookies.
    static void logout();
    // Ends the flow's ties: no more events from the pages, and no web session left behind.
    void willPopMeOut();

    const std::shared_ptr<AppUserAuthWebView>& appUserAuth() const { return m_appUserAuth; }
    const std::shared_ptr<LoadingIndicatorView>& loadingIndicator() const { return m_loadingIndicator; }

    // The failure pop-up's presenter (NonblockingAlertView by default; tests may watch it).
    static void setFailureAlertPresenter(std::function<void(const std::string&)> presenter);

    // ui::ViewController
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

    // AppUserAuthWebViewDelegate
    void appUserAuthWebSucceeded(AppUserAuthWebView& view, const std::string& userId,
                                 const std::string& token, const std::optional<std::string>& email,
                                 const std::optional<std::string>& nickname,
                                 const std::optional<std::string>& fullname) override;
    void appUserAuthWebFailed(AppUserAuthWebView& view) override;
    void appUserAuthWebNetworkError(AppUserAuthWebView& view, const fnd::Error& error) override;
    void appUserAuthWebCanceled(AppUserAuthWebView& view) override;
    void appUserAuthWebTwitterBinded(AppUserAuthWebView& view) override;
    void showCoverView(AppUserAuthWebView& view) override;
    void hideCoverView(AppUserAuthWebView& view) override;
    void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;
    void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;

private:
    void becomeDelegate();

    std::shared_ptr<AppUserAuthWebView> m_appUserAuth;
    std::shared_ptr<LoadingIndicatorView> m_loadingIndicator;
    std::weak_ptr<AppUserAuthViewControllerDelegate> m_delegate;
};
