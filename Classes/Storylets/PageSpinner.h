// The grey spinner the storylet's pushed pages (source page, translation) show in the middle of
// their content while it loads. Main thread only; the page's view holds it.
#pragma once

#include "Platform/UI/Controls.h"

#include <memory>

// A stopped, hidden spinner centred in `area` of `holder`, staying centred as the holder resizes.
inline std::shared_ptr<ui::ActivityIndicatorView> addPageSpinner(ui::View& holder, const gfx::Rect& area) {
    auto spinner = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorStyle::Gray);
    spinner->hidesWhenStopped = true;
    spinner->setHidden(true);
    spinner->setCenter(gfx::Point(area.midX(), area.midY()));
    spinner->setAutoresizingMask(ui::kFlexibleMargins);
    holder.addSubview(spinner);
    return spinner;
}
