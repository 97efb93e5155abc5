// Drawing and scrolling costs of the view system: one drawn table row and a whole phone screen at
// scale 2, each against its floor (the same surface filled and the same visible texts laid out and
// drawn with raw Cairo and Pango, in the same run), and scrolling through a table of 1,000 rows:
// laying the rows out only (an absolute time, no plain program does that job), and with a picture
// of the screen every screenful (against the same raw screen drawn as often).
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

#include <cairo.h>
#include <pango/pangocairo.h>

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
        // The text box starts at 88, past the 68-point square at 10 plus a 10-point gap, and is 98
        // narrower than the row: 320 − 98 = 222 points, the width rawRow gives Pango; 40 points of
        // height hold the two title lines.
        text::drawText(ctx, title, {88, 8, b.width() - 98, 40}, t);
        text::TextStyle e;
        e.font = gfx::Font::systemFont(12);
        e.color = gfx::Color::gray(0.45);
        e.numberOfLines = 2;
        text::drawText(ctx, excerpt, {88, 46, b.width() - 98, 32}, e);
        ctx.setFillColor(gfx::Color::gray(0.85));
        // The 1-point separator sits on the row's last point, at 88 − 1 = 87, the rectangle rawRow
        // fills at y 87.
        ctx.fillRect({0, b.height() - 1, b.width(), 1});
    }
};

// The floor of the row: the same rectangles and two texts of at most two lines, ellipsized, drawn
// with raw Cairo and Pango on a surface of the row's pixels.
void rawRow(const DrawnRowView& row) {
    // 640 × 176 pixels is the 320 × 88 row at scale 2; the cairo_scale below lets every coordinate
    // stay in the row's points.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 176);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 220 / 255.0, 224 / 255.0, 230 / 255.0);
    cairo_rectangle(cr, 10, 10, 68, 68);
    cairo_fill(cr);
    // One layout serves both texts, so show sets the font, width, height limit and ellipsizing
    // again on each call.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    auto show = [&](const std::string& text, const char* font, double y) {
        PangoFontDescription* desc = pango_font_description_from_string(font);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_width(layout, int(222 * PANGO_SCALE));
        // A negative height limits the layout to that many lines, here two; with end ellipsizing
        // this matches numberOfLines 2 with TruncateTail.
        pango_layout_set_height(layout, -2);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        pango_layout_set_text(layout, text.c_str(), -1);
        cairo_move_to(cr, 88, y);
        pango_cairo_show_layout(cr, layout);
    };
    // Each text takes the current Cairo source color, so the color is set before each show.
    cairo_set_source_rgb(cr, 0, 0, 0);
    show(row.title, "Sans Bold 15", 8);
    cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
    show(row.excerpt, "Sans 12", 46);
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_rectangle(cr, 0, 87, 320, 1);
    cairo_fill(cr);
    g_object_unref(layout);
    cairo_destroy(cr);
    // Flushing and then touching the pixel data keeps the drawing from being optimised away.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_surface_destroy(surface);
}

void BM_DrawTableRow(benchmark::State& state) {
    ui::applyDeviceProfile(ui::DeviceProfile::phone());
    auto row = std::make_shared<DrawnRowView>(gfx::Rect{0, 0, 320, 88});
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            // Marking the row for display each round makes the snapshot draw it again rather than
            // reuse an earlier drawing.
            row->setNeedsDisplay();
            // Scale 2 gives the same 640 × 176 pixels as rawRow's surface.
            gfx::Image img = row->snapshot(2);
            benchmark::DoNotOptimize(img);
        });
        // Both sides run in every iteration, alternating, so they are timed under the same
        // conditions.
        ratio.reference(state, [&] { rawRow(*row); });
    }
    ratio.report(state, "raw_cairo_pango");
}
BENCHMARK(BM_DrawTableRow)->Unit(benchmark::kMicrosecond);

struct Rows : ui::TableViewDataSource {
    long count = 1000;
    long numberOfRows(ui::TableView&, long) override { return count; }
    // Cells are taken from the reuse queue under "row" and made only when none is free, so
    // cellsCreatedCount shows how many cells scrolling needed.
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& tv, ui::IndexPath ip) override {
        auto cell = tv.dequeueReusableCell("row");
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "row");
        // Both texts are set on every call, because a reused cell still carries the row it last
        // showed.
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
        // The table takes the list view's bounds and grows with it through kFlexibleSize;
        // layoutAllWindows then lays out the whole window before any timing.
        table = std::make_shared<ui::TableView>(list->view()->bounds());
        table->setAutoresizingMask(ui::kFlexibleSize);
        table->setDataSource(rows);
        list->view()->addSubview(table);
        table->reloadData();
        ui::Window::layoutAllWindows();
    }
    // Marks the view and, recursively, every view below it, so the next render draws the whole
    // tree again.
    void dirty(ui::View& v) {
        v.setNeedsDisplay();
        for (auto& s : v.subviews())
            dirty(*s);
    }
};

void BM_RenderScreen(benchmark::State& state) {
    Screen screen;
    // Arg(1) marks every view for redrawing each round; Arg(0) renders again with nothing marked.
    bool redraw = state.range(0) != 0;
    bench::Ratio ratio;
    for (auto _ : state) {
        ratio.ours([&] {
            if (redraw) screen.dirty(*screen.window);
            gfx::Image img = ui::Window::renderScreen(2);
            benchmark::DoNotOptimize(img);
        });
        // The reference draws the same raw list screen whatever the argument.
        ratio.reference(state, [] { bench::rawListScreen(); });
    }
    ratio.report(state, "raw_cairo_pango");
    state.SetLabel(redraw ? "every view redrawn" : "drawings kept");
}
BENCHMARK(BM_RenderScreen)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScrollThousandRows(benchmark::State& state) {
    Screen screen;
    auto& table = *screen.table;
    // The largest offset that still fills the screen: content height minus visible height.
    double end = table.contentSize().height - table.bounds().height();
    for (auto _ : state) {
        // Stepping 22 points at a time and laying out after each step makes the table bring in and
        // drop rows as a real scroll would.
        for (double y = 0; y <= end; y += 22) {
            table.setContentOffset({0, y});
            table.layoutIfNeeded();
        }
        // Going back to the top makes each iteration scroll the same range.
        table.setContentOffset({0, 0});
    }
    // Each iteration counts as 1,000 rows, whatever the number of offsets visited.
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel(std::to_string(table.cellsCreatedCount()) + " cells made");
}
BENCHMARK(BM_ScrollThousandRows)->Unit(benchmark::kMillisecond);

// Scrolling with a picture of the screen every screenful, as the device window shows it.
void BM_ScrollThousandRowsRendered(benchmark::State& state) {
    Screen screen;
    auto& table = *screen.table;
    double end = table.contentSize().height - table.bounds().height();
    // One step per visible height gives one picture per screenful.
    double step = table.bounds().height();
    bench::Ratio ratio;
    for (auto _ : state) {
        int pictures = 0;
        ratio.ours([&] {
            for (double y = 0; y <= end; y += step) {
                table.setContentOffset({0, y});
                gfx::Image img = ui::Window::renderScreen(2);
                benchmark::DoNotOptimize(img);
                // The count is kept inside the timed part so that the reference, run next in the
                // same iteration, draws the raw screen exactly as many times.
                ++pictures;
            }
            // Resetting inside ours puts the return to the top in the application's time.
            table.setContentOffset({0, 0});
        });
        ratio.reference(state, [&] {
            for (int i = 0; i < pictures; ++i)
                bench::rawListScreen();
        });
    }
    ratio.report(state, "raw_cairo_pango");
}
BENCHMARK(BM_ScrollThousandRowsRendered)->Unit(benchmark::kMillisecond);

} // namespace
