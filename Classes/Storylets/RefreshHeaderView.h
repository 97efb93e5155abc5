// RefreshHeaderView: the pull-down header that sits above a list's first row (at a negative y of
// the table) with an arrow, a status text, a spinner and the time of the last update. The list
// screen drives its state from the table's drag; the header only shows it.
// Main thread only; held by the table it sits in and by the screen that made it.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"

#include <memory>

class RefreshHeaderView : public ui::View {
public:
    // The stored integers: 0 pulling (releasing starts a refresh), 1 normal, 2 loading.
    enum class State { Pulling = 0, Normal = 1, Loading = 2 };
    static constexpr double kArrowTurnDuration = 0.18;

    explicit RefreshHeaderView(const gfx::Rect& frame);

    State state() const { return m_state; }
    void setState(State state);
    // Shows the time of the last update (the date is not kept).
    void setDate(fnd::Date date);

    ui::Label& lastUpdatedLabel() { return *m_lastUpdatedLabel; }
    ui::Label& statusLabel() { return *m_statusLabel; }
    ui::ImageView& arrowImage() { return *m_arrowImage; }
    ui::ActivityIndicatorView& activityView() { return *m_activityView; }

private:
    std::shared_ptr<ui::Label> m_lastUpdatedLabel;
    std::shared_ptr<ui::Label> m_statusLabel;
    std::shared_ptr<ui::ImageView> m_arrowImage;
    std::shared_ptr<ui::ActivityIndicatorView> m_activityView;
    State m_state = State::Normal;
};
