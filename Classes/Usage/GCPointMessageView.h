// GCPointMessageView: the points pop-up - a 100 x 100 point box with the points earned and the
// unit "pts", shown for a moment over the front screen (showing and hiding are NonblockingView's).
// Main thread only; made and shown by UserInfoHelper, held by its superview while on screen.
#pragma once

#include "Classes/Views/NonblockingView.h"
#include "Platform/UI/Control.h"

#include <cstdint>
#include <memory>
#include <string>

class GCPointMessageView : public NonblockingView {
public:
    static constexpr double kSize = 100;
    static constexpr const char* kBackgroundImageName = "point_message_bg.png";

    explicit GCPointMessageView(std::int64_t points);

    std::int64_t points() const { return m_points; }
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return m_background; }
    const std::shared_ptr<ui::Label>& numberLabel() const { return m_numberLabel; }
    const std::shared_ptr<ui::Label>& unitLabel() const { return m_unitLabel; }

private:
    std::int64_t m_points;
    std::shared_ptr<ui::ImageView> m_background;
    std::shared_ptr<ui::Label> m_numberLabel;
    std::shared_ptr<ui::Label> m_unitLabel;
};
