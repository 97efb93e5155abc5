// The storylet list's hot paths: drawing one row and a full-screen scroll step through 1,000 rows,
// each against the same texts laid out and drawn with Pango alone, interleaved in the same run; and
// a fetched 25-row page mapped into the store and the list and shown, as an absolute time (no plain
// program does that job; a raw parse of the same bytes is a small part of it, not a floor).
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Storylets/NewsCellView.h"
#include "Platform/Foundation/DateFormatter.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Graphics/FontSystem.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRows = 1000;
const fnd::Date kModified = fnd::Date::fromSince1970(1'700'000'000.0);

fnd::Json record(int i) {
    const std::string id = std::to_string(10000 + i);
    return {
        {"id", id},
        {"source_name", "voa_special"},
        {"title", "Scientists measure the songs of whales in the northern seas, storylet " + id},
        {"excerpt",
         "<p>Researchers recorded the songs for three years.</p>\nThey found that the songs change "
         "slowly, like the fashions of a city."},
        {"tags", {"science"}},
        {"user_id", "u-writer"},
        {"user_nickname", i % 3 == 0 ? "Vantle" : "Kenji"},
        {"source_url", "https://news.example.org/" + id},
        {"storylet_url", "https://vantle.example.org/" + id},
        {"image_url", nullptr},
        {"image_credit", nullptr},
        {"has_image", false},
        {"has_audio", i % 5 != 4},
        {"downloads_count", 120 + i},
        {"favorites_count", 7},
        {"published_at", fnd::formatServerDate(kModified.addingSeconds(-3600.0 * i))},
        {"modified_at", fnd::formatServerDate(kModified.addingSeconds(-3600.0 * i))},
    };
}

// A store, a signed-in user and the list's items, as the list screen has them.
struct ListWorld {
    testing_support::TestEnvironment env;
    std::shared_ptr<store::Context> context;
    std::vector<NewsWrapperPtr> wrappers;

    explicit ListWorld(int rows) {
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        AppUserAuthentication::resetForTesting();
        AppUserAuthentication::saveUserId("u42", "0123456789abcdef0123456789abcdef", std::nullopt,
                                          std::nullopt, std::nullopt);
        auto ctx = store::Context::open((env.home() / "Vantle.sqlite").string(), vantleModel());
        if (ctx) context = *ctx;
        auto& helper = DataHelper::localHelper();
        helper.resetForTesting();
        helper.setManagedObjectContext(context);
        for (int i = 0; i < rows; ++i) {
            auto r = std::make_shared<const fnd::Json>(record(i));
            helper.allData().emplace_back(r);
            wrappers.push_back(helper.wrapperForNewsDict(r));
        }
    }
    ~ListWorld() {
        DataHelper::localHelper().resetForTesting();
        AppUserAuthentication::resetForTesting();
    }
};

// The floor: one row's texts (title in two lines, excerpt, counts and right line) laid out and
// drawn with Pango alone, in the row's fonts.
struct RawRow {
    PangoFontDescription* font = gfx::fonts::newDescription(gfx::Font("Georgia", 15));
    PangoFontDescription* small = gfx::fonts::newDescription(gfx::Font("Georgia", 13));
    ~RawRow() {
        pango_font_description_free(font);
        pango_font_description_free(small);
    }
    void draw(cairo_t* cr, const std::string& title, const std::string& excerpt, const std::string& counts,
              const std::string& right, double top) const {
        auto show = [&](const std::string& text, PangoFontDescription* desc, double x, double y, double width,
                        int lines) {
            PangoLayout* layout = pango_layout_new(gfx::fonts::context());
            pango_layout_set_font_description(layout, desc);
            if (width > 0) {
                pango_layout_set_width(layout, int(width * PANGO_SCALE));
                pango_layout_set_height(layout, -lines);
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            }
            pango_layout_set_text(layout, text.data(), int(text.size()));
            cairo_move_to(cr, x, top + y);
            pango_cairo_show_layout(cr, layout);
            g_object_unref(layout);
        };
        show(title, font, 10, 8, 275, 2);
        show(excerpt, font, 10, 48, 275, 1);
        show(counts, small, 10, 68, 0, 1);
        show(right, small, 180, 68, 0, 1);
    }
};

// The floor's rows from `first` on, `count` of them one under the other in `ctx`.
void rawRows(const RawRow& raw, gfx::Context& ctx, const ListWorld& world, std::size_t first, int count) {
    for (int i = 0; i < count; ++i) {
        const auto& w = *world.wrappers[(first + std::size_t(i)) % world.wrappers.size()];
        raw.draw(ctx.cairoContext(), w.title().value_or(""), w.excerpt().value_or(""), "120  7",
                 "by Kenji, Nov.14", i * NewsCellView::kCellHeight);
    }
}

void BM_DrawStoryletRow(benchmark::State& state) {
    ListWorld world(kRows);
    auto cell = std::make_shared<NewsCellView>();
    cell->setFrame(gfx::Rect(0, 0, 320, NewsCellView::kCellHeight));
    gfx::Context ctx({320, NewsCellView::kCellHeight}, 2);
    gfx::Context rawCtx({320, NewsCellView::kCellHeight}, 2);
    const RawRow raw;
    std::size_t i = 0;
    bench::Ratio ratio;
    for (auto _ : state) {
        const std::size_t row = i++;
        ratio.ours([&] {
            cell->setWrapper(world.wrappers[row % world.wrappers.size()]);
            cell->drawContentView(ctx, cell->bounds());
        });
        ratio.reference(state, [&] { rawRows(raw, rawCtx, world, row, 1); });
    }
    ratio.report(state, "raw_pango");
}
BENCHMARK(BM_DrawStoryletRow)->Unit(benchmark::kMicrosecond);

// A plain table of drawn rows over the list's items.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Rows(const ListWorld& world) : m_world(world) {}
    long numberOfRows(ui::TableView&, long) override { return long(m_world.wrappers.size()); }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override {
        auto cell = std::dynamic_pointer_cast<NewsCellView>(
            table.dequeueReusableCell(NewsCellView::kReuseIdentifier));
        if (!cell) cell = std::make_shared<NewsCellView>();
        cell->setWrapper(m_world.wrappers[std::size_t(ip.row)]);
        return cell;
    }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override {
        return NewsCellView::kCellHeight;
    }

private:
    const ListWorld& m_world;
};

// A window holding a table of the list's rows.
struct ListTable {
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::TableView> table = std::make_shared<ui::TableView>(window->bounds());
    std::shared_ptr<Rows> rows;
    explicit ListTable(const ListWorld& world) : rows(std::make_shared<Rows>(world)) {
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        window->addSubview(table);
    }
};

// A full-screen step: the table moves by one screen of rows, lays its cells out (reusing them)
// and is drawn again into the screen's picture (kept from step to step, as a display keeps its
// buffer).
void BM_ScrollStepThrough1000Rows(benchmark::State& state) {
    ListWorld world(kRows);
    ListTable list(world);
    auto& window = list.window;
    auto& table = list.table;
    window->makeKeyAndVisible();
    table->reloadData();
    const double screen = window->bounds().height();
    const double end = NewsCellView::kCellHeight * kRows - screen;
    double y = 0;
    gfx::Context picture(window->bounds().size, 2);
    gfx::Context rawPicture(window->bounds().size, 2);
    const RawRow raw;
    bench::Ratio ratio;
    for (auto _ : state) {
        y = y + screen > end ? 0 : y + screen;
        ratio.ours([&] {
            table->setContentOffset({0, y});
            table->layoutIfNeeded();
            picture.clearRect(window->bounds());
            table->renderInContext(picture);
        });
        // The floor draws as many rows as the step shows (a part of a row above and below
        // included), from the same first row.
        const auto firstRow = std::size_t(y / NewsCellView::kCellHeight);
        const int shown = int(std::ceil((y + screen) / NewsCellView::kCellHeight)) - int(firstRow);
        ratio.reference(state, [&] {
            rawPicture.clearRect(window->bounds());
            rawRows(raw, rawPicture, world, firstRow, shown);
        });
    }
    ratio.report(state, "raw_pango");
    state.counters["cells_made"] = double(table->cellsCreatedCount());
}
BENCHMARK(BM_ScrollStepThrough1000Rows)->Unit(benchmark::kMillisecond);

// The table of the list screen: rows over DataHelper's shown list, each row's wrapper taken the
// way the screen takes it.
class ShownRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    long numberOfRows(ui::TableView&, long) override {
        return long(DataHelper::localHelper().allData().size());
    }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override {
        auto& helper = DataHelper::localHelper();
        auto cell = std::dynamic_pointer_cast<NewsCellView>(
            table.dequeueReusableCell(NewsCellView::kReuseIdentifier));
        if (!cell) cell = std::make_shared<NewsCellView>();
        cell->setWrapper(
            helper.wrapperForNewsDict(std::get<StoryletRecordPtr>(helper.allData()[std::size_t(ip.row)])));
        cell->setCellType(NewsCellView::CellType::ServiceList);
        return cell;
    }
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override {
        return NewsCellView::kCellHeight;
    }
};

// A fetched page as the list screen takes it, shown for the first time: the reply's bytes parsed,
// mapped (the stored rows of the page looked up and brought up to date, the page kept for the
// list and its cache file written in the background, the shown list and its wrappers made) and
// the table reloaded and laid out, its visible rows made and given their storylets. Drawing the
// rows is measured by the benchmarks above. Some storylets of the page are stored already, a few of them
// downloaded, as after a session of use; each round starts without wrappers, as a folder opened for the first
// time.
void BM_MapAndShowPage(benchmark::State& state) {
    ListWorld world(0);
    fnd::Json page = fnd::Json::array();
    for (int i = 0; i < 25; ++i)
        page.push_back(record(i));
    const std::string text = fnd::dumpJson(page);
    auto& helper = DataHelper::localHelper();
    for (int i = 0; i < 25; i += 3) {
        auto row = helper.persistNews(page[std::size_t(i)], nullptr, true);
        if (row && i % 2 == 0) row->setHasDownloaded(true);
    }
    helper.save();

    auto window = std::make_shared<ui::Window>();
    auto table = std::make_shared<ui::TableView>(window->bounds());
    auto rows = std::make_shared<ShownRows>();
    table->setDataSource(rows);
    table->setTableDelegate(rows);
    window->addSubview(table);
    window->makeKeyAndVisible();

    std::size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        helper.clearAll();
        state.ResumeTiming();
        auto parsed = fnd::parseJson(text);
        if (!parsed) continue;
        // Moved in, as the screen hands over a reply: the parsed records are never copied.
        std::vector<fnd::Json> pages;
        pages.push_back(std::move(*parsed));
        helper.saveNewsList(std::move(pages), "voa_special", 0);
        helper.reloadData("voa_special", 0);
        table->reloadData();
        table->layoutIfNeeded();
        shown = table->visibleCells().size();
    }
    helper.waitForPageCacheWrites();
    if (helper.allData().size() != 25 || shown == 0) state.SkipWithError("the page was not shown");
    state.counters["rows_made"] = double(shown);
}
BENCHMARK(BM_MapAndShowPage)->Unit(benchmark::kMicrosecond);

} // namespace
