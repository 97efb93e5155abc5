// VOANewsFormatter: turns a storylet's timed text (plain text or HTML with "[mm:ss.hh]" marks before
// each sentence group) into the styled text the reader shows, the range of each group in it and the
// second at which each group starts. Built lazily on the first text() call and kept.
// Main thread; made by NewsWrapper::lyricsInfo and owned by whoever asked (the player, the reader).
#pragma once

#include "Classes/Reader/LyricsInfo.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/Text/HTMLRenderer.h"

#include <optional>
#include <string>
#include <vector>

class VOANewsFormatter final : public LyricsInfo {
public:
    static constexpr const char* kTextSizeMultiplierKey = "DefaulTextSizeMultiplier";
    static constexpr const char* kDefaultFontFamily = "Georgia";
    static constexpr int kDefaultTextGrey = 49; // red, green and blue of the text colour, of 255

    // Copies the source; nothing is parsed until text() is asked for.
    explicit VOANewsFormatter(std::string str);

    const text::AttributedString& text() override;
    const std::vector<text::Range>& groupRanges() override { return m_groupRanges; }
    const std::vector<float>& groupTimeline() override { return m_groupTimeline; }
    void setGroupRanges(std::vector<text::Range> ranges) { m_groupRanges = std::move(ranges); }
    void setGroupTimeline(std::vector<float> timeline) { m_groupTimeline = std::move(timeline); }

    const std::string& str() const { return m_str; }

    // The user's text size multiplier; without a stored one 1.8 on a tablet and 1.6 otherwise.
    static double textSizeMultiplier();
    // The three renderer options every storylet text is drawn with.
    static text::HTMLRenderer::Options renderOptions();
    // The markup the renderer gets: HTML as it stands, plain text escaped with its line breaks
    // turned into spaces and paragraph gaps.
    static std::string htmlForSource(const std::string& source);
    // The start second of a time mark "[mm:ss.hh]" (ASCII digits only, every field two digits);
    // none for anything else. Trailing whitespace after the "]" is allowed.
    static std::optional<float> timeOfMark(std::u16string_view mark);

private:
    std::string m_str;
    std::vector<text::Range> m_groupRanges;
    std::vector<float> m_groupTimeline;
    std::optional<text::AttributedString> m_text;
};
