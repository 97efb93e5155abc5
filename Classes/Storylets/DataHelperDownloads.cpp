// The download half of DataHelper: the one-at-a-time queue, the per-storylet download state, the
// background tasks, the local notification per finished download and the failure report.
#include "Classes/Storylets/DataHelper.h"

#include "Classes/Storylets/StoryletDownloadOperation.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Screen.h"

#include <chrono>
#include <thread>

fnd::OperationQueue& DataHelper::queue() {
    // The queue is made on first use; after resetForTesting drops it, the next call makes a fresh
    // one.
    if (!m_queue) m_queue = std::make_unique<fnd::OperationQueue>("StoryletDownloads");
    return *m_queue;
}

void DataHelper::enqueue(const NewsWrapperPtr& wrapper, bool replacesFiles) {
    // Main thread only. The wrapper is flagged as queued, and the task counted, before the
    // operation is added, so isDownloading is already true once this returns. In this file only
    // downloadFinished and downloadFailed lower m_taskCount again.
    fnd::requireMainThread("DataHelper", "enqueue");
    wrapper->setNeedsUpdate(true);
    wrapper->setInQueue(true);
    ++m_taskCount;
    // The operation reads only this copy; the wrapper may be re-pointed here meanwhile.
    queue().addOperation(std::make_shared<StoryletDownloadOperation>(
        StoryletDownloadJob::forWrapper(*wrapper, replacesFiles), wrapper));
}

// The row of a finished download (or of files found present): mapped again from the newer record,
// or kept with its reading marks reset; then marked downloaded.
void DataHelper::markDownloaded(const NewsWrapperPtr& wrapper, bool stampDate) {
    fnd::requireMainThread("DataHelper", "markDownloaded");
    // A wrapper holding a service record maps it again with reset set. When the wrapper has no row
    // yet, persistNews inserts one for the current user, and the wrapper is re-pointed to the
    // result.
    if (wrapper->dataInDict()) {
        wrapper->setNews(persistNews(*wrapper->newsDict(), wrapper->news(), true));
    } else if (const auto& row = wrapper->news()) {
        row->setHasRead(false);
        row->setUpdated(false);
    }
    if (const auto& row = wrapper->news()) {
        row->setHasDownloaded(true);
        // Only a finished download stamps the date. Files found already present leave the row's
        // download date as it was.
        if (stampDate) row->setDownloadDate(fnd::now());
    }
}

void DataHelper::downloadWithNewsDict(const StoryletRecordPtr& record) {
    fnd::requireMainThread("DataHelper", "downloadWithNewsDict");
    // Failures are counted per batch: the count is zeroed only when nothing is queued or running.
    // A request arriving while a batch runs keeps that batch's failures.
    if (!isDownloading()) m_failedCount = 0;
    auto wrapper = wrapperForNewsDict(record);
    if (!wrapper) return;
    // Already queued or running: the request is answered by the download under way.
    if (wrapper->inQueue() || wrapper->downloading()) {
        setCellsNeedsUpdate();
        return;
    }
    // The timed text must be on disk. Audio is required only when hasAudio is known to be true.
    // For example, a timed-text file with hasAudio unset or false counts as present.
    const bool present = fnd::fileExists(wrapper->localTimelineUrl()) &&
                         (!wrapper->hasAudio().value_or(false) || fnd::fileExists(wrapper->localUrl()));
    if (!present) {
        enqueue(wrapper, false);
    } else {
        // Nothing is enqueued and no task is counted, so no background task or local notification
        // follows. The wrapper only shows as complete.
        markDownloaded(wrapper, false);
        wrapper->setNeedsUpdate(true);
        wrapper->setDownloading(false);
        wrapper->setProgress(1.0f);
    }
    setCellsNeedsUpdate();
}

void DataHelper::downloadWithNews(const NewsPtr& row) {
    fnd::requireMainThread("DataHelper", "downloadWithNews");
    if (!isDownloading()) m_failedCount = 0;
    auto wrapper = wrapperForNews(row);
    if (!wrapper) return;
    // The present files stay usable until the new ones have all come (the operation swaps them in).
    if (!wrapper->inQueue() && !wrapper->downloading()) enqueue(wrapper, true);
    setCellsNeedsUpdate();
}

// m_downloadingWrapper is the target of later setProgress calls. The storylet's own background
// task is begun before the "waiting for next" task is ended, so one of the two always covers the
// hand-over between downloads.
void DataHelper::downloadStarted(const NewsWrapperPtr& wrapper) {
    fnd::requireMainThread("DataHelper", "downloadStarted");
    if (!wrapper) return;
    wrapper->setNeedsUpdate(true);
    wrapper->setDownloading(true);
    wrapper->setProgress(0);
    m_downloadingWrapper = wrapper;
    startDownloadBgTask(wrapper);
    clearWaitingForNextDownloadBgTask();
    setCellsNeedsUpdate();
}

void DataHelper::setProgress(float progress) {
    fnd::requireMainThread("DataHelper", "setProgress");
    if (!m_downloadingWrapper) return;
    // The step is measured against the stored progress, so small steps add up until they pass
    // 0.01. For example, stored 0.30 with 0.305 incoming is dropped, while 0.32 is stored and
    // announced.
    const float step = progress - m_downloadingWrapper->progress();
    if (static_cast<double>(step) > 0.01) {
        m_downloadingWrapper->setProgress(progress);
        m_downloadingWrapper->setNeedsUpdate(true);
        setCellsNeedsUpdate();
    }
}

void DataHelper::downloadFinished(const NewsWrapperPtr& wrapper) {
    fnd::requireMainThread("DataHelper", "downloadFinished");
    if (!wrapper) return;
    wrapper->setNeedsUpdate(true);
    wrapper->setDownloading(false);
    wrapper->setProgress(1.0f);
    wrapper->setInQueue(false);
    markDownloaded(wrapper, true);
    // The count is lowered before the check below, so isDownloading() tells whether other
    // downloads remain. Below 5.0, only the last download of a batch sends a notification; from
    // 5.0 up, every download does.
    --m_taskCount;
    if (wrapper->news() && (!isDownloading() || isRuningiOS5OrAbove()))
        sendLocalNotificationAfterDownloaded(wrapper->news());
    // The waiting task begins before this download's task ends, and checkAllDownloadsStatus ends
    // it again when the queue has fallen idle.
    startWaitingForNextDownloadBgTask();
    clearDownloadBgTask(wrapper);
    setCellsNeedsUpdate();
    checkAllDownloadsStatus();
}

void DataHelper::downloadFailed(const NewsWrapperPtr& wrapper, const std::optional<fnd::Error>& /*error*/) {
    fnd::requireMainThread("DataHelper", "downloadFailed");
    if (!wrapper) return;
    wrapper->setNeedsUpdate(true);
    wrapper->setDownloading(false);
    wrapper->setProgress(0);
    wrapper->setInQueue(false);
    // A failed download again leaves the earlier files in place, and they still serve.
    if (const auto& row = wrapper->news(); row && !fnd::fileExists(wrapper->localTimelineUrl()))
        row->setHasDownloaded(false);
    --m_taskCount;
    // Once cancelling, failures are not counted. If three are queued and the first fails, the
    // count is 1, and the other two fail under m_isCanceling and leave it at 1.
    if (!m_isCanceling) ++m_failedCount;
    startWaitingForNextDownloadBgTask();
    clearDownloadBgTask(wrapper);
    setCellsNeedsUpdate();
    // The rest of the queue fails without trying.
    cancelOperation();
    checkAllDownloadsStatus();
}

void DataHelper::checkAllDownloadsStatus() {
    // While tasks remain this does nothing. Once idle, the cancel flag is cleared so the next
    // batch runs, the end is announced, the store is saved and the waiting background task is
    // ended.
    if (isDownloading()) return;
    m_isCanceling = false;
    fnd::NotificationCenter::defaultCenter().post(kDownloadEndNotification);
    save();
    clearWaitingForNextDownloadBgTask();
}

void DataHelper::setCellsNeedsUpdate() {
    fnd::NotificationCenter::defaultCenter().post(kDownloadProgressNotification);
}

bool DataHelper::isDownloading() {
    // A negative count is logged through the hook when one is set, then reset to 0.
    if (m_taskCount < 0) {
        if (m_hooks.logError) m_hooks.logError("TaskCountError", "Task Count Is WRONG!!!");
        m_taskCount = 0;
    }
    return m_taskCount > 0;
}

bool DataHelper::isRuningiOS5OrAbove() {
    return fnd::compareVersions(fnd::ProcessInfo::systemVersion(), "5.0") >= 0;
}

bool DataHelper::multitaskingSupported() const {
    // The hook, when set, takes the place of the device's answer.
    return m_hooks.multitaskingSupported ? m_hooks.multitaskingSupported()
                                         : ui::Device::current().isMultitaskingSupported();
}

void DataHelper::sendLocalNotificationAfterDownloaded(const NewsPtr& row) {
    if (!row) return;
    // Without a hook, notifications count as available. Below 5.0, one already showing suppresses
    // further ones.
    const bool available = m_hooks.localNotificationsAvailable ? m_hooks.localNotificationsAvailable() : true;
    if (!available || !multitaskingSupported()) return;
    if (m_messageShowing && !isRuningiOS5OrAbove()) return;

    // The badge is one more than the current badge number.
    const long badge = m_hooks.applicationIconBadgeNumber
                           ? m_hooks.applicationIconBadgeNumber()
                           : ui::Application::shared().applicationIconBadgeNumber();
    ui::LocalNotification note;
    note.alertBody = fnd::format(fnd::L("%@ is downloaded"), {row->title().value_or("")});
    note.alertAction = fnd::L("Listen");
    note.applicationIconBadgeNumber = badge + 1;
    note.userInfo["NewsID"] = fnd::Value(row->newsID().value_or(""));
    if (m_hooks.scheduleLocalNotification) {
        m_hooks.scheduleLocalNotification(note);
    } else {
        // No fire date: the system delivers it at once.
        ui::Application::shared().presentLocalNotificationNow(note);
    }
    // The flag is set after every notification sent. Below 5.0 it blocks further notifications
    // until setMessageShowing(false) is called.
    m_messageShowing = true;
}

void DataHelper::startDownloadBgTask(const NewsWrapperPtr& wrapper) {
    // Each wrapper holds at most one download task, and a second start is ignored. Without a
    // beginBackgroundTask hook, ids come from a local counter that starts at 1.
    if (!wrapper || !multitaskingSupported() || wrapper->downloadTaskId() != kInvalidBackgroundTask) return;
    wrapper->setDownloadTaskId(m_hooks.beginBackgroundTask ? m_hooks.beginBackgroundTask()
                                                           : m_nextLocalTaskId++);
}

void DataHelper::clearDownloadBgTask(const NewsWrapperPtr& wrapper) {
    // The id is forgotten even when no endBackgroundTask hook exists to end it.
    if (!wrapper || !multitaskingSupported() || wrapper->downloadTaskId() == kInvalidBackgroundTask) return;
    if (m_hooks.endBackgroundTask) m_hooks.endBackgroundTask(wrapper->downloadTaskId());
    wrapper->setDownloadTaskId(kInvalidBackgroundTask);
}

void DataHelper::startWaitingForNextDownloadBgTask() {
    // At most one waiting task exists at a time.
    if (!multitaskingSupported() || m_waitingForNextDownloadBgTaskId != kInvalidBackgroundTask) return;
    m_waitingForNextDownloadBgTaskId =
        m_hooks.beginBackgroundTask ? m_hooks.beginBackgroundTask() : m_nextLocalTaskId++;
}

void DataHelper::clearWaitingForNextDownloadBgTask() {
    if (!multitaskingSupported() || m_waitingForNextDownloadBgTaskId == kInvalidBackgroundTask) return;
    if (m_hooks.endBackgroundTask) m_hooks.endBackgroundTask(m_waitingForNextDownloadBgTaskId);
    m_waitingForNextDownloadBgTaskId = kInvalidBackgroundTask;
}

void DataHelper::showDownloadFailedAlertView(const DownloadFailedAlert& a) {
    // The tag lets the delegate tell this alert apart from others.
    auto alert = std::make_shared<ui::AlertView>(a.title, a.message, a.delegate, a.cancelButtonTitle,
                                                 std::vector<std::string>{a.otherButtonTitle});
    alert->setTag(a.tag);
    alert->show();
}

void DataHelper::reportDownloadFailures(std::weak_ptr<ui::AlertViewDelegate> answer) {
    // m_failedCount is not zeroed here; it is zeroed only when the next download request finds the
    // queue idle.
    if (m_failedCount == 0) return;
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    const std::string message = fnd::L("err.msg.download.failed");
    // The key is set even when no alert hook is installed, so the offer is used up after one try.
    // An empty localized message skips the offer without setting the key.
    if (!defaults.boolForKey(kSetDownloadLocationInfoShowedKey) && !message.empty()) {
        DownloadFailedAlert alert{fnd::L("Download Failed"), message,          fnd::L("No"), fnd::L("Yes"),
                                  kDownloadFailedAlertTag,   std::move(answer)};
        if (m_hooks.showDownloadFailedAlert) m_hooks.showDownloadFailedAlert(alert);
        defaults.setBool(kSetDownloadLocationInfoShowedKey, true);
        return;
    }
    if (m_hooks.showFailurePopup) m_hooks.showFailurePopup(fnd::L("Download One or more Tasks Failed..."));
}

void DataHelper::resetForTesting() {
    // Cancelling first makes queued operations fail fast rather than download.
    cancelOperation();
    // Queued operations fail fast; a failing one waits for the main loop, so keep it turning.
    while (m_queue && m_queue->operationCount() > 0) {
        fnd::RunLoop::main().runUntilIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One more turn delivers callbacks posted by the last operation before the state they touch is
    // cleared.
    fnd::RunLoop::main().runUntilIdle();
    m_queue.reset();
    m_managedObjectContext.reset();
    m_wrappers.clear();
    m_allData.clear();
    m_hasMoreDict.clear();
    m_pageCache.reset();
    m_downloadingWrapper.reset();
    m_waitingForNextDownloadBgTaskId = kInvalidBackgroundTask;
    m_messageShowing = false;
    m_failedCount = 0;
    m_isCanceling = false;
    m_taskCount = 0;
    // Hooks are emptied and local task ids restart at 1, so the next test starts from a default
    // state.
    m_hooks = {};
    m_nextLocalTaskId = 1;
}
