// LyricsInfo: the timed text of one storylet — its styled text, the character range of each
// sentence group in that text and the second at which each group starts in the audio. The item
// makes a new one on every request; the audio player keeps the one of its current item and the
// reader reads through the player. Main thread.
#pragma once

#include "Platform/Text/Range.h"

#include <vector>

namespace text {
class AttributedString;
}

class LyricsInfo {
public:
    virtual ~LyricsInfo() = default;

    // The styled text. Implementations may build it (and the two lists) on the first call, so a
    // consumer asks for the text before the ranges and the times.
    virtual const text::AttributedString& text() = 0;
    // One range per sentence group (UTF-16 code units into text()), in text order.
    virtual const std::vector<text::Range>& groupRanges() = 0;
    // One start time per sentence group, in seconds, in the order of the marks in the source
    // (neither sorted nor checked). Read by the player 50 times a second: it returns the kept
    // list, never a copy.
    virtual const std::vector<float>& groupTimeline() = 0;
};
