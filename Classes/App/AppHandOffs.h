// AppHandOffs: the one place where the application delegate connects the services to each other
// and to the platform at launch - the object-store context, the window, the reset operations, the
// storylet store's platform needs, the player's background tasks and remote control, the word
// store's alerts and analytics, and the platform services (analytics, crash reports, push).
// Main thread only; called by VantleAppDelegate.
//
// One shape for every hand-off between modules: the receiving module declares a struct of
// std::function members (`Hooks`; StoryletPlatformHooks, shared by the storylet store and its
// downloads), each named for what it does (`logEvent`, `confirm`, `newsWebView`), and
// takes the whole set in one `setHooks(Hooks)` call - on its singleton when it has one
// (DataHelper, ZqMusicPlayer, ResetHelper), else as a static of its class or namespace
// (DictionaryHooks, ReaderViewController_iPhone, profile_tweet). An unset hook does nothing, or what
// the module's header says. The module never includes the ones that serve it; this file is the one
// place that knows both sides. Plain values the application knows at launch (the device
// description) are settings, not hooks; a module that installs itself into the platform (the
// remote-control responder, the mail composer's look) does so through its own install function.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace store {
class Context;
}
namespace ui {
class Window;
}
class VantleAppDelegate;

class AppHandOffs {
public:
    // Hands the context to the services that keep objects, in the launch order (word store,
    // storylet store, reset, use-log store), and the window to the usage pop-ups.
    static void handContext(const std::shared_ptr<store::Context>& context,
                            const std::weak_ptr<ui::Window>& window);
    // Sets every service's platform hooks (idempotent).
    static void wireServices();
    // A dictionary package opened from another application: YES when the package import took it
    // (it imports a copy and leaves the file that was handed over as it is).
    static bool verifyZqSDictFileWithURL(const std::string& url);
    // The dictionary settings' URL handling (registration and return addresses).
    static bool handleDictionaryURL(const std::string& url);
    // At launch: the dictionary packages that downloads of an earlier run left in "tmp" go, and so do
    // the package copies it left in the inbox, all but the file of the URL the launch hands over.
    static void removeLeftDownloads(const std::optional<std::string>& launchURL);
};
