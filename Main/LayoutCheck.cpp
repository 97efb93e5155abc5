#include "Main/LayoutCheck.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/NotificationBanner.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <typeinfo>

namespace vantle {
namespace {

// Text drawing rounds sizes up to whole points, and frames may sit on half points.
constexpr double kSlack = 1;

std::string describe(const gfx::Rect& r) {
    std::ostringstream out;
    out << r.minX() << "," << r.minY() << " " << r.width() << "x" << r.height();
    return out.str();
}

std::string className(const ui::View& v) {
    std::string name = typeid(v).name();
    // Itanium names: digits then the name, or N...E for a qualified one; the last part reads best.
    std::string readable;
    for (std::size_t i = 0; i < name.size();) {
        if (std::isdigit(static_cast<unsigned char>(name[i]))) {
            std::size_t n = 0;
            while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])))
                n = n * 10 + std::size_t(name[i++] - '0');
            readable = name.substr(i, n);
            i += n;
        } else {
            ++i;
        }
    }
    return readable.empty() ? name : readable;
}

// The label's text at the font it is drawn with: whether it shows whole in its bounds.
std::optional<std::string> labelCut(const ui::Label& label) {
    if (label.text().empty()) return std::nullopt;
    const gfx::Rect b = label.bounds();
    text::TextStyle style;
    style.font = label.fittedFont();
    style.alignment = label.textAlignment();
    style.lineBreakMode = text::LineBreakMode::WordWrap;
    std::ostringstream out;
    if (label.numberOfLines() == 1) {
        const gfx::Size natural = text::measureText(label.text(), style);
        if (natural.width > b.width() + kSlack) {
            out << "needs " << natural.width << " points of width, has " << b.width();
            return out.str();
        }
        return std::nullopt;
    }
    style.numberOfLines = 0;
    const gfx::Size wrapped = text::measureText(label.text(), style, {b.width(), text::kUnlimited});
    const double lineHeight = style.font.lineHeight();
    const int lines = lineHeight > 0 ? int(std::lround(wrapped.height / lineHeight)) : 0;
    if (label.numberOfLines() > 1 && lines > label.numberOfLines()) {
        out << "takes " << lines << " lines, may have " << label.numberOfLines();
        return out.str();
    }
    if (wrapped.height > std::max(b.height(), lineHeight) + kSlack) {
        out << "needs " << wrapped.height << " points of height, has " << b.height();
        return out.str();
    }
    return std::nullopt;
}

// The application's own texts, as the strings tables give them in the user's language and in English
// (what a missing translation falls back to). These are the texts that must show whole; what comes
// from outside (a storylet's title, a definition) may be shortened where the screen says so.
std::set<std::string> ownTexts() {
    std::set<std::string> out;
    const auto& bundle = fnd::Bundle::mainBundle();
    std::vector<std::filesystem::path> tables;
    if (auto own = bundle.pathForResource("Localizable", "strings")) {
        tables.push_back(*own);
        tables.push_back(own->parent_path().parent_path() / "en.lproj" / own->filename());
    }
    for (const auto& table : tables) {
        const auto text = fnd::readFile(table);
        if (!text) continue;
        if (auto entries = fnd::parseStringsFile(*text))
            for (const auto& [key, value] : *entries)
                out.insert(value);
    }
    return out;
}

bool seenByTheUser(const ui::View& view) {
    return dynamic_cast<const ui::Control*>(&view) || dynamic_cast<const ui::Label*>(&view);
}

// What a row shows: its texts and controls, and its pictures (a download's pie stands on one).
bool seenInARow(const ui::View& view) {
    return seenByTheUser(view) || dynamic_cast<const ui::ImageView*>(&view);
}

// A view that puts something of its own over what lies under it.
bool drawsOver(const ui::View& view) {
    const auto colour = view.backgroundColor();
    return seenInARow(view) || (colour && colour->alpha > 0.01);
}

bool encloses(const gfx::Rect& outer, const gfx::Rect& inner) {
    return inner.minX() >= outer.minX() - kSlack && inner.minY() >= outer.minY() - kSlack &&
           inner.maxX() <= outer.maxX() + kSlack && inner.maxY() <= outer.maxY() + kSlack;
}

// A tab bar the walk has passed, and what has been drawn over it since.
struct TabBarSeen {
    const ui::View* bar;
    gfx::Rect onScreen;
    bool coveredWhole = false;
    std::vector<const ui::View*> partly; // the outermost views of what covers a part of it
};

// Something the walk saw on the screen: a text or a fault, where it shows, and when it was drawn.
struct Sighting {
    std::size_t drawn;
    gfx::Rect seen;
    std::string what;
};

// What the walks of every window saw, in the order the renderer draws it, and the views whose
// opaque backgrounds hide what was drawn before them.
struct Screenful {
    std::size_t drawn = 0;
    std::vector<Sighting> texts, faults, covers;

    // What no opaque view drawn after it covers whole on the screen: what the learner sees.
    std::vector<std::string> uncovered(const std::vector<Sighting>& sightings) const {
        const gfx::Rect screen = ui::Screen::mainScreen().bounds();
        std::vector<std::string> out;
        for (const Sighting& s : sightings)
            if (const gfx::Rect shown = s.seen.intersection(screen);
                shown.isNull() || std::none_of(covers.begin(), covers.end(), [&](const Sighting& c) {
                    return c.drawn > s.drawn && encloses(c.seen, shown);
                }))
                out.push_back(s.what);
        return out;
    }
};

struct Walk {
    gfx::Point windowOrigin;
    const std::set<std::string>& texts;
    Screenful& screen;
    std::vector<TabBarSeen> bars;
    std::vector<const ui::View*> path; // the views from the window down to the one walked
};

// The views drawn after a tab bar are drawn over it: covering it whole they hide it, which is
// what a sheet over the tabs does; covering a part, they leave tabs cut in two beside them.
void noteOverTabBars(const ui::View& view, const gfx::Rect& seen, Walk& walk) {
    if (!drawsOver(view)) return;
    for (TabBarSeen& b : walk.bars) {
        if (view.isDescendantOf(b.bar) || seen.intersection(b.onScreen).isEmpty()) continue;
        if (encloses(seen, b.onScreen)) {
            b.coveredWhole = true;
            continue;
        }
        // Named by the outermost view of its branch that does not hold the bar.
        for (const ui::View* v : walk.path)
            if (!b.bar->isDescendantOf(v)) {
                if (std::find(b.partly.begin(), b.partly.end(), v) == b.partly.end()) b.partly.push_back(v);
                break;
            }
    }
}

// The part of a table cell its row shows: the cell, or the column its row is laid out for.
gfx::Rect rowOnScreen(const ui::TableViewCell& cell, gfx::Point windowOrigin) {
    return cell.convertRectTo(cell.rowBounds(), nullptr).offsetBy(windowOrigin.x, windowOrigin.y);
}

// The texts a view draws itself (an alert's title and message): each is seen where it shows, and
// shows whole, for the view sizes its box for it; one that needs more than its box, or reaches past
// the screen's edge or a clipping view's, is cut.
void walkDrawnTexts(const ui::View& view, const gfx::Rect& clip, std::size_t drawn, Walk& walk) {
    const gfx::Rect screen = ui::Screen::mainScreen().bounds();
    for (const ui::DrawnText& text : view.drawnTexts()) {
        const gfx::Rect box =
            view.convertRectTo(text.frame, nullptr).offsetBy(walk.windowOrigin.x, walk.windowOrigin.y);
        const gfx::Rect seen = box.intersection(clip).intersection(screen);
        if (text.text.empty() || seen.isNull() || seen.isEmpty()) continue;
        walk.screen.texts.push_back({drawn, seen, text.text});
        std::ostringstream cut;
        if (text.needs.width > text.frame.width() + kSlack)
            cut << "needs " << text.needs.width << " points of width, has " << text.frame.width();
        else if (text.needs.height > text.frame.height() + kSlack)
            cut << "needs " << text.needs.height << " points of height, has " << text.frame.height();
        else if (!encloses(seen, box))
            cut << "shows " << describe(seen) << " of it";
        if (!cut.str().empty())
            walk.screen.faults.push_back({drawn, seen,
                                          "text cut: " + className(view) + " \"" + text.text + "\" at " +
                                              describe(box) + ": " + cut.str()});
    }
}

void walkView(const ui::View& view, const gfx::Rect& clip, std::optional<gfx::Rect> row, double alpha,
              Walk& walk) {
    if (view.isHidden() || view.alpha() <= 0.01) return;
    alpha *= view.alpha();
    const gfx::Rect onScreen =
        view.convertRectTo(view.bounds(), nullptr).offsetBy(walk.windowOrigin.x, walk.windowOrigin.y);
    const gfx::Rect seen = onScreen.intersection(clip);
    const bool shows = !seen.isNull() && !seen.isEmpty();
    // Nothing of it shows; its subviews may still reach out of it unless it clips.
    if (!shows && view.clipsToBounds()) return;
    walk.path.push_back(&view);
    const std::size_t drawn = walk.screen.drawn++;
    auto fault = [&](const std::string& what) { walk.screen.faults.push_back({drawn, seen, what}); };
    bool outOfItsRow = false;
    if (shows) {
        const gfx::Rect screen = ui::Screen::mainScreen().bounds();
        const bool outside = seen.minX() < screen.minX() - kSlack || seen.minY() < screen.minY() - kSlack ||
                             seen.maxX() > screen.maxX() + kSlack || seen.maxY() > screen.maxY() + kSlack;
        const bool onTheScreen = !seen.intersection(screen).isNull();
        // What the user reads or touches must be whole; pictures and backdrops may reach past the edge.
        if (outside && onTheScreen && seenByTheUser(view))
            fault("outside the screen: " + className(view) + " at " + describe(onScreen));
        if (const auto* label = dynamic_cast<const ui::Label*>(&view);
            label && seen.width() > 0 && onTheScreen) {
            if (!label->text().empty()) walk.screen.texts.push_back({drawn, seen, label->text()});
            if (walk.texts.count(label->text()))
                if (auto cut = labelCut(*label))
                    fault("text cut: " + className(view) + " \"" + label->text() + "\" at " +
                          describe(onScreen) + ": " + *cut);
        }
        walkDrawnTexts(view, clip, drawn, walk);
        // A row's panel moved out of the row is meant to be gone, not to stand beside it. A view
        // may reach a little past the row's edge (a button's frame beyond its picture): it stands
        // outside once its middle does.
        if (row && onTheScreen && seenInARow(view) && !row->contains(seen.center())) {
            fault("outside its row: " + className(view) + " at " + describe(onScreen) + ", the row at " +
                  describe(*row));
            outOfItsRow = true;
        }
        noteOverTabBars(view, seen, walk);
        if (dynamic_cast<const ui::TabBar*>(&view)) walk.bars.push_back({&view, seen, false, {}});
        // An opaque background hides whatever was drawn under it.
        if (const auto colour = view.backgroundColor(); colour && colour->alpha * alpha >= 0.99)
            walk.screen.covers.push_back({drawn, seen, {}});
    }
    if (const auto* cell = dynamic_cast<const ui::TableViewCell*>(&view))
        row = rowOnScreen(*cell, walk.windowOrigin);
    const gfx::Rect inner = view.clipsToBounds() ? clip.intersection(onScreen) : clip;
    if (!inner.isNull())
        for (const auto& sub : view.subviews())
            walkView(*sub, inner, outOfItsRow ? std::nullopt : row, alpha, walk);
    walk.path.pop_back();
}

// Walks each window the screen shows, in the order the renderer draws them; `walked` sees each
// window's walk once it has ended.
Screenful walkWindows(const std::set<std::string>& texts, const std::function<void(const Walk&)>& walked) {
    Screenful screen;
    std::vector<ui::Window*> windows = ui::Application::shared().windows();
    std::stable_sort(windows.begin(), windows.end(), [](const ui::Window* a, const ui::Window* b) {
        return a->windowLevel() < b->windowLevel();
    });
    for (const ui::Window* w : windows) {
        if (!w || w->isHidden() || w->alpha() <= 0.01) continue;
        // Only views that clip cut their subviews short; what reaches past the screen's edge is what
        // the rule is about, so the walk starts with no clip at all.
        const gfx::Rect everywhere{-1e6, -1e6, 2e6, 2e6};
        Walk walk{w->frame().origin, texts, screen, {}, {}};
        walkView(*w, everywhere, std::nullopt, 1, walk);
        if (walked) walked(walk);
    }
    return screen;
}

} // namespace

std::vector<std::string> layoutFaults() {
    std::vector<std::string> bars;
    const Screenful screen = walkWindows(ownTexts(), [&bars](const Walk& walk) {
        for (const TabBarSeen& b : walk.bars) {
            if (b.coveredWhole) continue;
            for (const ui::View* v : b.partly)
                bars.push_back("over part of the tab bar: " + className(*v) + " at " +
                               describe(v->convertRectTo(v->bounds(), nullptr)
                                            .offsetBy(walk.windowOrigin.x, walk.windowOrigin.y)) +
                               ", the tab bar at " + describe(b.onScreen));
        }
    });
    // What an opaque view covers whole is not seen, nor are its faults.
    std::vector<std::string> out = screen.uncovered(screen.faults);
    out.insert(out.end(), bars.begin(), bars.end());
    // The system's banner of a notification is no view, but the learner reads it all the same: its
    // text must show whole in the lines a banner has.
    if (const auto& banner = ui::Application::shared().notificationBanner()) {
        const double width = ui::Screen::mainScreen().bounds().width();
        if (const int lines = ui::NotificationBanner::textLines(*banner, width);
            lines > ui::NotificationBanner::kMostTextLines) {
            std::ostringstream cut;
            cut << "text cut: NotificationBanner \"" << banner->alertBody << "\" at "
                << describe(ui::NotificationBanner::frame(*banner, width)) << ": takes " << lines
                << " lines, may have " << ui::NotificationBanner::kMostTextLines;
            out.push_back(cut.str());
        }
    }
    return out;
}

std::vector<std::string> shownTexts() {
    const Screenful screen = walkWindows({}, {});
    return screen.uncovered(screen.texts);
}

} // namespace vantle
