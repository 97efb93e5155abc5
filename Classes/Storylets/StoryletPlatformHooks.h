// StoryletPlatformHooks: what the storylet store and its download queue need of the application
// shell - background tasks, local notifications and the badge, the failure alert and pop-up, the
// usage-analytics error log and the player's current item. The shell sets them at launch; tests
// replace them to observe. An unset hook takes the default named beside it.
// Main thread (read and called there only).
#pragma once

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class NewsWrapper;

// The alert that offers the download-location choice after the first failed run.
struct DownloadFailedAlert {
    std::string title;
    std::string message;
    std::string cancelButtonTitle;
    std::string otherButtonTitle;
    long tag = 0;
    // Answers the buttons (the list screen, which opens the location choice on "Yes").
    std::weak_ptr<ui::AlertViewDelegate> delegate;
};

struct StoryletPlatformHooks {
    // Default: the device's answer (ui::Device).
    std::function<bool()> multitaskingSupported;
    // Default: numbers counted up from 1 (0 is the invalid task), ending does nothing.
    std::function<std::uint64_t()> beginBackgroundTask;
    std::function<void(std::uint64_t)> endBackgroundTask;

    // Default: YES.
    std::function<bool()> localNotificationsAvailable;
    // Default: ui::Application (a notification without a fire date is presented at once).
    std::function<void(const ui::LocalNotification&)> scheduleLocalNotification;
    std::function<long()> applicationIconBadgeNumber;

    // Default: nothing is shown.
    std::function<void(const DownloadFailedAlert&)> showDownloadFailedAlert;
    std::function<void(const std::string&)> showFailurePopup;

    // The analytics client's error event (name, message). Default: nothing.
    std::function<void(const std::string&, const std::string&)> logError;

    // Whether the item is the audio player's current item. Default: ZqMusicPlayer::sharedPlayer().
    std::function<bool(const std::shared_ptr<NewsWrapper>&)> isCurrentPlayerItem;
};
