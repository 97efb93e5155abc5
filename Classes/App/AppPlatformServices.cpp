#include "Classes/App/AppPlatformServices.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/AppUserKeychainTokenStore.h"
#include "Classes/API/BuildSettings.h"
#include "Classes/App/PusherHelper.h"
#include "Platform/Services/AnalyticsLog.h"
#include "Platform/Services/CrashReports.h"
#include "Platform/Services/PushRegistrationStandIn.h"
#include "Platform/UI/Application.h"

void AppPlatformServices::useKeychain() {
    AppUserAuthentication::setTokenStore(std::make_shared<AppUserKeychainTokenStore>());
}

void AppPlatformServices::startAnalytics() {
    svc::AnalyticsLog::shared().startSession(BuildSettings::shared()->analyticsKey);
}

void AppPlatformServices::startCrashReports() {
    svc::CrashReports& reports = svc::CrashReports::shared();
    // If configure or start fails, crash reports stay off and pending reports are not sent.
    if (!reports.configure(BuildSettings::shared()->crashReportIdentifier)) return;
    reports.setUpdateChecksEnabled(false);
    if (!reports.start()) return;
    // What an earlier run left behind goes out now, once.
    reports.reportPending([](const svc::CrashReport& report) {
        svc::AnalyticsLog::shared().logError("Crash", report.summary(), report.backtraceText());
    });
}

void AppPlatformServices::configurePush() {
    // On this platform the device token comes from the stand-in, through the same delegate call.
    static const auto standIn = std::make_shared<svc::PushRegistrationStandIn>();
    ui::Application::shared().setRemoteRegistrationHandler([](unsigned) {
        standIn->registrationRequested(
            [](const fnd::Data& token) { ui::Application::shared().deliverDeviceToken(token); },
            [](const std::string& error) { ui::Application::shared().failRemoteRegistration(error); });
    });
    PusherHelper::shared().configure("vantle", BuildSettings::shared()->pushAppSecret);
}

void AppPlatformServices::registerDeviceToken(const fnd::Data& deviceToken) {
    PusherHelper::shared().registerDeviceToken(deviceToken, PusherHelper::registrationInfo());
}
