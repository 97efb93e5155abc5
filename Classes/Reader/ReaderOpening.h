// Opening the reader on a downloaded storylet from any screen: the player's playlist becomes the
// user's downloaded storylets (the opened one first in a shuffled order), and the phone reader is
// pushed on the given navigation controller. The script runner's storylet command ends here; the
// word book's Source has a way of its own below. Main thread only.
#pragma once

#include "Platform/Foundation/Result.h"

#include <memory>
#include <string>

namespace ui {
class NavigationController;
}
class ReaderViewController_iPhone;
class Words;

// The domain of the errors below; codes: 1 no navigation controller, 2 no downloaded storylet with
// that identifier for the signed-in user.
inline constexpr const char* kReaderOpeningErrorDomain = "ReaderOpening";

fnd::Result<std::shared_ptr<ReaderViewController_iPhone>>
openStoryletReader(ui::NavigationController* nav, const std::string& newsID, bool autoPlay);

// The word book's way back to where a word was met: the reader pushed on `nav` (the word book's
// own) on the signed-in user's stored storylet, not playing, with the word to find again; the
// player gets a playlist of that one storylet when it has audio. The storylet counts as read and
// the "using reader" event starts. Error code 2 when there is no stored storylet of that identifier.
fnd::Result<std::shared_ptr<ReaderViewController_iPhone>>
openReaderAtWord(ui::NavigationController* nav, const std::string& newsID, std::shared_ptr<Words> word);
