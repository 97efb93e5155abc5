// WordListViewController: the root screen of the word-book tab. The word list is not part of this
// build yet: the screen is the tab's empty page with its title and tab image, and startSync() (run
// when the application resigns active) counts the requests without sending anything.
// Main thread only; owned by the word-book tab's navigation controller.
#pragma once

#include "Classes/App/TabRootScreen.h"

class WordListViewController : public TabRootScreen {
public:
    WordListViewController();
    std::string iconImageName() const override { return "tabbar_wordlist.png"; }

    void startSync() { ++m_syncRequests; }
    int syncRequests() const { return m_syncRequests; }

private:
    int m_syncRequests = 0;
};
