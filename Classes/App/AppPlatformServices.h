// AppPlatformServices: the platform services the application starts at launch - usage analytics,
// crash reports (with the reports of an earlier crash sent at the next start) and the
// remote-notification registration with the push host. Main thread only; called by
// VantleAppDelegate, configured from the build settings.
#pragma once

#include "Platform/Foundation/Value.h"

#include <string>

class AppPlatformServices {
public:
    // The account token is kept in the keychain from the start of the launch.
    static void useKeychain();
    static void startAnalytics();
    static void startCrashReports();
    static void configurePush();
    // The device token the platform delivered after the registration.
    static void registerDeviceToken(const fnd::Data& deviceToken);
};
