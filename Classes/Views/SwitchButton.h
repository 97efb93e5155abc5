// SwitchButton: a sliding multi-position switch — a row of titled segments with a slider that sits
// on the selected one and can be tapped or dragged. TouchButton is the slider, which leaves its
// touches to the switch. Main thread only; the switch owns its segments and slider, its owner
// holds the switch and listens through a weakly held delegate.
#pragma once

#include "Platform/UI/Control.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class SwitchButton;

class SwitchButtonDelegate {
public:
    virtual ~SwitchButtonDelegate() = default;
    // A segment was selected (also when it already was).
    virtual void switchButton(SwitchButton& /*sender*/, long /*index*/) {}
};

// The slider: a button that hands every touch to its next responder (the switch) and handles
// none itself.
class TouchButton : public ui::Button {
public:
    using ui::Button::Button;
    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;
};

// One segment of the switch: its title and, optionally, the name of an image shown before it.
struct SwitchButtonSegment {
    std::string title;
    std::string imageName; // empty: no image
};

class SwitchButton : public ui::View {
public:
    static constexpr const char* kBackgroundImageName = "switch_bg.png";
    static constexpr const char* kSliderImageName = "switch_btn_bg";
    static constexpr const char* kSliderHighlightedImageName = "switch_btn_highlighted_bg";
    // Length of the slider's move and of the cross-fade of its title.
    static constexpr double kAnimationDuration = 0.2;

    SwitchButton(const gfx::Rect& frame, const std::vector<SwitchButtonSegment>& segments);
    ~SwitchButton() override;

    void setDelegate(std::weak_ptr<SwitchButtonDelegate> d) { m_delegate = std::move(d); }
    // Selects the segment (one of buttons()) and moves the slider onto it.
    void setCurrentAndMove(const ui::Button* segment);
    // Moves the slider onto the current segment and tells the delegate.
    void moveToCurrent();

    const std::vector<std::shared_ptr<ui::Button>>& buttons() const { return m_buttons; }
    // Null only for a switch without segments.
    const std::shared_ptr<ui::Button>& currentButton() const { return m_currentButton; }
    std::optional<long> currentIndex() const;
    const std::shared_ptr<TouchButton>& slider() const { return m_slider; }

    void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
    void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

private:
    // Cross-fades the slider from its old look to the current segment's title and image.
    void setSliderDisplay();
    const ui::Touch* sliderTouch(const ui::TouchSet& touches) const;

    std::vector<std::shared_ptr<ui::Button>> m_buttons;
    std::shared_ptr<ui::Button> m_currentButton;
    std::shared_ptr<TouchButton> m_slider;
    gfx::Point m_touchPoint;
    double m_startX = 0;
    std::weak_ptr<SwitchButtonDelegate> m_delegate;
};
