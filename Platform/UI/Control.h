// Controls: the control base (states, target-action by control events, touch tracking), button
// (per-state titles, title colours, images, background images, insets), label (lines, truncation,
// alignment, shadow, fitting) and image view. Text is measured and drawn through Platform/Text.
// Main thread only; views are held by shared_ptr like every view.
#pragma once

#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Text/Attributes.h"
#include "Platform/UI/View.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace text {
// Only declared here. Label holds it through a shared_ptr, so its full definition is needed only
// by the .cpp.
class AttributedString;
}

namespace ui {

// Control states (bits; Normal is none of them).
enum class ControlState : unsigned { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };
// Combines states for the per-state setters. For example, Highlighted | Selected is 5, which
// Button uses directly as its map key.
constexpr ControlState operator|(ControlState a, ControlState b) {
    return ControlState(unsigned(a) | unsigned(b));
}

// Control events (bits).
using ControlEvents = unsigned;
namespace ControlEvent {
// Bits 0 to 8 are the touch events that Control sends itself. The value and editing bits are only
// sent by code that calls sendActionsForControlEvents.
inline constexpr ControlEvents TouchDown = 1u << 0;
inline constexpr ControlEvents TouchDownRepeat = 1u << 1;
inline constexpr ControlEvents TouchDragInside = 1u << 2;
inline constexpr ControlEvents TouchDragOutside = 1u << 3;
inline constexpr ControlEvents TouchDragEnter = 1u << 4;
inline constexpr ControlEvents TouchDragExit = 1u << 5;
inline constexpr ControlEvents TouchUpInside = 1u << 6;
inline constexpr ControlEvents TouchUpOutside = 1u << 7;
inline constexpr ControlEvents TouchCancel = 1u << 8;
inline constexpr ControlEvents ValueChanged = 1u << 12;
inline constexpr ControlEvents EditingDidBegin = 1u << 16;
inline constexpr ControlEvents EditingChanged = 1u << 17;
inline constexpr ControlEvents EditingDidEnd = 1u << 18;
inline constexpr ControlEvents EditingDidEndOnExit = 1u << 19;
// Covers bits 0 to 11, so it includes every touch event above but not ValueChanged or the editing
// events.
inline constexpr ControlEvents AllTouchEvents = 0x0FFFu;
// The default mask for removeTargets and targetCount, so those calls cover every target unless
// given a narrower mask.
inline constexpr ControlEvents AllEvents = 0xFFFFFFFFu;
} // namespace ControlEvent

// Button layout reads these. Fill positions like Left and Top but also stretches the image, and
// for the horizontal axis also the title.
enum class ContentHorizontalAlignment { Center = 0, Left = 1, Right = 2, Fill = 3 };
enum class ContentVerticalAlignment { Center = 0, Top = 1, Bottom = 2, Fill = 3 };

// Turns raw touches into highlight state, tracking-hook calls and control events, and runs the
// stored actions whose event bits match.
class Control : public View {
public:
    using Action = std::function<void(Control&)>;
    explicit Control(const gfx::Rect& frame = gfx::Rect::zero());

    // Actions run in the order added. `owner` lets a target remove its own actions.
    void addTarget(ControlEvents events, Action action, const void* owner = nullptr);
    // Removes only the given event bits from the owner's targets. A target is erased once no bits
    // remain.
    void removeTargets(const void* owner, ControlEvents events = ControlEvent::AllEvents);
    void removeAllTargets() { m_targets.clear(); }
    std::size_t targetCount(ControlEvents events = ControlEvent::AllEvents) const;
    // Runs every target that shares a bit with the events, even if the control is disabled. The
    // touch handlers do their own enabled checks.
    void sendActionsForControlEvents(ControlEvents events);

    bool isEnabled() const { return m_enabled; }
    // Virtual so Button can refresh its title and images after each change.
    virtual void setEnabled(bool e);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool h);
    // Highlighted, Disabled and Selected bits, with 0 meaning Normal.
    ControlState state() const;

    // Used by Button's layout to place the image and title run within the content rect.
    ContentHorizontalAlignment contentHorizontalAlignment = ContentHorizontalAlignment::Center;
    ContentVerticalAlignment contentVerticalAlignment = ContentVerticalAlignment::Center;

    bool isTracking() const { return m_tracking; }
    // Updated on touch-down, move and end with the 70-point margin applied. A cancel leaves it as
    // it was.
    bool isTouchInside() const { return m_touchInside; }
    // Tracking hooks (touch in this control's coordinates); return false to stop tracking.
    virtual bool beginTrackingWithTouch(const Touch& touch, const Event* event);
    virtual bool continueTrackingWithTouch(const Touch& touch, const Event* event);
    virtual void endTrackingWithTouch(const Touch& touch, const Event* event);
    virtual void cancelTrackingWithEvent(const Event* event);

    void touchesBegan(const TouchSet& touches, const Event* event) override;
    void touchesMoved(const TouchSet& touches, const Event* event) override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void touchesCancelled(const TouchSet& touches, const Event* event) override;
    // Currently defers entirely to View's hit testing.
    View* hitTest(gfx::Point p, const Event* event) override;

private:
    // True within 70 points outside the bounds, not only inside them.
    bool insideForTracking(const Touch& t) const;
    // One registration: the event bits it still listens to, its action, and an optional owner tag
    // used only for removal.
    struct Target {
        ControlEvents events;
        Action action;
        const void* owner;
    };
    // Kept in the order added, which is the order actions run.
    std::vector<Target> m_targets;
    bool m_enabled = true;
    bool m_selected = false;
    bool m_highlighted = false;
    // Holds the last tracking hook's answer during a touch. It is reset at the end or cancel of
    // the touch.
    bool m_tracking = false;
    bool m_touchInside = false;
};

// Draws plain or attributed text, vertically centred, optionally shrinking the font to fit the
// width and the line limit.
class Label : public View {
public:
    explicit Label(const gfx::Rect& frame = gfx::Rect::zero());

    const std::string& text() const { return m_text; }
    // Switches the label to plain text and drops any attributed text.
    void setText(std::string t);
    // Styled text replaces the plain text's look while set.
    void setAttributedText(std::optional<text::AttributedString> t);
    const gfx::Font& font() const { return m_font; }
    void setFont(gfx::Font f);
    gfx::Color textColor() const { return m_textColor; }
    void setTextColor(gfx::Color c);
    std::optional<gfx::Color> highlightedTextColor() const { return m_highlightedColor; }
    void setHighlightedTextColor(std::optional<gfx::Color> c);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool e);
    text::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(text::TextAlignment a);
    text::LineBreakMode lineBreakMode() const { return m_lineBreak; }
    void setLineBreakMode(text::LineBreakMode m);
    int numberOfLines() const { return m_lines; }
    // 0 lifts the line limit. Negative values are stored as 0.
    void setNumberOfLines(int n);
    std::optional<gfx::Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<gfx::Color> c);
    gfx::Size shadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(gfx::Size s);
    bool adjustsFontSizeToFitWidth() const { return m_adjusts; }
    // When on, fittedFont shrinks the font one point at a time down to the minimum size.
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumFontSize() const { return m_minimumFontSize; }
    // Negative values become 0, and a floor of 0 acts as 1 point when fitting.
    void setMinimumFontSize(double s);

    // The font the text is drawn with after fitting to the width (when adjusting).
    gfx::Font fittedFont() const;
    // Where the text goes in `bounds` (centred vertically, as the platform does).
    gfx::Rect textRectForBounds(const gfx::Rect& bounds, int lines) const;
    // Reports the natural size with the unshrunk font, not the fitted one.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    // Attributed text is measured through TextLayout and ignores the font and line arguments.
    gfx::Size measure(const gfx::Font& font, gfx::Size constraint, int lines) const;
    std::string m_text;
    // Non-null only while attributed text is set. m_text then holds its UTF-8 copy.
    std::shared_ptr<text::AttributedString> m_attributed;
    gfx::Font m_font = gfx::Font::systemFont(17);
    gfx::Color m_textColor = gfx::Color::black();
    std::optional<gfx::Color> m_highlightedColor;
    bool m_highlighted = false;
    bool m_enabled = true;
    text::TextAlignment m_alignment = text::TextAlignment::Left;
    text::LineBreakMode m_lineBreak = text::LineBreakMode::TruncateTail;
    // 1 by default. 0 means no limit.
    int m_lines = 1;
    std::optional<gfx::Color> m_shadowColor;
    // Defaults to one point up. Button sets its title label's offset to zero.
    gfx::Size m_shadowOffset{0, -1};
    bool m_adjusts = false;
    double m_minimumFontSize = 0;
};

// Shows a still image, a highlighted alternative while highlighted, or timed animation frames,
// with optional darkening and dimming for buttons.
class ImageView : public View {
public:
    explicit ImageView(const gfx::Rect& frame = gfx::Rect::zero());
    // Sized to the image.
    explicit ImageView(gfx::Image image);

    const gfx::Image& image() const { return m_image; }
    void setImage(gfx::Image image);
    const gfx::Image& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(gfx::Image image);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h);
    // The picture currently shown.
    const gfx::Image& displayedImage() const;
    // Frame animation: the images in turn over `animationDuration` seconds of the clock.
    std::vector<gfx::Image> animationImages;
    // 0 plays the frames at 30 per second.
    double animationDuration = 0;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // A button darkens its image while highlighted, and dims it while disabled.
    void setDarkened(bool d);
    void setDimmed(bool d);

    // The size of the picture currently shown, which may be an animation frame.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    gfx::Image m_image;
    gfx::Image m_highlightedImage;
    bool m_highlighted = false;
    bool m_animating = false;
    double m_animationStart = 0;
    // Liveness token for the repeating redraw timer. Resetting it silences the timer callback.
    std::shared_ptr<int> m_animationTimer;
    bool m_darkened = false;
    bool m_dimmed = false;
};

// The 22-point types are drawn as a circle when no background image is set. RoundedRect draws a
// white rounded box.
enum class ButtonType {
    Custom = 0,
    RoundedRect = 1,
    DetailDisclosure = 2,
    InfoLight = 3,
    InfoDark = 4,
    ContactAdd = 5
};

// Keeps per-state titles, colours and images, and shows the current state's values through an
// owned title label and image view.
class Button : public Control {
public:
    explicit Button(const gfx::Rect& frame = gfx::Rect::zero(), ButtonType type = ButtonType::Custom);
    // Returns a button with a 22x22 frame for the small circular types and a zero frame otherwise.
    static std::shared_ptr<Button> buttonWithType(ButtonType type);
    ButtonType buttonType() const { return m_type; }

    // Per-state values fall back to the Normal state's.
    void setTitle(std::optional<std::string> title, ControlState state = ControlState::Normal);
    // A state explicitly set to nullopt yields no title, without falling back to Normal.
    std::optional<std::string> titleForState(ControlState state) const;
    void setTitleColor(std::optional<gfx::Color> c, ControlState state = ControlState::Normal);
    // White when neither the state nor Normal has a colour.
    gfx::Color titleColorForState(ControlState state) const;
    void setTitleShadowColor(std::optional<gfx::Color> c, ControlState state = ControlState::Normal);
    std::optional<gfx::Color> titleShadowColorForState(ControlState state) const;
    void setImage(gfx::Image image, ControlState state = ControlState::Normal);
    gfx::Image imageForState(ControlState state) const;
    void setBackgroundImage(gfx::Image image, ControlState state = ControlState::Normal);
    gfx::Image backgroundImageForState(ControlState state) const;

    // Each looks up the current state with the same fallback as the per-state getters.
    std::optional<std::string> currentTitle() const { return titleForState(state()); }
    gfx::Image currentImage() const { return imageForState(state()); }
    gfx::Image currentBackgroundImage() const { return backgroundImageForState(state()); }
    gfx::Color currentTitleColor() const { return titleColorForState(state()); }

    // Text or colour set directly on this label is replaced at the next state change.
    Label& titleLabel() { return *m_titleLabel; }
    ImageView& imageView() { return *m_imageView; }

    gfx::EdgeInsets contentEdgeInsets() const { return m_contentInsets; }
    // Only relays out the subviews. The change is seen by contentRectForBounds and sizeThatFits.
    void setContentEdgeInsets(gfx::EdgeInsets e) {
        m_contentInsets = e;
        setNeedsLayout();
    }
    gfx::EdgeInsets titleEdgeInsets() const { return m_titleInsets; }
    void setTitleEdgeInsets(gfx::EdgeInsets e) {
        m_titleInsets = e;
        setNeedsLayout();
    }
    gfx::EdgeInsets imageEdgeInsets() const { return m_imageInsets; }
    void setImageEdgeInsets(gfx::EdgeInsets e) {
        m_imageInsets = e;
        setNeedsLayout();
    }
    // These flags are read when state changes and when drawing. Changing one alone does not
    // refresh the image view until the next state change.
    bool adjustsImageWhenHighlighted = true;
    bool adjustsImageWhenDisabled = true;
    bool showsTouchWhenHighlighted = false;
    // When set, the title shadow offset is negated each time the state refreshes while
    // highlighted.
    bool reversesTitleShadowWhenHighlighted = false;

    // Where the title and image go (laid out in layoutSubviews).
    gfx::Rect contentRectForBounds(const gfx::Rect& bounds) const;
    gfx::Rect titleRectForContentRect(const gfx::Rect& content) const;
    gfx::Rect imageRectForContentRect(const gfx::Rect& content) const;

    void setEnabled(bool e) override;
    void setSelected(bool s) override;
    void setHighlighted(bool h) override;
    void layoutSubviews() override;
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    // Falls back from the exact state to its single-bit states, then to Normal, or returns
    // nullopt.
    template <typename T> static std::optional<T> lookup(const std::map<unsigned, T>& m, ControlState s);
    // Pushes the current state's title, colours and images into the subviews, then marks layout
    // and display as needed.
    void stateChanged();
    gfx::Size titleSize() const;

    ButtonType m_type;
    // Keyed by ControlState bits. A stored nullopt is a deliberate "no title" for that state.
    std::map<unsigned, std::optional<std::string>> m_titles;
    std::map<unsigned, gfx::Color> m_titleColors;
    std::map<unsigned, gfx::Color> m_shadowColors;
    std::map<unsigned, gfx::Image> m_images;
    std::map<unsigned, gfx::Image> m_backgrounds;
    // Owned here and added as subviews in the constructor. Their contents are driven by
    // stateChanged.
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<ImageView> m_imageView;
    gfx::EdgeInsets m_contentInsets;
    gfx::EdgeInsets m_titleInsets;
    gfx::EdgeInsets m_imageInsets;
};

} // namespace ui
