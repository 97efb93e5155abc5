// StoryletRecord: the JSON object of one storylet as the service's lists return it, and the checked
// readers the store uses on it. Records are shared read-only (StoryletRecordPtr) between the shown
// list, the wrapper cache and the download queue. Pure functions; any thread.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Json.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

using StoryletRecord = fnd::Json;
using StoryletRecordPtr = std::shared_ptr<const StoryletRecord>;

// Whether a storylet identifier may become a file name and a URL path word: 1 to 64 ASCII letters,
// digits, "_" and "-" (so never "", ".", "..", a separator or a query character).
bool isSafeStoryletId(std::string_view id);

// The record's "id" when the record is an object whose "id" is a safe identifier; none otherwise
// (such records are skipped everywhere).
std::optional<std::string> storyletRecordId(const StoryletRecord& record);
inline bool isUsableStoryletRecord(const StoryletRecord& record) {
    return storyletRecordId(record).has_value();
}

// Whether a page of a storylet list, as the service replied, can stand in for the page kept from
// before: a list that is empty (the folder ends there) or holds at least one usable record (in the
// favourites, items whose "storylet" is one). Anything else - an object such as {"a":1}, a list
// in which no record can be used - is a malformed reply: the page kept stays, and the fetch fails.
bool isUsableStoryletPage(const fnd::Json& page, bool favorites);

// "tags" joined by "," with a comma on each side (",a,b,"), "" for an empty list or no tags; none
// when "tags" is present but is not a list. Entries that are not strings are left out.
std::optional<std::string> storyletTagText(const StoryletRecord& record);

// A date member in the service's date format; none when missing, null, not text or unreadable.
std::optional<fnd::Date> storyletRecordDate(const StoryletRecord& record, std::string_view key);

// The excerpt as the rows show it: markup tags removed and every line feed a space.
std::string plainExcerpt(std::string_view excerpt);
