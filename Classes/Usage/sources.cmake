list(APPEND CLASSES_SOURCES
  # counters and points
  Usage/TimeCounter.cpp
  Usage/GCPointMessageView.cpp
  Usage/GCAwardMessageView.cpp
  Usage/MessageViewParts.cpp
  # the use-log store and the usage facade
  Usage/UserInfoDBManager.cpp
  Usage/UserInfoHelper.cpp
  Usage/UserInfoSyncManager.cpp
  Usage/UsageHandOffs.cpp
  Usage/ProfileTweet.cpp
  Usage/AvatarSelectableViewController.cpp
  Usage/ProfileViewController.cpp
)
