/*
 * A segmented control built from segments, each showing one content view: a label for a title, an
 * image view for an image, or a given view. A separators overlay is drawn above the segments.
 * Layout places the segments side by side, giving fixed widths first and sharing the rest. It
 * applies the normal or selected background to each segment and marks the first and last, whose
 * background images are drawn offset. A touch selects the segment under it. The index change
 * notifies observers, restyles the segments, redraws the separators and sends ValueChanged, in
 * that order.
 */
#include "Classes/Views/IKSegmentedControl.h"

#include "Platform/Graphics/Context.h"
#include "Platform/Text/Attributes.h"
#include "Platform/UI/Controls.h"

#include <cmath>

// --- IKSegment ---

IKSegment::IKSegment(const gfx::Rect& frame) : ui::View(frame) {
    // Segments ignore touches, so the control itself tracks them and picks the segment by frame.
    setUserInteractionEnabled(false);
}

void IKSegment::setContentView(std::shared_ptr<ui::View> view) {
    if (m_contentView == view) return;
    if (m_contentView) m_contentView->removeFromSuperview();
    m_contentView = std::move(view);
    if (!m_contentView) return;
    // An image view keeps its size and is centred with flexible margins; any other content
    // stretches with the segment.
    if (dynamic_cast<ui::ImageView*>(m_contentView.get())) {
        m_contentView->setAutoresizingMask(ui::kFlexibleMargins);
        m_contentView->setFrame(gfx::centredRect(m_contentView->bounds().size, bounds()));
    } else {
        m_contentView->setAutoresizingMask(ui::kFlexibleSize);
    }
    m_contentView->setBackgroundColor(gfx::Color::clear());
    m_contentView->setOpaque(false);
    addSubview(m_contentView);
}

void IKSegment::setBackgroundImage(gfx::Image image) {
    m_backgroundImage = std::move(image);
    setNeedsDisplay();
}

void IKSegment::setSegmentPosition(IKSegmentPosition p) {
    if (p == m_segmentPosition) return;
    m_segmentPosition = p;
    setNeedsDisplay();
}

gfx::Size IKSegment::sizeThatFits(gfx::Size size) const {
    gfx::Size fit = m_contentView ? m_contentView->sizeThatFits(size) : gfx::Size{};
    // A set width wins over the content's; a width of 0 means the segment shares the free width in
    // layout.
    return {m_width != 0 ? m_width : fit.width, fit.height};
}

gfx::Rect IKSegment::backgroundImageRect() const {
    gfx::Rect r = bounds();
    if (m_backgroundImage.isNull()) return r;
    // Example with an image 21 wide and a left cap of 10: the first segment's image starts 10
    // points left of its bounds and is 10 wider. The last segment's image grows by 21 - 11 = 10 to
    // the right. Middle segments fill their bounds.
    double leftCap = m_backgroundImage.capInsets() ? m_backgroundImage.capInsets()->left : 0;
    switch (m_segmentPosition) {
    case IKSegmentPosition::First:
        r.origin.x -= leftCap;
        r.size.width += leftCap;
        break;
    case IKSegmentPosition::Last:
        r.size.width += m_backgroundImage.size().width - (leftCap + 1);
        break;
    case IKSegmentPosition::Middle:
        break;
    }
    return r;
}

void IKSegment::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (m_backgroundImage.isNull()) return;
    ctx.drawImage(m_backgroundImage, backgroundImageRect());
}

// --- IKSeparators ---

IKSeparators::IKSeparators(IKSegmentedControl* segmentedControl)
    : ui::View(segmentedControl ? segmentedControl->bounds() : gfx::Rect::zero()),
      m_control(segmentedControl) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    setUserInteractionEnabled(false);
    setAutoresizingMask(ui::kFlexibleSize);
}

void IKSeparators::setSeparator(IKPaint separator) {
    m_separator = std::move(separator);
    setNeedsDisplay();
}

void IKSeparators::setSeparateSelectedItem(bool s) {
    if (s == m_separateSelectedItem) return;
    m_separateSelectedItem = s;
    setNeedsDisplay();
}

std::vector<double> IKSeparators::separatorEdges() const {
    std::vector<double> edges;
    if (!m_control) return edges;
    const auto& segs = m_control->segments();
    const long count = long(segs.size());
    // With fewer than three segments there are no inner segments, so there are no separators.
    if (count < 3) return edges;
    const long selected = m_control->selectedSegmentIndex();
    // Next to the selected segment its own background marks the edge, unless asked otherwise.
    auto hidden = [&](long i) { return i == selected && !m_separateSelectedItem; };
    // Only inner segments add edges, their left and right borders. With three segments and none
    // selected, segment 1 gives its minX and maxX. Selecting segment 0 drops the minX; selecting
    // segment 1 drops both.
    for (long i = 1; i <= count - 2; ++i) {
        if (hidden(i)) continue;
        gfx::Rect f = segs[std::size_t(i)]->frame();
        if (!hidden(i - 1)) edges.push_back(f.minX());
        if (!hidden(i + 1)) edges.push_back(f.maxX());
    }
    return edges;
}

void IKSeparators::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    if (!m_control) return;
    std::vector<double> edges = separatorEdges();
    if (edges.empty()) return;
    ctx.save();
    // Antialiasing stays off for the whole loop and comes back with the saved state.
    ctx.setShouldAntialias(false);
    // Every segment spans the control's height, so one segment's top and height serve all edges.
    gfx::Rect seg = m_control->segments().front()->frame();
    for (double x : edges) {
        // A colour draws a 1-point line at the edge. An image is drawn at its own width, centred
        // on the edge, over the segment's height. An empty image draws nothing.
        if (const auto* color = std::get_if<gfx::Color>(&m_separator)) {
            ctx.setStrokeColor(*color);
            ctx.setLineWidth(1);
            ctx.strokeLine({x, seg.minY()}, {x, seg.maxY()});
        } else if (const auto* image = std::get_if<gfx::Image>(&m_separator); image && !image->isNull()) {
            double w = image->size().width;
            ctx.drawImage(*image, gfx::Rect{x - w / 2, seg.minY(), w, seg.height()});
        }
    }
    ctx.restore();
}

// --- IKSegmentedControl ---

IKSegmentedControl::IKSegmentedControl(const std::vector<Item>& items) : ui::Control(gfx::Rect::zero()) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    // Clipping with the 10-point corner radius rounds the control's corners, including the
    // segments' backgrounds.
    setClipsToBounds(true);
    layer().cornerRadius = 10;
    for (const Item& item : items) {
        std::shared_ptr<IKSegment> segment;
        if (const auto* view = std::get_if<std::shared_ptr<ui::View>>(&item)) {
            segment = std::make_shared<IKSegment>(gfx::Rect::zero());
            segment->setContentView(*view);
        } else if (const auto* title = std::get_if<std::string>(&item)) {
            auto label = std::make_shared<ui::Label>(gfx::Rect::zero());
            label->setTextAlignment(text::TextAlignment::Center);
            label->setText(*title);
            segment = std::make_shared<IKSegment>(gfx::Rect::zero());
            segment->setContentView(label);
        } else {
            // Only an image item gives its segment a starting size, the image's own; the others
            // stay at zero until layout.
            auto imageView = std::make_shared<ui::ImageView>(std::get<gfx::Image>(item));
            segment = std::make_shared<IKSegment>(imageView->frame());
            segment->setContentView(imageView);
        }
        m_segments.push_back(segment);
        addSubview(segment);
    }
    // The overlay is added after every segment, so the separators draw on top.
    m_separators = std::make_shared<IKSeparators>(this);
    addSubview(m_separators);
}

void IKSegmentedControl::setSelectedSegmentIndex(long index) {
    if (index == m_selectedSegmentIndex) return;
    // Observers receive the old and the new index before the backgrounds change.
    long old = m_selectedSegmentIndex;
    m_selectedSegmentIndex = index;
    // A copy: an observer may remove itself (or others) while being told.
    std::vector<Observer> observers = m_observers;
    for (const auto& o : observers)
        if (o.call) o.call(old, index);
    applyBackgrounds();
    m_separators->setNeedsDisplay();
    sendActionsForControlEvents(ui::ControlEvent::ValueChanged);
}

void IKSegmentedControl::addSelectedSegmentIndexObserver(IndexObserver observer, const void* owner) {
    m_observers.push_back({std::move(observer), owner});
}

void IKSegmentedControl::removeSelectedSegmentIndexObservers(const void* owner) {
    // Removes every observer registered with that owner.
    std::erase_if(m_observers, [owner](const Observer& o) { return o.owner == owner; });
}

void IKSegmentedControl::setBackgroundForNormalState(IKPaint normal, IKPaint selected) {
    // Slot 0 is used for unselected segments and slot 1 for the selected one.
    m_backgrounds[0] = std::move(normal);
    m_backgrounds[1] = std::move(selected);
    applyBackgrounds();
}

void IKSegmentedControl::setWidth(double width, long index) {
    // A bad index, NaN, infinity or a negative width is ignored; 0 returns the segment to sharing.
    if (index < 0 || index >= long(m_segments.size()) || !std::isfinite(width) || width < 0) return;
    m_segments[std::size_t(index)]->setWidth(width);
    setNeedsLayout();
}

double IKSegmentedControl::widthForSegmentAtIndex(long index) const {
    if (index < 0 || index >= long(m_segments.size())) return 0;
    return m_segments[std::size_t(index)]->width();
}

void IKSegmentedControl::applyBackgrounds() {
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const auto& bg = m_backgrounds[long(i) == m_selectedSegmentIndex ? 1 : 0];
        // An unset slot leaves the segment's look as it is.
        if (!bg) continue;
        IKSegment& segment = *m_segments[i];
        // A colour clears the image and an image clears the colour, so only one of them shows.
        if (const auto* color = std::get_if<gfx::Color>(&*bg)) {
            segment.setBackgroundColor(*color);
            segment.setBackgroundImage(gfx::Image{});
        } else {
            segment.setBackgroundImage(std::get<gfx::Image>(*bg));
            segment.setBackgroundColor(gfx::Color::clear());
        }
    }
}

void IKSegmentedControl::layoutSubviews() {
    gfx::Rect b = bounds();
    // Example: bounds of 300 with widths 100, 0 and 0 leave 200 for two shared segments, 100 each.
    // Three shared segments on 100 get ceil(33.3) = 34 each, 102 in all. Fixed widths above the
    // bounds leave the shared segments 0 wide.
    double freeWidth = b.width();
    long shared = 0;
    for (const auto& s : m_segments) {
        if (s->width() != 0)
            freeWidth -= s->width();
        else
            ++shared;
    }
    // Rounded up so that no gap is left at the end; the control clips what reaches past it.
    double share = shared > 0 ? std::ceil(std::max(0.0, freeWidth) / double(shared)) : 0;
    double x = 0;
    for (const auto& s : m_segments) {
        double w = s->width() != 0 ? s->width() : share;
        s->setFrame({x, 0, w, b.height()});
        x += w;
    }
    applyBackgrounds();
    // Every segment is reset to Middle first, so one that is no longer first or last is redrawn; a
    // single segment ends as Last.
    for (const auto& s : m_segments)
        s->setSegmentPosition(IKSegmentPosition::Middle);
    if (!m_segments.empty()) {
        m_segments.front()->setSegmentPosition(IKSegmentPosition::First);
        m_segments.back()->setSegmentPosition(IKSegmentPosition::Last);
    }
    m_separators->setFrame(b);
    m_separators->setNeedsDisplay();
}

bool IKSegmentedControl::beginTrackingWithTouch(const ui::Touch& touch, const ui::Event* event) {
    bool answer = ui::Control::beginTrackingWithTouch(touch, event);
    // Other events, or a control with no segments, return the base class's answer without
    // selecting anything.
    if (!event || event->type != ui::EventType::Touches || m_segments.empty()) return answer;
    gfx::Point p = touch.locationInView(this);
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (m_segments[i]->frame().contains(p)) {
            setSelectedSegmentIndex(long(i));
            break;
        }
    }
    // Tracking continues even when the touch hit no segment.
    return true;
}
