// Remote-control events for every responder: an event that no screen handles ends at the shared
// player, by its subtype (play, pause, stop, toggle, next, previous; others are ignored). Main thread.
#pragma once

#include "Platform/UI/Responder.h"

// Hands one remote-control event to the shared player.
void remoteControlReceivedWithEvent(const ui::Event& event);
// Makes remoteControlReceivedWithEvent the end of every responder chain (at launch; idempotent).
void installGlobalRemoteResponser();
