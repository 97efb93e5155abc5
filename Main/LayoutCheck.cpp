#include "Main/LayoutCheck.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Text/TextDrawing.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/NotificationBanner.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

#include <cmath>
#include <filesystem>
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

void walk(const ui::View& view, gfx::Point windowOrigin, const gfx::Rect& clip,
          const std::set<std::string>& texts, std::vector<std::string>& out) {
    if (view.isHidden() || view.alpha() <= 0.01) return;
    const gfx::Rect onScreen =
        view.convertRectTo(view.bounds(), nullptr).offsetBy(windowOrigin.x, windowOrigin.y);
    const gfx::Rect seen = onScreen.intersection(clip);
    if (seen.isNull() || seen.isEmpty()) {
        // Nothing of it shows; its subviews may still reach out of it unless it clips.
        if (view.clipsToBounds()) return;
    } else {
        const gfx::Rect screen = ui::Screen::mainScreen().bounds();
        const bool outside = seen.minX() < screen.minX() - kSlack || seen.minY() < screen.minY() - kSlack ||
                             seen.maxX() > screen.maxX() + kSlack || seen.maxY() > screen.maxY() + kSlack;
        const bool onTheScreen = !seen.intersection(screen).isNull();
        // What the user reads or touches must be whole; pictures and backdrops may reach past the edge.
        if (outside && onTheScreen && seenByTheUser(view))
            out.push_back("outside the screen: " + className(view) + " at " + describe(onScreen));
        if (const auto* label = dynamic_cast<const ui::Label*>(&view);
            label && seen.width() > 0 && onTheScreen && texts.count(label->text()))
            if (auto cut = labelCut(*label))
                out.push_back("text cut: " + className(view) + " \"" + label->text() + "\" at " +
                              describe(onScreen) + ": " + *cut);
    }
    const gfx::Rect inner = view.clipsToBounds() ? clip.intersection(onScreen) : clip;
    if (inner.isNull()) return;
    for (const auto& sub : view.subviews())
        walk(*sub, windowOrigin, inner, texts, out);
}

} // namespace

std::vector<std::string> layoutFaults() {
    std::vector<std::string> out;
    const std::set<std::string> texts = ownTexts();
    for (const ui::Window* w : ui::Application::shared().windows()) {
        if (!w || w->isHidden() || w->alpha() <= 0.01) continue;
        // Only views that clip cut their subviews short; what reaches past the screen's edge is what
        // the rule is about, so the walk starts with no clip at all.
        const gfx::Rect everywhere{-1e6, -1e6, 2e6, 2e6};
        walk(*w, w->frame().origin, everywhere, texts, out);
    }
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

} // namespace vantle
