/*
 * Builds three fixed device profiles and makes one of them current. applyDeviceProfile stores the
 * profile and pushes its values outward: size and scale go into the main Screen, system version
 * and class names into fnd::ProcessInfo, and scale and idiom into the default named-image lookup.
 * Device reads every fact from the current profile, so its answers change as soon as a profile is
 * applied. The profile lives in a function-local static that starts as the phone profile.
 */
#include "Platform/UI/Screen.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Graphics/DecodedImageCache.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Application.h"

#include <algorithm>

namespace ui {

namespace {

// Names are added by the major version that atoi reads. For "5.1" that is 5: the five base names
// plus the 4 and 5 additions, but not the 6 ones. An unparsable version gives 0 and only the base
// five. With the default "7.0", a phone gets eleven names and the tablet twelve.
std::vector<std::string> classesFor(const std::string& version, UserInterfaceIdiom idiom) {
    std::vector<std::string> c{"UILocalNotification", "MFMailComposeViewController", "UIWebView",
                               "GKLocalPlayer", "UIImagePickerController"};
    auto major = std::atoi(version.c_str());
    // The rate-capable player came with system 4 (media::Capabilities asks for it by name).
    if (major >= 4) c.push_back("AVPlayer");
    if (major >= 5) c.insert(c.end(), {"TWTweetComposeViewController", "UIStepper"});
    if (major >= 6)
        c.insert(c.end(), {"SLComposeViewController", "UIActivityViewController", "UIRefreshControl"});
    if (idiom == UserInterfaceIdiom::Pad) c.push_back("UIPopoverController");
    return c;
}

DeviceProfile& current() {
    // Starts as phone so Device can answer before any profile is applied; its class names are not
    // registered until applyDeviceProfile runs.
    static DeviceProfile p = DeviceProfile::phone();
    return p;
}

} // namespace

DeviceProfile DeviceProfile::phone() {
    DeviceProfile p;
    p.name = "phone";
    p.screenSize = {320, 480};
    p.scale = 2;
    p.model = "iPhone";
    p.machine = "iPhone4,1";
    p.deviceName = "Vantle Phone";
    // Computed from the default version and idiom at this point; changing systemVersion later does
    // not recompute the list.
    p.platformClasses = classesFor(p.systemVersion, p.idiom);
    return p;
}

DeviceProfile DeviceProfile::phone568() {
    // Copies phone, so scale, model and the class list are identical; only the name, height and
    // machine differ.
    DeviceProfile p = phone();
    p.name = "phone568";
    p.screenSize = {320, 568};
    p.machine = "iPhone5,1";
    return p;
}

DeviceProfile DeviceProfile::tablet() {
    DeviceProfile p;
    p.name = "tablet";
    p.screenSize = {768, 1024};
    p.scale = 1;
    p.model = "iPad";
    p.machine = "iPad2,1";
    p.idiom = UserInterfaceIdiom::Pad;
    p.deviceName = "Vantle Tablet";
    p.platformClasses = classesFor(p.systemVersion, p.idiom);
    return p;
}

std::optional<DeviceProfile> DeviceProfile::named(const std::string& name) {
    if (name == "phone") return phone();
    if (name == "phone568") return phone568();
    if (name == "tablet") return tablet();
    return std::nullopt;
}

const DeviceProfile& currentDeviceProfile() {
    return current();
}

void applyDeviceProfile(const DeviceProfile& profile) {
    // The classes of the previous profile go away first, so a profile of an older system lacks them.
    for (const auto& c : current().platformClasses)
        fnd::ProcessInfo::unregisterClass(c);
    // Assigned before Screen is updated, so currentDeviceProfile already returns the new profile
    // for everything below.
    current() = profile;
    auto& screen = Screen::mainScreen();
    screen.m_size = profile.screenSize;
    // A scale of zero or less falls back to 1.
    screen.m_scale = profile.scale > 0 ? profile.scale : 1;
    fnd::ProcessInfo::setSystemVersion(profile.systemVersion);
    for (const auto& c : profile.platformClasses)
        fnd::ProcessInfo::registerClass(c);
    gfx::ImageLookup lookup;
    const auto& res = fnd::Bundle::mainBundle().resourcePath();
    // Searched in order: the Images subfolder first, then the resource folder itself.
    lookup.directories = {res / "Images", res};
#ifdef VANTLE_GENERATED_IMAGES_DIR
    lookup.directories.push_back(VANTLE_GENERATED_IMAGES_DIR);
#endif
    lookup.scale = screen.m_scale;
    lookup.idiom = profile.idiom == UserInterfaceIdiom::Pad ? gfx::Idiom::Pad : gfx::Idiom::Phone;
    gfx::Image::setDefaultLookup(lookup);
    // The home is chosen before the device: the pixels of the named images decoded by an earlier
    // launch from this home are mapped instead of decoded again.
    gfx::DecodedImageCache::setFolder(fnd::AppHome::caches() / "DecodedImages");
}

Screen& Screen::mainScreen() {
    static Screen s;
    return s;
}

gfx::Rect Screen::applicationFrame() const {
    if (Application::shared().isStatusBarHidden()) return bounds();
    // Example: 320×480 points with the bar shown gives {0, 20, 320, 460}.
    return {0, 20, m_size.width, m_size.height - 20};
}

void Screen::setBrightness(double b) {
    // Out-of-range values are pinned, so 1.4 stores 1.0 and −0.2 stores 0.0.
    m_brightness = std::clamp(b, 0.0, 1.0);
}

Device& Device::current() {
    static Device d;
    return d;
}

std::string Device::identifierForVendor() const {
    // Derived from the bundle identifier and the device's name so it stays the same across runs.
    auto hex = fnd::md5Hex(fnd::Bundle::mainBundle().bundleIdentifier() + "/" + name());
    // Splits the 32 hex digits 8-4-4-4-12 and upper-cases them, in the usual UUID layout.
    std::string id = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                     hex.substr(16, 4) + "-" + hex.substr(20, 12);
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return id;
}

} // namespace ui
