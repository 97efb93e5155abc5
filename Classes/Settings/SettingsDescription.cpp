/*
 * Reads the settings resource and the user-defaults values behind its rows. The first
 * getSettingDictionaryFrom call loads the resource, strips rows the running system or target
 * cannot use, and caches the result under g_mutex for later calls; resetCache clears that cache.
 * Row helpers resolve the per-language key indirection, read a row's stored value and write its
 * default into the store on first read, and keep the user-edited title and value lists under keys
 * derived from the row key. postSettingChanged announces a change with a copy of the row.
 */
#include "Classes/Settings/SettingsDescription.h"

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/NotificationCenter.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/ProcessInfo.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/UserDefaults.h"

#include <mutex>

namespace {

std::mutex g_mutex;
// Set even when loading fails, so a missing or malformed resource is not read again until
// resetCache.
bool g_loaded = false;
std::optional<fnd::Array> g_filtered;

// A missing member and a member without text both give "".
std::string stringMember(const SettingRow& row, const std::string& key) {
    auto it = row.find(key);
    if (it == row.end()) return {};
    return it->second.asString().value_or("");
}

// The row key a language names through the strings table, if the row carries it.
const fnd::Value* indirect(const SettingRow& row, const char* tableKey, const char* plainKey) {
    // An empty default makes an unmapped key come back as "", so the language-specific lookup is
    // skipped and only the plain key is tried.
    const std::string named = fnd::Bundle::mainBundle().localizedString(tableKey, std::string());
    if (!named.empty()) {
        if (auto it = row.find(named); it != row.end()) return &it->second;
    }
    if (auto it = row.find(plainKey); it != row.end()) return &it->second;
    return nullptr;
}

fnd::Array arrayOrEmpty(const fnd::Value* v) {
    if (v && v->array()) return *v->array();
    return {};
}

} // namespace

std::optional<fnd::Array> SettingsDescription::loadResource() {
    const auto path = fnd::Bundle::mainBundle().pathForResource("Settings", "plist");
    if (!path) return std::nullopt;
    auto value = fnd::readPropertyList(*path);
    if (!value || !value->array()) return std::nullopt;
    return *value->array();
}

// Rows are judged one at a time against three tests in turn: being listed for the given target,
// needing a newer system version, or needing a class that does not exist.
fnd::Array& SettingsDescription::removeUnsupportedItem(fnd::Array& sections, const std::string& target) {
    const std::string systemVersion = fnd::ProcessInfo::systemVersion();
    for (auto& section : sections) {
        fnd::Array* rows = section.array();
        if (!rows) continue;
        // Walks backwards so erasing row i leaves the indices still to be visited unchanged.
        for (auto i = rows->size(); i-- > 0;) {
            const SettingRow* row = (*rows)[i].dictionary();
            // Entries that are not dictionaries are skipped, which is how the section-name strings
            // in element 0 pass through untouched.
            if (!row) continue;
            bool remove = false;
            // An empty target turns the "NotForTargets" test off.
            if (!target.empty()) {
                if (auto it = row->find("NotForTargets"); it != row->end() && it->second.array()) {
                    for (const auto& t : *it->second.array())
                        if (t.string() && *t.string() == target) remove = true;
                }
            }
            if (!remove) {
                const std::string required = stringMember(*row, "RequiredSystemVersion");
                // A row is dropped when the running version compares below
                // "RequiredSystemVersion"; rows without that member are kept.
                if (!required.empty() && fnd::compareVersions(systemVersion, required) < 0) remove = true;
            }
            if (!remove) {
                const std::string requiredClass = stringMember(*row, "RequiredClass");
                if (!requiredClass.empty() && !fnd::ProcessInfo::classExists(requiredClass)) remove = true;
            }
            if (remove) rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return sections;
}

std::optional<SettingRow> SettingsDescription::getSettingDictionaryFrom(int mainIndex, int subIndex) {
    // The lock covers both the lazy load and the read, so concurrent first calls load the resource
    // only once.
    std::lock_guard lock(g_mutex);
    if (!g_loaded) {
        g_filtered = loadResource();
        if (g_filtered) removeUnsupportedItem(*g_filtered, kSettingsTarget);
        g_loaded = true;
    }
    // Negative or out-of-range indices, a section that is not an array, and a row that is not a
    // dictionary all give nullopt rather than failing.
    if (!g_filtered || mainIndex < 0 || subIndex < 0) return std::nullopt;
    if (static_cast<std::size_t>(mainIndex) >= g_filtered->size()) return std::nullopt;
    const fnd::Array* rows = (*g_filtered)[static_cast<std::size_t>(mainIndex)].array();
    if (!rows || static_cast<std::size_t>(subIndex) >= rows->size()) return std::nullopt;
    const SettingRow* row = (*rows)[static_cast<std::size_t>(subIndex)].dictionary();
    if (!row) return std::nullopt;
    return *row;
}

void SettingsDescription::resetCache() {
    // The next getSettingDictionaryFrom call reloads and refilters the resource.
    std::lock_guard lock(g_mutex);
    g_loaded = false;
    g_filtered.reset();
}

SettingType SettingsDescription::typeNamed(const std::string& type) {
    static const std::pair<const char*, SettingType> kTypes[] = {
        {"OnOff", SettingType::OnOff},
        {"Multi", SettingType::Multi},
        {"DetailHtml", SettingType::DetailHtml},
        {"Slider", SettingType::Slider},
        {"Action", SettingType::Action},
        {"EditableMulti", SettingType::EditableMulti},
        {"Sets", SettingType::Sets},
        {"Info", SettingType::Info},
        {"DiskUsage", SettingType::DiskUsage},
        {"AccountInfo", SettingType::AccountInfo},
        {"CDNLocation", SettingType::CDNLocation},
    };
    // Exact, case-sensitive match by linear search; any other name, including "", gives Unknown.
    for (const auto& [name, value] : kTypes)
        if (type == name) return value;
    return SettingType::Unknown;
}

SettingType SettingsDescription::typeOfRow(const SettingRow& row) {
    return typeNamed(stringMember(row, "Type"));
}

fnd::Value SettingsDescription::localizedDefault(const SettingRow& row) {
    const fnd::Value* v = indirect(row, "kLocalDefaultKey", "Default");
    return v ? *v : fnd::Value();
}

fnd::Array SettingsDescription::localizedTitles(const SettingRow& row) {
    return arrayOrEmpty(indirect(row, "kTitlesKey", "Titles"));
}

fnd::Array SettingsDescription::localizedValues(const SettingRow& row) {
    return arrayOrEmpty(indirect(row, "kValuesKey", "Values"));
}

std::string SettingsDescription::defaultText(const SettingRow& row) {
    return localizedDefault(row).asString().value_or("");
}

std::optional<std::string> SettingsDescription::valueForRow(const SettingRow& row) {
    const std::string key = stringMember(row, "Key");
    // A row without a Key has nothing stored, so it has no value even when it has a default.
    if (key.empty()) return std::nullopt;
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    // A stored string takes precedence over the default.
    if (auto stored = defaults.stringForKey(key)) return stored;
    const fnd::Value def = localizedDefault(row);
    if (def.isNull()) return std::nullopt;
    // The default enters the store the first time the row is read, as it stands.
    defaults.setObject(key, def);
    return def.asString();
}

long long SettingsDescription::chosenIndexForRow(const SettingRow& row) {
    const auto value = valueForRow(row);
    if (!value) return 0;
    // The text is parsed as an integer, so a stored "2" gives 2, and text that is not a number
    // gives 0.
    return fnd::Value(*value).asInteger().value_or(0);
}

std::string SettingsDescription::editedTitlesKey(const std::string& key) {
    // For key "Dict" this gives "EditedTitlesForDict"; editedValuesKey gives
    // "EditedValuesForDict", so each row keeps its own pair of lists.
    return fnd::format("EditedTitlesFor%@", {key});
}

std::string SettingsDescription::editedValuesKey(const std::string& key) {
    return fnd::format("EditedValuesFor%@", {key});
}

std::optional<SettingsDescription::EditedLists> SettingsDescription::editedLists(const std::string& key) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    auto titles = defaults.arrayForKey(editedTitlesKey(key));
    auto values = defaults.arrayForKey(editedValuesKey(key));
    // A half-written pair (or one of a different length) would pair titles with wrong values.
    if (!titles || !values || titles->size() != values->size()) return std::nullopt;
    return EditedLists{std::move(*titles), std::move(*values)};
}

void SettingsDescription::setEditedLists(const std::string& key, fnd::Array titles, fnd::Array values) {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    defaults.setObject(editedTitlesKey(key), fnd::Value(std::move(titles)));
    defaults.setObject(editedValuesKey(key), fnd::Value(std::move(values)));
    // A failed flush is only logged, and the caller gets no error.
    fnd::logIfFailed("saving the edited setting choices", defaults.synchronize());
}

void SettingsDescription::postSettingChanged(const SettingRow& row) {
    fnd::Notification note;
    note.name = kSettingChangedNotification;
    auto object = std::make_shared<SettingRow>(row);
    // The raw object pointer stays valid because objectRef shares ownership of the same copy for
    // as long as the notification holds it.
    note.object = object.get();
    note.objectRef = object;
    fnd::NotificationCenter::defaultCenter().post(note);
}
