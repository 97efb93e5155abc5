// Fonts: a family, a size in points and bold/italic traits, resolved through the application's own
// fontconfig set-up (Resources/Fonts/fonts.conf) so that the names the interface uses ("Georgia",
// "Georgia-Bold", "TimesNewRomanPSMT", "Trebuchet MS", "CourierNewPS-BoldMT", the system fonts)
// find installed families. Plain values; metrics may be asked on any thread.
#pragma once

#include <string>
#include <string_view>

namespace gfx {

class Font {
public:
    // The family name the configuration maps to the system font.
    static constexpr const char* kSystemFamily = "Vantle System";

    Font() : Font(kSystemFamily, 17) {} // the platform's default label font
    Font(std::string family, double pointSize, bool bold = false, bool italic = false);

    static Font systemFont(double size) { return Font(kSystemFamily, size); }
    static Font boldSystemFont(double size) { return Font(kSystemFamily, size, true); }
    static Font italicSystemFont(double size) { return Font(kSystemFamily, size, false, true); }
    // A PostScript-style name ("Georgia-Bold", "TimesNewRomanPSMT", "CourierNewPS-BoldMT",
    // "Helvetica-BoldOblique") or a family name ("Trebuchet MS"). The style part after the last "-"
    // gives the traits; the "PS"/"MT" vendor endings are dropped and run-together words are split
    // ("TimesNewRoman" is the family "Times New Roman").
    static Font named(std::string_view name, double size);

    const std::string& family() const { return m_family; }
    double pointSize() const { return m_size; }
    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }

    Font withSize(double size) const { return Font(m_family, size, m_bold, m_italic); }
    Font withBold(bool bold) const { return Font(m_family, m_size, bold, m_italic); }
    Font withItalic(bool italic) const { return Font(m_family, m_size, m_bold, italic); }

    // Metrics in points of the face the family resolves to; the descender is negative, as on the
    // platform. The line height is ascender minus descender.
    double ascender() const;
    double descender() const;
    double lineHeight() const;
    // The installed family this font is drawn with ("DejaVu Serif" for "Georgia").
    std::string resolvedFamily() const;
    // "Georgia Bold 14" (a Pango font description string).
    std::string describe() const;

    bool operator==(const Font&) const = default;

private:
    std::string m_family;
    double m_size = 17;
    bool m_bold = false;
    bool m_italic = false;
};

} // namespace gfx
