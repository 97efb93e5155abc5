// SettingsDescription: the settings resource ("Settings.plist") and the stored values behind it.
// Loads and filters the resource for the running system, finds a row by position (the lookup
// other parts of the application use), applies the per-language key indirection, reads a row's
// value with its default written back, and keeps the user-edited choice lists.
// The filtered resource is loaded once and kept for the process; thread-safe.
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

// One row dictionary of the settings resource.
using SettingRow = fnd::Dictionary;

enum class SettingType : int {
    Unknown = -1,
    OnOff = 1,
    Multi = 2,
    DetailHtml = 3,
    Slider = 4,
    Action = 5,
    EditableMulti = 6,
    Sets = 7,
    Info = 8,
    DiskUsage = 9,
    AccountInfo = 10,
    CDNLocation = 11,
};

inline constexpr const char* kSettingsTarget = "VantleApp";
inline constexpr const char* kSettingChangedNotification = "SettingChangedNotification";
inline constexpr const char* kRefreshSettingsNotification = "RefreshSettingsNotification";
inline constexpr const char* kSettingsEditMultiViewDeleteNotification =
    "SettingsEditMultiViewDeleteNotification";
inline constexpr const char* kSettingsEditMultiViewDeleteKey = "SettingsEditMultiViewDeleteKey";
inline constexpr const char* kSettingsEditMultiViewDeleteUserInfoTitleKey =
    "SettingsEditMultiViewDeleteUserInfoTitleKey";
inline constexpr const char* kSettingsEditMultiViewDeleteUserInfoValueKey =
    "SettingsEditMultiViewDeleteUserInfoValueKey";

class SettingsDescription {
public:
    // The row at (main, row) of the filtered resource; main 0 is the section-name array, so main 1
    // is the first table section. nullopt for a position that does not exist or a missing resource.
    static std::optional<SettingRow> getSettingDictionaryFrom(int mainIndex, int subIndex);

    // The whole resource as stored (nullopt when missing or malformed).
    static std::optional<fnd::Array> loadResource();
    // Removes, in every section, the rows the running system does not support; element 0 (names)
    // and nested "SubSettings" pass untouched. Returns the same array.
    static fnd::Array& removeUnsupportedItem(fnd::Array& sections, const std::string& target);

    static SettingType typeOfRow(const SettingRow& row);
    static SettingType typeNamed(const std::string& type);

    // Per-language indirection: the row key named by the strings table's "kLocalDefaultKey",
    // "kTitlesKey" or "kValuesKey" when the row has it, else "Default", "Titles" or "Values".
    static fnd::Value localizedDefault(const SettingRow& row);
    static fnd::Array localizedTitles(const SettingRow& row);
    static fnd::Array localizedValues(const SettingRow& row);
    // The default as text ("" when absent); numbers as decimal text.
    static std::string defaultText(const SettingRow& row);

    // The string stored under the row's Key; when none, the default is written there and returned.
    static std::optional<std::string> valueForRow(const SettingRow& row);
    // The integer value of valueForRow (0 when it is not a number).
    static long long chosenIndexForRow(const SettingRow& row);

    // The user's lists for an editable row; only when both exist and have the same length.
    struct EditedLists {
        fnd::Array titles;
        fnd::Array values;
    };
    static std::optional<EditedLists> editedLists(const std::string& key);
    static void setEditedLists(const std::string& key, fnd::Array titles, fnd::Array values);
    static std::string editedTitlesKey(const std::string& key);
    static std::string editedValuesKey(const std::string& key);

    // "SettingChangedNotification" with the row as its object.
    static void postSettingChanged(const SettingRow& row);

    // Forget the cached filtered resource (tests, or after the bundle was pointed elsewhere).
    static void resetCache();
};
