#include "Classes/Dictionary/WordListViewController.h"

#include "Platform/Foundation/Bundle.h"

WordListViewController::WordListViewController() {
    setTitle(fnd::L("v Wordbook"));
    applyTabBarItem();
}
