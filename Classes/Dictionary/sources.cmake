list(APPEND CLASSES_SOURCES
  # the local dictionary lookup and the word book store
  Dictionary/DictionaryHooks.cpp
  Dictionary/DictSettingHandler.cpp
  Dictionary/DictWebViewController.cpp
  Dictionary/ExplainTextView.cpp
  Dictionary/FetchedResultsController.cpp
  Dictionary/LocalDictHelper.cpp
  Dictionary/LocalDictHelperPackages.cpp
  Dictionary/ShortExplainView.cpp
  Dictionary/WordListViewController.cpp
)
