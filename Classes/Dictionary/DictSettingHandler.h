// DictSettingHandler: the programming interface of the dictionary rows of the settings — online
// dictionaries (3, 0), local dictionaries (3, 1) and the translation language (3, 2). Class
// operations only; everything lives in the user-defaults store and the settings description.
// Reading is safe on any thread; changes and the notification they post run on the main thread
// (a caller on another thread waits for them). Filling a template asks the application object which
// applications are installed, so it and everything built on it run on the main thread.
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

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
    static std::optional<std::string>
    getSetValueByMainIndex(int mainIndex, int subIndex, bool* isPresetValue = nullptr, long* index = nullptr);

    // The chosen local dictionary's folder name, or "". isBuiltIn: the name is one of the row's
    // own values (a dictionary shipped with the application), wherever it stands in the list.
    static std::string localDictName(bool* isBuiltIn = nullptr, long* index = nullptr);

    // Appends an entry (title, value) to a row's list unless the value is already there. NO only
    // when the row or its Key is missing.
    static bool addNewDictionarySetting(int mainIndex, int subIndex, const std::string& title,
                                        const std::string& value);
    static bool addNewLocalDict(const std::string& title, const std::string& value);

    // Removes a local dictionary entry from the user's lists and resets the choice of the row to
    // its default. Built-in dictionaries (by name) stay, unless the row has per-language values.
    // YES when an entry was removed.
    static bool deleteLocalDictAtIndex(long index);

    // ---- Online dictionaries and the translation language ----

    // The application's own return address: what an opened dictionary application comes back to.
    static constexpr const char* kReturnURL = "ZqVantlePro://GoBack";
    // A registration: kAddURLTypePrefix, the title, kAddURLTypeSeparator, the template.
    static constexpr const char* kAddURLTypePrefix = "ZqVantlePro://addURLType?ZqName=";
    static constexpr const char* kAddURLTypeSeparator = "&ZqURL=";

    // The chosen translation language code of row (3, 2), or "".
    static std::string googleTranslateLanguageCode();

    // The online dictionary `index` (-1: the chosen one) filled with the word. A web template gives
    // its address; an application template opens that application and gives kReturnURL. nullopt
    // when there is no such dictionary or its template is unusable.
    static std::optional<std::string> loadOnlineDictURLStringWithWord(const std::string& word,
                                                                      long index = -1);
    // The title of the online dictionary `index` (-1: the chosen one).
    static std::optional<std::string> dictTitle(long index = -1);
    static std::vector<std::string> onlineDictTitles();
    static bool addNewOnlineDict(const std::string& title, const std::string& value);

    // A template beginning with "http:" or "https:" (any case) is a web template; any other names a
    // dictionary application by its URL scheme.
    static bool isWebTemplate(const std::string& templ);
    // Fills a template: every "%@" becomes the word escaped as a query component (so "&", "#", "/"
    // and spaces in the word never change the address's structure). An application template also
    // gets the return address at "#R" (or escaped at "#r" when there is no "#R") and the escaped
    // application name at "#N" (any case), and must name an installed application: with openApp it
    // is opened and kReturnURL is returned. nullopt without a ":" or for an application that is not
    // installed.
    static std::optional<std::string> makeOpenableURL(const std::string& templ, const std::string& word,
                                                      bool openApp);
    // Whether the template filled with "test" gives a usable address (nothing is opened).
    static bool checkURLStr(const std::string& templ);
    // Parses a registration URL (percent-escaped as a whole); YES with a non-empty title and a
    // template that checkURLStr() accepts.
    static bool splitAddDictURL(const std::string& url, std::string* name, std::string* dictURL);
    // A registration asks the user first (showing the title and the template) and adds the
    // dictionary only on Yes, then shows the outcome; an unparsable one shows "NOT Supported" and
    // answers NO. Any other URL answers YES and does nothing. Main thread.
    static bool handleOpenURL(const std::string& url);
    // The outcome alert of a registration.
    static void showMessage(bool succeeded);

    // The local page shown after a dictionary application was opened: `title` is escaped, the page
    // has no script.
    static std::string openedApplicationPageHTML(const std::string& title);
};
