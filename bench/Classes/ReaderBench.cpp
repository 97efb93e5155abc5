// The reader's two waits a learner feels: opening a 20 KB storylet (timed text rendered from its
// HTML, the player's item prepared, the text handed to the text view, laid out and the first screen
// drawn), as a ratio to raw Pango laying out and drawing the first screen of the same characters
// (interleaved, load by load); and the main-thread work of a switch to the next storylet (snapshot,
// slide, load), an absolute time: no plain program does that job.
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/App/VantleModel.h"
#include "Classes/Reader/ReaderViewController_iPhone.h"
#include "Classes/Reader/VOANewsFormatter.h"
#include "Classes/Storylets/DataHelper.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/FontSystem.h"
#include "Platform/Store/Context.h"
#include "Platform/Testing/TestEnvironment.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/Text/HTMLRenderer.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "tests/Media/ToneFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The main thread's own processor time, in nanoseconds: what the loads cost the thread that runs
// the screen, whatever else the machine is doing.
double threadNanos() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// About 20 KB of timed HTML: paragraphs of marked sentences.
std::string storyletSource() {
    const char* sentences[] = {
        "Scientists say the new telescope will let them see the first galaxies that formed after the Big "
        "Bang. ",
        "The project took more than twenty years and cost about ten billion dollars. ",
        "<b>Engineers</b> tested every part of the mirror many times before the launch. ",
        "Some people worried that a single failure could end the <i>whole mission</i>. ",
        "Now the team is waiting for the first pictures, which should arrive in the summer. ",
    };
    std::string out;
    int mark = 0;
    while (out.size() < 20 * 1024) {
        out += "<p>";
        for (int i = 0; i < 5; ++i) {
            char time[24];
            std::snprintf(time, sizeof time, "[%02d:%02d.%02d]", mark / 6000 % 100, (mark / 100) % 60,
                          mark % 100);
            out += time;
            out += sentences[(mark / 37 + i) % 5];
            mark += 437;
        }
        out += "</p>\n";
    }
    return out;
}

// A signed-in user with two downloaded 20 KB storylets, the phone, and the reader pushed on a
// navigation controller in a key window; the manual clock drives the reader's delayed load.
struct ReaderScene {
    testing_support::TestEnvironment env;
    std::shared_ptr<store::Context> context;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<ReaderViewController_iPhone> reader;
    NewsWrapperPtr first, second;

    bool setUp() {
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        AppUserAuthentication::resetForTesting();
        AppUserAuthentication::saveUserId("u42", "0123456789abcdef0123456789abcdef", std::nullopt,
                                          std::nullopt, std::nullopt);
        auto ctx = store::Context::open((env.home() / "Vantle.sqlite").string(), vantleModel());
        if (!ctx) return false;
        context = *ctx;
        DataHelper::localHelper().resetForTesting();
        DataHelper::localHelper().setManagedObjectContext(context);
        UserInfoHelper::resetForTesting();
        UserInfoHelper::sharedHelper().userInfoDB().setManagedObjectContext(context);
        ZqMusicPlayer::resetSharedPlayer();
        first = storylet("b1");
        second = storylet("b2");
        if (!first || !second) return false;
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        window->setRootViewController(nav);
        ZqMusicPlayer::sharedPlayer()->setPlaylist({first, second}, first);
        reader = ReaderViewController_iPhone::openReader(nav.get(), first, false);
        env.advance(1);
        return reader && reader->textView()->attributedString().length() > 0;
    }

    NewsWrapperPtr storylet(const std::string& id) {
        auto record = fnd::Json{{"id", id},
                                {"title", "A storylet " + id},
                                {"has_audio", true},
                                {"modified_at", "2023-11-14T22:13:20Z"}};
        auto row = DataHelper::localHelper().persistNews(record, nullptr, true);
        if (!row) return nullptr;
        row->setHasDownloaded(true);
        row->setHasAudio(true);
        DataHelper::localHelper().save();
        const fs::path dir = NewsWrapper::downloadedDataDirectory();
        if (!fnd::createDirectories(dir)) return nullptr;
        std::error_code ec;
        fs::copy_file(media_test::toneMp3(3), dir / (id + ".mp3"), fs::copy_options::overwrite_existing, ec);
        // Each storylet has its own text, so every load lays out anew.
        if (!fnd::writeFileAtomically(dir / (id + ".txt"),
                                      "<p>[00:00.00]Storylet " + id + ".</p>\n" + storyletSource()))
            return nullptr;
        return DataHelper::localHelper().wrapperForNews(row);
    }

    void drawScreen(gfx::Context& ctx) {
        window->layoutIfNeeded();
        window->renderInContext(ctx);
    }

    ~ReaderScene() {
        reader.reset();
        nav.reset();
        window.reset();
        ZqMusicPlayer::resetSharedPlayer();
        UserInfoHelper::resetForTesting();
        DataHelper::localHelper().resetForTesting();
        AppUserAuthentication::resetForTesting();
        ui::Animator::shared().reset();
    }
};

// The first screen of the same characters, laid out and drawn by Pango alone.
double rawPangoFirstScreenNanos(const std::string& plain) {
    PangoFontDescription* desc =
        gfx::fonts::newDescription(gfx::Font("Georgia", 12 * VOANewsFormatter::textSizeMultiplier()));
    gfx::Context ctx({320, 480}, 2);
    const double start = threadNanos();
    {
        PangoLayout* layout = pango_layout_new(gfx::fonts::context());
        pango_layout_set_font_description(layout, desc);
        pango_layout_set_width(layout, 300 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, plain.data(), static_cast<int>(plain.size()));
        ctx.clearRect({0, 0, 320, 480});
        cairo_t* cr = ctx.cairoContext();
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            if (logical.y / double(PANGO_SCALE) > 480) break;
            cairo_move_to(cr, 10 + logical.x / double(PANGO_SCALE),
                          pango_layout_iter_get_baseline(it) / double(PANGO_SCALE));
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        g_object_unref(layout);
    }
    const double spent = threadNanos() - start;
    pango_font_description_free(desc);
    return spent;
}

void BM_ReaderLoadsA20KBStorylet(benchmark::State& state) {
    ReaderScene scene;
    if (!scene.setUp()) {
        state.SkipWithError("no reader scene");
        return;
    }
    gfx::Context ctx({320, 480}, 2);
    double nanos = 0, raw = 0;
    bool second = true;
    for (auto _ : state) {
        // The two storylets take turns: each load renders, lays out and draws a different text.
        scene.reader->setNewsWrapper(second ? scene.second : scene.first);
        second = !second;
        const double start = threadNanos();
        scene.reader->loadReader();
        scene.drawScreen(ctx);
        nanos += threadNanos() - start;
        state.PauseTiming();
        raw += rawPangoFirstScreenNanos(fnd::toUtf8(scene.reader->textView()->attributedString().string()));
        state.ResumeTiming();
    }
    const double perLoad = state.iterations() ? nanos / double(state.iterations()) : 0;
    if (state.iterations()) raw /= double(state.iterations());
    state.counters["load_ms"] = perLoad / 1e6;
    state.counters["raw_pango_ms"] = raw / 1e6;
    state.counters["ratio_to_raw_pango"] = raw > 0 ? perLoad / raw : 0;
    state.counters["within_100ms"] = perLoad <= 100e6 ? 1 : 0;
}
BENCHMARK(BM_ReaderLoadsA20KBStorylet)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StoryletSwitch(benchmark::State& state) {
    ReaderScene scene;
    if (!scene.setUp()) {
        state.SkipWithError("no reader scene");
        return;
    }
    gfx::Context ctx({320, 480}, 2);
    bool toSecond = true;
    double nanos = 0;
    for (auto _ : state) {
        const double start = threadNanos();
        scene.reader->switchNews(toSecond ? scene.second : scene.first, toSecond);
        // The snapshot, the slide and the delayed load on the manual clock, then the new screen
        // drawn once (the slide's frames are composited pictures, not drawing).
        scene.env.advance(ReaderViewController_iPhone::kSwitchAnimationDuration + 0.05);
        scene.drawScreen(ctx);
        nanos += threadNanos() - start;
        scene.reader->player()->pause();
        toSecond = !toSecond;
    }
    const double perSwitch = state.iterations() ? nanos / double(state.iterations()) : 0;
    state.counters["switch_ms"] = perSwitch / 1e6;
    state.counters["within_30ms"] = perSwitch <= 30e6 ? 1 : 0;
}
BENCHMARK(BM_StoryletSwitch)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
