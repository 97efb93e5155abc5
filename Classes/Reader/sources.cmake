list(APPEND CLASSES_SOURCES
  Reader/ZqMusicPlayer.cpp
  Reader/VOANewsFormatter.cpp
)
