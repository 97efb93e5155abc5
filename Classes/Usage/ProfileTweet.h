// ProfileTweet: where the profile's tweet of the listening time goes. The sharer that posts it is
// installed by the application (setHooks); until one is, the request is kept as the last
// requested text so that nothing the user asked for silently vanishes. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace profile_tweet {

using TweetHandler = std::function<void(const std::string& text)>;

// Hands the finished text (no link) to the sharer.
void requestTweet(const std::string& text);
struct Hooks {
    TweetHandler tweet;
};
void setHooks(Hooks hooks);
// The last text requested while no sharer was installed (tests, and the hand-over to a sharer).
std::optional<std::string> lastRequestedTweet();
void resetForTesting();

} // namespace profile_tweet
