/*
 * Lays out folder buttons in a two-column grid inside a scroll view and keeps the key and title of
 * the current folder. The constructor selects the folder matching defaultKey. Later touches go
 * through setSelected, which refuses folders that setDisabledFolders has marked as needing an
 * account. presentFolderView and hideFolderView only animate alpha and scale.
 */
#include "Classes/Storylets/StoryletFolderView.h"

#include "Platform/UI/Animation.h"

namespace {

// The platform's default duration of a block animation.
constexpr double kDefaultAnimationDuration = 0.2;

} // namespace

StoryletFolderView::StoryletFolderView(const gfx::Rect& frame,
                                       const std::vector<StoryletFolderDescription>& folders,
                                       const std::string& defaultKey)
    : ui::View(frame) {
    setBackgroundColor(gfx::Color(1, 1, 1, 0.8));

    m_scrollView = std::make_shared<ui::ScrollView>(bounds());
    m_scrollView->setAutoresizingMask(ui::kFlexibleSize);
    m_scrollView->bounces = true;
    m_scrollView->showsVerticalScrollIndicator = true;
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->setScrollEnabled(true);
    m_scrollView->scrollsToTop = false;
    addSubview(m_scrollView);

    // Holds the last button's lower edge for the content height. With no folders it stays 0, and
    // the content is only kMargin tall.
    double bottom = 0;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const auto& d = folders[i];
        auto button = std::make_shared<StoryletFolder>(d.key, d.title,
                                                       gfx::Image::named(d.imageName).value_or(gfx::Image{}));
        // Index 3 lands in column 1, row 1: x = 25 + 147 = 172 and y = 25 + 105 = 130.
        const double x = kMargin + double(i % 2) * (StoryletFolder::kWidth + kMargin);
        const double y = kMargin + double(i / 2) * (StoryletFolder::kHeight + kRowGap);
        button->setFrame(gfx::Rect(x, y, StoryletFolder::kWidth, StoryletFolder::kHeight));
        // A raw pointer is enough here, since m_folderButtons holds every button for the view's
        // whole life.
        StoryletFolder* raw = button.get();
        button->addTarget(
            ui::ControlEvent::TouchUpInside, [this, raw](ui::Control&) { setSelected(*raw); }, this);
        // If no key matches, nothing is selected and the current key and title stay empty.
        if (d.key == defaultKey) {
            button->setSelected(true);
            m_currentKeyName = d.key;
            m_currentTitle = d.title;
        }
        m_scrollView->addSubview(button);
        m_folderButtons.push_back(button);
        bottom = y + StoryletFolder::kHeight;
    }
    // The width matches the scroll view, so it only scrolls vertically. With five folders the last
    // row's top is y 235, bottom is 330, and the content is 355 tall.
    m_scrollView->setContentSize(gfx::Size(m_scrollView->bounds().width(), bottom + kMargin));
}

StoryletFolder* StoryletFolderView::folderWithKey(const std::string& key) const {
    for (const auto& b : m_folderButtons)
        if (b->keyName() == key) return b.get();
    return nullptr;
}

void StoryletFolderView::setSelected(StoryletFolder& folder) {
    if (folder.loginRequired()) return;
    for (const auto& b : m_folderButtons)
        b->setSelected(b.get() == &folder);
    m_currentKeyName = folder.keyName();
    m_currentTitle = folder.title();
}

void StoryletFolderView::setDisabledFolders(const std::optional<std::vector<std::string>>& keys) {
    for (const auto& b : m_folderButtons) {
        bool listed = false;
        // Passing nullopt or an empty list clears every mark.
        if (keys)
            for (const auto& k : *keys)
                listed = listed || k == b->keyName();
        b->setLoginRequired(listed);
    }
}

void StoryletFolderView::addTarget(std::function<void(StoryletFolder&)> action) {
    for (const auto& b : m_folderButtons) {
        StoryletFolder* raw = b.get();
        // The action does not check loginRequired, so it also runs for dimmed folders whose
        // selection was refused.
        b->addTarget(ui::ControlEvent::TouchUpInside, [action, raw](ui::Control&) { action(*raw); });
    }
}

void StoryletFolderView::presentFolderView() {
    m_scrollView->flashScrollIndicators();
    // The cover starts at double size without animation, so the block below shrinks it to normal
    // while it fades in from alpha 0.
    ui::performWithoutAnimation(
        [&] { m_scrollView->setTransform(gfx::AffineTransform::scale(kZoomScale, kZoomScale)); });
    ui::animate(kDefaultAnimationDuration, [&] {
        setAlpha(1);
        m_scrollView->setTransform(gfx::AffineTransform());
    });
}

// Reverses presentFolderView, which leaves the view at alpha 0 and double scale, the state the
// next presentation starts from.
void StoryletFolderView::hideFolderView() {
    ui::animate(kDefaultAnimationDuration, [&] {
        setAlpha(0);
        m_scrollView->setTransform(gfx::AffineTransform::scale(kZoomScale, kZoomScale));
    });
}
