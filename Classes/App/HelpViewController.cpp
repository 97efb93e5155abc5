/*
 * Runs the help screen. loadView builds a paging scroll view of six picture pages, the covers, the
 * text list, the dots and the start button, and reads every page's texts from localized keys. The
 * first viewWillAppear lays out the pages and calls start, which opens the covers in three chained
 * animations. Scrolling drives the texts' fade, the dots and the start button. The start button
 * records the version as read, and stop closes the covers, slides them off and tells the delegate.
 * Each animation completion does nothing once the controller or its covers are gone.
 */
#include "Classes/App/HelpViewController.h"

#include "Classes/Views/AppInfoHelper.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>

namespace {

// The number of text lines of each page; the keys are "help.page<page>.text<line>".
constexpr int kLinesPerPage[HelpViewController::kPageCount] = {3, 3, 2, 3, 2, 2};

constexpr double kTextListTopMargin = 8;
constexpr double kTextListMaxWidth = 480;
constexpr double kControlsBand = 36; // the dots and the start button, along the bottom
constexpr double kStartButtonWidth = 150;
constexpr double kStartButtonHeight = 36;

gfx::Image named(const char* name) {
    return gfx::Image::named(name).value_or(gfx::Image());
}

gfx::AffineTransform down(double y) {
    return gfx::AffineTransform::translation(0, y);
}

} // namespace

bool HelpViewController::shouldShow() {
    const auto read = fnd::UserDefaults::standardUserDefaults().stringForKey(kReadVersionKey);
    // The pages show when no version is stored or the stored one differs from the running version,
    // so any change of version shows them again.
    return !read || *read != AppInfoHelper::appVersion();
}

void HelpViewController::markRead() {
    auto& defaults = fnd::UserDefaults::standardUserDefaults();
    defaults.setString(kReadVersionKey, AppInfoHelper::appVersion());
    // A failed write is only logged, not retried.
    fnd::logIfFailed("writing out that the help pages were read", defaults.synchronize());
}

// ---------------------------------------------------------------------------------------------
// The view

void HelpViewController::loadView() {
    ui::ViewController::loadView();
    auto root = view();
    root->setBackgroundColor(gfx::Color::black());
    const double w = root->bounds().width();
    const double h = root->bounds().height();

    m_scrollView =
        std::make_shared<ui::ScrollView>(gfx::Rect{0, 0, w, std::max(0.0, h - kBottomCoverOpenHeight)});
    m_scrollView->pagingEnabled = true;
    m_scrollView->showsHorizontalScrollIndicator = false;
    m_scrollView->showsVerticalScrollIndicator = false;
    m_scrollView->setBackgroundColor(gfx::Color::clear());
    m_scrollView->setAutoresizingMask(ui::kFlexibleSize);
    // It stays hidden until openCoverWithDelay reveals it.
    m_scrollView->setHidden(true);
    m_scrollView->setIdentifier("helpPages");
    // shared_from_this requires the controller to be owned by a shared_ptr by the time its view
    // loads; the delegate link is weak.
    m_scrollView->setDelegate(std::weak_ptr<ui::ScrollViewDelegate>(
        std::static_pointer_cast<HelpViewController>(shared_from_this())));
    root->addSubview(m_scrollView);

    // Image names count from 1, so help_page_1.jpg belongs to page index 0.
    for (long page = 1; page <= kPageCount; ++page) {
        auto pageView = std::make_shared<ui::View>();
        pageView->setBackgroundColor(gfx::Color::clear());
        auto picture =
            std::make_shared<ui::ImageView>(named(("help_page_" + std::to_string(page) + ".jpg").c_str()));
        // The shadow follows the picture's bounds (the picture is opaque; its background colour
        // is what the shadow is cast from).
        picture->setBackgroundColor(gfx::Color::white());
        picture->layer().shadowColor = gfx::Color::black();
        picture->layer().shadowOpacity = 0.65;
        picture->layer().shadowOffset = {0, 0};
        picture->layer().shadowRadius = 10;
        // Without clipping, the shadow can draw outside the picture's frame.
        picture->setClipsToBounds(false);
        pageView->addSubview(picture);
        m_scrollView->addSubview(pageView);
        m_pages.push_back(pageView);
        m_pictures.push_back(picture);
    }

    // The covers are added after the scroll view, so they lie over the pictures.
    m_covers = CoverViews::addTo(*root);

    const double listWidth = std::min(w, kTextListMaxWidth);
    // The list is centred, at most 480 wide, and fills the open cover between the 8-point top
    // margin and the bottom band: with h 480, it starts at y 335 and is 153 - 8 - 36 = 109 high.
    m_textListView = std::make_shared<HelpTextListView>(
        gfx::Rect{std::floor((w - listWidth) / 2), h - kBottomCoverOpenHeight + kTextListTopMargin, listWidth,
                  kBottomCoverOpenHeight - kTextListTopMargin - kControlsBand});
    m_textListView->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                        ui::Autoresizing::FlexibleLeftMargin |
                                        ui::Autoresizing::FlexibleRightMargin);
    m_textListView->setUserInteractionEnabled(false);
    root->addSubview(m_textListView);

    m_pageControl =
        std::make_shared<HelpPageControl>(gfx::Rect{0, h - kControlsBand + 2, w, kControlsBand - 12});
    m_pageControl->setNumberOfPages(kPageCount);
    m_pageControl->setAutoresizingMask(ui::Autoresizing::FlexibleWidth | ui::Autoresizing::FlexibleTopMargin);
    m_pageControl->setIdentifier("helpPageControl");
    // Each target checks this weak reference first, so an action that arrives after the controller
    // is gone does nothing.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    m_pageControl->addTarget(
        ui::ControlEvent::ValueChanged,
        [this, weak](ui::Control&) {
            if (weak.lock()) pageControlValueChanged();
        },
        this);
    root->addSubview(m_pageControl);

    m_startButton =
        std::make_shared<ui::Button>(gfx::Rect{std::floor((w - kStartButtonWidth) / 2), h - kControlsBand - 8,
                                               kStartButtonWidth, kStartButtonHeight});
    m_startButton->setTitle(fnd::L("help.start.button"));
    m_startButton->setTitleColor(gfx::Color::white());
    m_startButton->titleLabel().setFont(gfx::Font::boldSystemFont(17));
    m_startButton->setTitleShadowColor(gfx::Color::black().withAlpha(0.35));
    m_startButton->titleLabel().setShadowOffset({0, -1});
    m_startButton->setBackgroundImage(named("login_button_bg.png").stretchable(8, 0));
    m_startButton->setBackgroundImage(named("login_button_bg_on.png").stretchable(8, 0),
                                      ui::ControlState::Highlighted);
    m_startButton->setAutoresizingMask(ui::Autoresizing::FlexibleTopMargin |
                                       ui::Autoresizing::FlexibleLeftMargin |
                                       ui::Autoresizing::FlexibleRightMargin);
    m_startButton->setIdentifier("helpStartButton");
    // action wraps a member function as a control handler guarded by the same weak check.
    auto action = [this, weak](void (HelpViewController::*fn)()) {
        return [this, weak, fn](ui::Control&) {
            if (weak.lock()) (this->*fn)();
        };
    };
    // The pressed effect turns on when a touch goes down or drags back in, and every way a touch
    // ends or leaves turns it off.
    m_startButton->addTarget(ui::ControlEvent::TouchDown | ui::ControlEvent::TouchDragEnter,
                             action(&HelpViewController::addStartButtonPressedEffect), this);
    m_startButton->addTarget(ui::ControlEvent::TouchUpInside | ui::ControlEvent::TouchUpOutside |
                                 ui::ControlEvent::TouchDragExit | ui::ControlEvent::TouchCancel,
                             action(&HelpViewController::cancelStartButtonPressedEffect), this);
    // TouchUpInside triggers both the effect's cancel and startButtonTapped.
    m_startButton->addTarget(ui::ControlEvent::TouchUpInside, action(&HelpViewController::startButtonTapped),
                             this);
    root->addSubview(m_startButton);

    m_helpTexts.clear();
    for (long page = 0; page < kPageCount; ++page) {
        std::vector<std::string> lines;
        // For page index 2 this reads help.page3.text1 through help.page3.text3, as many keys as
        // kLinesPerPage gives.
        for (int line = 1; line <= kLinesPerPage[page]; ++line)
            lines.push_back(fnd::L("help.page" + std::to_string(page + 1) + ".text" + std::to_string(line)));
        m_helpTexts.push_back(std::move(lines));
    }
    // The first page's texts are in place before any scroll event arrives.
    m_textListView->setTexts(m_helpTexts[0]);
}

void HelpViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (m_started) return; // back from a screen shown over the pages: they stay as they are
    m_started = true;
    // The texts and dots stay transparent until the covers finish opening; the start button stays
    // hidden until the last page is reached.
    m_startButton->setHidden(true);
    m_textListView->setAlpha(0);
    m_pageControl->setAlpha(0);
    layoutPages();
    start();
}

void HelpViewController::layoutPages() {
    const double w = m_scrollView->bounds().width();
    const double h = m_scrollView->bounds().height();
    // Each page is one scroll-view width wide. Each picture is centred horizontally and rests on
    // the page's bottom edge, so a picture taller than the page starts above its top.
    m_scrollView->setContentSize({w * double(kPageCount), h});
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->setFrame({w * double(i), 0, w, h});
        const gfx::Size s = m_pictures[i]->image().size();
        m_pictures[i]->setFrame({std::floor((w - s.width) / 2), std::floor(h - s.height), s.width, s.height});
    }
}

void HelpViewController::viewDidUnload() {
    // All views are dropped, so the getters return null. m_started and the texts are kept, so a
    // view that loads again does not run start again.
    m_covers = {};
    m_textListView.reset();
    m_scrollView.reset();
    m_pageControl.reset();
    m_startButton.reset();
    m_pages.clear();
    m_pictures.clear();
    ui::ViewController::viewDidUnload();
}

double HelpViewController::bottomCoverOpenOffset() const {
    const auto* root = viewIfLoaded();
    // The offset is 0 when the view is not loaded or there is no bottom cover.
    if (!root || !m_covers.bottom) return 0;
    // The laid-out top edge: the model centre and bounds, whatever the transform does now.
    const double closedTop = m_covers.bottom->center().y - m_covers.bottom->bounds().height() / 2;
    // With a view 480 high and the closed top of the bottom cover at 240, the open top is 327 and
    // the offset is 87.
    return (root->bounds().height() - kBottomCoverOpenHeight) - closedTop;
}

void HelpViewController::setCovers(double top, double bottom) {
    // The covers move only vertically from their laid-out place; offsets of 0 put them back there.
    m_covers.top->setTransform(down(top));
    m_covers.bottom->setTransform(down(bottom));
}

// ---------------------------------------------------------------------------------------------
// Covers

void HelpViewController::start() {
    // start either closes the covers in from off the screen first, or opens them from where they
    // lie after kStartOpenDelay.
    if (m_closeCoversAtStart)
        closeAndOpenCover();
    else
        openCoverWithDelay(kStartOpenDelay);
}

void HelpViewController::openCoverWithDelay(double delay) {
    if (!m_covers.top) return;
    auto root = view();
    // The texture replaces the black background only as the pictures are revealed.
    root->setBackgroundColor(std::nullopt);
    root->setBackgroundPatternImage(named("help_bg_texture"));
    m_scrollView->setHidden(false);
    // The offset is read once before animating, so all three steps aim at the same resting place.
    const double d = bottomCoverOpenOffset();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::animate(
        kOpenDuration, delay, {}, [this, d] { setCovers(kTopCoverOpenOffset - 10, d + 10); },
        [this, weak, d](bool) {
            if (!weak.lock() || !m_covers.top) return;
            ui::animate(
                kSpringDuration, 0, {}, [this, d] { setCovers(kTopCoverOpenOffset + 7, d - 7); },
                [this, weak, d](bool) {
                    if (!weak.lock() || !m_covers.top) return;
                    ui::AnimationOptions interactive;
                    // The last step accepts touches and fades in the texts and dots as the covers
                    // settle.
                    interactive.allowUserInteraction = true;
                    ui::animate(
                        kSpringDuration, 0, interactive,
                        [this, d] {
                            setCovers(kTopCoverOpenOffset, d);
                            m_textListView->setAlpha(1);
                            m_pageControl->setAlpha(1);
                        },
                        [this, weak](bool) {
                            if (!weak.lock() || !m_covers.top) return;
                            // The open top cover lies over the pictures.
                            ui::Layer& layer = m_covers.top->layer();
                            // The shadow is drawn only if the cover's bounds are not clipped.
                            m_covers.top->setClipsToBounds(false);
                            layer.shadowColor = gfx::Color::black();
                            layer.shadowOffset = {0, 0.5};
                            layer.shadowOpacity = 0.1;
                            m_covers.top->setNeedsDisplay();
                        });
                });
        });
}

void HelpViewController::closeAndOpenCover() {
    if (!m_covers.top) return;
    view()->setBackgroundColor(gfx::Color::clear());
    view()->setBackgroundPatternImage(gfx::Image());
    m_scrollView->setHidden(true);
    // The covers jump off the screen without animation, then animate to closed, so they slide in.
    ui::performWithoutAnimation([this] { m_covers.moveOffScreen(); });
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::animate(
        kCloseDuration, 0, {}, [this] { m_covers.close(); },
        [this, weak](bool) {
            if (weak.lock()) openCoverWithDelay(kReopenDelay);
        });
}

void HelpViewController::stop() {
    // m_stopping makes stop run only once; nothing clears it, and it also makes
    // scrollViewDidScroll return early.
    if (m_stopping || !m_covers.top) return;
    m_stopping = true;
    ui::AnimationOptions interactive;
    interactive.allowUserInteraction = true;
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::animate(
        kCloseDuration, 0, interactive,
        [this] {
            m_covers.close();
            m_textListView->setAlpha(0);
            m_pageControl->setAlpha(0);
            // Everything shown on the covers fades out as they close.
            m_startButton->setAlpha(0);
        },
        [this, weak](bool) {
            if (!weak.lock() || !m_covers.top) return;
            view()->setBackgroundColor(gfx::Color::clear());
            view()->setBackgroundPatternImage(gfx::Image());
            m_scrollView->setHidden(true);
            // After kLeaveDelay the closed covers slide off the screen, and then the delegate is
            // told if it still exists.
            ui::animate(
                kCloseDuration, kLeaveDelay, {}, [this] { m_covers.moveOffScreen(); },
                [this, weak](bool) {
                    if (!weak.lock()) return;
                    if (auto d = delegate()) d->helpViewControllerDidFinish(*this);
                });
        });
}

// ---------------------------------------------------------------------------------------------
// Pages

void HelpViewController::fadeElementsForPageAtIndex(long page, double percent) {
    // The call is ignored before the view loads and for page indices outside 0 to 5.
    if (!m_textListView || page < 0 || page >= kPageCount) return;
    m_textListView->setTexts(m_helpTexts[std::size_t(page)]);
    m_textListView->setAlpha(percent);
    // Every page but the last shows the dots; the last page shows the start button at the same
    // fade instead.
    if (page < kPageCount - 1) {
        m_startButton->setHidden(true);
        m_pageControl->setHidden(false);
    } else {
        m_startButton->setHidden(false);
        m_startButton->setAlpha(percent);
        m_pageControl->setHidden(true);
    }
}

void HelpViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
    const double w = scrollView.bounds().width();
    if (!(w > 0) || m_stopping) return;
    const double x = scrollView.contentOffset().x;
    // This picks the page whose origin is nearest the offset: with w 320 and x 500, floor((500 -
    // 160) / 320) + 1 = 2.
    const long page = std::clamp(long(std::floor((x - w / 2) / w)) + 1, 0L, kPageCount - 1);
    // r is the distance from that page's origin in half-widths, so percent is 1 when the page is
    // aligned and falls to 0 halfway between pages: for x 500, r = 140 / 160 = 0.875 and percent
    // is 0.125.
    const double r = std::abs(x - w * double(page)) / (w / 2);
    double percent = r > 1 ? r - 1 : 1 - r;
    // Pulled past either end: the page in view stays fully shown.
    if ((page == kPageCount - 1 && x > w * double(page)) || (page == 0 && x < 0)) percent = 1;
    fadeElementsForPageAtIndex(page, std::clamp(percent, 0.0, 1.0));
    // While a scroll started from the dots runs, the dots keep the page that was tapped.
    if (!m_pageControlBeingUsed) m_pageControl->setCurrentPage(page);
}

void HelpViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    // A drag hands the dots back to the scroll position.
    m_pageControlBeingUsed = false;
}

void HelpViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
    // The end of a deceleration also hands the dots back.
    m_pageControlBeingUsed = false;
}

void HelpViewController::pageControlValueChanged() {
    if (!m_scrollView) return;
    // The scroll that follows must not move the dots back through the pages it passes.
    m_pageControlBeingUsed = true;
    m_pageControl->setNeedsDisplay();
    // This scrolls, animated, to the page the dots show: page 3 at width 320 is offset 960.
    m_scrollView->setContentOffset({m_scrollView->bounds().width() * double(m_pageControl->currentPage()), 0},
                                   true);
}

// ---------------------------------------------------------------------------------------------
// The start button

void HelpViewController::startButtonTapped() {
    if (m_stopping) return; // a second tap while closing changes nothing
    // The version is recorded before the covers begin to close.
    markRead();
    stop();
}

void HelpViewController::addStartButtonPressedEffect() {
    // The pressed look is a one-point top content inset; the cancel sets all insets back to zero.
    if (m_startButton) m_startButton->setContentEdgeInsets({1, 0, 0, 0});
}

void HelpViewController::cancelStartButtonPressedEffect() {
    if (m_startButton) m_startButton->setContentEdgeInsets({0, 0, 0, 0});
}
