// The storylet store's hot paths: a fetched page mapped into the store and the page cache (an
// absolute time: a bare JSON parse of the same page, BM_RawParsePage, is a small part of that job,
// not a floor of it), and the timed text of a long storylet against a one-pass scan doing the same.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Classes/Storylets/DataHelper.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const fnd::Date kModified = fnd::Date::fromSince1970(1'700'000'000.0);

std::string pageText() {
    fnd::Json page = fnd::Json::array();
    for (int i = 0; i < 25; ++i) {
        const std::string id = std::to_string(5000 + i);
        page.push_back({
            {"id", id},
            {"source_name", "Vantle News"},
            {"title", "A storylet about the city gardens, number " + id},
            {"excerpt", "<p>In many large cities, people are turning empty rooftops into gardens.</p>\nThe "
                        "gardens grow."},
            {"tags", {"environment", "cities"}},
            {"user_id", "u-writer"},
            {"user_nickname", "writer"},
            {"source_url", "https://news.example.org/" + id},
            {"storylet_url", "https://vantle.example.org/" + id},
            {"image_url", nullptr},
            {"image_credit", nullptr},
            {"has_image", false},
            {"has_audio", true},
            {"downloads_count", 120},
            {"favorites_count", 7},
            {"published_at", fnd::formatServerDate(kModified)},
            {"modified_at", fnd::formatServerDate(kModified)},
        });
    }
    return fnd::dumpJson(page);
}

void BM_RawParsePage(benchmark::State& state) {
    const std::string text = pageText();
    for (auto _ : state)
        benchmark::DoNotOptimize(fnd::Json::parse(text));
}
BENCHMARK(BM_RawParsePage);

// Every stored row is one version behind, so each page maps all 25 records onto their rows, writes
// the cache file and saves the store.
void BM_MapPageIntoStoreAndCache(benchmark::State& state) {
    testing_support::TestEnvironment env;
    AppUserAuthentication::resetForTesting();
    AppUserAuthentication::saveUserId("u42", "0123456789abcdef0123456789abcdef", std::nullopt, std::nullopt,
                                      std::nullopt);
    auto ctx = store::Context::open((env.home() / "Vantle.sqlite").string(), vantleModel());
    if (!ctx) {
        state.SkipWithError("no store");
        return;
    }
    auto& helper = DataHelper::localHelper();
    helper.resetForTesting();
    helper.setManagedObjectContext(*ctx);

    const std::string text = pageText();
    auto page = fnd::parseJson(text);
    std::vector<NewsPtr> rows;
    for (const auto& record : *page) {
        auto row = helper.persistNews(record, nullptr, true);
        row->setHasDownloaded(true);
        rows.push_back(row);
    }
    helper.save();

    for (auto _ : state) {
        state.PauseTiming();
        for (auto& row : rows)
            row->setModifiedAt(kModified.addingSeconds(-1));
        helper.save();
        state.ResumeTiming();
        auto parsed = fnd::parseJson(text);
        helper.saveNewsList({std::move(*parsed)}, "voa_special", 0);
        helper.save();
    }
    helper.resetForTesting();
    AppUserAuthentication::resetForTesting();
}
BENCHMARK(BM_MapPageIntoStoreAndCache)->Unit(benchmark::kMicrosecond);

// About 20 KB of plain timed text: 260 groups, every tenth a note in parentheses.
std::string longTimedText() {
    std::string text;
    for (int i = 0; i < 260; ++i) {
        char mark[16];
        std::snprintf(mark, sizeof mark, "[%02d:%02d.%02d]", i / 60 % 100, i % 60, (i * 7) % 100);
        text += mark;
        text += i % 10 == 9 ? "(MUSIC) "
                            : "The students teach a simple robot how to read & write, one word at a time. ";
        if (i % 5 == 4) text += "\n\n";
    }
    return text;
}

// The floor of the same job: one pass taking each "[mm:ss.xx]" mark's time and the place where its
// group starts, and copying the rest of the (ASCII) source as UTF-16 text.
std::size_t plainTimedText(const std::string& source, std::u16string& text, std::vector<float>& starts,
                           std::vector<std::size_t>& groupStarts) {
    text.clear();
    starts.clear();
    groupStarts.clear();
    auto digit = [&](std::size_t i) { return source[i] >= '0' && source[i] <= '9' ? source[i] - '0' : -1; };
    for (std::size_t i = 0; i < source.size();) {
        if (source[i] == '[' && i + 9 < source.size() && source[i + 9] == ']') {
            const int m = digit(i + 1) * 10 + digit(i + 2), sec = digit(i + 4) * 10 + digit(i + 5);
            const int cs = digit(i + 7) * 10 + digit(i + 8);
            starts.push_back(float(m * 60 + sec) + float(cs) / 100.0f);
            groupStarts.push_back(text.size());
            i += 10;
            continue;
        }
        text.push_back(char16_t(static_cast<unsigned char>(source[i++])));
    }
    return starts.size();
}

void BM_TimedTextOf20KB(benchmark::State& state) {
    testing_support::TestEnvironment env;
    const std::string source = longTimedText();
    std::u16string text;
    std::vector<float> starts;
    std::vector<std::size_t> groupStarts;
    bench::Ratio ratio;
    std::size_t groups = 0, floorGroups = 0;
    for (auto _ : state) {
        ratio.ours([&] {
            VOANewsFormatter formatter(source);
            benchmark::DoNotOptimize(formatter.text().length());
            groups = formatter.groupRanges().size();
        });
        ratio.reference(state, [&] { floorGroups = plainTimedText(source, text, starts, groupStarts); });
    }
    state.counters["groups"] = double(groups);
    state.counters["marks_scanned"] = double(floorGroups);
    state.counters["source_bytes"] = static_cast<double>(source.size());
    ratio.report(state, "one_pass_scan");
}
BENCHMARK(BM_TimedTextOf20KB)->Unit(benchmark::kMicrosecond);

} // namespace
