// The reader's panels after a trip to another screen, through the built vantle executable with its
// own loopback service on the manual clock: a definition's or a sentence's External Dict, the menu's
// Source Page, Translate and Tweet, each on a phone of 320 x 480 and of 320 x 568 points and on a
// tablet, in English and in Japanese. A page pushed over the reader and popped (or a composer
// presented and cancelled) resizes the reader on the way; every panel must stand afterwards where it
// stood the first time, the toolbar must come back, and its back button must leave the reader.
#include "Platform/Graphics/Image.h"
#include "Platform/Testing/TempFolder.h"
#include "tests/EndToEnd/VantleProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vantle_process;

struct Point {
    double x = 0, y = 0;
};

// Where a device shows what the trips touch, in screen points.
struct Device {
    const char* profile;
    double width;                        // the screen's width
    std::string start;                   // from the launch to the storylet list, signed in as a guest
    Point back, more;                    // the reader's toolbar: its back and menu buttons
    Point word;                          // "fruit" in the first paragraph of the sample storylet 1001
    Point phraseFrom, phraseTo;          // "Builders" and "keep": five words of the second one
    Point strip, wordExDict, wordClose;  // the definition's strip; its long form's buttons
    Point sentenceExDict, sentenceClose; // the sentence menu's buttons
    Point sourcePage, translate, tweet;  // the reader's menu
    Point agree;                         // the translation agreement's Agree
    Point composerCancel;                // the tweet composer's Cancel
};

const Point kPageBack{22, 42}; // the back button of a page pushed over the reader

// A newcomer on a phone: the service's welcome message, the help pages, a guest sign-up.
std::string phoneStart(double welcomeY, double dotsY, double startY, double guestY) {
    auto tap = [](double x, double y) { return "tap " + std::to_string(x) + " " + std::to_string(y) + "\n"; };
    std::string s = "launch\nwait 2\n" + tap(160, welcomeY) + "wait 1\n";
    for (int page = 0; page < 5; ++page)
        s += tap(300, dotsY) + "wait 0.5\n";
    return s + tap(160, startY) + "wait 2\n" + tap(160, guestY) + "wait 3\n";
}

std::vector<Device> devices() {
    Device phone;
    phone.profile = "phone";
    phone.width = 320;
    phone.start = phoneStart(270, 458, 454, 450);
    phone.back = {22, 458};
    phone.more = {290, 458};
    phone.word = {110, 260};
    phone.phraseFrom = {60, 304};
    phone.phraseTo = {280, 304};
    phone.strip = {160, 465};
    phone.wordExDict = {50, 460};
    phone.wordClose = {250, 460};
    phone.sentenceExDict = {80, 418};
    phone.sentenceClose = {240, 460};
    phone.sourcePage = {100, 332};
    phone.translate = {260, 332};
    phone.tweet = {268, 374};
    phone.agree = {230, 310};
    phone.composerCancel = {30, 42};

    // The taller phone: what rises from the bottom edge stands 88 points lower, the text as it was.
    Device phone568 = phone;
    phone568.profile = "phone568";
    phone568.start = phoneStart(314, 546, 542, 538);
    for (Point* p : {&phone568.back, &phone568.more, &phone568.strip, &phone568.wordExDict,
                     &phone568.wordClose, &phone568.sentenceExDict, &phone568.sentenceClose,
                     &phone568.sourcePage, &phone568.translate, &phone568.tweet})
        p->y += 88;
    phone568.agree.y += 44;

    Device tablet;
    tablet.profile = "tablet";
    tablet.width = 768;
    tablet.start = "launch\nwait 2\ntap 384 541\nwait 1\ntap 384 731\nwait 3\n";
    tablet.back = {22, 1001};
    tablet.more = {745, 1001};
    tablet.word = {652, 210};
    tablet.phraseFrom = {72, 284};
    tablet.phraseTo = {460, 284};
    tablet.strip = {384, 1010};
    tablet.wordExDict = {278, 1002};
    tablet.wordClose = {504, 1002};
    tablet.sentenceExDict = {300, 960};
    tablet.sentenceClose = {460, 1002};
    tablet.sourcePage = {540, 875};
    tablet.translate = {704, 875};
    tablet.tweet = {722, 918};
    tablet.agree = {450, 576};
    tablet.composerCancel = {150, 232};
    return {phone, phone568, tablet};
}

enum class Trip { WordExternalDict, SentenceExternalDict, MenuSourcePage, MenuTranslate, MenuTweet };

const char* tripName(Trip t) {
    switch (t) {
    case Trip::WordExternalDict:
        return "WordExternalDict";
    case Trip::SentenceExternalDict:
        return "SentenceExternalDict";
    case Trip::MenuSourcePage:
        return "MenuSourcePage";
    case Trip::MenuTranslate:
        return "MenuTranslate";
    case Trip::MenuTweet:
        return "MenuTweet";
    }
    return "?";
}

// Script lines.
std::string tap(Point p) {
    return "tap " + std::to_string(p.x) + " " + std::to_string(p.y) + "\nwait 1\n";
}
std::string shot(const std::string& name) {
    return "shot " + name + ".png\n";
}
// A long press on a word: the loupe, then the definition's strip.
std::string longPress(Point p) {
    return "down " + std::to_string(p.x) + " " + std::to_string(p.y) + "\nwait 0.8\nup\nwait 1.5\n";
}
// Held until the phrase highlight starts (1.5 s), then dragged over the words and let go.
std::string phrase(Point from, Point to) {
    std::string s = "down " + std::to_string(from.x) + " " + std::to_string(from.y) + "\nwait 2\n";
    for (int step = 1; step <= 4; ++step)
        s += "move " + std::to_string(from.x + (to.x - from.x) * step / 4) + " " +
             std::to_string(from.y + (to.y - from.y) * step / 4) + "\n";
    return s + "up\nwait 1\n";
}
// A page pushed over the reader, then its back button.
std::string awayAndBack(Point opener) {
    return tap(opener) + "wait 2\n" + shot("page") + tap(kPageBack) + "wait 1\n";
}

// What one trip compares: a shot after the trip that must show the screen as another one showed it
// the first time.
struct Same {
    const char* after;
    const char* first;
    const char* what;
};

struct TripScript {
    std::string steps;               // from the reader's first shot ("reader") on
    std::vector<Same> same;          // the comparisons
    std::vector<std::string> panels; // first-time shots that show a panel the reader alone does not
};

TripScript tripScript(Trip trip, const Device& d) {
    TripScript t;
    switch (trip) {
    case Trip::WordExternalDict:
        // The strip closes by itself, the looked-up word left lit; then the long definition.
        t.steps = longPress(d.word) + shot("strip-first") + "wait 6\n" + shot("closed-first") +
                  longPress(d.word) + tap(d.strip) + shot("definition-first") + awayAndBack(d.wordExDict) +
                  shot("definition-after") + tap(d.wordClose) + "wait 1\n" + shot("closed-after") +
                  longPress(d.word) + shot("strip-after") + "wait 6\n" + shot("closed-again");
        t.panels = {"strip-first", "definition-first"};
        t.same = {{"definition-after", "definition-first", "the definition back from the page"},
                  {"closed-after", "closed-first", "the toolbar once the definition has closed"},
                  {"strip-after", "strip-first", "the strip of a long press after the trip"},
                  {"closed-again", "closed-first", "the toolbar once the strip has closed"}};
        break;
    case Trip::SentenceExternalDict:
        // Closed, the sentence stays lit; the page opens with the menu closed and the toolbar back.
        t.steps = phrase(d.phraseFrom, d.phraseTo) + shot("sentence-first") + tap(d.sentenceClose) +
                  shot("closed-first") + phrase(d.phraseFrom, d.phraseTo) + awayAndBack(d.sentenceExDict) +
                  shot("back-after") + phrase(d.phraseFrom, d.phraseTo) + shot("sentence-after") +
                  tap(d.sentenceClose) + shot("closed-after");
        t.panels = {"sentence-first"};
        t.same = {{"back-after", "closed-first", "the reader back from the page"},
                  {"sentence-after", "sentence-first", "the sentence menu after the trip"},
                  {"closed-after", "closed-first", "the toolbar once the sentence menu has closed"}};
        break;
    case Trip::MenuSourcePage:
    case Trip::MenuTranslate:
    case Trip::MenuTweet: {
        std::string away;
        if (trip == Trip::MenuSourcePage)
            away = awayAndBack(d.sourcePage);
        else if (trip == Trip::MenuTranslate)
            // The first translation asks for the learner's agreement first.
            away = tap(d.translate) + tap(d.agree) + "wait 2\n" + shot("page") + tap(kPageBack) + "wait 1\n";
        else
            away = tap(d.tweet) + "wait 2\n" + shot("page") + tap(d.composerCancel) + "wait 1\n";
        t.steps = tap(d.more) + shot("menu-first") + away + shot("menu-after") + tap(d.more) +
                  shot("closed-after") + tap(d.more) + shot("menu-again") + tap(d.more);
        t.panels = {"menu-first"};
        t.same = {{"menu-after", "menu-first", "the menu back from the trip"},
                  {"closed-after", "reader", "the reader once the menu has closed"},
                  {"menu-again", "menu-first", "the menu opened again"}};
        break;
    }
    }
    return t;
}

struct Case {
    Device device;
    const char* language;
    Trip trip;
};

std::string caseName(const Case& c) {
    return std::string(c.device.profile) + "_" + c.language + "_" + tripName(c.trip);
}

void PrintTo(const Case& c, std::ostream* out) {
    *out << caseName(c);
}

std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Device& d : devices())
        for (const char* language : {"en", "ja"})
            for (Trip trip : {Trip::WordExternalDict, Trip::SentenceExternalDict, Trip::MenuSourcePage,
                              Trip::MenuTranslate, Trip::MenuTweet})
                out.push_back({d, language, trip});
    return out;
}

// The smallest rectangle (in points) holding every pixel where two shots differ; nullopt when none
// does.
struct Box {
    int x0, y0, x1, y1;
};
std::optional<Box> differing(const gfx::Image& a, const gfx::Image& b, double scale) {
    std::optional<Box> box;
    const int w = std::max(a.pixelWidth(), b.pixelWidth()), h = std::max(a.pixelHeight(), b.pixelHeight());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q) continue;
            const int px = int(x / scale), py = int(y / scale);
            if (!box)
                box = Box{px, py, px, py};
            else
                box = Box{std::min(box->x0, px), std::min(box->y0, py), std::max(box->x1, px),
                          std::max(box->y1, py)};
        }
    return box;
}

std::string describe(const std::optional<Box>& box) {
    if (!box) return "nowhere";
    std::ostringstream s;
    s << "within " << box->x0 << "," << box->y0 << " to " << box->x1 << "," << box->y1;
    return s.str();
}

class ReaderTripTest : public ::testing::TestWithParam<Case> {
protected:
    testing_support::TempFolder m_dir;
};

// The storylet opened and left once (the list then shows it downloaded), opened again and shot; the
// trip; then the reader's back button, which must lead to that list with its tab bar.
TEST_P(ReaderTripTest, ThePanelsStandWhereTheyStoodAndTheToolbarLeadsOut) {
    const Case& c = GetParam();
    const testing_support::ScopedEnv language("VANTLE_LANGUAGE", c.language);
    const TripScript trip = tripScript(c.trip, c.device);
    const std::string script = c.device.start + "storylet 1001\nwait 2\n" + tap(c.device.back) + "wait 1\n" +
                               shot("list") + "storylet 1001\nwait 2\n" + shot("reader") + trip.steps +
                               tap(c.device.back) + "wait 1\n" + shot("left");
    const fs::path scriptFile = m_dir.path() / "trip.vantle", shots = m_dir.path() / "shots";
    std::ofstream(scriptFile) << script;
    const Outcome out =
        runVantle({"--home", (m_dir.path() / "home").string(), "--shots", shots.string(), "--script",
                   scriptFile.string(), "--clock", "manual", "--profile", c.device.profile},
                  m_dir.path() / "stderr.txt");
    ASSERT_EQ(out.exitCode, 0) << out.errors;

    auto load = [&](const std::string& name) {
        auto image = gfx::Image::load(shots / (name + ".png"));
        EXPECT_TRUE(image) << "no shot " << name;
        return image ? *image : gfx::Image();
    };
    const gfx::Image reader = load("reader");
    const double scale = reader.pixelWidth() / c.device.width;
    // The taps found their marks: each panel showed the first time, and the trip left the reader.
    for (const std::string& panel : trip.panels)
        EXPECT_TRUE(differing(load(panel), reader, scale)) << panel << " shows no panel";
    EXPECT_TRUE(differing(load("page"), reader, scale)) << "the trip did not leave the reader";

    for (const Same& same : trip.same)
        EXPECT_EQ(describe(differing(load(same.after), load(same.first), scale)), "nowhere")
            << same.what << ": " << same.after << " differs from " << same.first;
    EXPECT_EQ(describe(differing(load("left"), load("list"), scale)), "nowhere")
        << "the toolbar's back button did not lead to the list";

    if (HasFailure()) {
        // The shots of a failed trip, to be looked at.
        const fs::path kept = fs::current_path() / "ui-test-output" / caseName(c);
        fs::create_directories(kept);
        for (const auto& entry : fs::directory_iterator(shots))
            fs::copy_file(entry.path(), kept / entry.path().filename(), fs::copy_options::overwrite_existing);
    }
}

INSTANTIATE_TEST_SUITE_P(Trips, ReaderTripTest, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return caseName(test.param); });

} // namespace
