#include "Main/LayoutCheck.h"

#include "Classes/Views/ABTableViewCell.h"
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

struct Walk {
    gfx::Point windowOrigin;
    const std::set<std::string>& texts;
    std::vector<std::string>& out;
    std::vector<TabBarSeen> bars;
    std::vector<const ui::View*> path;         // the views from the window down to the one walked
    std::vector<std::string>* shown = nullptr; // where the texts of the labels seen go, if anywhere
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

// The part of a table cell its row shows: the cell, or what a drawn row is laid out for.
gfx::Rect rowOnScreen(const ui::TableViewCell& cell, gfx::Point windowOrigin) {
    const auto* drawn = dynamic_cast<const ABTableViewCell*>(&cell);
    return cell.convertRectTo(drawn ? drawn->rowBounds() : cell.bounds(), nullptr)
        .offsetBy(windowOrigin.x, windowOrigin.y);
}

void walkView(const ui::View& view, const gfx::Rect& clip, std::optional<gfx::Rect> row, Walk& walk) {
    if (view.isHidden() || view.alpha() <= 0.01) return;
    const gfx::Rect onScreen =
        view.convertRectTo(view.bounds(), nullptr).offsetBy(walk.windowOrigin.x, walk.windowOrigin.y);
    const gfx::Rect seen = onScreen.intersection(clip);
    const bool shows = !seen.isNull() && !seen.isEmpty();
    // Nothing of it shows; its subviews may still reach out of it unless it clips.
    if (!shows && view.clipsToBounds()) return;
    walk.path.push_back(&view);
    bool outOfItsRow = false;
    if (shows) {
        const gfx::Rect screen = ui::Screen::mainScreen().bounds();
        const bool outside = seen.minX() < screen.minX() - kSlack || seen.minY() < screen.minY() - kSlack ||
                             seen.maxX() > screen.maxX() + kSlack || seen.maxY() > screen.maxY() + kSlack;
        const bool onTheScreen = !seen.intersection(screen).isNull();
        // What the user reads or touches must be whole; pictures and backdrops may reach past the edge.
        if (outside && onTheScreen && seenByTheUser(view))
            walk.out.push_back("outside the screen: " + className(view) + " at " + describe(onScreen));
        if (const auto* label = dynamic_cast<const ui::Label*>(&view);
            label && seen.width() > 0 && onTheScreen) {
            if (walk.shown && !label->text().empty()) walk.shown->push_back(label->text());
            if (walk.texts.count(label->text()))
                if (auto cut = labelCut(*label))
                    walk.out.push_back("text cut: " + className(view) + " \"" + label->text() + "\" at " +
                                       describe(onScreen) + ": " + *cut);
        }
        // A row's panel moved out of the row is meant to be gone, not to stand beside it. A view
        // may reach a little past the row's edge (a button's frame beyond its picture): it stands
        // outside once its middle does.
        if (row && onTheScreen && seenInARow(view) && !row->contains(seen.center())) {
            walk.out.push_back("outside its row: " + className(view) + " at " + describe(onScreen) +
                               ", the row at " + describe(*row));
            outOfItsRow = true;
        }
        noteOverTabBars(view, seen, walk);
        if (dynamic_cast<const ui::TabBar*>(&view)) walk.bars.push_back({&view, seen, false, {}});
    }
    if (const auto* cell = dynamic_cast<const ui::TableViewCell*>(&view))
        row = rowOnScreen(*cell, walk.windowOrigin);
    const gfx::Rect inner = view.clipsToBounds() ? clip.intersection(onScreen) : clip;
    if (!inner.isNull())
        for (const auto& sub : view.subviews())
            walkView(*sub, inner, outOfItsRow ? std::nullopt : row, walk);
    walk.path.pop_back();
}

// Walks each window the screen shows, as the renderer draws it; `walked` sees each window's walk once
// it has ended.
void walkWindows(const std::set<std::string>& texts, std::vector<std::string>& out,
                 std::vector<std::string>* shown, const std::function<void(const Walk&)>& walked) {
    for (const ui::Window* w : ui::Application::shared().windows()) {
        if (!w || w->isHidden() || w->alpha() <= 0.01) continue;
        // Only views that clip cut their subviews short; what reaches past the screen's edge is what
        // the rule is about, so the walk starts with no clip at all.
        const gfx::Rect everywhere{-1e6, -1e6, 2e6, 2e6};
        Walk walk{w->frame().origin, texts, out, {}, {}, shown};
        walkView(*w, everywhere, std::nullopt, walk);
        if (walked) walked(walk);
    }
}

} // namespace

std::vector<std::string> layoutFaults() {
    std::vector<std::string> out;
    walkWindows(ownTexts(), out, nullptr, [&out](const Walk& walk) {
        for (const TabBarSeen& b : walk.bars) {
            if (b.coveredWhole) continue;
            for (const ui::View* v : b.partly)
                out.push_back("over part of the tab bar: " + className(*v) + " at " +
                              describe(v->convertRectTo(v->bounds(), nullptr)
                                           .offsetBy(walk.windowOrigin.x, walk.windowOrigin.y)) +
                              ", the tab bar at " + describe(b.onScreen));
        }
    });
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
    std::vector<std::string> shown, faults;
    walkWindows({}, faults, &shown, {});
    return shown;
}

} // namespace vantle
