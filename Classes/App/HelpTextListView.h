// HelpTextListView: the numbered text lines of the help page in view, at most three, stacked from
// the top. Main thread only; owned by HelpViewController's view.
#pragma once

#include "Classes/App/HelpTextLine.h"

#include <memory>
#include <string>
#include <vector>

class HelpTextListView : public ui::View {
public:
    static constexpr std::size_t kMaxLines = 3;

    explicit HelpTextListView(const gfx::Rect& frame = gfx::Rect::zero());

    // Shows the texts on the first lines; lines past them are hidden at the next layout. More than
    // three texts: the first three are shown.
    void setTexts(std::vector<std::string> texts);
    const std::vector<std::string>& texts() const { return m_texts; }
    const std::vector<std::shared_ptr<HelpTextLine>>& lines() const { return m_lines; }

    void layoutSubviews() override;

private:
    std::vector<std::shared_ptr<HelpTextLine>> m_lines;
    std::vector<std::string> m_texts;
};
