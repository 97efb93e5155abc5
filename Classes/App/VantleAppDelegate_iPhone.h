// VantleAppDelegate_iPhone: the application delegate of the phone build - the four-tab bar
// (storylets, word book, profile, settings), the jump from a finished-download notification into
// the reader and the word-book synchronisation when the application resigns active.
// Main thread only; one instance, made by main().
#pragma once

#include "Classes/App/VantleAppDelegate.h"

#include <memory>

namespace ui {
class TabBarController;
class NavigationController;
} // namespace ui
class NewsViewController;
class WordListViewController;

class VantleAppDelegate_iPhone : public VantleAppDelegate {
public:
    bool didFinishLaunching(ui::Application& app, const fnd::Dictionary& options) override;
    void willResignActive(ui::Application& app) override;
    void willEnd(ui::Application& app) override;
    void didReceiveLocalNotification(ui::Application& app, const ui::LocalNotification& note) override;

    const std::shared_ptr<ui::TabBarController>& tabBarController() const { return m_tabBarController; }
    const std::shared_ptr<ui::NavigationController>& newsNavigationController() const {
        return m_newsNavigation;
    }
    const std::shared_ptr<ui::NavigationController>& wordListNavigationController() const {
        return m_wordListNavigation;
    }
    const std::shared_ptr<ui::NavigationController>& profileNavigationController() const {
        return m_profileNavigation;
    }
    const std::shared_ptr<ui::NavigationController>& settingsNavigationController() const {
        return m_settingsNavigation;
    }
    const std::shared_ptr<NewsViewController>& newsViewController() const { return m_newsViewController; }
    const std::shared_ptr<WordListViewController>& wordListViewController() const {
        return m_wordListViewController;
    }

private:
    void buildTabs();

    std::shared_ptr<ui::TabBarController> m_tabBarController;
    std::shared_ptr<ui::NavigationController> m_wordListNavigation;
    std::shared_ptr<ui::NavigationController> m_profileNavigation;
    std::shared_ptr<ui::NavigationController> m_newsNavigation;
    std::shared_ptr<ui::NavigationController> m_settingsNavigation;
    std::shared_ptr<WordListViewController> m_wordListViewController;
    std::shared_ptr<NewsViewController> m_newsViewController;
};
