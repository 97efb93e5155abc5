// IKSegmentedControl: the application's segmented control — a row of segments made from images,
// titles or views, each painted with a normal or a selected background (an image or a colour),
// separators between the middle segments, rounded corners, a value-changed event and observers of
// the selected index. IKSegment is one segment, IKSeparators the view drawing the separators over
// them. Main thread only; the control owns its segments and separator view.
#pragma once

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/Control.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// Where a segment sits in the row; the stored integers are those of the original control.
enum class IKSegmentPosition { Middle = 0, First = 1, Last = 2 };

// A background of a segment, or how a separator is drawn: a colour or an image.
using IKPaint = std::variant<gfx::Color, gfx::Image>;

class IKSegment : public ui::View {
public:
    explicit IKSegment(const gfx::Rect& frame = gfx::Rect::zero());

    std::shared_ptr<ui::View> contentView() const { return m_contentView; }
    // An image view keeps its size and stays centred; any other view stretches with the segment.
    void setContentView(std::shared_ptr<ui::View> view);
    const gfx::Image& backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(gfx::Image image);
    // A fixed width; 0 shares the control's free width.
    double width() const { return m_width; }
    void setWidth(double w) { m_width = w; }
    IKSegmentPosition segmentPosition() const { return m_segmentPosition; }
    void setSegmentPosition(IKSegmentPosition p);

    // The fixed width (or the content's fitting width) and the content's fitting height.
    gfx::Size sizeThatFits(gfx::Size size) const override;
    // Where the background image goes: widened past the control's outer edge so that its rounded
    // cap on that side is cut off by the control's own corners.
    gfx::Rect backgroundImageRect() const;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    std::shared_ptr<ui::View> m_contentView;
    double m_width = 0;
    gfx::Image m_backgroundImage;
    IKSegmentPosition m_segmentPosition = IKSegmentPosition::Middle;
};

class IKSegmentedControl;

class IKSeparators : public ui::View {
public:
    explicit IKSeparators(IKSegmentedControl* segmentedControl);

    IKSegmentedControl* segmentedControl() const { return m_control; }
    const IKPaint& separator() const { return m_separator; }
    void setSeparator(IKPaint separator);
    bool separateSelectedItem() const { return m_separateSelectedItem; }
    void setSeparateSelectedItem(bool s);

    // The x positions of the separators drawn, in drawing order (a shared edge comes twice).
    std::vector<double> separatorEdges() const;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

private:
    IKSegmentedControl* m_control; // owns this view
    IKPaint m_separator = gfx::Color::gray(2.0 / 3.0);
    bool m_separateSelectedItem = false;
};

class IKSegmentedControl : public ui::Control {
public:
    // A view item is shown as it is, a string in a centred label, an image in an image view.
    using Item = std::variant<std::shared_ptr<ui::View>, std::string, gfx::Image>;
    // Called with the old and the new index after the selected index changed.
    using IndexObserver = std::function<void(long oldIndex, long newIndex)>;

    explicit IKSegmentedControl(const std::vector<Item>& items);

    const std::vector<std::shared_ptr<IKSegment>>& segments() const { return m_segments; }
    long selectedSegmentIndex() const { return m_selectedSegmentIndex; }
    // A different index tells the observers, repaints and sends the value-changed event; the same
    // index does nothing.
    void setSelectedSegmentIndex(long index);

    // Observers of the selected index (the platform has no key-value observing); `owner` lets an
    // observer remove itself.
    void addSelectedSegmentIndexObserver(IndexObserver observer, const void* owner = nullptr);
    void removeSelectedSegmentIndexObservers(const void* owner);

    void setBackgroundForNormalState(IKPaint normal, IKPaint selected);
    const IKPaint& separator() const { return m_separators->separator(); }
    void setSeparator(IKPaint separator) { m_separators->setSeparator(std::move(separator)); }
    bool separateSelectedItem() const { return m_separators->separateSelectedItem(); }
    void setSeparateSelectedItem(bool s) { m_separators->setSeparateSelectedItem(s); }
    // Out-of-range indexes are ignored (and read as 0).
    void setWidth(double width, long index);
    double widthForSegmentAtIndex(long index) const;
    IKSeparators& separators() { return *m_separators; }

    void layoutSubviews() override;
    bool beginTrackingWithTouch(const ui::Touch& touch, const ui::Event* event) override;

private:
    void applyBackgrounds();
    std::vector<std::shared_ptr<IKSegment>> m_segments;
    std::optional<IKPaint> m_backgrounds[2]; // normal, selected
    std::shared_ptr<IKSeparators> m_separators;
    long m_selectedSegmentIndex = 0;
    struct Observer {
        IndexObserver call;
        const void* owner;
    };
    std::vector<Observer> m_observers;
};
