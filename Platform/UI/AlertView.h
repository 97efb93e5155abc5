// Alerts and action sheets: a titled message with buttons told apart by index (and the alert's
// tag), shown in a window of their own above everything, answered through a delegate — clicked,
// will dismiss, did dismiss. A shown alert keeps itself alive until dismissed. Main thread only.
#pragma once

#include "Platform/UI/Control.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {

class AlertView;
class ActionSheet;
class TextField;
class Window;
class TabBar;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void clickedButtonAtIndex(AlertView&, long /*index*/) {}
    virtual void willPresentAlertView(AlertView&) {}
    virtual void didPresentAlertView(AlertView&) {}
    virtual void willDismissWithButtonIndex(AlertView&, long /*index*/) {}
    virtual void didDismissWithButtonIndex(AlertView&, long /*index*/) {}
    virtual void alertViewCancel(AlertView&) {}
};

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

// Time the alert takes to appear and to go.
inline constexpr double kAlertAnimationDuration = 0.2;
inline constexpr double kActionSheetAnimationDuration = 0.3;

class AlertView : public View {
public:
    AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate = {},
              std::optional<std::string> cancelButtonTitle = std::nullopt,
              std::vector<std::string> otherButtonTitles = {});
    ~AlertView() override;

    const std::string& title() const { return m_title; }
    void setTitle(std::string t);
    const std::string& message() const { return m_message; }
    void setMessage(std::string m);
    void setDelegate(std::weak_ptr<AlertViewDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<AlertViewDelegate> delegate() const { return m_delegate.lock(); }

    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return long(m_buttonTitles.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(long i) { m_cancelIndex = i; }
    long firstOtherButtonIndex() const;
    // The button views, by index (made when shown).
    std::shared_ptr<Button> buttonAtIndex(long index) const;

    AlertViewStyle alertViewStyle() const { return m_style; }
    void setAlertViewStyle(AlertViewStyle s);
    // The text fields of the input styles (null for others or out of range).
    std::shared_ptr<TextField> textFieldAtIndex(long index) const;

    // Shows above everything (in a window of alert level); the alert keeps itself alive.
    void show();
    bool isVisible() const { return m_visible; }
    // As if the button was tapped, without the clicked call (the platform's rule).
    void dismissWithClickedButtonIndex(long index, bool animated);
    // A button tap: clicked, then the dismissal.
    void tapButton(long index);

    // Alerts on screen, oldest first (tests find what is showing).
    static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
    // Takes every alert off the screen at once, telling no delegate: the application is being reset
    // and forgets its windows. An alert and its window hold each other until it is dismissed.
    static void discardAll();

    // Where the title and the message are drawn, in the alert's coordinates (null rectangles when
    // there is no such text). The alert draws its texts itself rather than in label subviews, so
    // subclasses that lay parts out under the text ask here.
    gfx::Rect titleFrame() const;
    gfx::Rect messageFrame() const;

    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    // The title and the message.
    std::vector<DrawnText> drawnTexts() const override;
    gfx::Size sizeThatFits(gfx::Size size) const override;

private:
    void build();
    double messageHeight() const;
    std::string m_title, m_message;
    std::weak_ptr<AlertViewDelegate> m_delegate;
    std::vector<std::string> m_buttonTitles;
    long m_cancelIndex = -1;
    AlertViewStyle m_style = AlertViewStyle::Default;
    std::vector<std::shared_ptr<TextField>> m_fields;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Label> m_titleLabel, m_messageLabel;
    std::shared_ptr<Window> m_window;
    Window* m_previousKey = nullptr;
    bool m_visible = false;
    bool m_dismissing = false;
};

class ActionSheetDelegate {
public:
    virtual ~ActionSheetDelegate() = default;
    virtual void clickedButtonAtIndex(ActionSheet&, long /*index*/) {}
    virtual void willPresentActionSheet(ActionSheet&) {}
    virtual void didPresentActionSheet(ActionSheet&) {}
    virtual void willDismissWithButtonIndex(ActionSheet&, long /*index*/) {}
    virtual void didDismissWithButtonIndex(ActionSheet&, long /*index*/) {}
    virtual void actionSheetCancel(ActionSheet&) {}
};

// The looks of a phone's sheet: light buttons on grey, or black with the screen showing through.
enum class ActionSheetStyle { Automatic = -1, Default = 0, BlackTranslucent = 1, BlackOpaque = 2 };

class ActionSheet : public View {
public:
    ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate = {},
                std::optional<std::string> cancelButtonTitle = std::nullopt,
                std::optional<std::string> destructiveButtonTitle = std::nullopt,
                std::vector<std::string> otherButtonTitles = {});
    ~ActionSheet() override;

    const std::string& title() const { return m_title; }
    void setDelegate(std::weak_ptr<ActionSheetDelegate> d) { m_delegate = std::move(d); }
    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return long(m_buttonTitles.size()); }
    std::string buttonTitleAtIndex(long index) const;
    long cancelButtonIndex() const { return m_cancelIndex; }
    void setCancelButtonIndex(long i) { m_cancelIndex = i; }
    long destructiveButtonIndex() const { return m_destructiveIndex; }
    void setDestructiveButtonIndex(long i) { m_destructiveIndex = i; }
    long firstOtherButtonIndex() const;
    std::shared_ptr<Button> buttonAtIndex(long index) const;

    ActionSheetStyle actionSheetStyle() const { return m_style; }
    void setActionSheetStyle(ActionSheetStyle s);

    // Slides up from the bottom of the view's window.
    void showInView(View* view);
    void showFromTabBar(View* bar) { showInView(bar); }
    // On a tablet the sheet is a panel beside `rect` (in `view`'s coordinates) with an arrow pointing
    // at it, above the screen left undimmed; it has no cancel button, a tap outside it cancels. On a
    // phone it slides up as showInView does.
    void showFromRect(const gfx::Rect& rect, View* view, bool animated);
    // Where the anchored panel's arrow points, in screen coordinates (null when not anchored).
    gfx::Rect anchorRect() const { return m_anchor; }
    bool isVisible() const { return m_visible; }
    void dismissWithClickedButtonIndex(long index, bool animated);
    void tapButton(long index);
    static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
    // As AlertView::discardAll, for the sheets.
    static void discardAll();

    void layoutSubviews() override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    // The title.
    std::vector<DrawnText> drawnTexts() const override;

private:
    // Where the title is drawn (null without one).
    gfx::Rect titleFrame() const;
    double contentHeight() const;
    double panelWidth() const;
    void present(bool animated);
    void makeButtons();
    std::string m_title;
    std::weak_ptr<ActionSheetDelegate> m_delegate;
    ActionSheetStyle m_style = ActionSheetStyle::Automatic;
    gfx::Rect m_anchor = gfx::Rect::null();
    std::vector<std::string> m_buttonTitles;
    long m_cancelIndex = -1;
    long m_destructiveIndex = -1;
    std::vector<std::shared_ptr<Button>> m_buttons;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<Window> m_window;
    Window* m_previousKey = nullptr;
    bool m_visible = false;
    bool m_dismissing = false;
};

} // namespace ui
