#include "Platform/UI/NotificationBanner.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Text/TextDrawing.h"

#include <algorithm>
#include <string>

namespace ui {

void NotificationBanner::draw(gfx::Context& ctx, const LocalNotification& note, double screenWidth) {
    const gfx::Rect bar = frame(screenWidth);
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
    const gfx::Rect icon{8, 8, 24, 24};
    ctx.setFillColor(gfx::Color::rgb255(0, 153, 255));
    ctx.beginPath();
    ctx.addRoundedRect(icon, 5);
    ctx.fillPath();
    text::TextStyle letter;
    letter.font = gfx::Font::boldSystemFont(15);
    letter.color = gfx::Color::white();
    letter.alignment = text::TextAlignment::Center;
    text::drawText(ctx, name.substr(0, 1), {icon.minX(), icon.minY() + 3, icon.width(), 20}, letter);

    const double x = icon.maxX() + 8;
    const double width = std::max(0.0, bar.width() - x - 8);
    text::TextStyle title;
    title.font = gfx::Font::boldSystemFont(13);
    title.color = gfx::Color::white();
    text::drawText(ctx, name, {x, 3, width, 17}, title);
    text::TextStyle body;
    body.font = gfx::Font::systemFont(13);
    body.color = gfx::Color::white();
    body.lineBreakMode = text::LineBreakMode::TruncateTail;
    text::drawText(ctx, note.alertBody, {x, 20, width, 17}, body);
    ctx.restore();
}

} // namespace ui
