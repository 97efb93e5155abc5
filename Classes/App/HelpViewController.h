// HelpViewController: the help pages. Two covers open onto six pictures with up to three numbered
// lines of text each; the user pages through them by dragging or with the dots, and the start
// button of the last page records the version read, closes the covers, opens them off the screen
// and tells the delegate, which takes the screen away. Every move runs on the run loop's clock.
// Main thread only; presented and owned by the window's root screen.
#pragma once

#include "Classes/App/CoverScreens.h"
#include "Classes/App/HelpPageControl.h"
#include "Classes/App/HelpTextListView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/ViewController.h"

#include <memory>
#include <string>
#include <vector>

class HelpViewController;

class HelpViewControllerDelegate {
public:
    virtual ~HelpViewControllerDelegate() = default;
    virtual void helpViewControllerDidFinish(HelpViewController& controller) = 0;
};

class HelpViewController : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    static constexpr long kPageCount = 6;
    // The user-defaults key of the application version whose help pages were read to the end.
    static constexpr const char* kReadVersionKey = "HelpViewReadVersion";
    // How much of the bottom cover stays in view once open (it carries the texts and the dots).
    static constexpr double kBottomCoverOpenHeight = 153;
    // The opening: the top cover rises past its rest by 10, the bottom one drops past by 10, then
    // both spring back.
    static constexpr double kTopCoverOpenOffset = -167;
    static constexpr double kOpenDuration = 0.3;
    static constexpr double kSpringDuration = 0.12;
    static constexpr double kCloseDuration = 0.3;
    static constexpr double kStartOpenDelay = 0.3; // start(): covers closed as laid out
    static constexpr double kReopenDelay = 0.4;    // after closing in from off the screen
    static constexpr double kLeaveDelay = 0.4;     // stop(): closed, then off the screen

    // Whether the help pages have not been read to the end for this application version.
    static bool shouldShow();

    void setCloseCoversAtStart(bool close) { m_closeCoversAtStart = close; }
    bool closeCoversAtStart() const { return m_closeCoversAtStart; }
    void setDelegate(std::weak_ptr<HelpViewControllerDelegate> d) { m_delegate = std::move(d); }
    std::shared_ptr<HelpViewControllerDelegate> delegate() const { return m_delegate.lock(); }

    // Records this application version as read, written out at once.
    void markRead();
    void start();
    void stop();
    void openCoverWithDelay(double delay);
    void closeAndOpenCover();
    // Shows page `page`'s texts at `percent` (0..1) and the last page's start button or the dots.
    void fadeElementsForPageAtIndex(long page, double percent);

    // Actions.
    void startButtonTapped();
    void addStartButtonPressedEffect();
    void cancelStartButtonPressedEffect();
    void pageControlValueChanged();

    // The views (null before the view loads and after it unloads).
    ui::ScrollView* scrollView() const { return m_scrollView.get(); }
    HelpPageControl* pageControl() const { return m_pageControl.get(); }
    HelpTextListView* textListView() const { return m_textListView.get(); }
    ui::Button* startButton() const { return m_startButton.get(); }
    ui::ImageView* topCoverView() const { return m_covers.top.get(); }
    ui::ImageView* bottomCoverView() const { return m_covers.bottom.get(); }
    const std::vector<std::shared_ptr<ui::ImageView>>& pictures() const { return m_pictures; }
    const std::vector<std::vector<std::string>>& helpTexts() const { return m_helpTexts; }
    bool pageControlBeingUsed() const { return m_pageControlBeingUsed; }
    // The bottom cover's move from closed to open: its top edge ends kBottomCoverOpenHeight above
    // the view's bottom.
    double bottomCoverOpenOffset() const;

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;

    // ScrollViewDelegate
    void scrollViewDidScroll(ui::ScrollView& scrollView) override;
    void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

private:
    void layoutPages();
    void setCovers(double top, double bottom);

    bool m_pageControlBeingUsed = false;
    std::vector<std::vector<std::string>> m_helpTexts;
    CoverViews m_covers;
    std::shared_ptr<HelpTextListView> m_textListView;
    bool m_closeCoversAtStart = false;
    std::shared_ptr<ui::ScrollView> m_scrollView;
    std::shared_ptr<HelpPageControl> m_pageControl;
    std::weak_ptr<HelpViewControllerDelegate> m_delegate;
    std::shared_ptr<ui::Button> m_startButton;
    std::vector<std::shared_ptr<ui::View>> m_pages;
    std::vector<std::shared_ptr<ui::ImageView>> m_pictures;
    bool m_started = false;
    bool m_stopping = false;
};
