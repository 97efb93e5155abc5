// NewsFooterView: the footer of the storylet list (and of the word book): a thin strip under a
// list with rows, or a picture with a status and a guide text filling the table when the list is
// empty. Main thread only; held by the table it is the footer of and by the screen that made it.
#pragma once

#include "Platform/UI/Control.h"

#include <memory>

class NewsFooterView : public ui::View {
public:
    // The stored integers are the ones callers pass around.
    enum class Mode { Thin = 0, FolderList = 1, Favorites = 2, Downloads = 3, WordBook = 4, Search = 5 };
    static constexpr double kThinHeight = 4;
    static constexpr double kWidth = 320;

    explicit NewsFooterView(const gfx::Rect& frame);

    // Applies the mode's picture, texts and height (not kept). An empty-list mode is as tall as
    // the view holding the footer (the table), or keeps the present height while it has no holder.
    void setMode(Mode mode);
    void setMode(int mode);

    ui::ImageView& imageView() { return *m_imageView; }
    ui::Label& labelStatus() { return *m_labelStatus; }
    ui::Label& labelGuide() { return *m_labelGuide; }

    void layoutSubviews() override;

private:
    std::shared_ptr<ui::ImageView> m_imageView;
    std::shared_ptr<ui::Label> m_labelStatus;
    std::shared_ptr<ui::Label> m_labelGuide;
};
