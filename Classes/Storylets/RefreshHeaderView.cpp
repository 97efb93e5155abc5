/*
 * Builds the pull-to-refresh header's four subviews, all placed relative to the frame's bottom
 * edge, and switches their look by state. setState reads m_state, which still holds the previous
 * state until its last line, so the Normal case can tell whether to animate the arrow back.
 * setDate only formats text into the date label.
 */
#include "Classes/Storylets/RefreshHeaderView.h"

#include "Classes/Views/DateTimeHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Animation.h"

#include <numbers>

namespace {

std::shared_ptr<ui::Label> headerLabel(const gfx::Rect& frame, const gfx::Font& font) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setAutoresizingMask(ui::Autoresizing::FlexibleWidth);
    label->setFont(font);
    label->setTextColor(gfx::Color::gray(0.4, 1.0));
    label->setBackgroundColor(gfx::Color::clear());
    label->setTextAlignment(text::TextAlignment::Center);
    return label;
}

} // namespace

RefreshHeaderView::RefreshHeaderView(const gfx::Rect& frame) : ui::View(frame) {
    const double w = frame.width();
    const double h = frame.height();
    setAutoresizingMask(ui::Autoresizing::FlexibleWidth);

    m_lastUpdatedLabel = headerLabel(gfx::Rect(0, h - 30, w, 20), gfx::Font::systemFont(12));
    addSubview(m_lastUpdatedLabel);
    m_statusLabel = headerLabel(gfx::Rect(0, h - 48, w, 20), gfx::Font::boldSystemFont(13));
    addSubview(m_statusLabel);

    // The arrow and the spinner share the left slot, and each state shows at most one of them.
    m_arrowImage = std::make_shared<ui::ImageView>(gfx::Rect(14, h - 48, 28, 29));
    m_arrowImage->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_arrowImage->setImage(gfx::Image::named("refresh_arrow.png").value_or(gfx::Image{}));
    addSubview(m_arrowImage);

    m_activityView = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    m_activityView->setFrame(gfx::Rect(17, h - 44, 20, 20));
    m_activityView->hidesWhenStopped = true;
    m_activityView->setHidden(true);
    addSubview(m_activityView);

    // At creation m_state is already Normal, so this takes the unanimated branch and the arrow
    // starts upright without moving.
    setState(State::Normal);
}

void RefreshHeaderView::setState(State state) {
    // A half turn (pi radians) makes the arrow point the other way while the header is pulled far
    // enough.
    const gfx::AffineTransform turned = gfx::AffineTransform::rotation(std::numbers::pi);
    switch (state) {
    case State::Pulling:
        m_statusLabel->setText(fnd::L("Release to refresh..."));
        ui::animate(kArrowTurnDuration, [&] { m_arrowImage->setTransform(turned); });
        break;
    case State::Normal:
        m_statusLabel->setText(fnd::L("Pull down to refresh..."));
        // Only a return from Pulling animates the arrow back. Coming from Loading the arrow was
        // hidden, so it is reset at once before being shown again.
        if (m_state == State::Pulling) {
            ui::animate(kArrowTurnDuration, [&] { m_arrowImage->setTransform(gfx::AffineTransform()); });
        } else {
            ui::performWithoutAnimation([&] { m_arrowImage->setTransform(gfx::AffineTransform()); });
        }
        m_arrowImage->setHidden(false);
        m_activityView->stopAnimating();
        break;
    case State::Loading:
        m_statusLabel->setText(fnd::L("Loading..."));
        m_activityView->startAnimating();
        // Without animation the arrow disappears at the moment the spinner starts.
        ui::performWithoutAnimation([&] { m_arrowImage->setHidden(true); });
        break;
    }
    // Stored last, because the Normal case above compares against the previous state.
    m_state = state;
}

void RefreshHeaderView::setDate(fnd::Date date) {
    // The pattern gives a two-digit year, then month, day and 24-hour time, and the result fills
    // the localised "Last Updated" text.
    const std::string when = DateTimeHelper::fixedLocaleFormatter("yy/MM/dd HH:mm").string(date);
    m_lastUpdatedLabel->setText(fnd::format(fnd::L("Last Updated: %@"), {when}));
}
