// The picture both launch screens open: a top cover down to a fixed seam and a bottom cover from
// the seam to the screen's bottom, together hiding the screen while closed. The covers slide by
// their transforms, so their frames stay where they were laid out (closed). Main thread only;
// the covers belong to the screen whose view they are added to.
#pragma once

#include "Platform/UI/Control.h"

#include <memory>

struct CoverViews {
    // Where the covers meet while closed, from the top (every device: the top cover's band with
    // the name keeps one size).
    static constexpr double kSeam = 240;

    std::shared_ptr<ui::ImageView> top;
    std::shared_ptr<ui::ImageView> bottom;

    // Adds both covers, closed, over everything `root` holds.
    static CoverViews addTo(ui::View& root);

    // Moves both covers just off the screen: the top one up, the bottom one down, each by its own
    // height (animated inside an animation block).
    void moveOffScreen() const;
    // Both back to their closed places.
    void close() const;
};
