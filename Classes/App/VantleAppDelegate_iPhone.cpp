/*
 * Builds the phone interface and routes application events into it. At launch it makes a window if
 * none exists, lets the shared delegate launch, then puts four navigation stacks under one tab bar
 * and makes that bar the window's root. Resigning and ending start the word book's sync, passing
 * whether the application is ending. An opened local notification selects the first tab and opens
 * the reader on the notification's storylet. The tab members are set only by buildTabs, so they
 * stay null when the base launch fails, and the later handlers check them before use.
 */
#include "Classes/App/VantleAppDelegate_iPhone.h"

#include "Classes/Dictionary/WordListViewController.h"
#include "Classes/Reader/ReaderOpening.h"
#include "Classes/Settings/SettingsViewController.h"
#include "Classes/Storylets/NewsViewController.h"
#include "Classes/Usage/ProfileViewController.h"
#include "Classes/Views/ToolBarView.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Graphics/Image.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Window.h"

bool VantleAppDelegate_iPhone::didFinishLaunching(ui::Application& app, const fnd::Dictionary& options) {
    // The window exists before launch, as the main interface file would make it.
    if (!window()) setWindow(std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds()));
    // The base launch comes first. If it fails, the method returns before any tab is built.
    const bool launched = VantleAppDelegate::didFinishLaunching(app, options);
    if (!launched) return false;

    buildTabs();
    // If the pattern image is missing, the window keeps its default background.
    if (auto pattern = gfx::Image::named("menu_bg.png")) window()->setBackgroundPatternImage(*pattern);
    window()->setRootViewController(m_tabBarController);
    window()->makeKeyAndVisible();
    return launched;
}

void VantleAppDelegate_iPhone::buildTabs() {
    m_newsViewController = std::make_shared<NewsViewController>();
    m_wordListViewController = std::make_shared<WordListViewController>();
    auto profile = std::make_shared<ProfileViewController>();
    auto settings = std::make_shared<SettingsViewController>();

    m_newsNavigation = std::make_shared<ui::NavigationController>(m_newsViewController);
    m_wordListNavigation = std::make_shared<ui::NavigationController>(m_wordListViewController);
    m_profileNavigation = std::make_shared<ui::NavigationController>(profile);
    m_settingsNavigation = std::make_shared<ui::NavigationController>(settings);

    // This order is the tab order: index 0 is the storylets tab, which didReceiveLocalNotification
    // selects.
    const std::vector<std::shared_ptr<ui::NavigationController>> list{
        m_newsNavigation, m_wordListNavigation, m_profileNavigation, m_settingsNavigation};
    // Customising comes before the tab items are copied below.
    customizeNavigationControllers(list);
    std::vector<std::shared_ptr<ui::ViewController>> tabs;
    for (const auto& navigation : list) {
        // The tab shows its root screen's item.
        navigation->tabBarItem() = navigation->viewControllers().front()->tabBarItem();
        tabs.push_back(navigation);
    }
    m_tabBarController = std::make_shared<ui::TabBarController>();
    m_tabBarController->setViewControllers(std::move(tabs));
    // The bar's art is the one the toolbar view paints too, so the two always match.
    if (auto art = gfx::Image::named(ToolBarView::kBackgroundImageName))
        m_tabBarController->tabBar().setBackgroundImage(*art);

    // The word book's Source: the reader opens over the word book, on the word's storylet alone.
    m_wordListViewController->setReaderOpener(
        [](ui::NavigationController& navigation, const std::string& newsID, std::shared_ptr<Words> word) {
            // A failure to open the reader is only logged; the word book stays as it is.
            fnd::logIfFailed("opening the reader from the word book",
                             openReaderAtWord(&navigation, newsID, std::move(word)));
        });
}

void VantleAppDelegate_iPhone::willResignActive(ui::Application& app) {
    VantleAppDelegate::willResignActive(app);
    // isEnding() tells the sync whether this resign precedes the application ending.
    if (m_wordListViewController) m_wordListViewController->startSync(isEnding());
}

void VantleAppDelegate_iPhone::willEnd(ui::Application& app) {
    VantleAppDelegate::willEnd(app);
    // Already in the background, no resign follows: the end's word-book run starts here.
    if (m_wordListViewController && app.applicationState() == ui::ApplicationState::Background)
        m_wordListViewController->startSync(true);
}

void VantleAppDelegate_iPhone::didReceiveLocalNotification(ui::Application& app,
                                                           const ui::LocalNotification& note) {
    VantleAppDelegate::didReceiveLocalNotification(app, note);
    // Only when the user opened the notification (the application came forward from it).
    if (app.applicationState() != ui::ApplicationState::Inactive) return;
    if (!m_tabBarController || !m_newsNavigation || !m_newsViewController) return;
    m_tabBarController->setSelectedIndex(0);
    // The storylet id may arrive as text or as an integer; an integer is turned into decimal text,
    // for example 42 becomes "42".
    const auto it = note.userInfo.find("NewsID");
    if (it == note.userInfo.end()) return;
    std::optional<std::string> newsID = it->second.asString();
    if (!newsID) {
        if (auto number = it->second.asInteger()) newsID = std::to_string(*number);
    }
    if (!newsID || newsID->empty()) return;
    // Popping to the root without animation makes the reader open over the storylet list, not over
    // whatever screen was left open.
    m_newsNavigation->popToRootViewController(false);
    m_newsViewController->enterReaderWithNewsID(*newsID, true);
}
