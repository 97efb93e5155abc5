/*
 * A single static State holds the installed hooks and the last requested text. Each request
 * records its text and then passes it to the tweet hook if one is set; resetForTesting restores
 * the empty state.
 */
#include "Classes/Usage/ProfileTweet.h"

namespace profile_tweet {

namespace {
struct State {
    Hooks hooks;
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
    if (s.hooks.tweet) s.hooks.tweet(text);
}

void setHooks(Hooks hooks) {
    state().hooks = std::move(hooks);
}

std::optional<std::string> lastRequestedTweet() {
    return state().last;
}

void resetForTesting() {
    state() = State();
}

} // namespace profile_tweet
