// What the end-to-end tests read in a screenshot of the reader (a phone, scale 2).
#pragma once

#include "Platform/Graphics/Image.h"

namespace reader_shots {

// How many pixels of the reader's text area carry the blue of the spoken group's highlight.
inline int litPixels(const gfx::Image& shot) {
    int blue = 0;
    for (int y = 100; y < 840; y += 4)
        for (int x = 20; x < 620; x += 4) {
            const auto p = shot.pixel(x, y);
            if (p.b > 200 && p.r < 60 && p.g > 100 && p.g < 170) ++blue;
        }
    return blue;
}

} // namespace reader_shots
