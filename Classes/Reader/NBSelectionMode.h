// The selection modes of the reader's text view and its highlight; the integers are stored and
// compared by the reader.
#pragma once

enum class NBSelectionMode : int {
    Word = 0,   // a long press
    Group = 1,  // a tap, or the sentence group being spoken
    Phrase = 2, // a long press held still for the waiting time ("idiom" in the colour names)
};
