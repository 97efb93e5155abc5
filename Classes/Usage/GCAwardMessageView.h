// GCAwardMessageView: the pop-up for a completed achievement - a 220 x 70 point box with the
// award's icon, its title and "Accomplished!", shown for a moment over the front screen (showing
// and hiding are NonblockingView's). Main thread only; made and shown by UserInfoHelper, held by
// its superview while on screen.
#pragma once

#include "Classes/Views/NonblockingView.h"
#include "Platform/UI/Control.h"

#include <memory>
#include <optional>
#include <string>

class GCAwardMessageView : public NonblockingView {
public:
    static constexpr double kWidth = 220;
    static constexpr double kHeight = 70;
    static constexpr const char* kBackgroundImageName = "award_message_bg.png";

    // `shortIdentifier` names the award: its icon "award_<id>.png" and its title.
    explicit GCAwardMessageView(const std::string& shortIdentifier);

    // The display title of an award from the "Titles" of the "GCAchievement" resource in the
    // user's language; none when the resource or the entry is missing.
    static std::optional<std::string> achievementTitle(const std::string& shortIdentifier);

    const std::string& shortIdentifier() const { return m_shortIdentifier; }
    const std::shared_ptr<ui::ImageView>& backgroundView() const { return m_background; }
    const std::shared_ptr<ui::ImageView>& iconView() const { return m_icon; }
    const std::shared_ptr<ui::Label>& accomplishedLabel() const { return m_accomplishedLabel; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return m_titleLabel; }

private:
    std::string m_shortIdentifier;
    std::shared_ptr<ui::ImageView> m_background;
    std::shared_ptr<ui::ImageView> m_icon;
    std::shared_ptr<ui::Label> m_accomplishedLabel;
    std::shared_ptr<ui::Label> m_titleLabel;
};
