// PopoverController: a screen shown in a floating box beside the thing it belongs to, with an
// arrow pointing at it - the tablet's way of offering a picker or a choice without covering the
// whole screen. The box goes into the anchor view's window, above everything; a tap outside it
// closes it (the delegate may refuse and is told afterwards), a dismiss from code tells nobody.
// The content screen gets the usual appearance calls. Main thread only; whoever presents the
// popover keeps it while it is shown (the box holds it only weakly).
#pragma once

#include "Platform/Graphics/Geometry.h"

#include <memory>

namespace ui {

class View;
class ViewController;
class PopoverController;

// Where the arrow may point (a set of directions): Up puts the box below the anchor, Down above
// it, Left to its right, Right to its left.
enum PopoverArrowDirection : unsigned {
    PopoverArrowDirectionUp = 1,
    PopoverArrowDirectionDown = 2,
    PopoverArrowDirectionLeft = 4,
    PopoverArrowDirectionRight = 8,
    PopoverArrowDirectionAny = 15,
    PopoverArrowDirectionUnknown = 0,
};

class PopoverControllerDelegate {
public:
    virtual ~PopoverControllerDelegate() = default;
    // A tap outside the box asks first; a refusal keeps it open.
    virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
    virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

class PopoverController : public std::enable_shared_from_this<PopoverController> {
public:
    static constexpr double kArrowHeight = 13;
    static constexpr double kArrowBase = 26;
    static constexpr double kBorder = 8;
    // The box keeps this far from the window's edges.
    static constexpr double kScreenMargin = 10;

    explicit PopoverController(std::shared_ptr<ViewController> content);
    ~PopoverController();
    PopoverController(const PopoverController&) = delete;
    PopoverController& operator=(const PopoverController&) = delete;

    const std::shared_ptr<ViewController>& contentViewController() const { return m_content; }
    // The size of the content screen inside the box (320 x 480 unless set).
    gfx::Size popoverContentSize() const { return m_contentSize; }
    void setPopoverContentSize(gfx::Size size) { m_contentSize = size; }
    void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { m_delegate = std::move(delegate); }

    // Shows the box pointing at `rect` (in `view`'s coordinates) with the first allowed arrow
    // direction for which it fits inside the window (in the order up, down, left, right); when
    // none fits, the first allowed one, pushed inside the window. Refused (false) while shown or
    // when the view is in no window.
    bool presentPopoverFromRect(const gfx::Rect& rect, View* view, unsigned arrowDirections, bool animated);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const { return m_visible; }
    // The direction the arrow took; Unknown while not shown.
    PopoverArrowDirection popoverArrowDirection() const { return m_arrowDirection; }
    // The box (with its arrow) in window coordinates while shown (tests and layout checks).
    std::shared_ptr<View> containerView() const { return m_container; }
    // A tap outside the box (what the window's touch catcher reports).
    void tapOutside();

private:
    class Container;
    class Catcher;
    std::shared_ptr<ViewController> m_content;
    gfx::Size m_contentSize{320, 480};
    std::weak_ptr<PopoverControllerDelegate> m_delegate;
    std::shared_ptr<View> m_catcher;
    std::shared_ptr<View> m_container;
    PopoverArrowDirection m_arrowDirection = PopoverArrowDirectionUnknown;
    bool m_visible = false;
    unsigned m_generation = 0;
};

} // namespace ui
