list(APPEND CLASSES_SOURCES
  # records, wrappers and the page cache
  Storylets/StoryletRecord.cpp
  Storylets/NewsWrapper.cpp
  Storylets/StoryletListPageCache.cpp
  # the store and its download queue
  Storylets/DataHelper.cpp
  Storylets/DataHelperDownloads.cpp
  Storylets/StoryletDownloadOperation.cpp
  # the storylet tab: list screen, rows and list furniture, source page and translation
  Storylets/NewsFooterView.cpp
  Storylets/RefreshHeaderView.cpp
  Storylets/StoryletFolder.cpp
  Storylets/StoryletFolderView.cpp
  Storylets/LoadMoreCellView.cpp
  Storylets/NewsCellView.cpp
  Storylets/NewsViewController.cpp
  Storylets/NewsWebViewController.cpp
  Storylets/TranslationViewController.cpp
)
