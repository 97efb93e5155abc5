list(APPEND CLASSES_SOURCES
  App/VantleModel.cpp
)
