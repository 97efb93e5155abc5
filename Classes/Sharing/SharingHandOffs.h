// SharingHandOffs: puts the sharers behind the share entry the screens call (Twitter and Facebook
// by service name), gives the framework its configuration from the build settings, fetches the
// Twitter access values in the background after every login, and logs every sharer out for the
// history reset. Called by the application shell at launch; main thread.
#pragma once

namespace sharing {

void installSharers();
// Removes every sharer's stored authorisation (the history reset).
void logoutAllSharers();

} // namespace sharing
