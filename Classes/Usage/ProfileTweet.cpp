#include "Classes/Usage/ProfileTweet.h"

namespace profile_tweet {

namespace {
struct State {
    TweetHandler handler;
    std::optional<std::string> last;
};
State& state() {
    static State s;
    return s;
}
} // namespace

void requestTweet(const std::string& text) {
    State& s = state();
    s.last = text;
    if (s.handler) s.handler(text);
}

void setTweetHandler(TweetHandler handler) {
    state().handler = std::move(handler);
}

std::optional<std::string> lastRequestedTweet() {
    return state().last;
}

void resetForTesting() {
    state() = State();
}

} // namespace profile_tweet
