list(APPEND CLASSES_SOURCES
  Views/DateTimeHelper.cpp
  Views/AppInfoHelper.cpp
  Views/ResetHelper.cpp
  Views/UIWebViewObserver.cpp
  Views/ZqPerform.cpp
  Views/UIViewControllerCustomBackButton.cpp
  Views/ABTableViewCell.cpp
  Views/HeaderSectionView.cpp
  Views/ToolBarView.cpp
  Views/IKSegmentedControl.cpp
  Views/UIImageINRoundedCornerShadow.cpp
)
