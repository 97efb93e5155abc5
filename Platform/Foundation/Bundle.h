// Bundle: the application's resources folder ("Resources" of the source tree by default, or
// $VANTLE_RESOURCES), its information dictionary ("Info.plist": CFBundleDisplayName, CFBundleName,
// CFBundleShortVersionString, CFBundleVersion, CFBundleIdentifier, NSHumanReadableCopyright),
// named resources, and the localised strings tables ("<lang>.lproj/Localizable.strings").
// Thread-safe; loaded lazily once.
#pragma once

#include "Platform/Foundation/Value.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fnd {

class Bundle {
public:
    static Bundle& mainBundle();
    // Tests and the application point the bundle elsewhere; drops cached tables.
    static void setMainBundlePath(std::filesystem::path resources);

    explicit Bundle(std::filesystem::path resources);

    const std::filesystem::path& resourcePath() const { return m_path; }
    // "<name>.<type>" in the resources folder (also looked up in the preferred language's .lproj);
    // nullopt when missing.
    std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                         const std::string& type) const;
    const Dictionary& infoDictionary() const;
    // Info dictionary values overridden by "<lang>.lproj/InfoPlist.strings".
    std::optional<std::string> localizedInfoValue(const std::string& key) const;
    std::optional<std::string> objectForInfoDictionaryKey(const std::string& key) const;
    std::string bundleIdentifier() const;
    // Where build-time resources are ($VANTLE_GENERATED_RESOURCES, else the build tree's);
    // pathForResource() looks there after the bundle's own folders.
    static std::optional<std::filesystem::path> generatedResourcesFolder();

    // Preferred language: "en" or "ja" (from $VANTLE_LANGUAGE, else LANG, else "en").
    std::string preferredLanguage() const;
    void setPreferredLanguage(std::string lang);

    // Text of `key` in table `table` (default "Localizable") of the preferred language, falling back
    // to English, then to `fallback` when given, else the key itself.
    std::string localizedString(const std::string& key,
                                const std::optional<std::string>& fallback = std::nullopt,
                                const std::string& table = "Localizable") const;

private:
    struct State;
    std::filesystem::path m_path;
    std::shared_ptr<State> m_state;
};

// Shorthand for user-visible texts: the key looked up in the main bundle's default table.
std::string L(const std::string& key);

// Parses the platform's ".strings" format ("key" = "value"; with comments and escapes).
std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view text);

} // namespace fnd
