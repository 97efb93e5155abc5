// AccountFormViewController: what the login and binding screens have in common - the form's look
// (field backgrounds, fields, buttons), the background tap that closes the keyboard, the field
// background lit while its field is edited, the bar with a "Done" button kept above the phone's
// keyboard and the form raised over that bar while the keyboard is up. Main thread only; the base of those
// screens, never shown on its own.
#pragma once

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <vector>

class LoadingIndicatorView;

class AccountFormViewController : public ui::ViewController, public ui::TextFieldDelegate {
public:
    ~AccountFormViewController() override;

    // --- the shared part of the form (null until the view is loaded) ---
    ui::View* closeKeyboardToolbar() const { return m_closeKeyboardToolbar.get(); }
    ui::Button* closeKeyboardBtn() const { return m_closeKeyboardBtn.get(); }
    ui::Button* backgroundBtn() const { return m_backgroundBtn.get(); }

    // The screen's colour, then the form of the screen (buildForm()).
    void loadView() override;
    void viewDidUnload() override;

    // Closes the keyboard, whichever field has it.
    void backgroundPressed();
    void dismissSelfAnimated(bool animated);

    bool shouldBeginEditing(ui::TextField& field) override;
    void didBeginEditing(ui::TextField& field) override;
    bool shouldEndEditing(ui::TextField& field) override;

    // How far the form stands raised now (0 unless the phone's keyboard is up).
    double formLift() const { return m_formLift; }

protected:
    AccountFormViewController() = default;

    // Width of the form's column of fields and buttons, centred on the screen.
    static constexpr double kFormWidth = 280;
    // The part of the screen the phone-sized background art covers: the whole screen on a phone,
    // the art's 320 x 480 centred on a tablet. The form is laid out inside it, under the logo.
    static gfx::Rect formArea(const gfx::Rect& bounds);
    // Where the first field goes: under the logo of the art (lower on the tall phone's art).
    static double formTop(const gfx::Rect& area) { return area.minY() + (area.height() >= 540 ? 150 : 110); }

    virtual void buildForm() = 0;
    // The background image of one of the form's fields.
    virtual ui::ImageView* backgroundOf(const ui::TextField& field) const = 0;
    // The views of the form that rise together (with the picture behind) while the phone's
    // keyboard is up: the fields, their backgrounds and the button that sends the form, which is
    // also given alone. The other buttons stay where they are, under the keyboard.
    virtual std::vector<ui::View*> formViews() const = 0;
    virtual ui::View* formActionButton() const = 0;

    // An image of the bundle; an empty one when it is missing.
    static gfx::Image formImage(const char* name);
    // A button with stretched background images (either may be null) and a bold title.
    static std::shared_ptr<ui::Button> makeButton(const gfx::Rect& frame, const char* background,
                                                  const char* highlighted, gfx::Color titleColor,
                                                  double fontSize);

    // The full-size button behind the form: it shows the screen's picture and closes the keyboard.
    void addBackgroundButton(ui::View& parent, const char* image);
    // A field's background at the top of a form row.
    static std::shared_ptr<ui::ImageView> addFieldBackground(ui::View& parent, double x, double y);
    // A field inside the row's background; this screen is its delegate.
    std::shared_ptr<ui::TextField> addTextField(ui::View& parent, double x, double y, const char* identifier,
                                                ui::ReturnKeyType returnKey);
    // The bar over the keyboard along the bottom of parent, hidden until the keyboard shows.
    void addKeyboardBar(ui::View& parent);
    // The busy indicator over the whole screen, stopped.
    std::shared_ptr<LoadingIndicatorView> addLoadingIndicator();

    void registerForKeyboardNotifications();
    void resignForkeyboardNotifications();
    void keyboardWasShown(const fnd::Notification& note);
    void keyboardWillBeHidden(const fnd::Notification& note);

    std::shared_ptr<ui::View> m_closeKeyboardToolbar;
    std::shared_ptr<ui::Button> m_closeKeyboardBtn;
    std::shared_ptr<ui::Button> m_backgroundBtn;

    // Runs the screen's action when the button is tapped.
    template <typename Screen> void onTap(ui::Button& button, void (Screen::*action)()) {
        button.addTarget(
            ui::ControlEvent::TouchUpInside,
            [this, action](ui::Control&) { (static_cast<Screen*>(this)->*action)(); }, this);
    }

private:
    // Raises the form and the picture behind it, as a scrolled page, so that the focused field
    // stands above the bar over the keyboard, as far as the form's top may go (it stays on screen),
    // and the form's button too where the picture's top can stay on the screen with it. The bar
    // stays where it is.
    void keepFormAboveKeyboardBar();
    void liftForm(double lift);

    double m_formLift = 0;
    std::unique_ptr<fnd::ObserverToken> m_keyboardShown;
    std::unique_ptr<fnd::ObserverToken> m_keyboardHiding;
};
