// HeaderSectionView: the section header of the storylet list, the word book, the profile and the
// settings tables — a stretched header image behind a bold white title. Main thread only; the
// table that asks for a header owns it.
#pragma once

#include "Platform/UI/Controls.h"

#include <memory>
#include <string>

class HeaderSectionView : public ui::View {
public:
    // The standard header, 320 by 38 points.
    HeaderSectionView();
    explicit HeaderSectionView(const gfx::Rect& frame);

    // The title, with the header image ending 22 points after it.
    void setTitle(const std::string& title);

    ui::ImageView& sectionHeaderBg() { return *m_sectionHeaderBg; }
    ui::Label& sectionHeaderLabel() { return *m_sectionHeaderLabel; }

    static constexpr double kDefaultHeight = 38;
    static constexpr double kImageTrailing = 22;

private:
    void initCode();
    std::shared_ptr<ui::ImageView> m_sectionHeaderBg;
    std::shared_ptr<ui::Label> m_sectionHeaderLabel;
};
