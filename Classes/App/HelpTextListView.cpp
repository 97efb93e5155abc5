/*
 * Stacks three HelpTextLine views from the top. setTexts creates them once and fills the first
 * ones. layoutSubviews hides the unused lines and places each line at the running height.
 */
#include "Classes/App/HelpTextListView.h"

HelpTextListView::HelpTextListView(const gfx::Rect& frame) : ui::View(frame) {
    setOpaque(false);
}

void HelpTextListView::setTexts(std::vector<std::string> texts) {
    if (texts.size() > kMaxLines) texts.resize(kMaxLines);
    // A drag between pages asks for the same texts at every step: nothing to lay out again then.
    if (!m_lines.empty() && texts == m_texts) return;
    m_texts = std::move(texts);
    if (m_lines.empty()) {
        // All three lines are created on the first call, even when fewer texts are given.
        for (std::size_t i = 0; i < kMaxLines; ++i) {
            auto line = HelpTextLine::initWithIndex(long(i), bounds().width());
            addSubview(line);
            m_lines.push_back(line);
        }
    }
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        m_lines[i]->setText(m_texts[i]);
    setNeedsLayout();
}

void HelpTextListView::layoutSubviews() {
    double y = 0;
    for (const auto& line : m_lines) {
        // Hidden lines still call layoutHeight and advance y, using whatever text they had before.
        line->setHidden(std::size_t(line->index()) >= m_texts.size());
        const double height = line->layoutHeight();
        line->setFrame({0, y, line->frame().width(), height});
        y += height;
    }
}
