list(APPEND CLASSES_SOURCES
  Settings/SettingsDescription.cpp
  Settings/SettingBasicCell.cpp
  Settings/SettingCell.cpp
  Settings/SettingsCommonViewController.cpp
  Settings/SettingsSetsViewController.cpp
  Settings/SettingsViewController.cpp
  Settings/SettingsScreens.cpp
  Settings/SettingsWebViewController.cpp
  Settings/SettingsMultiViewController.cpp
  Settings/SettingsEditableMultiViewController.cpp
  Settings/SettingsEditViewController.cpp
  Settings/DiskUsageViewController.cpp
  Settings/AccountInformationViewController.cpp
)
