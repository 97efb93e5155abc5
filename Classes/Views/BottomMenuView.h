// BottomMenuView: a panel of large image-and-title buttons that slides up from the bottom edge
// (the reader's action menus, the definition pop-up), laid out in rows across 320 points with
// separators. BottomButton is one button of such a panel, cycling through states that each have a
// title and an image. Main thread only; a menu owns its container and buttons, its owner holds it.
#pragma once

#include "Platform/Graphics/Image.h"
#include "Platform/UI/Control.h"

#include <memory>
#include <string>
#include <vector>

// The width class of a bottom button (the stored integers are the menu's); other values keep the
// button's own width and have no inner button.
enum class BottomButtonType : int {
    Half = 0,                 // 159 points, touchable
    Third = 1,                // 105 points, touchable
    TwoThirds = 2,            // 212 points, touchable
    ThirdPlaceholder = 3,     // 105 points, nothing to touch
    TwoThirdsPlaceholder = 4, // 212 points, nothing to touch
};

class BottomButton : public ui::View {
public:
    static constexpr double kHeight = 40;

    // A button of one state: the named image (none when there is no such image) and the title.
    static std::shared_ptr<BottomButton> bottomButtonWithImage(const std::string& imageName,
                                                               const std::string& title,
                                                               BottomButtonType type, long tag);
    // A button of several states, in state 0, not announcing its states.
    static std::shared_ptr<BottomButton> bottomButtonWithImages(std::vector<gfx::Image> images,
                                                                std::vector<std::string> titles,
                                                                BottomButtonType type, long tag);

    explicit BottomButton(BottomButtonType type);

    // Selects a state (state 0 when `status` is past the last title); ignored without titles.
    // The owner cycles through the states by setting status() + 1.
    void setStatus(unsigned status);
    unsigned status() const { return m_status; }
    // Registered on the inner button (nothing without one).
    void addTarget(ui::ControlEvents events, ui::Control::Action action, const void* owner = nullptr);
    // The inner button keeps its origin and takes the new size.
    void setFrame(const gfx::Rect& frame) override;
    // The pressed look: one blue pixel.
    static gfx::Image innerBtnBackgroundImage();

    BottomButtonType type() const { return m_type; }
    void setType(BottomButtonType type) { m_type = type; }
    const std::vector<std::string>& titles() const { return m_titles; }
    void setTitles(std::vector<std::string> titles) { m_titles = std::move(titles); }
    const std::vector<gfx::Image>& images() const { return m_images; }
    void setImages(std::vector<gfx::Image> images) { m_images = std::move(images); }
    bool showAlertWhenToggleStatus() const { return m_showAlertWhenToggleStatus; }
    void setShowAlertWhenToggleStatus(bool show) { m_showAlertWhenToggleStatus = show; }
    // Null for the types without one.
    const std::shared_ptr<ui::Button>& innerBtn() const { return m_innerBtn; }

    // The width a menu gives a button of this type (its own width for the other types).
    static double widthForType(BottomButtonType type, double ownWidth);

private:
    std::shared_ptr<ui::Button> m_innerBtn;
    BottomButtonType m_type;
    unsigned m_status = 0;
    std::vector<std::string> m_titles;
    std::vector<gfx::Image> m_images;
    bool m_showAlertWhenToggleStatus = false;
};

class BottomMenuView : public ui::View {
public:
    static constexpr double kWidth = 320;
    static constexpr double kSlideDuration = 0.2;
    static constexpr const char* kBackgroundImageName = "bottom_menu_bg.png";
    static constexpr const char* kVerticalSeparatorImageName = "vertical_seperator.png";
    static constexpr const char* kHorizontalSeparatorImageName = "horizontal_seperator.png";

    // Hidden (alpha 0, not presented), as big as its rows.
    explicit BottomMenuView(const std::vector<std::shared_ptr<BottomButton>>& buttons);

    // Lays the buttons out in rows in a new container.
    void setupButtonArray(const std::vector<std::shared_ptr<BottomButton>>& buttons);
    // Slides up by the menu's height and fades in; the owner places the menu's top edge where
    // its bottom edge goes when shown.
    void presentBottomMenuView();
    void hideBottomMenuView();
    void toggleBottomMenuView();
    bool presented() const { return m_presented; }
    // The slide of every panel that rises from a bottom edge: up by its own height and faded in, or
    // back to no translation and faded out; 0.2 s, ease in and out.
    static void slidePanel(ui::View& panel, bool up);

    const std::shared_ptr<ui::View>& containerView() const { return m_containerView; }
    // The buttons in layout order.
    const std::vector<std::shared_ptr<BottomButton>>& buttons() const { return m_buttons; }

    // Subclasses lay their own parts out here.
    void layoutSubviews() override { ui::View::layoutSubviews(); }

private:
    std::shared_ptr<ui::View> m_containerView;
    std::vector<std::shared_ptr<BottomButton>> m_buttons;
    bool m_presented = false;
};
