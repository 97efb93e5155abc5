// The other controls: the simulated keyboard, text field, text view, switch, slider, page control,
// activity indicator, progress view and search bar. A text input that becomes first responder
// brings the keyboard up (with the keyboard notifications); losing the focus puts it away unless
// another input takes it in the same turn. Main thread only.
#pragma once

#include "Platform/Foundation/Value.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/ScrollView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

// Keyboard notifications; user info holds the frames (screen coordinates) under the keys below as
// dictionaries of "x", "y", "width", "height", and the animation's duration and curve.
inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* kKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
inline constexpr const char* kKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr const char* kTextFieldTextDidChangeNotification = "UITextFieldTextDidChangeNotification";
inline constexpr const char* kTextViewTextDidChangeNotification = "UITextViewTextDidChangeNotification";
inline constexpr double kKeyboardAnimationDuration = 0.25;

fnd::Value rectValue(const gfx::Rect& r);
std::optional<gfx::Rect> rectFromValue(const fnd::Value& v);

// What the keyboard types into.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key: true when the input handled it (a field asks its delegate).
    virtual bool returnKey() = 0;
};

// One key cap of the drawn keyboard: where it is (screen coordinates), what it shows and what it
// does when a finger lifts on it.
struct KeyboardKey {
    enum class Action { Type, Backspace, Return, None };
    gfx::Rect frame;
    std::string cap;
    Action action = Action::None;
    std::string text; // typed by Action::Type
};

// The keyboard is drawn over every window, so it is where a finger on its frame lands: a touch that
// begins there reaches no view beneath, whatever window it was sent to, and the key under the
// finger when it lifts acts (the rest of the frame swallows the touch).
class Keyboard {
public:
    static Keyboard& shared();
    bool isVisible() const { return m_visible; }
    // Screen coordinates of the keyboard when up (216 points high on a phone, 264 on a tablet).
    gfx::Rect frame() const;
    gfx::Rect hiddenFrame() const;
    // The keys as drawn, four rows of caps laid out in frame(): letters, a shift that does nothing,
    // delete, ".", the space bar, "@" and return.
    std::vector<KeyboardKey> keys() const;
    // Whether a touch beginning at a screen point belongs to the keyboard (it is up for a focused
    // text input and covers the point).
    bool takesTouchAt(gfx::Point screenPoint) const;
    // A keyboard touch lifted at a screen point: the key there acts; between keys nothing happens.
    void touchLiftedAt(gfx::Point screenPoint);
    // Typing into whatever has the focus (nothing when no text input has it).
    void type(const std::string& text);
    void backspace();
    void pressReturn();
    // Tab moves the focus to the next text input of the key window (in view-tree order, wrapping);
    // escape takes the focus away (the keyboard goes down).
    void pressTab();
    void pressEscape();
    // Empties the focused input (a text field asks its delegate, as its clear button does).
    void clearFocusedText();
    // Used by text inputs.
    void inputFocused();
    void inputUnfocused();
    void reset(); // tests: down, without notifications

private:
    void show();
    void hide();
    bool m_visible = false;
    std::shared_ptr<int> m_pendingHide;
};

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool shouldBeginEditing(TextField&) { return true; }
    virtual void didBeginEditing(TextField&) {}
    virtual bool shouldEndEditing(TextField&) { return true; }
    virtual void didEndEditing(TextField&) {}
    // range in UTF-16 code units of the current text.
    virtual bool shouldChangeCharacters(TextField&, std::size_t /*location*/, std::size_t /*length*/,
                                        const std::string& /*replacement*/) {
        return true;
    }
    virtual bool shouldClear(TextField&) { return true; }
    virtual bool shouldReturn(TextField&) { return true; }
};

enum class TextBorderStyle { None = 0, Line = 1, Bezel = 2, RoundedRect = 3 };
enum class TextFieldViewMode { Never = 0, WhileEditing = 1, UnlessEditing = 2, Always = 3 };
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7
};
enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9
};

class TextField : public Control, public TextInput {
public:
    explicit TextField(const gfx::Rect& frame = gfx::Rect::zero());

    const std::string& text() const { return m_text; }
    void setText(std::string t);
    const std::string& placeholder() const { return m_placeholder; }
    void setPlaceholder(std::string p) {
        m_placeholder = std::move(p);
        setNeedsDisplay();
    }
    gfx::Font font = gfx::Font::systemFont(17);
    gfx::Color textColor = gfx::Color::black();
    text::TextAlignment textAlignment = text::TextAlignment::Left;
    TextBorderStyle borderStyle = TextBorderStyle::None;
    gfx::Image background;
    TextFieldViewMode clearButtonMode = TextFieldViewMode::Never;
    bool secureTextEntry = false;
    bool clearsOnBeginEditing = false;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    bool enablesReturnKeyAutomatically = false;
    std::shared_ptr<View> leftView, rightView;
    TextFieldViewMode leftViewMode = TextFieldViewMode::Never, rightViewMode = TextFieldViewMode::Never;
    void setDelegate(std::weak_ptr<TextFieldDelegate> d) { m_delegate = std::move(d); }
    bool isEditing() const { return m_editing; }

    // Where the parts are drawn, in the field's coordinates; subclasses move them. The text sits
    // in textRect when not editing, editingRect while editing, and the placeholder in
    // placeholderRect; the clear button is a 19-point circle at the right.
    virtual gfx::Rect textRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect placeholderRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect editingRectForBounds(const gfx::Rect& bounds) const;
    virtual gfx::Rect clearButtonRectForBounds(const gfx::Rect& bounds) const;
    // Whether clearButtonMode shows the button now (never for an empty field).
    bool isClearButtonShown() const;

    // TextInput
    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool returnKey() override;
    // The clear button.
    void clear();

    bool canBecomeFirstResponder() const override { return isEnabled() && !isHidden(); }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(std::size_t location, std::size_t length, const std::string& with);
    std::string m_text;
    std::string m_placeholder;
    bool m_editing = false;
    bool m_touchInClearButton = false;
    std::weak_ptr<TextFieldDelegate> m_delegate;
};

class TextView;

class TextViewDelegate : public ScrollViewDelegate {
public:
    virtual bool shouldBeginEditing(TextView&) { return true; }
    virtual void didBeginEditing(TextView&) {}
    virtual bool shouldEndEditing(TextView&) { return true; }
    virtual void didEndEditing(TextView&) {}
    virtual bool shouldChangeText(TextView&, std::size_t /*location*/, std::size_t /*length*/,
                                  const std::string& /*replacement*/) {
        return true;
    }
    virtual void didChange(TextView&) {}
    virtual void didChangeSelection(TextView&) {}
};

class TextView : public ScrollView, public TextInput {
public:
    explicit TextView(const gfx::Rect& frame = gfx::Rect::zero());

    const std::string& text() const { return m_text; }
    void setText(std::string t);
    gfx::Font font() const { return m_font; }
    void setFont(gfx::Font f) {
        m_font = std::move(f);
        relayout();
    }
    gfx::Color textColor = gfx::Color::black();
    text::TextAlignment textAlignment = text::TextAlignment::Left;
    bool editable = true;
    bool selectable = true;
    KeyboardType keyboardType = KeyboardType::Default;
    ReturnKeyType returnKeyType = ReturnKeyType::Default;
    // Selection in UTF-16 code units (the caret when length is 0); kept inside the text.
    std::pair<std::size_t, std::size_t> selectedRange() const { return m_selection; }
    void setSelectedRange(std::size_t location, std::size_t length);
    void setDelegate(std::weak_ptr<TextViewDelegate> d);
    bool isEditing() const { return isFirstResponder(); }
    gfx::EdgeInsets textInset{8, 8, 8, 8};

    void insertText(const std::string& text) override;
    void deleteBackward() override;
    bool returnKey() override; // a new line

    bool canBecomeFirstResponder() const override { return editable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    void touchesEnded(const TouchSet& touches, const Event* event) override;
    void setBounds(const gfx::Rect& b) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    void relayout();
    bool replaceSelection(const std::string& with);
    std::string m_text;
    gfx::Font m_font = gfx::Font::systemFont(17);
    std::pair<std::size_t, std::size_t> m_selection{0, 0};
    std::weak_ptr<TextViewDelegate> m_textDelegate;
};

class Switch : public Control {
public:
    explicit Switch(const gfx::Rect& frame = gfx::Rect::zero());
    bool isOn() const { return m_on; }
    // No value-changed event from code.
    void setOn(bool on, bool animated = false);
    std::optional<gfx::Color> onTintColor;
    gfx::Size sizeThatFits(gfx::Size) const override { return {79, 27}; }
    void endTrackingWithTouch(const Touch& touch, const Event* event) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    bool m_on = false;
};

class Slider : public Control {
public:
    explicit Slider(const gfx::Rect& frame = gfx::Rect::zero());
    double value() const { return m_value; }
    void setValue(double v, bool animated = false);
    double minimumValue = 0;
    double maximumValue = 1;
    // Sends value-changed while dragging, or only at the end.
    bool continuous = true;
    gfx::Image thumbImage, highlightedThumbImage, minimumTrackImage, maximumTrackImage;
    gfx::Rect thumbRect() const;
    bool beginTrackingWithTouch(const Touch& touch, const Event* event) override;
    bool continueTrackingWithTouch(const Touch& touch, const Event* event) override;
    void endTrackingWithTouch(const Touch& touch, const Event* event) override;
    gfx::Size sizeThatFits(gfx::Size size) const override { return {size.width > 0 ? size.width : 118, 23}; }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    double valueAt(gfx::Point p) const;
    gfx::Size thumbSize() const;
    double m_value = 0;
    bool m_changed = false;
};

class PageControl : public Control {
public:
    explicit PageControl(const gfx::Rect& frame = gfx::Rect::zero());
    long numberOfPages() const { return m_pages; }
    void setNumberOfPages(long n);
    long currentPage() const { return m_current; }
    void setCurrentPage(long p);
    bool hidesForSinglePage = false;
    std::optional<gfx::Color> pageIndicatorTintColor, currentPageIndicatorTintColor;
    gfx::Size sizeForNumberOfPages(long n) const { return {n > 0 ? 16.0 * n - 9 + 14 : 0, 36}; }
    // A tap left of the current dot goes back a page, right of it forward.
    void endTrackingWithTouch(const Touch& touch, const Event* event) override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    long m_pages = 0;
    long m_current = 0;
};

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
    ActivityIndicatorStyle style() const { return m_style; }
    void setStyle(ActivityIndicatorStyle s);
    std::optional<gfx::Color> color;
    bool hidesWhenStopped = true;
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    gfx::Size sizeThatFits(gfx::Size) const override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    ActivityIndicatorStyle m_style;
    bool m_animating = false;
    std::shared_ptr<int> m_timer;
};

enum class ProgressViewStyle { Default = 0, Bar = 1 };

class ProgressView : public View {
public:
    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    double progress() const { return m_progress; }
    // Clamped to 0..1.
    void setProgress(double p, bool animated = false);
    ProgressViewStyle progressViewStyle = ProgressViewStyle::Default;
    std::optional<gfx::Color> progressTintColor, trackTintColor;
    gfx::Image progressImage, trackImage;
    gfx::Size sizeThatFits(gfx::Size size) const override { return {size.width > 0 ? size.width : 150, 9}; }
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    double m_progress = 0;
};

class SearchBar;

class SearchBarDelegate {
public:
    virtual ~SearchBarDelegate() = default;
    virtual bool shouldBeginEditing(SearchBar&) { return true; }
    virtual void textDidBeginEditing(SearchBar&) {}
    virtual void textDidEndEditing(SearchBar&) {}
    virtual void textDidChange(SearchBar&, const std::string& /*text*/) {}
    virtual void searchButtonClicked(SearchBar&) {}
    virtual void cancelButtonClicked(SearchBar&) {}
};

class SearchBar : public View {
public:
    explicit SearchBar(const gfx::Rect& frame = {0, 0, 320, 44});
    std::string text() const;
    void setText(std::string t);
    std::string placeholder() const;
    void setPlaceholder(std::string p);
    bool showsCancelButton() const { return m_showsCancel; }
    void setShowsCancelButton(bool s, bool animated = false);
    std::optional<gfx::Color> tintColor;
    gfx::Image backgroundImage;
    void setDelegate(std::weak_ptr<SearchBarDelegate> d) { m_delegate = std::move(d); }
    TextField& textField() { return *m_field; }
    Button* cancelButton() const { return m_cancel.get(); }

    bool becomeFirstResponder() override { return m_field->becomeFirstResponder(); }
    bool resignFirstResponder() override { return m_field->resignFirstResponder(); }
    bool isFirstResponder() const { return m_field->isFirstResponder(); }
    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    struct FieldRelay;
    std::shared_ptr<TextField> m_field;
    std::shared_ptr<Button> m_cancel;
    std::shared_ptr<FieldRelay> m_relay;
    bool m_showsCancel = false;
    std::weak_ptr<SearchBarDelegate> m_delegate;
};

} // namespace ui
