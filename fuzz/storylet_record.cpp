// Storylet records in the service's lists: an identifier that becomes a file name is safe, tags and
// dates read or are absent, and the excerpt loses its markup and line feeds.
#include "fuzz/FuzzTarget.h"

#include "Classes/Storylets/StoryletRecord.h"
#include "Platform/Foundation/DateFormatter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = fnd::parseJson(vantle_fuzz::asText(data, size));
    if (!parsed) return 0;
    auto check = [](const StoryletRecord& record) {
        if (auto id = storyletRecordId(record)) {
            FUZZ_CHECK(!id->empty() && *id != "." && *id != "..", *id);
            FUZZ_CHECK(id->find_first_of(std::string_view("/\\\0", 3)) == std::string::npos, *id);
        }
        if (auto tags = storyletTagText(record)) {
            FUZZ_CHECK(tags->empty() || (tags->front() == ',' && tags->back() == ','), *tags);
        }
        for (const char* key : {"published_at", "modified_at"}) {
            if (auto date = storyletRecordDate(record, key)) {
                FUZZ_CHECK(fnd::jsonString(record, key) == fnd::formatServerDate(*date), key);
            }
        }
        if (auto excerpt = fnd::jsonString(record, "excerpt")) {
            const std::string plain = plainExcerpt(*excerpt);
            FUZZ_CHECK(plain.find('\n') == std::string::npos, plain);
            FUZZ_CHECK(plain.size() <= excerpt->size(), plain);
        }
    };
    check(*parsed);
    if (parsed->is_array())
        for (const auto& record : *parsed)
            check(record);
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {};
}
