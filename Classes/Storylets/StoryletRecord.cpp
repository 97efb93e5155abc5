/*
 * Checked readers over one storylet's JSON record: each answers none, false or "" for a record of
 * the wrong shape instead of failing, so callers can skip bad records and go on. Identifiers are
 * tested for a narrow character set before they are used. Page usability, tag text, dates and
 * excerpt text are all derived from the record without changing it.
 */
#include "Classes/Storylets/StoryletRecord.h"

#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Text.h"

// Each byte is tested on its own, so any non-ASCII byte, such as part of a UTF-8 letter, fails,
// and the 64 limit counts bytes; "ab-1" passes, while "a.b" fails at the ".".
bool isSafeStoryletId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> storyletRecordId(const StoryletRecord& record) {
    if (!record.is_object()) return std::nullopt;
    auto id = fnd::jsonString(record, "id");
    if (!id || !isSafeStoryletId(*id)) return std::nullopt;
    return id;
}

// The empty list is accepted before the loop, because the loop would answer false for it. In the
// favourites each item's "storylet" member is tested, and an item that is not an object gives
// nullptr and is passed over. One usable record is enough: [5, {"id":"x"}] passes.
bool isUsableStoryletPage(const fnd::Json& page, bool favorites) {
    if (!page.is_array()) return false;
    if (page.empty()) return true;
    for (const auto& item : page) {
        const fnd::Json* record = &item;
        if (favorites) record = item.is_object() ? fnd::jsonMember(item, "storylet") : nullptr;
        if (record && isUsableStoryletRecord(*record)) return true;
    }
    return false;
}

// Each string adds a leading comma, and one trailing comma closes the text: ["a", 3, "b"] gives
// ",a,b,". A list holding no strings gives "", the same as a missing or null "tags".
std::optional<std::string> storyletTagText(const StoryletRecord& record) {
    const fnd::Json* tags = record.is_object() ? fnd::jsonMember(record, "tags") : nullptr;
    if (!tags || tags->is_null()) return std::string();
    if (!tags->is_array()) return std::nullopt;
    std::string joined;
    bool any = false;
    for (const auto& t : *tags) {
        if (!t.is_string()) continue;
        joined += ',';
        joined += t.get_ref<const std::string&>();
        any = true;
    }
    if (!any) return std::string();
    return joined + ',';
}

std::optional<fnd::Date> storyletRecordDate(const StoryletRecord& record, std::string_view key) {
    if (!record.is_object()) return std::nullopt;
    auto text = fnd::jsonString(record, key);
    if (!text) return std::nullopt;
    return fnd::parseServerDate(*text);
}

// The pattern is compiled once, on first use. Tags are removed before line feeds are replaced:
// "<b>Hi</b>\nthere" becomes "Hi there".
std::string plainExcerpt(std::string_view excerpt) {
    static const fnd::Regex tags = *fnd::Regex::make("<[^>]+>");
    std::string out = tags.replaceAll(excerpt, "");
    return fnd::replaceAll(std::move(out), "\n", " ");
}
