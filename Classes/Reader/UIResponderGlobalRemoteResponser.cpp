/*
 * Sends platform remote-control events to the shared player; installGlobalRemoteResponser
 * registers the forwarder, which ignores other event types and passes the subtype as an int.
 */
#include "Classes/Reader/UIResponderGlobalRemoteResponser.h"

#include "Classes/Reader/ZqMusicPlayer.h"

void remoteControlReceivedWithEvent(const ui::Event& event) {
    if (event.type != ui::EventType::RemoteControl) return;
    ZqMusicPlayer::sharedPlayer()->remoteControlReceivedWithEvent(static_cast<int>(event.subtype));
}

void installGlobalRemoteResponser() {
    ui::Responder::setGlobalRemoteControlHandler(remoteControlReceivedWithEvent);
}
