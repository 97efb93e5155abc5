#include "Platform/UI/NotificationBanner.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Text/TextDrawing.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ui {
namespace {

// The bar's insides, in points: the icon, the name's line above the text, the margins.
constexpr double kIconLeft = 8, kIconSize = 24, kTextLeft = kIconLeft + kIconSize + 8, kRightMargin = 8;
// A banner of one line of text is kOneLineHeight tall; each further line adds its height.
constexpr double kTitleTop = 3, kTitleHeight = 17, kTextTop = 20, kOneLineHeight = 40;

double textWidth(double screenWidth) {
    return std::max(0.0, screenWidth - kTextLeft - kRightMargin);
}

text::TextStyle textStyle() {
    text::TextStyle body;
    body.font = gfx::Font::systemFont(13);
    body.color = gfx::Color::white();
    body.lineBreakMode = text::LineBreakMode::TruncateTail;
    body.numberOfLines = NotificationBanner::kMostTextLines;
    return body;
}

} // namespace

int NotificationBanner::textLines(const LocalNotification& note, double screenWidth) {
    if (note.alertBody.empty()) return 0;
    text::TextStyle whole = textStyle();
    whole.lineBreakMode = text::LineBreakMode::WordWrap;
    whole.numberOfLines = 0;
    const double lineHeight = whole.font.lineHeight();
    const gfx::Size size =
        text::measureText(note.alertBody, whole, {textWidth(screenWidth), text::kUnlimited});
    return lineHeight > 0 ? static_cast<int>(std::lround(size.height / lineHeight)) : 1;
}

// The lines of text a banner shows (one at least, as the bar is never shorter).
int shownLines(const LocalNotification& note, double screenWidth) {
    return std::clamp(NotificationBanner::textLines(note, screenWidth), 1,
                      NotificationBanner::kMostTextLines);
}

gfx::Rect NotificationBanner::frame(const LocalNotification& note, double screenWidth) {
    return {0, 0, screenWidth,
            std::ceil(kOneLineHeight + (shownLines(note, screenWidth) - 1) * textStyle().font.lineHeight())};
}

void NotificationBanner::draw(gfx::Context& ctx, const LocalNotification& note, double screenWidth) {
    const gfx::Rect bar = frame(note, screenWidth);
    ctx.save();
    ctx.clipToRect(bar);
    // Opaque, so that it reads the same over any screen (and over a dimmed one).
    ctx.drawLinearGradient(gfx::Gradient(gfx::Color::rgb255(48, 48, 52), gfx::Color::rgb255(8, 8, 10)),
                           {0, bar.minY()}, {0, bar.maxY()}, gfx::DrawsBeforeStart | gfx::DrawsAfterEnd);
    ctx.setFillColor(gfx::Color::rgb255(90, 90, 96));
    ctx.fillRect({bar.minX(), bar.maxY() - 1, bar.width(), 1});

    // The application's icon: a rounded square with the first letter of its name.
    const std::string name =
        fnd::Bundle::mainBundle().objectForInfoDictionaryKey("CFBundleDisplayName").value_or("Vantle");
    const gfx::Rect icon{kIconLeft, 8, kIconSize, kIconSize};
    ctx.setFillColor(gfx::Color::rgb255(0, 153, 255));
    ctx.beginPath();
    ctx.addRoundedRect(icon, 5);
    ctx.fillPath();
    text::TextStyle letter;
    letter.font = gfx::Font::boldSystemFont(15);
    letter.color = gfx::Color::white();
    letter.alignment = text::TextAlignment::Center;
    text::drawText(ctx, name.substr(0, 1), {icon.minX(), icon.minY() + 3, icon.width(), 20}, letter);

    const double width = textWidth(bar.width());
    text::TextStyle title;
    title.font = gfx::Font::boldSystemFont(13);
    title.color = gfx::Color::white();
    text::drawText(ctx, name, {kTextLeft, kTitleTop, width, kTitleHeight}, title);
    // The text's box holds the lines the bar was made for; the margin below is a one-line bar's.
    const text::TextStyle body = textStyle();
    const double textHeight = bar.height() - kOneLineHeight + body.font.lineHeight();
    text::drawText(ctx, note.alertBody, {kTextLeft, kTextTop, width, textHeight}, body);
    ctx.restore();
}

} // namespace ui
