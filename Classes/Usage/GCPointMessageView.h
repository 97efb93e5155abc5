// GCPointMessageView: the points pop-up - a 100 x 100 point box with the points earned and the
// unit "pts", shown for a moment over the front screen. Main thread only; made and shown by
// UserInfoHelper, held by its superview while on screen.
// Until the shared non-blocking pop-up base lands, this view carries the small part of it that the
// pop-up needs: hidden until shown, shown for a given time, then hidden and removed.
#pragma once

#include "Platform/UI/Control.h"
#include "Platform/UI/View.h"

#include <cstdint>
#include <memory>
#include <string>

class GCPointMessageView : public ui::View {
public:
    static constexpr double kSize = 100;
    static constexpr const char* kBackgroundImageName = "point_message_bg.png";

    explicit GCPointMessageView(std::int64_t points);

    std::int64_t points() const { return m_points; }
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return m_background; }
    const std::shared_ptr<ui::Label>& numberLabel() const { return m_numberLabel; }
    const std::shared_ptr<ui::Label>& unitLabel() const { return m_unitLabel; }

    // --- showing (the non-blocking pop-up behaviour) ---
    bool autoRemoveFromSuperview() const { return m_autoRemoveFromSuperview; }
    void setAutoRemoveFromSuperview(bool remove) { m_autoRemoveFromSuperview = remove; }
    // Shows the view and hides it again after `seconds` (0: stays until hidden).
    void showMessageView(bool animated, double seconds);
    void hideMessageView(bool animated);
    // The display time of the current showing.
    double autoHideAfter() const { return m_autoHideAfter; }

private:
    std::int64_t m_points;
    std::shared_ptr<ui::ImageView> m_background;
    std::shared_ptr<ui::Label> m_numberLabel;
    std::shared_ptr<ui::Label> m_unitLabel;
    bool m_autoRemoveFromSuperview = false;
    double m_autoHideAfter = 0;
};
