list(APPEND CLASSES_SOURCES
  Views/DateTimeHelper.cpp
  Views/AppInfoHelper.cpp
  Views/ResetHelper.cpp
  Views/UIWebViewObserver.cpp
  Views/ZqPerform.cpp
)
