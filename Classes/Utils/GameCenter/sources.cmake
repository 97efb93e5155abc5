list(APPEND CLASSES_SOURCES
  # the points rule and the Game Center bridge (switched off)
  Utils/GameCenter/GCScoreController.cpp
  Utils/GameCenter/GCAchievementController.cpp
  Utils/GameCenter/GameCenterManager.cpp
  Utils/GameCenter/GameCenterController.cpp
  Utils/GameCenter/GameCenterScreen.cpp
)
