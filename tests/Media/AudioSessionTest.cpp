/*
 * Tests the shared AudioSession. Route-change listeners receive the reason as an integer in a
 * dictionary under kRouteChangeReasonKey, and a listener may remove itself while being called.
 * Interruptions reach the delegate and deactivate the session, and the remote-control and
 * route-reason enums keep fixed values. The fixture resets the singleton before and after each
 * test, so listeners, delegate and category never carry over.
 */
#include "Platform/Media/AudioSession.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using media::AudioSession;

// Records each call as "begin" or "end <flags>", so order and flags compare as one vector.
struct RecordingSessionDelegate : media::AudioSessionDelegate {
    std::vector<std::string> events;
    void beginInterruption() override { events.push_back("begin"); }
    void endInterruptionWithFlags(std::uint32_t flags) override {
        events.push_back("end " + std::to_string(flags));
    }
};

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { AudioSession::sharedInstance().reset(); }
    void TearDown() override { AudioSession::sharedInstance().reset(); }
};

TEST_F(AudioSessionTest, RouteListenersReceiveTheReasonAsA32BitInteger) {
    auto& session = AudioSession::sharedInstance();
    std::vector<long long> reasons;
    const auto id = session.addRouteChangeListener([&](const fnd::Dictionary& change) {
        auto it = change.find(media::kRouteChangeReasonKey);
        // A missing key or a non-integer value records -1, so either shows up in the comparison.
        reasons.push_back(it == change.end() ? -1 : it->second.asInteger().value_or(-1));
    });
    for (auto reason :
         {media::RouteChangeReason::OldDeviceUnavailable, media::RouteChangeReason::NewDeviceAvailable,
          media::RouteChangeReason::CategoryChange}) {
        session.routeChanged(reason);
    }
    // The reasons must arrive as 2, 1 and 3, in the order sent; after removal, a further change
    // adds nothing.
    EXPECT_EQ(reasons, (std::vector<long long>{2, 1, 3}));
    session.removeRouteChangeListener(id);
    session.routeChanged(media::RouteChangeReason::OldDeviceUnavailable);
    EXPECT_EQ(reasons.size(), 3u);
}

TEST_F(AudioSessionTest, ListenerMayRemoveItselfWhileBeingTold) {
    auto& session = AudioSession::sharedInstance();
    int calls = 0;
    AudioSession::ListenerId id = 0;
    // id is captured by reference and assigned when add returns, so the lambda reads the real id
    // when it runs later.
    id = session.addRouteChangeListener([&](const fnd::Dictionary&) {
        ++calls;
        session.removeRouteChangeListener(id);
    });
    session.routeChanged(media::RouteChangeReason::OldDeviceUnavailable);
    session.routeChanged(media::RouteChangeReason::OldDeviceUnavailable);
    // The second change must not reach the removed listener, and the session must hold none
    // afterwards.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session.routeChangeListenerCount(), 0u);
}

TEST_F(AudioSessionTest, InterruptionsGoToTheDelegateAndDeactivate) {
    auto& session = AudioSession::sharedInstance();
    auto delegate = std::make_shared<RecordingSessionDelegate>();
    session.setDelegate(delegate);
    session.setCategory(media::AudioSessionCategory::Playback);
    session.setActive(true);
    session.interruptionBegan();
    EXPECT_FALSE(session.isActive());
    session.interruptionEnded(media::kInterruptionFlagShouldResume);
    session.interruptionEnded(0);
    // The should-resume flag shows up as 1, and every begin and end reaches the delegate in order.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"begin", "end 1", "end 0"}));
    delegate.reset(); // a dead delegate is simply not told
    session.interruptionBegan();
    // The category set before the interruptions is kept through them.
    EXPECT_EQ(session.category(), media::AudioSessionCategory::Playback);
}

TEST(RemoteControlSubtype, KeepsThePlatformNumbers) {
    // The enum values are pinned so that numbers exchanged with the platform keep their meaning.
    EXPECT_EQ(static_cast<int>(media::RemoteControlSubtype::Play), 100);
    EXPECT_EQ(static_cast<int>(media::RemoteControlSubtype::Pause), 101);
    EXPECT_EQ(static_cast<int>(media::RemoteControlSubtype::Stop), 102);
    EXPECT_EQ(static_cast<int>(media::RemoteControlSubtype::TogglePlayPause), 103);
    EXPECT_EQ(static_cast<int>(media::RemoteControlSubtype::NextTrack), 104);
    EXPECT_EQ(static_cast<int>(media::RemoteControlSubtype::PreviousTrack), 105);
    EXPECT_EQ(static_cast<int>(media::RouteChangeReason::OldDeviceUnavailable), 2);
}

} // namespace
