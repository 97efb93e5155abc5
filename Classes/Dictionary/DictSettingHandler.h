// DictSettingHandler: the programming interface of the dictionary rows of the settings — online
// dictionaries (3, 0), local dictionaries (3, 1) and the translation language (3, 2). Class
// operations only; everything lives in the user-defaults store and the settings description.
// Reading is safe on any thread; changes and the notification they post run on the main thread
// (a caller on another thread waits for them).
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>

class DictSettingHandler {
public:
    // Positions of the dictionary rows in the settings description.
    static constexpr int kDictionarySection = 3;
    static constexpr int kOnlineDictRow = 0;
    static constexpr int kLocalDictRow = 1;
    static constexpr int kTranslationLanguageRow = 2;

    // A row's list as the dictionary code sees it.
    struct SettingList {
        std::string key;
        // The user's lists when both exist, have the same length and are not empty; else the
        // row's own (per-language) titles and values. Never one of each.
        fnd::Array titles;
        fnd::Array values;
        fnd::Array presetValues; // the row's own (per-language) values
        long chosenIndex = 0;    // stored under the Key, else the row's (per-language) default
    };
    // nullopt when the row does not exist or has no Key.
    static std::optional<SettingList> readSettingList(int mainIndex, int subIndex);

    // The chosen value of the row as text, or nullopt (no row, no Key, index outside the list).
    // isPresetValue: the chosen index lies among the row's own values; index: the chosen index
    // (-1 when there is no value).
    static std::optional<std::string> getSetValueByMainIndex(int mainIndex, int subIndex, bool* isPresetValue = nullptr,
                                                             long* index = nullptr);

    // The chosen local dictionary's folder name, or "". isBuiltIn: the name is one of the row's
    // own values (a dictionary shipped with the application), wherever it stands in the list.
    static std::string localDictName(bool* isBuiltIn = nullptr, long* index = nullptr);

    // Appends an entry (title, value) to a row's list unless the value is already there. NO only
    // when the row or its Key is missing.
    static bool addNewDictionarySetting(int mainIndex, int subIndex, const std::string& title, const std::string& value);
    static bool addNewLocalDict(const std::string& title, const std::string& value);

    // Removes a local dictionary entry from the user's lists and resets the choice of the row to
    // its default. Built-in dictionaries (by name) stay, unless the row has per-language values.
    // YES when an entry was removed.
    static bool deleteLocalDictAtIndex(long index);

    // Online dictionaries and the translation language belong here as well: filling a URL
    // template with a word, the titles, registering a template from the application's URL scheme
    // (googleTranslateLanguageCode, loadOnlineDictURLStringWithWord, dictTitle, onlineDictTitles,
    // addNewOnlineDict, makeOpenableURL, checkURLStr, splitAddDictURL, handleOpenURL, showMessage).
    // They come with the online dictionary screen and use readSettingList() and
    // addNewDictionarySetting() above.
};
