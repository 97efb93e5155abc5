list(APPEND CLASSES_SOURCES
  Sharing/CustomTwitterSharer.cpp
  Sharing/CustomizedAppUserAuthViewController.cpp
  Sharing/CustomTwitterForm.cpp
  Sharing/FacebookSharer.cpp
  Sharing/SharingHandOffs.cpp
)
