// The login screen's delegate: told when a log-in or sign-up succeeded or failed. Both optional.
// Main thread; implemented by the application delegate.
#pragma once

class AppUserLoginViewController;

class AppUserLoginViewControllerDelegate {
public:
    virtual ~AppUserLoginViewControllerDelegate() = default;
    virtual void loginSucceed(AppUserLoginViewController* /*controller*/) {}
    virtual void loginFailed(AppUserLoginViewController* /*controller*/) {}
};
