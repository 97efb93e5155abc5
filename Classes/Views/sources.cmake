list(APPEND CLASSES_SOURCES
  Views/DateTimeHelper.cpp
)
