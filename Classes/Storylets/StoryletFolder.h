// StoryletFolder: one button of the folder chooser - the folder's picture on a card above its
// localised title, with the key of the folder it stands for, dimmed while it needs an account the user does
// not have. Main thread only; held by the chooser's scroll view and its folder list.
#pragma once

#include "Platform/UI/Control.h"

#include <memory>
#include <string>

class StoryletFolder : public ui::Button {
public:
    static constexpr double kWidth = 122;
    static constexpr double kHeight = 95;
    static constexpr double kDimmedAlpha = 0.5;
    static constexpr double kTitleHeight = 20;

    StoryletFolder(std::string keyName, std::string title, const gfx::Image& image);

    const std::string& keyName() const { return m_keyName; }
    const std::string& title() const { return m_title; }
    bool loginRequired() const { return m_loginRequired; }
    void setLoginRequired(bool required);
    void setSelected(bool selected) override;

private:
    std::string m_keyName;
    std::string m_title;
    std::shared_ptr<ui::Label> m_titleLabel;
    bool m_loginRequired = false;
};
