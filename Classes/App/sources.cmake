list(APPEND CLASSES_SOURCES
  App/VantleModel.cpp
  App/VantleAppDelegate.cpp
  App/VantleAppDelegate_iPhone.cpp
  App/VantleAppDelegateAccounts.cpp
  App/AppHandOffs.cpp
  App/AppPlatformServices.cpp
  App/CoverScreens.cpp
  App/HelpPageControl.cpp
  App/HelpTextLine.cpp
  App/HelpTextListView.cpp
  App/HelpViewController.cpp
  App/StartupViewController.cpp
  App/TabRootScreen.cpp
  App/PusherHelper.cpp
  App/VantleProUpdater.cpp
)
