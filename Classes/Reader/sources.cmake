list(APPEND CLASSES_SOURCES
  Reader/ZqMusicPlayer.cpp
  Reader/VOANewsFormatter.cpp
  Reader/ReaderSliderLook.cpp
  Reader/SentenceActionView.cpp
  Reader/ReaderMoreView.cpp
  Reader/PlayerControlView.cpp
  Reader/CachedImageView.cpp
  Reader/ReaderHeaderButton.cpp
)
