// AlertViewWithTextField: the platform alert with a one-line text field laid into its message area
// (renaming the profile), the field drawn sunk into the alert by TextFieldShadowView.
// Main thread only; while shown the alert keeps itself alive, its owner reads the field's text.
#pragma once

#include "Platform/UI/AlertView.h"
#include "Platform/UI/Controls.h"

#include <memory>
#include <string>

// The field of the alert, with the text and placeholder insets its edge drawing expects.
class UITextFieldInAlertView : public ui::TextField {
public:
    using ui::TextField::TextField;
    gfx::Rect placeholderRectForBounds(const gfx::Rect& bounds) const override;
    gfx::Rect editingRectForBounds(const gfx::Rect& bounds) const override;
};

// Draws the sunken edge around the field: a shadowed line along the top and a light one under the
// bottom.
class TextFieldShadowView : public ui::View {
public:
    using ui::View::View;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
};

class AlertViewWithTextField : public ui::AlertView {
public:
    // The message gets three empty lines below it, the room where the field goes.
    AlertViewWithTextField(const std::string& title, const std::string& message,
                           std::weak_ptr<ui::AlertViewDelegate> delegate,
                           const std::string& cancelButtonTitle, const std::string& otherButtonTitle);

    // The field takes the focus (the keyboard comes up), then the alert shows, above the keyboard.
    void show();
    const std::shared_ptr<UITextFieldInAlertView>& textField() const { return m_textField; }
    const std::shared_ptr<TextFieldShadowView>& shadowView() const { return m_shadowView; }
    // How much taller the edge is than the field.
    static constexpr double deltaHeight() { return 1.0; }

    void layoutSubviews() override;

private:
    std::shared_ptr<TextFieldShadowView> m_shadowView;
    std::shared_ptr<UITextFieldInAlertView> m_textField;
};
