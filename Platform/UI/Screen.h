// Screen, device and device profiles: the size and scale of the main screen and the facts about
// the device (model, system name and version, interface idiom) that a profile sets at start.
// Main thread only; both objects are owned by the process.
#pragma once

#include "Platform/Graphics/Geometry.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };
enum class InterfaceOrientation {
    Portrait = 1,
    PortraitUpsideDown = 2,
    LandscapeLeft = 4,
    LandscapeRight = 3
};

// A device the stand-in can pretend to be.
struct DeviceProfile {
    std::string name;     // "phone", "phone568", "tablet"
    gfx::Size screenSize; // points, portrait
    double scale = 2;     // pixels per point
    std::string model;    // "iPhone", "iPad"
    std::string machine;  // hardware model string ("iPhone5,1")
    std::string systemName = "iOS";
    std::string systemVersion = "7.0";
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    std::string deviceName; // the name the user gave the device
    bool canSendMail = true;
    // Platform classes this system offers (the settings rows check for some by name).
    std::vector<std::string> platformClasses;

    static DeviceProfile phone();    // 320x480 at scale 2
    static DeviceProfile phone568(); // 320x568 at scale 2
    static DeviceProfile tablet();   // 768x1024 at scale 1
    // By name ("phone", "phone568", "tablet"); nullopt for others.
    static std::optional<DeviceProfile> named(const std::string& name);
};

// Makes the profile current: screen, device, the system version of fnd::ProcessInfo, the platform
// classes, and the scale and idiom of named-image look-up (the bundle's "Images" folder), with
// their decoded pixels kept in the app home's "Library/Caches/DecodedImages" (set the home first).
void applyDeviceProfile(const DeviceProfile& profile);
const DeviceProfile& currentDeviceProfile();

class Screen {
public:
    static Screen& mainScreen();
    gfx::Rect bounds() const { return {0, 0, m_size.width, m_size.height}; }
    double scale() const { return m_scale; }
    // The bounds less the status bar (20 points at the top) unless the bar is hidden.
    gfx::Rect applicationFrame() const;
    double brightness() const { return m_brightness; }
    void setBrightness(double b);

private:
    friend void applyDeviceProfile(const DeviceProfile&);
    gfx::Size m_size{320, 480};
    double m_scale = 2;
    double m_brightness = 0.5;
};

class Device {
public:
    static Device& current();
    const std::string& model() const { return currentDeviceProfile().model; }
    const std::string& localizedModel() const { return currentDeviceProfile().model; }
    const std::string& systemName() const { return currentDeviceProfile().systemName; }
    const std::string& systemVersion() const { return currentDeviceProfile().systemVersion; }
    const std::string& name() const { return currentDeviceProfile().deviceName; }
    const std::string& machine() const { return currentDeviceProfile().machine; }
    UserInterfaceIdiom userInterfaceIdiom() const { return currentDeviceProfile().idiom; }
    bool isMultitaskingSupported() const { return true; }
    // A stable identifier per installation ("identifier for vendor").
    std::string identifierForVendor() const;
    InterfaceOrientation orientation() const { return m_orientation; }
    void setOrientation(InterfaceOrientation o) { m_orientation = o; }
    // Vibrations asked for (tests count them).
    void vibrate() { ++m_vibrations; }
    int vibrations() const { return m_vibrations; }

private:
    InterfaceOrientation m_orientation = InterfaceOrientation::Portrait;
    int m_vibrations = 0;
};

} // namespace ui
