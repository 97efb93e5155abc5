list(APPEND CLASSES_SOURCES
  Reader/ZqMusicPlayer.cpp
  Reader/VOANewsFormatter.cpp
  Reader/UIResponderGlobalRemoteResponser.cpp
  Reader/ReaderSliderLook.cpp
  Reader/SentenceActionView.cpp
  Reader/ReaderMoreView.cpp
  Reader/PlayerControlView.cpp
  Reader/CachedImageView.cpp
  Reader/ReaderHeaderButton.cpp
  Reader/ReaderViewController.cpp
  Reader/ReaderViewController_iPhone.cpp
  Reader/ReaderOpening.cpp
)
# The reader's text machinery: tokenizer, highlight, tappable text view and the loupe.
list(APPEND CLASSES_SOURCES
  Reader/CSStringToken.cpp
  Reader/CSStringTokenizer.cpp
  Reader/NBAttributedHighlightView.cpp
  Reader/NBTapableAttributedTextView.cpp
  Reader/NBMagnifierViewProtocol.cpp
  Reader/NBMagnifierViewController.cpp
  Reader/NBMagnifierView.cpp
  Reader/MgView.cpp
  Reader/BgView.cpp
  Reader/MagnifierView.cpp
)
