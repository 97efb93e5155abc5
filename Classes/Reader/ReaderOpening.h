// Opening the reader on a downloaded storylet from any screen: the player's playlist becomes the
// user's downloaded storylets (the opened one first in a shuffled order), and the phone reader is
// pushed on the given navigation controller. The storylet list's enterReaderWithNewsID and the
// notification jump end here. Main thread only.
#pragma once

#include "Platform/Foundation/Result.h"

#include <memory>
#include <string>

namespace ui {
class NavigationController;
}
class ReaderViewController_iPhone;

// The domain of the errors below; codes: 1 no navigation controller, 2 no downloaded storylet with
// that identifier for the signed-in user.
inline constexpr const char* kReaderOpeningErrorDomain = "ReaderOpening";

fnd::Result<std::shared_ptr<ReaderViewController_iPhone>>
openStoryletReader(ui::NavigationController* nav, const std::string& newsID, bool autoPlay);
