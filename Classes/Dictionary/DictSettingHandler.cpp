#include "Classes/Dictionary/DictSettingHandler.h"

#include "Classes/Dictionary/DictionaryHooks.h"
#include "Classes/Settings/SettingsDescription.h"
#include "Classes/Views/AppInfoHelper.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Application.h"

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
    return std::any_of(values.begin(), values.end(),
                       [&](const fnd::Value& v) { return v.string() && *v.string() == text; });
}

// A title for every value: a malformed row with fewer titles than values would otherwise store
// a pair of lists of different lengths, which no reader accepts.
void matchTitlesToValues(fnd::Array& titles, const fnd::Array& values) {
    while (titles.size() < values.size())
        titles.push_back(values[titles.size()].asString().value_or(""));
    titles.resize(values.size());
}

} // namespace

std::optional<DictSettingHandler::SettingList> DictSettingHandler::readSettingList(int mainIndex,
                                                                                   int subIndex) {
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
        list.chosenIndex =
            static_cast<long>(SettingsDescription::localizedDefault(*row).asInteger().value_or(0));
    return list;
}

std::optional<std::string> DictSettingHandler::getSetValueByMainIndex(int mainIndex, int subIndex,
                                                                      bool* isPresetValue, long* index) {
    if (isPresetValue) *isPresetValue = false;
    if (index) *index = -1;
    const auto list = readSettingList(mainIndex, subIndex);
    if (!list || list->chosenIndex < 0 || static_cast<std::size_t>(list->chosenIndex) >= list->values.size())
        return std::nullopt;
    auto value = list->values[static_cast<std::size_t>(list->chosenIndex)].asString();
    if (!value) return std::nullopt;
    if (isPresetValue)
        *isPresetValue = static_cast<std::size_t>(list->chosenIndex) < list->presetValues.size();
    if (index) *index = list->chosenIndex;
    return value;
}

std::string DictSettingHandler::localDictName(bool* isBuiltIn, long* index) {
    if (isBuiltIn) *isBuiltIn = false;
    if (index) *index = -1;
    const auto list = readSettingList(kDictionarySection, kLocalDictRow);
    if (!list || list->chosenIndex < 0 || static_cast<std::size_t>(list->chosenIndex) >= list->values.size())
        return {};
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
        const std::string perLanguageKey =
            fnd::Bundle::mainBundle().localizedString("kValuesKey", std::string());
        const bool hasPerLanguageValues = !perLanguageKey.empty() && row->contains(perLanguageKey);
        const auto value = edited->values[static_cast<std::size_t>(index)].asString();
        if (!hasPerLanguageValues && value &&
            containsString(SettingsDescription::localizedValues(*row), *value))
            return;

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

// ---- Online dictionaries and the translation language ----

namespace {

constexpr const char* kCheckWord = "test";

// An address as it may be handed to the system: it has a scheme and nothing that needs escaping.
bool formsValidURL(const std::string& text) {
    return fnd::URL::parse(text).has_value() && fnd::escapeURL(text) == text;
}

std::string asURL(const std::string& text) {
    return formsValidURL(text) ? text : fnd::escapeURL(text);
}

// "#N" and "#n" alike.
std::string replaceAppName(std::string text, const std::string& name) {
    return fnd::replaceAll(fnd::replaceAll(std::move(text), "#N", name), "#n", name);
}

// Text for an element's content (the page puts nothing outside into attributes).
std::string htmlEscaped(const std::string& text) {
    return fnd::replaceAll(fnd::replaceAll(fnd::replaceAll(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}

bool containsIgnoringCase(const std::string& text, const std::string& part) {
    return fnd::toLower(text).find(fnd::toLower(part)) != std::string::npos;
}

std::optional<long> resolvedIndex(const DictSettingHandler::SettingList& list, long index) {
    const long i = index == -1 ? list.chosenIndex : index;
    if (i < 0 || static_cast<std::size_t>(i) >= list.values.size()) return std::nullopt;
    return i;
}

std::optional<DictSettingHandler::SettingList> onlineList() {
    return DictSettingHandler::readSettingList(DictSettingHandler::kDictionarySection,
                                               DictSettingHandler::kOnlineDictRow);
}

} // namespace

std::string DictSettingHandler::googleTranslateLanguageCode() {
    return getSetValueByMainIndex(kDictionarySection, kTranslationLanguageRow).value_or("");
}

std::optional<std::string> DictSettingHandler::loadOnlineDictURLStringWithWord(const std::string& word,
                                                                               long index) {
    const auto list = onlineList();
    if (!list) return std::nullopt;
    const auto i = resolvedIndex(*list, index);
    if (!i) return std::nullopt;
    const auto templ = list->values[static_cast<std::size_t>(*i)].asString();
    if (!templ) return std::nullopt;
    return makeOpenableURL(*templ, word, true);
}

std::optional<std::string> DictSettingHandler::dictTitle(long index) {
    const auto list = onlineList();
    if (!list) return std::nullopt;
    const auto i = resolvedIndex(*list, index);
    if (!i || static_cast<std::size_t>(*i) >= list->titles.size()) return std::nullopt;
    return list->titles[static_cast<std::size_t>(*i)].asString();
}

std::vector<std::string> DictSettingHandler::onlineDictTitles() {
    std::vector<std::string> titles;
    if (const auto list = onlineList())
        for (const auto& title : list->titles)
            titles.push_back(title.asString().value_or(""));
    return titles;
}

bool DictSettingHandler::addNewOnlineDict(const std::string& title, const std::string& value) {
    return addNewDictionarySetting(kDictionarySection, kOnlineDictRow, title, value);
}

bool DictSettingHandler::isWebTemplate(const std::string& templ) {
    const std::string lower = fnd::toLower(templ.substr(0, 6));
    return fnd::startsWith(lower, "http:") || fnd::startsWith(lower, "https:");
}

std::optional<std::string> DictSettingHandler::makeOpenableURL(const std::string& templ,
                                                               const std::string& word, bool openApp) {
    if (templ.empty() || word.empty() || templ.find(':') == std::string::npos) return std::nullopt;
    // The word is data, never structure: escaped as a query component it cannot end the query,
    // start a fragment or add a parameter, whatever it holds ("AT&T", "C#", "a/b").
    std::string text = fnd::replaceAll(templ, "%@", fnd::percentEscape(word));
    if (isWebTemplate(templ)) return asURL(text);

    if (text.find("#R") != std::string::npos)
        text = fnd::replaceAll(std::move(text), "#R", kReturnURL);
    else
        text = fnd::replaceAll(std::move(text), "#r", fnd::percentEscape(kReturnURL));
    text = replaceAppName(std::move(text), fnd::percentEscape(AppInfoHelper::appName()));
    const std::string url = asURL(text);
    auto& application = ui::Application::shared();
    if (!application.canOpenURL(url)) return std::nullopt;
    if (!openApp) return url;
    if (!application.openURL(url)) return std::nullopt;
    return std::string(kReturnURL);
}

bool DictSettingHandler::checkURLStr(const std::string& templ) {
    return makeOpenableURL(templ, kCheckWord, false).has_value();
}

bool DictSettingHandler::splitAddDictURL(const std::string& url, std::string* name, std::string* dictURL) {
    if (url.empty()) return false;
    // A sender that left a "%" of its template unescaped ("%@") is still understood.
    auto text = fnd::percentUnescape(url);
    if (!text) text = fnd::percentUnescape(fnd::escapeURL(url));
    if (!text) return false;
    const std::string prefix = kAddURLTypePrefix;
    if (text->size() < prefix.size() || !fnd::equalsIgnoringCase(text->substr(0, prefix.size()), prefix))
        return false;
    const auto parts = fnd::split(std::string_view(*text).substr(prefix.size()), kAddURLTypeSeparator);
    if (parts.size() != 2) return false;
    if (name) *name = parts[0];
    if (dictURL) *dictURL = parts[1];
    return !parts[0].empty() && checkURLStr(parts[1]);
}

bool DictSettingHandler::handleOpenURL(const std::string& url) {
    if (url.empty() || !containsIgnoringCase(url, kAddURLTypePrefix)) return true;
    std::string title, templ;
    if (!splitAddDictURL(url, &title, &templ)) {
        showMessage(false);
        return false;
    }
    // Another application must not add dictionaries behind the user's back: the user sees what
    // would be added and decides.
    const std::string message = fnd::format(fnd::L("dictionary.url.add.confirm"), {title, templ});
    DictionaryHooks::confirm(fnd::L("Dictionary URL"), message, fnd::L("Yes"), fnd::L("No"),
                             [title, templ](bool yes) {
                                 if (yes) showMessage(addNewOnlineDict(title, templ));
                             });
    return true;
}

void DictSettingHandler::showMessage(bool succeeded) {
    DictionaryHooks::showAlert(
        fnd::L("Dictionary URL"),
        fnd::L(succeeded ? "Added Dictionary URL Succeed."
                         : "Dictionary URL NOT Supported. Check if the App is installed properly or not."),
        fnd::L("OK"));
}

std::string DictSettingHandler::openedApplicationPageHTML(const std::string& title) {
    const std::string line = fnd::format(fnd::L("kOpenUrlHTMLFormatContent"), {htmlEscaped(title)});
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0, maximum-scale=1.0\" />\n"
           "<title>About Vantle Pro</title>\n"
           "<style type=\"text/css\">\n"
           "* { -webkit-user-select: none; -webkit-text-size-adjust: none; }\n"
           "</style>\n</head>\n"
           // The page's look stands on the body itself, where the web view reads it (it applies
           // no style sheets).
           "<body style=\"background: url(reader_bg.png); font-family: Helvetica, sans-serif; "
           "font-size: 36px; margin-top: 50px;\">\n<p style=\"text-align: center;\"><b>" +
           line + "</b></p>\n</body>\n</html>\n";
}
