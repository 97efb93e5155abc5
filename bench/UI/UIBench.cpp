// Drawing and scrolling costs of the view system: one drawn table row, a whole phone screen at
// scale 2 (against its floor: the same surface filled and the same visible texts laid out and
// drawn with raw Cairo and Pango), and scrolling through a table of 1,000 rows.
#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/Window.h"
#include "bench/BenchRatio.h"
#include "bench/RawScreen.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A row whose whole content is drawn in one view, as the application's list rows are.
class DrawnRowView : public ui::View {
public:
    using View::View;
    std::string title = "Scientists Find New Species of Frog in the Andes Mountains";
    std::string excerpt = "Researchers say the tiny frog lives high in the cloud forest and sings at night.";
    void drawRect(gfx::Context& ctx, const gfx::Rect&) override {
        gfx::Rect b = bounds();
        ctx.setFillColor(gfx::Color::white());
        ctx.fillRect(b);
        ctx.setFillColor(gfx::Color::rgb255(220, 224, 230));
        ctx.fillRect({10, 10, 68, 68});
        text::TextStyle t;
        t.font = gfx::Font::boldSystemFont(15);
        t.numberOfLines = 2;
        t.lineBreakMode = text::LineBreakMode::TruncateTail;
        text::drawText(ctx, title, {88, 8, b.width() - 98, 40}, t);
        text::TextStyle e;
        e.font = gfx::Font::systemFont(12);
        e.color = gfx::Color::gray(0.45);
        e.numberOfLines = 2;
        text::drawText(ctx, excerpt, {88, 46, b.width() - 98, 32}, e);
        ctx.setFillColor(gfx::Color::gray(0.85));
        ctx.fillRect({0, b.height() - 1, b.width(), 1});
    }
};

void BM_DrawTableRow(benchmark::State& state) {
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    auto row = std::make_shared<DrawnRowView>(gfx::Rect{0, 0, 320, 88});
    for (auto _ : state) {
        row->setNeedsDisplay();
        gfx::Image img = row->snapshot(2);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_DrawTableRow)->Unit(benchmark::kMicrosecond);

struct Rows : ui::TableViewDataSource {
    long count = 1000;
    long numberOfRows(ui::TableView&, long) override { return count; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath ip) override {
        auto cell = tv.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        cell->textLabel().setText("Storylet " + std::to_string(ip.row));
        cell->detailTextLabel().setText("Downloaded, 3 min");
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        return cell;
    }
};

struct Screen {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::TabBarController> tabs;
    std::shared_ptr<ui::TableView> table;
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    Screen() {
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        window = std::make_shared<ui::Window>();
        auto list = std::make_shared<ui::ViewController>();
        list->setTitle("Storylets");
        auto nav = std::make_shared<ui::NavigationController>(list);
        tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({nav, std::make_shared<ui::ViewController>()});
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        table = std::make_shared<ui::TableView>(list->view()->bounds());
        table->setAutoresizingMask(ui::kFlexibleSize);
        table->setDataSource(rows);
        list->view()->addSubview(table);
        table->reloadData();
        ui::Window::layoutAllWindows();
    }
    void dirty(ui::View& v) {
        v.setNeedsDisplay();
        for (auto& s : v.subviews())
            dirty(*s);
    }
};

void BM_RenderScreen(benchmark::State& state) {
    Screen screen;
    bool redraw = state.range(0) != 0;
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            if (redraw) screen.dirty(*screen.window);
            gfx::Image img = ui::Window::renderScreen(2);
            benchmark::DoNotOptimize(img);
        });
        ratio.reference(state, [] { bench::rawListScreen(); });
    }
    ratio.report(state, "raw_cairo_pango");
    state.SetLabel(redraw ? "every view redrawn" : "drawings kept");
}
BENCHMARK(BM_RenderScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScrollThousandRows(benchmark::State& state) {
    Screen screen;
    auto& table = *screen.table;
    double end = table.contentSize().height - table.bounds().height();
    for (auto _ : state) {
        for (double y = 0; y <= end; y += 22) {
            table.setContentOffset({0, y});
            table.layoutIfNeeded();
        }
        table.setContentOffset({0, 0});
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel(std::to_string(table.cellsCreatedCount()) + " cells made");
}
BENCHMARK(BM_ScrollThousandRows)->Unit(benchmark::kMillisecond);

// Scrolling with a picture of the screen every screenful, as the device window shows it.
void BM_ScrollThousandRowsRendered(benchmark::State& state) {
    Screen screen;
    auto& table = *screen.table;
    double end = table.contentSize().height - table.bounds().height();
    double step = table.bounds().height();
    for (auto _ : state) {
        for (double y = 0; y <= end; y += step) {
            table.setContentOffset({0, y});
            gfx::Image img = ui::Window::renderScreen(2);
            benchmark::DoNotOptimize(img);
        }
        table.setContentOffset({0, 0});
    }
}
BENCHMARK(BM_ScrollThousandRowsRendered)->Unit(benchmark::kMillisecond);

} // namespace
