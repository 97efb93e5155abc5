// The word book's synchronisation reply (the input is the reply's body, sent over real HTTP by the
// loopback replier) stored by a whole run of the sync controller into an empty word book. What
// must hold:
// - every word stored is the "word" of a record in the reply, for the signed-in user, and every
//   record with a word a dictionary could hold is stored; no stored word is empty, longer than
//   kMaxWordLength or holds a control character;
// - a count the service sends is stored for a word it sends once when it is a whole number from 0
//   to kMaxWordCount, and no stored count is outside that range;
// - the date of the last synchronisation is the reply's "last_sync" when it reads as a date, and
//   none otherwise; a reply the client refuses changes nothing.
#include "fuzz/FuzzApp.h"
#include "fuzz/FuzzTarget.h"

#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Dictionary/LocalDictHelper.h"
#include "Classes/Dictionary/WordListSyncController.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Store/Context.h"
#include "Platform/Store/FetchRequest.h"

#include <map>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "u-fuzz";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vantle_fuzz::useApplicationState();
    static const std::shared_ptr<LocalDictHelper> helper = [] {
        AppUserAuthentication::saveUserId(kUser, "token", std::nullopt, std::nullopt, std::nullopt);
        return LocalDictHelper::create();
    }();
    const std::string body(vantle_fuzz::asText(data, size));
    vantle_fuzz::LoopbackReplier::shared().set({200, body, false, {}});

    const fs::path folder = vantle_fuzz::scratchFolder() / "word-book";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    auto context = store::Context::open((folder / "Words.sqlite").string(), vantleModel());
    FUZZ_CHECK(context.has_value(), "the word book does not open");
    helper->setManagedObjectContext(*context);
    fnd::UserDefaults defaults(folder / "defaults.plist");
    WordListSyncController::Environment environment;
    environment.helper = helper.get();
    environment.defaults = &defaults;
    environment.sleep = [](double) {};
    auto controller = WordListSyncController::create(environment);
    FUZZ_CHECK(controller->syncWithServer(), "the run did not start");
    FUZZ_CHECK(vantle_fuzz::runMainLoopUntil([&] { return fnd::backgroundJobsRunning() == 0; }, 30),
               "the run never ended");
    fnd::RunLoop::main().runUntilIdle();

    // What the client accepts, and the words of its records.
    auto reply = fnd::parseJson(body);
    const bool accepted = reply && reply->is_object() && !reply->empty() &&
                          !hasMalformedServiceReplyCode(*reply) && serviceReplyCode(*reply).value_or(0) < 300;
    std::map<std::string, int> sent;
    std::map<std::string, long long> counts;
    if (accepted)
        if (const fnd::Json* words = fnd::jsonMember(*reply, "words"); words && words->is_array())
            for (const auto& record : *words)
                if (auto word = WordSyncRecord::storableWord(record)) {
                    ++sent[*word];
                    if (auto count = fnd::jsonMember(record, "count");
                        count && count->is_number_integer() && count->get<long long>() >= 0 &&
                        count->get<long long>() <= kMaxWordCount)
                        counts[*word] = count->get<long long>();
                }

    const auto stored = (*context)->fetch<Words>(store::FetchRequest(Words::kEntityName));
    FUZZ_CHECK(stored.has_value(), "the word book cannot be read");
    std::map<std::string, int> kept;
    for (const auto& word : *stored) {
        const std::string text = word->word().value_or("");
        FUZZ_CHECK(sent.count(text), "a word the reply did not hold: " + text);
        FUZZ_CHECK(word->userId() == std::optional<std::string>(kUser), "a word for another user: " + text);
        FUZZ_CHECK(word->count().value_or(0) >= 0 && word->count().value_or(0) <= kMaxWordCount,
                   "a count no word has: " + text);
        ++kept[text];
        if (sent[text] == 1 && counts.count(text) && counts[text] > 0)
            FUZZ_CHECK(word->count() == std::optional<std::int64_t>(counts[text]),
                       "another count for " + text);
    }
    for (const auto& [word, times] : sent)
        FUZZ_CHECK(kept[word] == 1,
                   "a word of the reply stored " + std::to_string(kept[word]) + " times: " + word);

    const auto lastSync = defaults.dateForKey(std::string(kLastWordSyncServerDatePrefix) + kUser);
    std::optional<fnd::Date> replied;
    if (accepted)
        if (auto text = fnd::jsonString(*reply, "last_sync")) replied = fnd::parseServerDate(*text);
    FUZZ_CHECK(lastSync == replied, "the date of the last synchronisation is not the reply's");
    return 0;
}

std::vector<std::string> vantle_fuzz::fuzzSeeds() {
    return {
        R"({"words":[{"word":"plum","count":3,"fav":true,"fav_date":"2023-11-01T10:00:00Z","is_archived":false,)"
        R"("archive_date":"","add":"2023-11-01T10:00:00Z","last":"2023-11-01T10:00:00Z"}],)"
        R"("last_sync":"2023-11-02T00:00:00Z"})",
        R"({"words":[{"word":"a","count":"12"},{"word":"a","count":1.5},{"word":""},{"count":2},7],"last_sync":"x"})",
        R"({"words":[{"word":"b","count":-4,"fav":1,"is_archived":"yes","archive_date":"2023-11-01T10:00:00Z"}]})",
        R"({"code":"401","words":[{"word":"c"}]})",
        R"({"words":[]})",
    };
}
