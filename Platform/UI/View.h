// View: a rectangle of the screen with its subviews — geometry (frame, bounds, centre, transform),
// appearance (alpha, background, layer corner radius, border, shadow, contents), layout
// (layoutSubviews, autoresizing masks, sizeThatFits), drawing (drawRect, setNeedsDisplay), point
// conversion and hit-testing. Main thread only. Held by shared_ptr: a superview owns its subviews,
// the back-pointer to the superview is plain and cleared on removal.
#pragma once

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Responder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gfx {
class Context;
} // namespace gfx

namespace ui {

class Window;
class ViewController;
class GestureRecognizer;

// Which edges and sizes follow the superview when its bounds change.
enum class Autoresizing : unsigned {
    None = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
};
constexpr Autoresizing operator|(Autoresizing a, Autoresizing b) {
    return Autoresizing(unsigned(a) | unsigned(b));
}
constexpr bool has(Autoresizing set, Autoresizing bit) {
    return (unsigned(set) & unsigned(bit)) != 0;
}
inline constexpr Autoresizing kFlexibleSize = Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight;
inline constexpr Autoresizing kFlexibleMargins =
    Autoresizing::FlexibleLeftMargin | Autoresizing::FlexibleRightMargin | Autoresizing::FlexibleTopMargin |
    Autoresizing::FlexibleBottomMargin;

// A text a view draws itself in drawRect rather than through a label: the text, the box it is drawn
// in (in the view's bounds coordinates), and the size it takes at that box's width; it is cut where
// it needs more than its box.
struct DrawnText {
    std::string text;
    gfx::Rect frame;
    gfx::Size needs;
};

// How an image view (or a layer's contents) fits its bounds.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12,
};

// Where a picture of `content` goes inside `bounds` under `mode`.
gfx::Rect contentRect(ContentMode mode, gfx::Size content, const gfx::Rect& bounds);

// The compositing properties of a view (the platform's layer). Held by its view.
struct Layer {
    double cornerRadius = 0;
    double borderWidth = 0;
    gfx::Color borderColor = gfx::Color::black();
    std::optional<gfx::Color> shadowColor; // drawn when set and shadowOpacity > 0
    double shadowOpacity = 0;
    gfx::Size shadowOffset{0, -3};
    double shadowRadius = 3;
    // Drawn over the background, under drawRect's drawing, stretched over the bounds.
    gfx::Image contents;
    // Anti-aliased edges of everything this view draws (drawing code can also switch it).
    bool edgeAntialiasing = true;
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(const gfx::Rect& frame = gfx::Rect::zero());
    ~View() override;
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    template <typename T = View, typename... Args> static std::shared_ptr<T> make(Args&&... args) {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }

    // --- geometry (the model values; see presentation*() for what an animation shows now) ---
    // The frame is the bounds' size placed around the centre and transformed; with a transform
    // other than identity, setting the frame keeps the transform and sets centre and size.
    gfx::Rect frame() const;
    virtual void setFrame(const gfx::Rect& frame);
    gfx::Rect bounds() const { return m_bounds; }
    virtual void setBounds(const gfx::Rect& bounds);
    gfx::Point center() const { return m_center; }
    void setCenter(gfx::Point c);
    gfx::AffineTransform transform() const { return m_transform; }
    void setTransform(const gfx::AffineTransform& t);

    // --- appearance ---
    double alpha() const { return m_alpha; }
    void setAlpha(double a);
    bool isHidden() const { return m_hidden; }
    virtual void setHidden(bool h);
    std::optional<gfx::Color> backgroundColor() const { return m_backgroundColor; }
    virtual void setBackgroundColor(std::optional<gfx::Color> c);
    // A pattern image tiles the background (the platform's colour-with-pattern-image).
    const gfx::Image& backgroundPatternImage() const { return m_patternImage; }
    void setBackgroundPatternImage(gfx::Image image);
    bool isOpaque() const { return m_opaque; }
    void setOpaque(bool o) { m_opaque = o; }
    bool clipsToBounds() const { return m_clipsToBounds; }
    void setClipsToBounds(bool c) {
        m_clipsToBounds = c;
        setNeedsDisplay();
    }
    Layer& layer() { return m_layer; }
    const Layer& layer() const { return m_layer; }
    ContentMode contentMode() const { return m_contentMode; }
    void setContentMode(ContentMode m) {
        m_contentMode = m;
        setNeedsDisplay();
    }
    // A tint kept for controls that colour their drawing with it.
    std::optional<gfx::Color> tintColor() const { return m_tintColor; }
    void setTintColor(std::optional<gfx::Color> c) {
        m_tintColor = c;
        setNeedsDisplay();
    }

    long tag() const { return m_tag; }
    void setTag(long t) { m_tag = t; }
    // Depth-first search of this view and its subviews.
    View* viewWithTag(long tag);
    // A name for tests and logs ("accessibility identifier").
    const std::string& identifier() const { return m_identifier; }
    void setIdentifier(std::string id) { m_identifier = std::move(id); }
    View* viewWithIdentifier(const std::string& id);

    bool isUserInteractionEnabled() const { return m_userInteraction; }
    void setUserInteractionEnabled(bool e) { m_userInteraction = e; }
    bool isMultipleTouchEnabled() const { return m_multipleTouch; }
    void setMultipleTouchEnabled(bool e) { m_multipleTouch = e; }
    bool isExclusiveTouch() const { return m_exclusiveTouch; }
    void setExclusiveTouch(bool e) { m_exclusiveTouch = e; }

    // --- hierarchy ---
    View* superview() const { return m_superview; }
    const std::vector<std::shared_ptr<View>>& subviews() const { return m_subviews; }
    // Adding a view that has another superview moves it; adding an ancestor or itself is refused.
    void addSubview(std::shared_ptr<View> view);
    void insertSubview(std::shared_ptr<View> view, std::size_t index);
    void insertSubviewAbove(std::shared_ptr<View> view, const View* sibling);
    void insertSubviewBelow(std::shared_ptr<View> view, const View* sibling);
    void removeFromSuperview();
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviews(std::size_t i, std::size_t j);
    bool isDescendantOf(const View* view) const;
    std::optional<std::size_t> indexOfSubview(const View* view) const;
    // The window this view is in (itself for a window), or null.
    virtual Window* window() const;
    std::shared_ptr<View> sharedFromThis() { return shared_from_this(); }

    // The controller whose root view this is (set by ViewController).
    ViewController* viewController() const { return m_controller; }
    void setViewController(ViewController* c) { m_controller = c; }

    // --- layout ---
    unsigned autoresizingMaskBits() const { return unsigned(m_autoresizing); }
    Autoresizing autoresizingMask() const { return m_autoresizing; }
    void setAutoresizingMask(Autoresizing m) { m_autoresizing = m; }
    bool autoresizesSubviews() const { return m_autoresizesSubviews; }
    void setAutoresizesSubviews(bool a) { m_autoresizesSubviews = a; }
    void setNeedsLayout();
    bool needsLayout() const { return m_needsLayout; }
    // Lays out this view (when it needs it) and then its subviews, top down.
    void layoutIfNeeded();
    virtual void layoutSubviews() {}
    virtual gfx::Size sizeThatFits(gfx::Size size) const;
    void sizeToFit();

    // --- drawing ---
    // Draws the view's own content in its bounds coordinates; the base draws nothing.
    virtual void drawRect(gfx::Context& ctx, const gfx::Rect& rect);
    // The texts drawRect draws, for what reads the screen as the learner does; the base draws none,
    // a label's text is its own.
    virtual std::vector<DrawnText> drawnTexts() const { return {}; }
    virtual void setNeedsDisplay();
    void setNeedsDisplayInRect(const gfx::Rect& rect);
    bool needsDisplay() const { return m_needsDisplay; }
    // Times drawRect ran (tests: did a change redraw the view?).
    std::uint64_t drawCount() const { return m_drawCount; }

    // Renders this view and its subviews (as they look now, animations included) in the
    // context, whose user space is this view's bounds coordinates.
    void renderInContext(gfx::Context& ctx);
    // A picture of the view at `scale` pixels per point (the main screen's when 0).
    gfx::Image snapshot(double scale = 0);

    // --- conversion and hit-testing ---
    gfx::Point convertPointTo(gfx::Point p, const View* to) const; // to == null: the window
    gfx::Point convertPointFrom(gfx::Point p, const View* from) const;
    gfx::Rect convertRectTo(const gfx::Rect& r, const View* to) const;
    gfx::Rect convertRectFrom(const gfx::Rect& r, const View* from) const;
    virtual bool pointInside(gfx::Point p, const Event* event) const;
    // The deepest visible, interactive subview containing p (in this view's coordinates).
    virtual View* hitTest(gfx::Point p, const Event* event);

    // --- gestures ---
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> g);
    void removeGestureRecognizer(const GestureRecognizer* g);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
        return m_recognizers;
    }

    // --- animation ---
    // What the screen shows now: the model value, or an animation's value at the clock's time.
    gfx::Point presentationCenter() const;
    gfx::Rect presentationBounds() const;
    gfx::Rect presentationFrame() const;
    double presentationAlpha() const;
    gfx::AffineTransform presentationTransform() const;
    std::optional<gfx::Color> presentationBackgroundColor() const;
    bool hasRunningAnimations() const;
    // The transform from this view's bounds coordinates to its superview's (presentation or model).
    gfx::AffineTransform toSuperviewTransform(bool presentation) const;

    // Responder
    Responder* nextResponder() const override;

    // Hooks around hierarchy changes.
    virtual void willMoveToSuperview(View* /*newSuperview*/) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* /*newWindow*/) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* /*subview*/) {}
    virtual void willRemoveSubview(View* /*subview*/) {}

protected:
    void notifyWindowChange(Window* oldWindow, Window* newWindow);
    // Something this view shows changed: its window's content generation moves on.
    void noteContentChange();

private:
    friend class Window;
    friend class ViewRenderer;
    void resizeSubviews(gfx::Size oldSize);
    void detachFromSuperview(bool notifyHooks);

    gfx::Rect m_bounds;
    gfx::Point m_center;
    gfx::AffineTransform m_transform;
    double m_alpha = 1;
    bool m_hidden = false;
    std::optional<gfx::Color> m_backgroundColor;
    gfx::Image m_patternImage;
    struct DrawingCache;
    std::shared_ptr<DrawingCache> m_drawing; // what drawRect drew last, replayed until setNeedsDisplay
    std::optional<gfx::Color> m_tintColor;
    bool m_opaque = true;
    bool m_clipsToBounds = false;
    Layer m_layer;
    ContentMode m_contentMode = ContentMode::ScaleToFill;
    long m_tag = 0;
    std::string m_identifier;
    bool m_userInteraction = true;
    bool m_multipleTouch = false;
    bool m_exclusiveTouch = false;
    View* m_superview = nullptr;
    std::vector<std::shared_ptr<View>> m_subviews;
    ViewController* m_controller = nullptr;
    Autoresizing m_autoresizing = Autoresizing::None;
    bool m_autoresizesSubviews = true;
    bool m_needsLayout = true;
    bool m_needsDisplay = true;
    std::uint64_t m_drawCount = 0;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;
};

} // namespace ui
