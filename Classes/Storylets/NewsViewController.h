// NewsViewController: the root screen of the storylet tab. The list itself is not part of this
// build yet: the screen is the tab's empty page with its title and tab image, and it keeps the
// last request to open the reader so the notification jump has somewhere to land.
// Main thread only; owned by the storylet tab's navigation controller.
#pragma once

#include "Classes/App/TabRootScreen.h"
#include "Classes/App/VantleModel.h"

#include <memory>
#include <optional>
#include <string>

class NewsViewController : public TabRootScreen {
public:
    NewsViewController();
    std::string iconImageName() const override { return "tabbar_home.png"; }

    // Opens the reader on the storylet (playing at once with autoPlay).
    void enterReaderWithNewsID(const std::string& newsID, bool autoPlay);
    // The same without playing, with a word of the book whose place the reader shows.
    void enterReaderWithNewsID(const std::string& newsID, std::shared_ptr<Words> word);
    struct ReaderRequest {
        std::string newsID;
        bool autoPlay = false;
        std::shared_ptr<Words> initSelectedWord;
    };
    const std::optional<ReaderRequest>& lastReaderRequest() const { return m_lastReaderRequest; }

private:
    std::optional<ReaderRequest> m_lastReaderRequest;
};
