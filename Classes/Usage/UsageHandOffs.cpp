/*
 * Forwards each application lifecycle event to the shared TimeCounter and, where the event needs
 * it, to the shared UserInfoHelper, which records use figures and pushes them to the service. The
 * handlers keep no state of their own. What matters is the order of calls inside each one: a
 * stopwatch has to be stopped or ended before the helper records or pushes its time.
 */
#include "Classes/Usage/UsageHandOffs.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/Usage/TimeCounter.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserInfoSyncManager.h"

void UsageHandOffs::applicationDidFinishLaunching(std::shared_ptr<store::Context> context,
                                                  std::weak_ptr<ui::Window> window) {
    TimeCounter& counter = TimeCounter::sharedCounter();
    counter.applicationDidFinishLaunching();
    counter.applicationWillEnterForeground();
    counter.applicationDidBecomeActive();
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    helper.userInfoDB().setManagedObjectContext(std::move(context));
    helper.setWindow(std::move(window));
    // A synchronisation service installed before launch is kept. setUserInfoSync also hands the
    // service the use-log store and makes the helper its delegate.
    if (!helper.userInfoSync()) helper.setUserInfoSync(UserInfoSyncManager::create());
}

void UsageHandOffs::applicationDidBecomeActive() {
    TimeCounter::sharedCounter().applicationDidBecomeActive();
}

void UsageHandOffs::applicationWillResignActive(bool beforeEnd) {
    // The active stopwatch must be stopped before its time is read.
    TimeCounter::sharedCounter().applicationWillResignActive();
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    // Reads the active stopwatch's total, which the call above has just stopped, and files it in
    // today's day log and the global log.
    helper.saveActiveTime();
    if (beforeEnd)
        helper.syncUnsyncedToServerBeforeEnd();
    else
        helper.syncUnsyncedToServerIfNeeded();
}

void UsageHandOffs::applicationDidEnterBackground() {
    TimeCounter::sharedCounter().applicationDidEnterBackground();
}

void UsageHandOffs::applicationWillEnterForeground() {
    TimeCounter::sharedCounter().applicationWillEnterForeground();
    loginGameCenterIfNeeded();
}

void UsageHandOffs::applicationWillTerminate() {
    TimeCounter::sharedCounter().applicationWillTerminate();
}

// Called ahead of the final resign, so a reader's stopwatch is ended while it still holds its
// reading time.
void UsageHandOffs::applicationWillEnd(bool inBackground) {
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    // Before the resign, which would pause the reader's stopwatch.
    helper.stopTimerForReaderBeforeEnd();
    if (inBackground) helper.syncUnsyncedToServerBeforeEnd();
}

void UsageHandOffs::loginGameCenterIfNeeded() {
    // Guests and signed-out users never start a Game Center log-in. The availability and logged-in
    // checks keep a second log-in from starting once one has succeeded.
    if (!AppUserAuthentication::isAuthorized()) return;
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    if (helper.isGameCenterAvailable() && !helper.didGameCenterLogin()) helper.loginGameCenter();
}
