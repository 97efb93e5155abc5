// What a run of attributed text carries: font, colours, underline and strike-through, kerning,
// paragraph style, a link and an attachment (an image or a video placeholder shown as U+FFFC).
// Plain values; any thread.
#pragma once

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/Image.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace text {

// The character that stands for an attachment in the text.
inline constexpr char16_t kAttachmentCharacter = u'\uFFFC';
// The line separator: a line break inside a paragraph (what <br> gives).
inline constexpr char16_t kLineSeparator = u'\u2028';
inline constexpr char16_t kParagraphSeparator = u'\u2029';

// Stored values are those of the platform's enumerations.
enum class TextAlignment { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class LineBreakMode {
    WordWrap = 0,
    CharWrap = 1,
    Clip = 2,
    TruncateHead = 3,
    TruncateTail = 4,
    TruncateMiddle = 5
};
enum class Underline { None = 0, Single = 1, Double = 2 };

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::Natural;
    LineBreakMode lineBreakMode = LineBreakMode::WordWrap;
    double lineSpacing = 0;            // added between the lines of a paragraph
    double paragraphSpacing = 0;       // added after the paragraph
    double paragraphSpacingBefore = 0; // added before it (not before the first paragraph of a text)
    double firstLineHeadIndent = 0;
    double headIndent = 0;
    double tailIndent = 0;         // > 0: from the leading edge; <= 0: back from the trailing edge
    double minimumLineHeight = 0;  // 0: no limit
    double maximumLineHeight = 0;  // 0: no limit
    double lineHeightMultiple = 0; // 0: natural line height

    bool operator==(const ParagraphStyle&) const = default;
};

// An embedded object. The text machinery never loads `source`; whoever shows the text may put the
// loaded picture into `image`, and lays views over the attachment's frame.
struct TextAttachment {
    enum class Kind { Image = 0, Video = 1, Other = 2 };
    Kind kind = Kind::Image;
    std::string source;                            // the "src" as written
    gfx::Size size;                                // points; 0 where the document gave none
    std::map<std::string, std::string> attributes; // every attribute of the element, as written
    std::shared_ptr<const gfx::Image> image;       // shown when present

    bool operator==(const TextAttachment& o) const {
        return kind == o.kind && source == o.source && size == o.size && attributes == o.attributes &&
               image == o.image;
    }
};

struct Attributes {
    std::optional<gfx::Font> font;   // none: the text machinery's default (system 12)
    std::optional<gfx::Color> color; // none: black
    std::optional<gfx::Color> backgroundColor;
    Underline underline = Underline::None;
    bool strikethrough = false;
    std::optional<double> kerning; // extra space after each character, points
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<std::string> link; // the href as written
    std::optional<TextAttachment> attachment;

    bool operator==(const Attributes&) const = default;
};

} // namespace text
