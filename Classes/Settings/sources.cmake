list(APPEND CLASSES_SOURCES
  Settings/SettingsDescription.cpp
)
