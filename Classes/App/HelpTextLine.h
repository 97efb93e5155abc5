// HelpTextLine: one numbered line of the help pages' texts — a disc with the line's number and a
// text in which the parts written between "<b>" and "</b>" are bold. Main thread only; owned by
// its HelpTextListView.
#pragma once

#include "Platform/Text/AttributedString.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/View.h"

#include <memory>
#include <string>

// A label that draws its attributed text from its top edge (the platform label centres it).
class HelpTextLabel : public ui::View {
public:
    explicit HelpTextLabel(const gfx::Rect& frame);
    void setAttributedText(text::AttributedString t);
    const text::AttributedString& attributedText() const { return m_text; }
    gfx::Size sizeThatFits(gfx::Size size) const override;
    void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
    // The text without its marks.
    std::vector<ui::DrawnText> drawnTexts() const override;

private:
    text::AttributedString m_text;
};

class HelpTextLine : public ui::View {
public:
    static constexpr double kFontSize = 15;
    static constexpr double kKerning = -0.75;

    // Line number index + 1, as wide as `width`.
    static std::shared_ptr<HelpTextLine> initWithIndex(long index, double width);
    HelpTextLine(long index, double width);

    // The text with its bold marks; shown at once.
    void setText(const std::string& text);
    const std::string& text() const { return m_text; }
    long index() const { return m_index; }
    double textWidth() const { return m_textWidth; }
    ui::Button& icon() { return *m_icon; }
    HelpTextLabel& textLabel() { return *m_textLabel; }

    // Sizes the label for its text and answers the height the whole line needs.
    double layoutHeight();

    // The text without its marks, and the UTF-16 ranges of the bold parts in it (each part's first
    // occurrence, which may lie before the marked one).
    struct Styled {
        std::u16string plain;
        std::vector<text::Range> bold;
    };
    static Styled parse(const std::string& marked);

private:
    long m_index;
    double m_textWidth;
    std::string m_text;
    std::shared_ptr<ui::Button> m_icon;
    std::shared_ptr<HelpTextLabel> m_textLabel;
};
