// The reader's text path on a 20 KB storylet: HTML to attributed text, layout at the phone's width
// and drawing page by page at scale 2, against the same plain text laid out and drawn with Pango
// alone; and hit-testing points in the laid-out text and finding the line and a word under a finger,
// against Pango's own answers from its layout of the same characters.
#include "Platform/Graphics/FontSystem.h"
#include "Platform/Text/HTMLRenderer.h"
#include "Platform/Text/TextLayout.h"
#include "bench/BenchRatio.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr double kWidth = 300;
constexpr gfx::Size kPage{320, 480};

const std::string& storyletHTML() {
    static const std::string html = [] {
        const char* sentences[] = {
            "Scientists say the new telescope will let them see the first galaxies that formed after the Big "
            "Bang. ",
            "The project took more than twenty years and cost about ten billion dollars. ",
            "<b>Engineers</b> tested every part of the mirror many times before the launch. ",
            "Some people worried that a single failure could end the <i>whole mission</i>. ",
            "Now the team is waiting for the first pictures, which should arrive in the summer. ",
            "\"We are very excited,\" said one researcher, who has worked on the project since 2004. ",
        };
        std::string out;
        int mark = 0;
        while (out.size() < 20 * 1024) {
            out += "<p>";
            for (int i = 0; i < 6; ++i) {
                char time[24];
                std::snprintf(time, sizeof time, "[%02d:%02d.%02d] ", mark / 6000, (mark / 100) % 60,
                              mark % 100);
                out += time;
                out += sentences[(mark / 37 + i) % 6];
                mark += 437;
            }
            out += "</p>\n";
        }
        return out;
    }();
    return html;
}

text::HTMLRenderer::Options readerOptions() {
    text::HTMLRenderer::Options o;
    o.textSizeMultiplier = 1.6;
    o.defaultFontFamily = "Georgia";
    o.defaultTextColor = gfx::Color::rgb255(49, 49, 49);
    return o;
}

// Every page of the text, drawn into one screen-sized context.
void drawPages(const text::TextLayout& layout, gfx::Context& ctx) {
    for (double top = 0; top < layout.size().height; top += kPage.height) {
        ctx.clearRect({0, 0, kPage.width, kPage.height});
        layout.draw(ctx, {10, -top}, gfx::Rect(0, top, kWidth, kPage.height));
    }
}

void BM_HTMLRender(benchmark::State& state) {
    const auto options = readerOptions();
    for (auto _ : state)
        benchmark::DoNotOptimize(text::renderHTML(storyletHTML(), options));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(storyletHTML().size()));
}
BENCHMARK(BM_HTMLRender)->Unit(benchmark::kMillisecond);

void BM_TextLayout(benchmark::State& state) {
    const auto text = text::renderHTML(storyletHTML(), readerOptions());
    for (auto _ : state)
        benchmark::DoNotOptimize(text::TextLayout(text, kWidth).lines().size());
}
BENCHMARK(BM_TextLayout)->Unit(benchmark::kMillisecond);

void BM_StoryletRenderLayoutAndDraw(benchmark::State& state) {
    const auto options = readerOptions();
    gfx::Context ctx(kPage, 2);
    for (auto _ : state) {
        const text::TextLayout layout(text::renderHTML(storyletHTML(), options), kWidth);
        drawPages(layout, ctx);
        benchmark::DoNotOptimize(layout.lines().size());
    }
}
BENCHMARK(BM_StoryletRenderLayoutAndDraw)->Unit(benchmark::kMillisecond);

// The same characters in one Pango layout with one font: the floor the text path is measured against.
void rawPango(benchmark::State& state, bool draw) {
    const std::string plain = text::renderHTML(storyletHTML(), readerOptions()).utf8();
    PangoFontDescription* desc = gfx::fonts::newDescription(gfx::Font("Georgia", 19.2));
    gfx::Context ctx(kPage, 2);
    for (auto _ : state) {
        PangoLayout* layout = pango_layout_new(gfx::fonts::context());
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_width(layout, static_cast<int>(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, plain.data(), static_cast<int>(plain.size()));
        int w = 0, h = 0;
        pango_layout_get_size(layout, &w, &h);
        benchmark::DoNotOptimize(pango_layout_get_line_count(layout));
        if (draw) {
            // Page by page, the lines that meet the page, as the text view draws.
            cairo_t* cr = ctx.cairoContext();
            for (double top = 0; top < h / double(PANGO_SCALE); top += kPage.height) {
                ctx.clearRect({0, 0, kPage.width, kPage.height});
                cairo_set_source_rgb(cr, 49 / 255.0, 49 / 255.0, 49 / 255.0);
                PangoLayoutIter* it = pango_layout_get_iter(layout);
                do {
                    PangoRectangle logical;
                    pango_layout_iter_get_line_extents(it, nullptr, &logical);
                    const double y0 = logical.y / double(PANGO_SCALE),
                                 y1 = y0 + logical.height / double(PANGO_SCALE);
                    if (y1 < top) continue;
                    if (y0 > top + kPage.height) break;
                    cairo_move_to(cr, 10 + logical.x / double(PANGO_SCALE),
                                  pango_layout_iter_get_baseline(it) / double(PANGO_SCALE) - top);
                    pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
                } while (pango_layout_iter_next_line(it));
                pango_layout_iter_free(it);
            }
        }
        g_object_unref(layout);
    }
    pango_font_description_free(desc);
}

void BM_RawPangoLayout(benchmark::State& state) {
    rawPango(state, false);
}
BENCHMARK(BM_RawPangoLayout)->Unit(benchmark::kMillisecond);

void BM_RawPangoLayoutAndDraw(benchmark::State& state) {
    rawPango(state, true);
}
BENCHMARK(BM_RawPangoLayoutAndDraw)->Unit(benchmark::kMillisecond);

// The storylet's characters in one Pango layout in the reader's font, at the reader's width.
struct RawLayout {
    PangoFontDescription* desc = gfx::fonts::newDescription(gfx::Font("Georgia", 19.2));
    PangoLayout* layout = pango_layout_new(gfx::fonts::context());
    RawLayout() {
        const std::string plain = text::renderHTML(storyletHTML(), readerOptions()).utf8();
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_width(layout, static_cast<int>(kWidth * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, plain.data(), static_cast<int>(plain.size()));
    }
    ~RawLayout() {
        g_object_unref(layout);
        pango_font_description_free(desc);
    }
    RawLayout(const RawLayout&) = delete;
    RawLayout& operator=(const RawLayout&) = delete;
};

void BM_HitTest(benchmark::State& state) {
    const text::TextLayout layout(text::renderHTML(storyletHTML(), readerOptions()), kWidth);
    const gfx::Size size = layout.size();
    // Reference: the same points asked of one Pango layout of the same characters in one font.
    const RawLayout raw;
    bench::Ratio ratio;
    double y = 0, x = 0;
    for (auto _ : state) {
        ratio.ours([&] { benchmark::DoNotOptimize(layout.characterIndexAt({x, y})); });
        ratio.reference(state, [&] {
            int index = 0, trailing = 0;
            benchmark::DoNotOptimize(pango_layout_xy_to_index(raw.layout, static_cast<int>(x * PANGO_SCALE),
                                                              static_cast<int>(y * PANGO_SCALE), &index,
                                                              &trailing));
            benchmark::DoNotOptimize(index);
        });
        y += 37.3;
        x += 23.1;
        if (y > size.height) y -= size.height;
        if (x > kWidth) x -= kWidth;
    }
    ratio.report(state, "raw_pango");
}
BENCHMARK(BM_HitTest);

void BM_LineAndWordUnderFinger(benchmark::State& state) {
    // What a long press asks: the line under the finger, then the frame of a word in it.
    // Reference: the same questions asked of Pango's layout of the same characters (the line at the
    // point, then the x ranges of the same five characters of it).
    const text::TextLayout layout(text::renderHTML(storyletHTML(), readerOptions()), kWidth);
    const gfx::Size size = layout.size();
    const RawLayout raw;
    bench::Ratio ratio;
    double y = 0;
    for (auto _ : state) {
        ratio.ours([&] {
            if (const auto li = layout.lineIndexContaining({40, y})) {
                const auto& line = layout.lines()[*li];
                benchmark::DoNotOptimize(layout.rectsForRange({line.stringRange().location + 2, 5}));
            }
        });
        ratio.reference(state, [&] {
            int index = 0, trailing = 0, lineNumber = 0, lineX = 0;
            pango_layout_xy_to_index(raw.layout, 40 * PANGO_SCALE, static_cast<int>(y * PANGO_SCALE), &index,
                                     &trailing);
            pango_layout_index_to_line_x(raw.layout, index, 0, &lineNumber, &lineX);
            if (PangoLayoutLine* line = pango_layout_get_line_readonly(raw.layout, lineNumber)) {
                int* ranges = nullptr;
                int count = 0;
                pango_layout_line_get_x_ranges(line, line->start_index + 2, line->start_index + 7, &ranges,
                                               &count);
                benchmark::DoNotOptimize(ranges);
                g_free(ranges);
            }
        });
        y += 41.7;
        if (y > size.height) y -= size.height;
    }
    ratio.report(state, "raw_pango");
}
BENCHMARK(BM_LineAndWordUnderFinger);

} // namespace
