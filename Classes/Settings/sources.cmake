list(APPEND CLASSES_SOURCES
  Settings/SettingsDescription.cpp
  Settings/SettingsViewController.cpp
)
