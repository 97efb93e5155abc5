// AppUserAuthWebView: the service's sign-up, password-reset and Twitter pages in a web view with a
// back/reload bar. It owns the rules for the addresses that end a flow and reads the account from
// the web host's cookies at the token address. Main thread; held by its screen (shared_ptr); its
// delegate is held weakly.
#pragma once

#include "Classes/Views/UIWebViewObserver.h"
#include "Platform/Foundation/Result.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebView.h"

#include <memory>
#include <optional>
#include <string>

namespace net {
class CookieStorage;
}

class AppUserAuthWebView;

class AppUserAuthWebViewDelegate {
public:
    virtual ~AppUserAuthWebViewDelegate() = default;
    virtual void appUserAuthWebSucceeded(AppUserAuthWebView& view, const std::string& userId,
                                         const std::string& token, const std::optional<std::string>& email,
                                         const std::optional<std::string>& nickname,
                                         const std::optional<std::string>& fullname) = 0;
    virtual void appUserAuthWebFailed(AppUserAuthWebView& view) = 0;
    virtual void appUserAuthWebNetworkError(AppUserAuthWebView& view, const fnd::Error& error) = 0;
    virtual void appUserAuthWebCanceled(AppUserAuthWebView& view) = 0;
    virtual void appUserAuthWebTwitterBinded(AppUserAuthWebView& /*view*/) {}
    virtual void showCoverView(AppUserAuthWebView& /*view*/) {}
    virtual void hideCoverView(AppUserAuthWebView& /*view*/) {}
    virtual void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> /*composer*/,
                                                     bool /*animated*/) {}
    virtual void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> /*composer*/,
                                                     bool /*animated*/) {}
};

// What an address means to a log-in flow.
enum class AppUserAuthAddress { Token = 0, Failed = 1, Canceled = 2, TwitterBinded = 3, Other = 4 };

// The account the service left in the web host's cookies.
struct AppUserAuthAccount {
    std::string userId;
    std::string token;
    std::optional<std::string> email;
    std::optional<std::string> nickname;
    std::optional<std::string> fullname;
};

class AppUserAuthWebView : public ui::View, public UIWebViewObserverDelegate {
public:
    static std::shared_ptr<AppUserAuthWebView> initWithFrame(const gfx::Rect& frame);
    static std::shared_ptr<AppUserAuthWebView> initWithUseOutSideCoverView(bool useOutSideCoverView);
    ~AppUserAuthWebView() override;

    // --- the flows ---
    void startAppUserAuth();
    void resetUserPassword();
    void twitterLogin();
    void twitterBinding(const std::string& userId, const std::string& sign);
    void refresh(); // the reload button
    void back();    // the back button: history, or cancel on the first page

    // --- settings ---
    void setDelegate(std::weak_ptr<AppUserAuthWebViewDelegate> d);
    void clearDelegate();
    std::shared_ptr<AppUserAuthWebViewDelegate> delegate() const { return m_delegate.lock(); }
    bool useOutSideCoverView() const { return m_useOutSideCoverView; }
    void setUseOutSideCoverView(bool use);
    bool useCoverView() const { return m_useCoverView; }
    void setUseCoverView(bool use);
    // The cookies the pages leave and the account is read from (the shared storage unless set).
    void setCookieStorage(std::shared_ptr<net::CookieStorage> storage);
    std::shared_ptr<net::CookieStorage> cookieStorage() const;

    // --- the parts ---
    const std::shared_ptr<ui::WebView>& webView() const { return m_webView; }
    const std::shared_ptr<ui::ImageView>& bgView() const { return m_bgView; }
    const std::shared_ptr<UIWebViewObserver>& observer() const { return m_observer; }
    const std::shared_ptr<ui::View>& coverView() const { return m_coverView; }
    const std::shared_ptr<ui::ActivityIndicatorView>& indicatorView() const { return m_indicatorView; }
    const std::shared_ptr<ui::Button>& backButton() const { return m_backButton; }
    const std::shared_ptr<ui::Button>& refreshButton() const { return m_refreshButton; }

    // --- the address rules ---
    // Compares the parsed address with the web host (scheme, host and port; the path exactly,
    // ignoring case): a page elsewhere that merely mentions the web host's addresses means nothing.
    static AppUserAuthAddress classify(const std::string& url, const std::string& webHost);
    // The account in the web host's cookies (never another host's), when "xuser" and "xtoken" are
    // both there and non-empty.
    static std::optional<AppUserAuthAccount> accountFromCookies(const net::CookieStorage& cookies,
                                                                const std::string& webHost);
    // Deletes every cookie of the web host's name, whatever its path.
    static void deleteCookies(net::CookieStorage& cookies, const std::string& webHost);
    // Ends the web session in the shared cookies: the web log-in and the account page leave the
    // signed-in user's cookies there, and they must not go out with the next person's pages.
    static void deleteSessionCookies();
    static std::string webHost(); // the build setting, without a trailing "/"

    // UIWebViewObserverDelegate
    bool answersMailComposerOperations() const override { return true; }
    bool canPresentMFMaileComposeViewController() override { return true; }
    void presentMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;
    void dismissMFMaileComposeViewController(std::shared_ptr<ui::ViewController> composer,
                                             bool animated) override;
    bool shouldStartLoadWithRequest(ui::WebView& webView, const net::Request& request,
                                    ui::WebViewNavigationType type) override;
    void didStartLoad(ui::WebView& webView) override;
    void didFinishLoad(ui::WebView& webView) override;
    void didFailLoadWithError(ui::WebView& webView, const fnd::Error& error) override;

    void layoutSubviews() override;

    // Made only by the init functions, which wire the observer once the view is shared.
    class Key {
        friend class AppUserAuthWebView;
        Key() = default;
    };
    AppUserAuthWebView(Key, const gfx::Rect& frame);

private:
    void build();
    void load(const std::string& path);
    void tokenReached();
    void showLoading();
    void hideLoading();

    std::shared_ptr<ui::WebView> m_webView;
    std::shared_ptr<ui::ImageView> m_bgView;
    std::shared_ptr<UIWebViewObserver> m_observer;
    std::shared_ptr<ui::View> m_coverView;
    std::shared_ptr<ui::ActivityIndicatorView> m_indicatorView;
    std::shared_ptr<ui::Button> m_backButton;
    std::shared_ptr<ui::Button> m_refreshButton;
    std::weak_ptr<AppUserAuthWebViewDelegate> m_delegate;
    // Set while a delegate was given and not cleared: a delegate that has gone away meanwhile
    // still gets its account saved (see tokenReached).
    bool m_hasDelegate = false;
    bool m_useOutSideCoverView = false;
    bool m_useCoverView = false;
    std::shared_ptr<net::CookieStorage> m_cookies;
};
