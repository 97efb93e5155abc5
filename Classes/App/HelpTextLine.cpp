/*
 * Builds one help line from a numbered disc button and a label that draws from its top edge.
 * setText parses the "<b>" marks into plain UTF-16 text and bold ranges, then builds an attributed
 * string with the base font, colour and kerning, and hands it to the label. layoutHeight then
 * sizes the label to that text and gives the owner the height of the whole line. The label draws
 * its text itself and reports it through drawnTexts.
 */
#include "Classes/App/HelpTextLine.h"

#include "Platform/Foundation/Text.h"
#include "Platform/Graphics/Context.h"
#include "Platform/Text/TextLayout.h"

#include <regex>

namespace {

const gfx::Color kTextColor = gfx::Color::gray(0.18);

} // namespace

HelpTextLabel::HelpTextLabel(const gfx::Rect& frame) : ui::View(frame) {
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void HelpTextLabel::setAttributedText(text::AttributedString t) {
    m_text = std::move(t);
    setNeedsDisplay();
}

gfx::Size HelpTextLabel::sizeThatFits(gfx::Size size) const {
    gfx::Size s = text::TextLayout::sizeFor(m_text, size.width);
    // A positive height caps the measured height; zero or less leaves it as measured.
    if (size.height > 0) s.height = std::min(s.height, size.height);
    return s;
}

void HelpTextLabel::drawRect(gfx::Context& ctx, const gfx::Rect&) {
    // An empty text draws nothing and reports no drawn text.
    if (m_text.empty()) return;
    ctx.save();
    // The white shadow one point below lifts the dark text off the cover's paper.
    ctx.setShadow({0, 1}, 0, gfx::Color::white());
    text::TextLayout(m_text, bounds().width()).draw(ctx, {0, 0});
    ctx.restore();
}

std::vector<ui::DrawnText> HelpTextLabel::drawnTexts() const {
    if (m_text.empty()) return {};
    return {{m_text.utf8(), bounds(), text::TextLayout::sizeFor(m_text, bounds().width())}};
}

std::shared_ptr<HelpTextLine> HelpTextLine::initWithIndex(long index, double width) {
    return std::make_shared<HelpTextLine>(index, width);
}

HelpTextLine::HelpTextLine(long index, double width)
    : ui::View({0, 0, width, 20}), m_index(index), m_textWidth(width - 58) {
    setOpaque(false);
    m_icon = std::make_shared<ui::Button>(gfx::Rect{12, 0, 33, 28});
    // The disc shows the one-based number, so index 0 reads "1".
    m_icon->setTitle(std::to_string(index + 1));
    m_icon->titleLabel().setFont(gfx::Font::named("CourierNewPS-BoldMT", 15));
    m_icon->setTitleColor(gfx::Color::white());
    m_icon->setTitleShadowColor(gfx::Color::black());
    m_icon->titleLabel().setShadowOffset({0, 1});
    m_icon->setBackgroundImage(gfx::Image::named("help_text_list_view_disc").value_or(gfx::Image()));
    m_icon->setUserInteractionEnabled(false);
    addSubview(m_icon);

    m_textLabel = std::make_shared<HelpTextLabel>(gfx::Rect{50, 4, m_textWidth, 20});
    addSubview(m_textLabel);
}

HelpTextLine::Styled HelpTextLine::parse(const std::string& marked) {
    static const std::regex boldPart("<b>([^<]+)</b>");
    static const std::regex marks("</?b>");
    Styled out;
    // Every mark is stripped, paired or not, to give the shown text, and the bold ranges are then
    // looked up in it rather than in the marked string.
    out.plain = fnd::toUtf16(std::regex_replace(marked, marks, ""));
    for (auto it = std::sregex_iterator(marked.begin(), marked.end(), boldPart); it != std::sregex_iterator();
         ++it) {
        const std::u16string part = fnd::toUtf16((*it)[1].str());
        // The search finds the part's first occurrence, so in "x <b>x</b>" the bold range covers
        // the first x. A part that is not found adds no range.
        const std::size_t at = out.plain.find(part);
        if (at != std::u16string::npos) out.bold.push_back({at, part.size()});
    }
    return out;
}

void HelpTextLine::setText(const std::string& marked) {
    m_text = marked;
    const Styled styled = parse(marked);
    text::Attributes base;
    base.font = gfx::Font::systemFont(kFontSize);
    base.color = kTextColor;
    base.kerning = kKerning;
    text::ParagraphStyle paragraph;
    paragraph.alignment = text::TextAlignment::Left;
    paragraph.lineBreakMode = text::LineBreakMode::WordWrap;
    base.paragraphStyle = paragraph;
    text::AttributedString attributed(styled.plain, base);
    for (const auto& r : styled.bold)
        attributed.setFont(r, gfx::Font::boldSystemFont(kFontSize));
    m_textLabel->setAttributedText(std::move(attributed));
    setNeedsLayout();
}

double HelpTextLine::layoutHeight() {
    const gfx::Size fitting = m_textLabel->sizeThatFits({m_textWidth, 50});
    gfx::Rect f = m_textLabel->frame();
    f.size = {m_textWidth, fitting.height + 10};
    m_textLabel->setFrame(f);
    return fitting.height + 15;
}
