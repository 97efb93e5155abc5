list(APPEND CLASSES_SOURCES
  # records, wrappers and the page cache
  Storylets/StoryletRecord.cpp
  Storylets/NewsWrapper.cpp
  Storylets/StoryletListPageCache.cpp
  # the store and its download queue
  Storylets/DataHelper.cpp
  Storylets/DataHelperDownloads.cpp
  Storylets/StoryletDownloadOperation.cpp
  Storylets/NewsViewController.cpp
)
