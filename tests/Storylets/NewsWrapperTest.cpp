/*
 * Tests for NewsWrapper and the storylet record helpers. They cover which identifiers count as
 * safe, how tags and excerpts become text, and which side a wrapper reads its values from. A
 * wrapper is built from a shared JSON record with wrapperWithNewsDict or from a stored row with
 * wrapperWithNews. setNews attaches a row to a record-built wrapper, and the two modification
 * times then decide dataInDict. Further cases cover the downloaded-data paths, the one-day
 * new-arrival window, the flags that ask for a redraw or block deletion, and timed text read from
 * disk on each call.
 */
#include "Classes/Storylets/NewsWrapper.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "StoryletTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace storylet_test;

class NewsWrapperTest : public StoryletTest {};

// The table fixes the identifier rule the cases show: 1 to 64 characters of ASCII letters, digits,
// underscore and hyphen. 64 'a' passes and 65 fails. Dots, slashes, backslashes, blanks, '?',
// non-ASCII letters and an embedded NUL all fail. The same rule stops the wrapper factories for
// ids such as "../etc" (see RecordOnlyAndRowOnly).
TEST(StoryletRecordTest, SafeIdentifiers) {
    struct Case {
        std::string id;
        bool safe;
    };
    const std::vector<Case> cases = {
        {"7", true},         {"1001", true},
        {"abc_DEF-9", true}, {std::string(64, 'a'), true},
        {"", false},         {std::string(65, 'a'), false},
        {".", false},        {"..", false},
        {"../x", false},     {"a/b", false},
        {"a\\b", false},     {"a b", false},
        {"a?b", false},      {"a.b", false},
        {"é", false},        {std::string("a\0b", 3), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSafeStoryletId(c.id), c.safe) << c.id;
}

// Only a JSON object whose "id" is a string passing isSafeStoryletId yields an id. The number 12
// is not turned into "12", and null, unsafe text or an array all give nullopt.
TEST(StoryletRecordTest, RecordIdentifierNeedsASafeString) {
    EXPECT_EQ(storyletRecordId(fnd::Json{{"id", "12"}}), "12");
    EXPECT_EQ(storyletRecordId(fnd::Json{{"id", 12}}), std::nullopt);
    EXPECT_EQ(storyletRecordId(fnd::Json{{"id", "../12"}}), std::nullopt);
    EXPECT_EQ(storyletRecordId(fnd::Json{{"id", nullptr}}), std::nullopt);
    EXPECT_EQ(storyletRecordId(fnd::Json::array({"12"})), std::nullopt);
}

// Tags join into one string with a comma before and after each entry, so {"a","b"} gives ",a,b,".
// In that form a whole tag t always appears as ",t,". An empty, missing or null list gives ""
// rather than ",,". A string in place of the list gives nullopt, and non-string entries are
// dropped.
TEST(StoryletRecordTest, TagText) {
    struct Case {
        const char* name;
        fnd::Json record;
        std::optional<std::string> tag;
    };
    const std::vector<Case> cases = {
        {"no tags", {{"tags", fnd::Json::array()}}, ""},
        {"one tag", {{"tags", {"a"}}}, ",a,"},
        {"two tags", {{"tags", {"a", "b"}}}, ",a,b,"},
        {"missing", fnd::Json::object(), ""},
        {"null", {{"tags", nullptr}}, ""},
        {"not a list", {{"tags", "a,b"}}, std::nullopt},
        {"non-text entries left out", {{"tags", {"a", 3, "b"}}}, ",a,b,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storyletTagText(c.record), c.tag) << c.name;
}

// plainExcerpt removes tags, including "<br/>" with nothing put in its place ("OneTwo"). Each line
// feed becomes one space, so "a\n\nb" gives two spaces. A lone "<" that opens no tag, as in "x <
// y", stays.
TEST(StoryletRecordTest, PlainExcerpt) {
    struct Case {
        std::string raw;
        std::string plain;
    };
    const std::vector<Case> cases = {
        {"<b>Hi</b>\nthere", "Hi there"},
        {"a\n\nb", "a  b"},
        {"<p class=\"x\">One</p><br/>Two", "OneTwo"},
        {"x < y", "x < y"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plainExcerpt(c.raw), c.plain) << c.raw;
}

// One stored row and one record share id 5, and recordAge shifts the record's modified_at against
// the row's. Only the record one second newer sets dataInDict; at equal times or older, the row
// wins. Every derived value then comes from the winning side.
TEST_F(NewsWrapperTest, DerivedValuesFollowTheNewerSide) {
    const fnd::Date t = clock().now();
    auto row = storeRow("5", t, true);
    ASSERT_TRUE(row);
    row->setTitle("Stored title");
    row->setExcerpt("<i>Stored</i>\nexcerpt");
    row->setAuthorNickname("stored author");

    struct Case {
        const char* name;
        double recordAge; // record's modified_at relative to the row's
        bool dataInDict;
    };
    const std::vector<Case> cases = {
        {"record newer by a second", 1, true},
        {"record as old as the row", 0, false},
        {"record older", -60, false},
    };
    for (const auto& c : cases) {
        auto record = makeRecord("5", t.addingSeconds(c.recordAge));
        record["title"] = "Service title";
        record["excerpt"] = "<b>Hi</b>\nthere";
        record["user_nickname"] = nullptr;
        record["tags"] = {"a", "b"};
        auto w = NewsWrapper::wrapperWithNewsDict(share(record));
        ASSERT_TRUE(w);
        w->setNews(row);
        EXPECT_EQ(w->dataInDict(), c.dataInDict) << c.name;
        EXPECT_EQ(w->title(), c.dataInDict ? "Service title" : "Stored title") << c.name;
        // The stored excerpt "<i>Stored</i>\nexcerpt" reads back as "Stored excerpt", so the row
        // side is also made plain on read, while the row itself keeps the raw text.
        EXPECT_EQ(w->excerpt(), c.dataInDict ? "Hi there" : "Stored excerpt") << c.name;
        EXPECT_EQ(w->author(), c.dataInDict ? std::nullopt : std::optional<std::string>("stored author"))
            << c.name;
        // ",news," comes from the default tags list ["news"] of makeRecord, persisted through
        // storeRow.
        EXPECT_EQ(w->tag(), c.dataInDict ? ",a,b," : ",news,") << c.name;
        // Worked case: a record at t+1 gives t+1 because it wins. At t or t-60 the row wins, and
        // its modified_at is t.
        EXPECT_EQ(w->modifiedAt(), t.addingSeconds(c.dataInDict ? c.recordAge : 0)) << c.name;
    }
    // The row keeps the excerpt as received.
    EXPECT_EQ(row->excerpt(), "<i>Stored</i>\nexcerpt");
}

// A record-only wrapper is not ready and holds kInvalidBackgroundTask. A row saved as downloaded
// is ready. hasAudio follows whichever source the wrapper has: false from the record here, true
// from the row's default.
TEST_F(NewsWrapperTest, RecordOnlyAndRowOnly) {
    auto record = makeRecord("9", clock().now(), false);
    auto w = NewsWrapper::wrapperWithNewsDict(share(record));
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->dataInDict());
    EXPECT_EQ(w->newsID(), "9");
    EXPECT_EQ(w->hasAudio(), false);
    EXPECT_FALSE(w->ready());
    EXPECT_EQ(w->downloadTaskId(), NewsWrapper::kInvalidBackgroundTask);

    auto row = storeRow("10", clock().now(), true);
    auto r = NewsWrapper::wrapperWithNews(row);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->dataInDict());
    EXPECT_EQ(r->newsID(), "10");
    EXPECT_TRUE(r->ready());
    EXPECT_EQ(r->hasAudio(), true);

    // The factories return null for null input and for an unsafe id on either side, including a
    // row whose id was changed to "a/b" after it was stored.
    EXPECT_EQ(NewsWrapper::wrapperWithNews(nullptr), nullptr);
    EXPECT_EQ(NewsWrapper::wrapperWithNewsDict(nullptr), nullptr);
    EXPECT_EQ(NewsWrapper::wrapperWithNewsDict(share(fnd::Json{{"id", "../etc"}})), nullptr);
    row->setNewsID("a/b");
    EXPECT_EQ(NewsWrapper::wrapperWithNews(row), nullptr);
}

// Every path sits in the downloaded-data folder under the test home: the audio is "7.mp3", the
// timed text "7.txt", and the translation "7..json" with two dots.
TEST_F(NewsWrapperTest, FilePaths) {
    auto w = NewsWrapper::wrapperWithNewsDict(share(makeRecord("7", clock().now())));
    ASSERT_TRUE(w);
    const fs::path dir = NewsWrapper::downloadedDataDirectory();
    EXPECT_EQ(dir, home() / "Library/Application Support/DownloadedData");
    EXPECT_EQ(w->localUrlWithoutExtension(), dir / "7");
    EXPECT_EQ(fs::path(w->localUrl()), dir / "7.mp3");
    EXPECT_EQ(w->localTimelineUrl(), dir / "7.txt");
    EXPECT_EQ(w->localTranslateUrl(), dir / "7..json");
    EXPECT_TRUE(w->localTranslateUrl().string().ends_with("7..json"));
    // needReDownload turns false once only the timed text file "7.txt" exists; writeFiles is
    // called here with audio false.
    EXPECT_TRUE(w->needReDownload());
    writeFiles("7", false, true);
    EXPECT_FALSE(w->needReDownload());
}

// The record's dates are set age seconds before a fixed now. 86399 seconds counts as new and 86400
// does not, so the bound is strict, and a date 5 seconds ahead still counts as new. A record
// without dates is never new.
TEST_F(NewsWrapperTest, NewArrivalIsStrictlyUnderADay) {
    struct Case {
        double age;
        bool newArrival;
    };
    const std::vector<Case> cases = {{0, true}, {86399, true}, {86400, false}, {90000, false}, {-5, true}};
    for (const auto& c : cases) {
        // Whole seconds, as the service's dates are.
        const fnd::Date now = fnd::Date::fromSince1970(1'700'000'000.0);
        clock().setNow(now);
        auto w = NewsWrapper::wrapperWithNewsDict(share(makeRecord("3", now.addingSeconds(-c.age))));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->newArrival(), c.newArrival) << c.age;
    }
    auto none = NewsWrapper::wrapperWithNewsDict(share(fnd::Json{{"id", "4"}}));
    EXPECT_FALSE(none->newArrival());
}

// needsUpdate is set only when playing changes from false to true. Setting true again after the
// flag was cleared leaves it false. canDelete is false while the wrapper is in the queue or
// downloading.
TEST_F(NewsWrapperTest, PlayingMarksForRedraw) {
    auto w = NewsWrapper::wrapperWithNewsDict(share(makeRecord("1", clock().now())));
    w->setPlaying(false);
    EXPECT_FALSE(w->needsUpdate());
    w->setPlaying(true);
    EXPECT_TRUE(w->needsUpdate());
    w->setNeedsUpdate(false);
    w->setPlaying(true);
    EXPECT_FALSE(w->needsUpdate());
    EXPECT_TRUE(w->canDelete());
    w->setInQueue(true);
    EXPECT_FALSE(w->canDelete());
    w->setInQueue(false);
    w->setDownloading(true);
    EXPECT_FALSE(w->canDelete());
}

// lyricsInfo builds a fresh object on each call; first and second are distinct pointers over the
// same ".txt" file. A missing file gives empty text and ranges, not null. A file with invalid
// UTF-8 gives empty text and an empty timeline.
TEST_F(NewsWrapperTest, LyricsInfoReadsTheTimedTextEachTime) {
    auto w = NewsWrapper::wrapperWithNewsDict(share(makeRecord("1", clock().now())));
    auto missing = w->lyricsInfo();
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->text().empty());
    EXPECT_TRUE(missing->groupRanges().empty());

    writeFiles("1", false, true);
    auto first = w->lyricsInfo();
    auto second = w->lyricsInfo();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->text().utf8(), "Text of 1");
    EXPECT_EQ(first->groupTimeline(), std::vector<float>{0.0f});

    ASSERT_TRUE(fnd::writeFileAtomically(w->localTimelineUrl(), std::string("[00:01.00]\xff\xfe bad")));
    auto invalid = w->lyricsInfo();
    EXPECT_TRUE(invalid->text().empty());
    EXPECT_TRUE(invalid->groupTimeline().empty());
}

// 43200 seconds is noon of the first day counted from 1970, so the formatted year-month-day date
// is "1970-01-01". A row without a publication date gives nullopt.
TEST_F(NewsWrapperTest, PublishedAtStr) {
    // Noon GMT is the same calendar day in every zone within twelve hours.
    auto row = storeRow("2", fnd::Date::fromSince1970(43200), false);
    EXPECT_EQ(publishedAtStr(*row), "1970-01-01");
    row->setPublishedAt(std::nullopt);
    EXPECT_EQ(publishedAtStr(*row), std::nullopt);
}

} // namespace
