// WordsCellView: one row of the word book - the word (after a star when it is a favourite) and,
// from two look-ups on, how often it was looked up, right-aligned. Drawn in one pass (ABTableViewCell).
// Main thread only; the word book's table owns its cells.
#pragma once

#include "Classes/App/VantleModel.h"
#include "Classes/Views/ABTableViewCell.h"

#include "Platform/Graphics/Font.h"

#include <memory>

class WordsCellView : public ABTableViewCell {
public:
    static constexpr const char* kReuseIdentifier = "Cell";
    // Where the row's parts stand, in points.
    static constexpr double kWordX = 26;
    static constexpr double kFavoriteWordX = 35;
    static constexpr double kCountRightEdge = 302;

    explicit WordsCellView(std::string reuseIdentifier = kReuseIdentifier);

    const std::shared_ptr<Words>& word() const { return m_word; }
    void setWord(std::shared_ptr<Words> word); // redraws
    bool isHighlighted() const { return m_highlighted; }
    bool isSelected() const { return m_selected; }
    void setHighlighted(bool highlighted, bool animated = false) override;
    void setSelected(bool selected, bool animated = false) override;

    void setFrame(const gfx::Rect& frame) override;
    void drawContentView(gfx::Context& ctx, const gfx::Rect& rect) override;

    // Made once for all rows.
    static const gfx::Font& wordFont();  // "Georgia" 16
    static const gfx::Font& countFont(); // "Times New Roman" 15

private:
    std::shared_ptr<Words> m_word;
    bool m_highlighted = false;
    bool m_selected = false;
};
