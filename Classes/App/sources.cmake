list(APPEND CLASSES_SOURCES
  App/VantleModel.cpp
  App/VantleAppDelegate.cpp
  App/VantleAppDelegate_iPhone.cpp
  App/VantleAppDelegateAccounts.cpp
  App/AppHandOffs.cpp
  App/AppPlatformServices.cpp
  App/CoverScreens.cpp
  App/TabRootScreen.cpp
  App/PusherHelper.cpp
  App/VantleProUpdater.cpp
)
