// AppHandOffs: the one place where the application delegate connects the services to each other
// and to the platform at launch - the object-store context, the window, the reset operations, the
// storylet store's platform needs, the player's background tasks and remote control, the word
// store's alerts and analytics, and the platform services (analytics, crash reports, push).
// Main thread only; called by VantleAppDelegate.
#pragma once

#include <memory>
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
    static void handContext(const std::shared_ptr<store::Context>& context, const std::weak_ptr<ui::Window>& window);
    // Sets every service's platform hooks (idempotent).
    static void wireServices();
    // A dictionary package opened from another application: YES when the package import took it.
    static bool verifyZqSDictFileWithURL(const std::string& url);
    // The dictionary settings' URL handling (registration and return addresses).
    static bool handleDictionaryURL(const std::string& url);
};
