// Rendering of view trees: presentation values (so animations show where they are now), drawRect
// drawing kept as a Cairo recording until setNeedsDisplay, layer chrome, transitions.
#include "Platform/UI/Animation.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/NotificationBanner.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Text/TextDrawing.h"

#include <cairo.h>

#include <algorithm>

namespace ui {

// Owns one Cairo recording surface of a view's drawRect output, freed with the last shared_ptr to
// it. empty marks a recording with no ink, so replaying it is skipped.
struct View::DrawingCache {
    cairo_surface_t* recording = nullptr;
    bool empty = true;
    ~DrawingCache() {
        if (recording) cairo_surface_destroy(recording);
    }
};

class ViewRenderer {
public:
    // A hidden or fully transparent view skips its whole subtree, subviews included. The transform
    // maps v's bounds into its superview's space, and the save and restore keep it from reaching
    // sibling views.
    static void renderSubtree(View& v, gfx::Context& ctx) {
        if (v.m_hidden) return;
        double alpha = v.presentationAlpha();
        if (alpha <= 0) return;
        ctx.save();
        ctx.concat(v.toSuperviewTransform(true));
        renderContent(v, ctx, alpha);
        ctx.restore();
    }

    // Draws `v` in the context's user space, which is v's bounds coordinates.
    static void renderContent(View& v, gfx::Context& ctx, double alpha) {
        // Presentation values, so a view in mid-animation is drawn where it is now.
        gfx::Rect b = v.presentationBounds();
        auto transition = Animator::shared().transitionState(&v);
        ctx.save();
        // A flip scales x about the centre. sx is kept above zero so the matrix stays invertible,
        // which Cairo requires.
        if (transition && transition->flipping) {
            double sx = std::max(transition->scaleX, 0.001);
            ctx.translate(b.midX(), b.midY());
            ctx.scaleBy(sx, 1);
            ctx.translate(-b.midX(), -b.midY());
        }
        cairo_t* cr = ctx.cairoContext();
        // Below full opacity, the view and its subviews are drawn into one group that is painted
        // once with alpha. Overlapping subviews therefore do not show through one another, as they
        // would if each were faded separately.
        bool group = alpha < 1 && cr;
        if (group) cairo_push_group(cr);
        if (!v.m_layer.edgeAntialiasing) ctx.setShouldAntialias(false);

        const Layer& layer = v.m_layer;
        // The radius is limited to half the shorter side. For example, a cornerRadius of 30 on a
        // 40 x 20 view gives 10.
        const double radius =
            std::max(0.0, std::min(layer.cornerRadius, std::min(b.width(), b.height()) / 2));
        auto bg = v.presentationBackgroundColor();

        // Shadow: cast by the background shape.
        if (layer.shadowColor && layer.shadowOpacity > 0 && bg && !bg->isClear()) {
            ctx.save();
            gfx::Color sc = layer.shadowColor->withAlpha(layer.shadowColor->alpha * layer.shadowOpacity);
            ctx.setShadow(layer.shadowOffset, layer.shadowRadius * 2, sc);
            ctx.setFillColor(*bg);
            ctx.beginPath();
            ctx.addRoundedRect(b, radius);
            ctx.fillPath();
            ctx.restore();
        }

        // The clip comes after the shadow so the shadow outside the bounds survives. It applies to
        // the fill, the contents, the drawing, the subviews and the border.
        if (v.m_clipsToBounds) {
            ctx.beginPath();
            ctx.addRoundedRect(b, radius);
            ctx.clip();
        }

        // During a flip with a captured old picture, that picture replaces everything the view
        // would otherwise draw.
        bool showOld = transition && transition->flipping && !transition->oldPicture.isNull();
        if (showOld) {
            ctx.drawImage(transition->oldPicture, b);
        } else {
            if (bg && !bg->isClear()) {
                ctx.setFillColor(*bg);
                ctx.beginPath();
                ctx.addRoundedRect(b, radius);
                ctx.fillPath();
            } else if (!v.m_patternImage.isNull() && cr) {
                drawPattern(ctx, v.m_patternImage, b, radius);
            }
            if (!layer.contents.isNull())
                ctx.drawImage(layer.contents, contentRect(v.m_contentMode, layer.contents.size(), b));
            drawOwnContent(v, ctx, b);
            // A copy of the list, so a subview added or removed while rendering cannot disturb the
            // loop, and each subview stays alive while drawn.
            auto subs = v.m_subviews;
            for (auto& s : subs)
                renderSubtree(*s, ctx);
            // A non-flip transition cross-fades: the old picture is laid over the new content at
            // oldAlpha.
            if (transition && !transition->flipping && !transition->oldPicture.isNull() &&
                transition->oldAlpha > 0) {
                ctx.save();
                ctx.setAlpha(transition->oldAlpha);
                ctx.drawImage(transition->oldPicture, b);
                ctx.restore();
            }
        }

        if (layer.borderWidth > 0) {
            ctx.save();
            ctx.setStrokeColor(layer.borderColor);
            ctx.setLineWidth(layer.borderWidth);
            ctx.beginPath();
            // Insetting by half the line width keeps the stroke inside the bounds, and the radius
            // shrinks by the same amount. For example, a width of 2 and a radius of 10 give an
            // inset of 1 and a radius of 9.
            double inset = layer.borderWidth / 2;
            gfx::Rect r = b.insetBy(inset, inset);
            if (!r.isNull()) {
                ctx.addRoundedRect(r, std::max(0.0, radius - inset));
                ctx.strokePath();
            }
            ctx.restore();
        }

        if (group) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
        ctx.restore();
    }

    // Tiles the image with repeat. The scale matrix maps user points to image pixels, so an image
    // at scale 2 tiles at its point size rather than its pixel size.
    static void drawPattern(gfx::Context& ctx, const gfx::Image& image, const gfx::Rect& b, double radius) {
        ctx.drawNative(b, [&](cairo_t* cr) {
            cairo_save(cr);
            cairo_pattern_t* pat = cairo_pattern_create_for_surface(image.cairoSurface());
            cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
            cairo_matrix_t m;
            cairo_matrix_init_scale(&m, image.scale(), image.scale());
            cairo_pattern_set_matrix(pat, &m);
            cairo_set_source(cr, pat);
            gfx::Path::roundedRect(b, radius).appendTo(cr);
            cairo_fill(cr);
            cairo_pattern_destroy(pat);
            cairo_restore(cr);
        });
    }

    // drawRect's drawing, recorded once per setNeedsDisplay and replayed at any scale.
    static void drawOwnContent(View& v, gfx::Context& ctx, const gfx::Rect& b) {
        // Empty bounds neither record nor draw.
        if (b.isEmpty()) return;
        // Re-records only after setNeedsDisplay or when no recording exists. The recording's
        // extents are the bounds, so drawing outside them is cut. m_drawCount counts the real
        // drawRect calls.
        if (v.m_needsDisplay || !v.m_drawing) {
            auto cache = std::make_shared<View::DrawingCache>();
            cairo_rectangle_t extents{b.origin.x, b.origin.y, b.width(), b.height()};
            cache->recording = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
            cairo_t* rc = cairo_create(cache->recording);
            {
                // The inner scope ends the wrapping context before the cairo_t it draws through is
                // destroyed.
                gfx::Context rctx(rc, b.size, ctx.scale());
                ++v.m_drawCount;
                v.drawRect(rctx, b);
            }
            cairo_destroy(rc);
            double x = 0, y = 0, w = 0, h = 0;
            // Zero-size ink extents mean drawRect drew nothing, so later frames skip the paint
            // entirely.
            cairo_recording_surface_ink_extents(cache->recording, &x, &y, &w, &h);
            cache->empty = w <= 0 || h <= 0;
            v.m_drawing = cache;
            v.m_needsDisplay = false;
        }
        if (v.m_drawing->empty) return;
        cairo_surface_t* rec = v.m_drawing->recording;
        ctx.drawNative(b, [&](cairo_t* cr) {
            // The recording's extents start at the bounds' origin, so a zero offset lines its
            // coordinates up with the user space.
            cairo_set_source_surface(cr, rec, 0, 0);
            cairo_paint(cr);
        });
    }

    // The keyboard as the screen shows it: a grey panel of labelled key caps.
    static void drawKeyboard(gfx::Context& ctx, const Keyboard& keyboard) {
        // The caps' font is a quarter of the keyboard's height times 0.3; a 216-point keyboard
        // gets 16.2. Each cap is centred vertically by its measured height.
        const gfx::Rect f = keyboard.frame();
        ctx.save();
        ctx.drawLinearGradient(
            gfx::Gradient(gfx::Color::rgb255(160, 166, 176), gfx::Color::rgb255(110, 116, 128)),
            {0, f.minY()}, {0, f.maxY()}, gfx::DrawsBeforeStart | gfx::DrawsAfterEnd);
        text::TextStyle style;
        style.font = gfx::Font::systemFont(f.height() / 4 * 0.3);
        style.color = gfx::Color::rgb255(40, 44, 52);
        style.alignment = text::TextAlignment::Center;
        for (const auto& key : keyboard.keys()) {
            ctx.setFillColor(gfx::Color::white());
            ctx.beginPath();
            ctx.addRoundedRect(key.frame, 4);
            ctx.fillPath();
            const gfx::Size used = text::measureText(key.cap, style, {key.frame.width(), key.frame.height()});
            text::drawText(
                ctx, key.cap,
                {key.frame.minX(), key.frame.midY() - used.height / 2, key.frame.width(), used.height},
                style);
        }
        ctx.restore();
    }

    // A 20-point black strip with five dots and a battery outline. renderScreen draws it over
    // every window and the keyboard.
    static void drawStatusBar(gfx::Context& ctx, double width) {
        ctx.save();
        ctx.setFillColor(gfx::Color::black());
        ctx.fillRect({0, 0, width, 20});
        // Signal dots on the left, battery on the right.
        ctx.setFillColor(gfx::Color::white());
        for (int i = 0; i < 5; ++i)
            ctx.fillEllipse({6.0 + i * 7.0, 7, 5, 5});
        ctx.setStrokeColor(gfx::Color::white());
        ctx.setLineWidth(1);
        // The half-point offsets put the one-point stroke on whole pixels at scale 1.
        ctx.strokeRect({width - 30.5, 5.5, 22, 9});
        ctx.fillRect({width - 29, 7, 17, 6});
        ctx.fillRect({width - 8, 8, 2, 4});
        ctx.restore();
    }
};

// Draws in the context's current space with the view's own alpha. There is no hidden check and no
// transform to the superview.
void View::renderInContext(gfx::Context& ctx) {
    ViewRenderer::renderContent(*this, ctx, presentationAlpha());
}

// A scale of zero or less means the main screen's. The translation puts the bounds' origin at the
// image's top-left, and alpha 1 ignores the view's own transparency.
gfx::Image View::snapshot(double scale) {
    if (scale <= 0) scale = Screen::mainScreen().scale();
    gfx::Rect b = presentationBounds();
    gfx::Context ctx(b.size, scale);
    ctx.translate(-b.origin.x, -b.origin.y);
    layoutIfNeeded();
    ViewRenderer::renderContent(*this, ctx, 1.0);
    return ctx.makeImage();
}

// Layout happens first. The black fill is what the window's transparent parts show.
gfx::Image Window::render(double scale) {
    if (scale <= 0) scale = Screen::mainScreen().scale();
    layoutIfNeeded();
    gfx::Rect b = presentationBounds();
    gfx::Context ctx(b.size, scale);
    ctx.setFillColor(gfx::Color::black());
    ctx.fillRect({0, 0, b.width(), b.height()});
    ctx.translate(-b.origin.x, -b.origin.y);
    ViewRenderer::renderContent(*this, ctx, presentationAlpha());
    return ctx.makeImage();
}

// Painting order sets the stacking. Windows go by level and then by order, with the stable sort
// keeping ties as listed; then come the keyboard clipped to its frame, the status bar, and finally
// the banner.
gfx::Image Window::renderScreen(double scale) {
    if (scale <= 0) scale = Screen::mainScreen().scale();
    layoutAllWindows();
    gfx::Rect sb = Screen::mainScreen().bounds();
    gfx::Context ctx(sb.size, scale);
    ctx.setFillColor(gfx::Color::black());
    ctx.fillRect(sb);
    std::vector<Window*> windows = Application::shared().windows();
    std::stable_sort(windows.begin(), windows.end(), [](Window* a, Window* b) {
        if (a->m_level != b->m_level) return a->m_level < b->m_level;
        return a->m_order < b->m_order;
    });
    for (Window* w : windows)
        ViewRenderer::renderSubtree(*w, ctx);
    if (Keyboard::shared().isVisible()) {
        ctx.save();
        ctx.clipToRect(Keyboard::shared().frame());
        ViewRenderer::drawKeyboard(ctx, Keyboard::shared());
        ctx.restore();
    }
    if (!Application::shared().isStatusBarHidden()) ViewRenderer::drawStatusBar(ctx, sb.width());
    // The system's banner of a delivered notification stands over everything, the status bar too.
    if (const auto& banner = Application::shared().notificationBanner())
        NotificationBanner::draw(ctx, *banner, sb.width());
    return ctx.makeImage();
}

// Takes scale as renderScreen does and returns writePNG's status.
fnd::Status Window::writeScreenshotPNG(const std::filesystem::path& path, double scale) {
    return renderScreen(scale).writePNG(path);
}

} // namespace ui
