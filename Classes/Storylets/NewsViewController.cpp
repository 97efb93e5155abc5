#include "Classes/Storylets/NewsViewController.h"

#include "Platform/Foundation/Bundle.h"

NewsViewController::NewsViewController() {
    setTitle(fnd::L("VOA Special"));
    applyTabBarItem();
}

void NewsViewController::enterReaderWithNewsID(const std::string& newsID, bool autoPlay) {
    m_lastReaderRequest = ReaderRequest{newsID, autoPlay, nullptr};
}

void NewsViewController::enterReaderWithNewsID(const std::string& newsID, std::shared_ptr<Words> word) {
    m_lastReaderRequest = ReaderRequest{newsID, false, std::move(word)};
}
