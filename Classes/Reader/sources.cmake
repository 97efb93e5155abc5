list(APPEND CLASSES_SOURCES
  Reader/ZqMusicPlayer.cpp
  Reader/VOANewsFormatter.cpp
  Reader/UIResponderGlobalRemoteResponser.cpp
)
