#include "Classes/Dictionary/DictSettingHandler.h"

#include "Classes/Settings/SettingsDescription.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"

#include <algorithm>
#include <functional>

namespace {

std::string stringMember(const SettingRow& row, const std::string& key) {
    auto it = row.find(key);
    if (it == row.end()) return {};
    return it->second.asString().value_or("");
}

// Settings screens observe the refresh notification on the main thread and the user-defaults
// store is written by them there too, so every change of a list is made on the main thread.
void runOnMain(const std::function<void()>& work) {
    if (fnd::isMainThread())
        work();
    else
        fnd::RunLoop::main().post(work, true);
}

bool containsString(const fnd::Array& values, const std::string& text) {
    return std::any_of(values.begin(), values.end(), [&](const fnd::Value& v) { return v.string() && *v.string() == text; });
}

// A title for every value: a malformed row with fewer titles than values would otherwise store
// a pair of lists of different lengths, which no reader accepts.
void matchTitlesToValues(fnd::Array& titles, const fnd::Array& values) {
    while (titles.size() < values.size()) titles.push_back(values[titles.size()].asString().value_or(""));
    titles.resize(values.size());
}

} // namespace

std::optional<DictSettingHandler::SettingList> DictSettingHandler::readSettingList(int mainIndex, int subIndex) {
    const auto row = SettingsDescription::getSettingDictionaryFrom(mainIndex, subIndex);
    if (!row) return std::nullopt;
    SettingList list;
    list.key = stringMember(*row, "Key");
    if (list.key.empty()) return std::nullopt;

    list.presetValues = SettingsDescription::localizedValues(*row);
    // The user's titles go with the user's values only: a lone list would pair titles and
    // values that were never edited together.
    auto edited = SettingsDescription::editedLists(list.key);
    if (edited && !edited->values.empty()) {
        list.titles = std::move(edited->titles);
        list.values = std::move(edited->values);
    } else {
        list.titles = SettingsDescription::localizedTitles(*row);
        list.values = list.presetValues;
    }

    // The stored choice is not written back here: the row's default enters the store when the
    // settings screen shows the row.
    if (auto stored = fnd::UserDefaults::standardUserDefaults().objectForKey(list.key))
        list.chosenIndex = static_cast<long>(stored->asInteger().value_or(0));
    else
        list.chosenIndex = static_cast<long>(SettingsDescription::localizedDefault(*row).asInteger().value_or(0));
    return list;
}

std::optional<std::string> DictSettingHandler::getSetValueByMainIndex(int mainIndex, int subIndex, bool* isPresetValue,
                                                                     long* index) {
    if (isPresetValue) *isPresetValue = false;
    if (index) *index = -1;
    const auto list = readSettingList(mainIndex, subIndex);
    if (!list || list->chosenIndex < 0 || static_cast<std::size_t>(list->chosenIndex) >= list->values.size())
        return std::nullopt;
    auto value = list->values[static_cast<std::size_t>(list->chosenIndex)].asString();
    if (!value) return std::nullopt;
    if (isPresetValue) *isPresetValue = static_cast<std::size_t>(list->chosenIndex) < list->presetValues.size();
    if (index) *index = list->chosenIndex;
    return value;
}

std::string DictSettingHandler::localDictName(bool* isBuiltIn, long* index) {
    if (isBuiltIn) *isBuiltIn = false;
    if (index) *index = -1;
    const auto list = readSettingList(kDictionarySection, kLocalDictRow);
    if (!list || list->chosenIndex < 0 || static_cast<std::size_t>(list->chosenIndex) >= list->values.size()) return {};
    auto name = list->values[static_cast<std::size_t>(list->chosenIndex)].asString();
    if (!name) return {};
    // Built in means shipped with the application: the name is one of the row's own values.
    // Positions do not tell, since the user's list may have lost or reordered preset entries.
    if (isBuiltIn) *isBuiltIn = containsString(list->presetValues, *name);
    if (index) *index = list->chosenIndex;
    return *name;
}

bool DictSettingHandler::addNewDictionarySetting(int mainIndex, int subIndex, const std::string& title,
                                                 const std::string& value) {
    bool result = false;
    runOnMain([&] {
        const auto row = SettingsDescription::getSettingDictionaryFrom(mainIndex, subIndex);
        if (!row) return;
        const std::string key = stringMember(*row, "Key");
        if (key.empty()) return;

        fnd::Array titles, values;
        auto edited = SettingsDescription::editedLists(key);
        if (edited && !edited->titles.empty() && !edited->values.empty()) {
            titles = std::move(edited->titles);
            values = std::move(edited->values);
        } else {
            titles = SettingsDescription::localizedTitles(*row);
            values = SettingsDescription::localizedValues(*row);
            matchTitlesToValues(titles, values);
        }
        result = true;
        if (containsString(values, value)) return;

        titles.emplace_back(title);
        values.emplace_back(value);
        SettingsDescription::setEditedLists(key, std::move(titles), std::move(values));
        fnd::NotificationCenter::defaultCenter().post(kRefreshSettingsNotification);
    });
    return result;
}

bool DictSettingHandler::addNewLocalDict(const std::string& title, const std::string& value) {
    return addNewDictionarySetting(kDictionarySection, kLocalDictRow, title, value);
}

bool DictSettingHandler::deleteLocalDictAtIndex(long index) {
    bool removed = false;
    runOnMain([&] {
        const auto row = SettingsDescription::getSettingDictionaryFrom(kDictionarySection, kLocalDictRow);
        if (!row || index < 0) return;
        const std::string key = stringMember(*row, "Key");
        if (key.empty()) return;

        auto edited = SettingsDescription::editedLists(key);
        if (!edited || static_cast<std::size_t>(index) >= edited->values.size()) return;

        // A language with its own values lets every entry go; otherwise the built-in dictionaries
        // (the row's own values, recognised by name wherever they stand) stay.
        const std::string perLanguageKey = fnd::Bundle::mainBundle().localizedString("kValuesKey", std::string());
        const bool hasPerLanguageValues = !perLanguageKey.empty() && row->contains(perLanguageKey);
        const auto value = edited->values[static_cast<std::size_t>(index)].asString();
        if (!hasPerLanguageValues && value && containsString(SettingsDescription::localizedValues(*row), *value)) return;

        auto& defaults = fnd::UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(key);
        edited->titles.erase(edited->titles.begin() + index);
        edited->values.erase(edited->values.begin() + index);
        SettingsDescription::setEditedLists(key, std::move(edited->titles), std::move(edited->values));
        fnd::NotificationCenter::defaultCenter().post(kRefreshSettingsNotification);
        removed = true;
    });
    return removed;
}
