// ProfileViewController: the root screen of the profile tab. Shows the signed-in user's name and
// avatar, the statistics (the service's points, listening points, word-book size, overall listening
// time) and, behind a two-position switch, a three-week graph of daily listening minutes. Lets the
// user change the name, change the avatar (base class) and tweet the listening time; a guest sees
// an overlay asking for a log-in or a sign-up. Figures come from UserInfoHelper while the screen
// is on show. Main thread only; owned by the profile tab's navigation controller.
#pragma once

#include "Classes/Usage/AvatarSelectableViewController.h"
#include "Classes/Usage/UserInfoHelper.h"
#include "Classes/Usage/UserProfile.h"
#include "Classes/Utils/GameCenter/GameCenterScreen.h"
#include "Classes/Views/SwitchButton.h"
#include "Platform/UI/TableView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {
class Label;
}
class HeaderSectionView;

// One row of the graph: a day's figures, its listening minutes and its share of the busiest day.
class DayInfoWrapper {
public:
    static std::shared_ptr<DayInfoWrapper> wrapperWithDayInfo(const UserProfile& dayInfo, int percent);

    UserProfile dayInfo;
    bool animated = false;
    long long minute = 0;
    int percent = 0; // 0 to 100
};

class ProfileViewController : public AvatarSelectableViewController,
                              public UserInfoHelperDelegate,
                              public SwitchButtonDelegate,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate,
                              public ui::AlertViewDelegate,
                              public GameCenterScreenDelegate {
public:
    static constexpr int kGraphDays = 21;
    static constexpr double kGraphBarWidth = 220;
    static constexpr double kPageWidth = 320;

    ProfileViewController();
    ~ProfileViewController() override;
    std::string iconImageName() const override { return "tabbar_profile.png"; }

    // --- figures as the screen writes them ---
    // Whole numbers with "," between groups of three digits.
    static std::string numberFormat(long long value);
    // Overall listening minutes of a time in seconds (rounded up; 0 when absent, or past what a
    // lifetime holds).
    static long long listeningMinutes(std::optional<double> seconds);
    // A points figure as the labels show it: none when absent, negative or past what a lifetime
    // can earn.
    static std::optional<long long> shownPoints(std::optional<double> points);
    // The tweet's text for `minutes` of listening with the template's one placeholder: "2Hour5Min"
    // put in, or " #vantle" when there is nothing to tell.
    static std::string tweetText(const std::string& templ, long long minutes);
    // The 21 day keys the graph shows (oldest first): three whole weeks, Sunday to Saturday, ending
    // with this week's Saturday, counted in calendar days whatever the clock or daylight saving do.
    static std::vector<fnd::Date> graphDayKeys(fnd::Date now);
    // The graph rows for the window from the days received (matched by day key: missing days are
    // empty, days outside the window are left out).
    static std::vector<std::shared_ptr<DayInfoWrapper>> wrappersForDays(const std::vector<fnd::Date>& window,
                                                                        const std::vector<UserProfile>& days);

    // --- actions ---
    void tweetButtonPressed();
    // The tweet's text for what is shown now.
    std::string currentTweetText() const;
    void statsButtonPressed();
    void graphButtonPressed();
    void loginButtonPressed();
    void bindingButtonPressed();
    void changeFullname() override;
    // Game Center's achievements and leaderboard: shown when available and a player is logged in,
    // a log-in asked for when available but nobody is; nothing otherwise (so nothing here, where
    // Game Center is switched off, and the buttons stay hidden).
    void archievementButtonPressed();
    void leaderboardButtonPressed();

    // --- UserInfoHelperDelegate ---
    void receivedProfile(const UserProfile& profile) override;
    void receivedMultiDaysInfo(const std::vector<UserProfile>& days) override;
    void receivedUserName(const std::optional<std::string>& name) override;
    // The number of completed achievements goes on the achievements button.
    void receivedAwardCount(std::optional<std::int64_t> count) override;
    // --- SwitchButtonDelegate ---
    void switchButton(SwitchButton& sender, long index) override;
    // --- graph table ---
    long numberOfSections(ui::TableView&) override;
    long numberOfRows(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, ui::IndexPath ip) override;
    std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 43; }
    std::optional<double> heightForHeader(ui::TableView&, long) override { return 38; }
    std::shared_ptr<ui::View> viewForHeader(ui::TableView&, long section) override;
    // --- the name alert ---
    void clickedButtonAtIndex(ui::AlertView& alert, long index) override;
    using AvatarSelectableViewController::clickedButtonAtIndex;
    // --- the Game Center screens ---
    void gameCenterScreenDidFinish(GameCenterScreen& screen) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- what the screen holds (tests) ---
    int currentMode() const { return m_currentMode; }
    const std::vector<std::shared_ptr<DayInfoWrapper>>& daysInfoArray() const { return m_daysInfoArray; }
    bool graphLoaded() const { return m_graphLoaded; }
    const std::shared_ptr<ui::View>& statsView() const { return m_statsView; }
    const std::shared_ptr<ui::TableView>& graphView() const { return m_graphView; }
    const std::shared_ptr<ui::Label>& vRPPointLabel() const { return m_vRPPointLabel; }
    const std::shared_ptr<ui::Label>& vRPPointUnitLabel() const { return m_vRPPointUnitLabel; }
    const std::shared_ptr<ui::Label>& listeningPointLabel() const { return m_listeningPointLabel; }
    const std::shared_ptr<ui::Label>& wordsCountLabel() const { return m_wordsCountLabel; }
    const std::shared_ptr<ui::Label>& timeHourLabel() const { return m_timeHourLabel; }
    const std::shared_ptr<ui::Label>& timeHourUnitLabel() const { return m_timeHourUnitLabel; }
    const std::shared_ptr<ui::Label>& timeMinLabel() const { return m_timeMinLabel; }
    const std::shared_ptr<ui::Label>& timeMinUnitLabel() const { return m_timeMinUnitLabel; }
    const std::shared_ptr<ui::Button>& usernameButton() const { return m_usernameButton; }
    const std::shared_ptr<ui::View>& loginRequiredView() const { return m_loginRequiredView; }
    const std::shared_ptr<ui::Label>& loginRequiredLabel() const { return m_loginRequiredLabel; }
    const std::shared_ptr<ui::Button>& loginButton() const { return m_loginButton; }
    const std::shared_ptr<ui::Button>& bindingButton() const { return m_bindingButton; }
    const std::shared_ptr<ui::View>& headerView() const { return m_headerView; }
    const std::shared_ptr<SwitchButton>& switchButtonView() const { return m_switchButton; }
    const std::shared_ptr<ui::AlertView>& nameAlert() const { return m_nameAlert; }
    const std::shared_ptr<ui::Button>& achievementButton() const { return m_achievementButton; }
    const std::shared_ptr<ui::Button>& leaderboardButton() const { return m_leaderboardButton; }
    const std::shared_ptr<GameCenterScreen>& gameCenterScreen() const { return m_gameCenterScreen; }
    bool tweetEnabled() const;

private:
    void buildViews();
    void setMode(int mode);
    void showUserName(const std::optional<std::string>& name);
    void reloadGraph();
    void layoutGameCenterButtons();
    void showGameCenterScreen(GameCenterScreenKind kind);
    std::string dayText(const fnd::Date& dayKey, const std::string& format) const;

    int m_currentMode = 0;
    bool m_graphLoaded = false;
    long long m_overallMinutes = 0;
    std::vector<fnd::Date> m_graphWindow;
    std::vector<std::shared_ptr<DayInfoWrapper>> m_daysInfoArray;

    // The phone-wide column that holds the screen's content.
    std::shared_ptr<ui::View> m_column;
    std::shared_ptr<ui::View> m_statsView;
    std::shared_ptr<ui::TableView> m_graphView;
    std::shared_ptr<ui::Label> m_vRPPointLabel, m_vRPPointUnitLabel, m_listeningPointLabel, m_wordsCountLabel;
    std::shared_ptr<ui::Label> m_listeningPointCaption;
    std::shared_ptr<ui::Label> m_timeHourLabel, m_timeHourUnitLabel, m_timeMinLabel, m_timeMinUnitLabel;
    std::shared_ptr<ui::View> m_headerView;
    std::shared_ptr<ui::Button> m_usernameButton;
    std::shared_ptr<ui::View> m_loginRequiredView;
    std::shared_ptr<ui::Label> m_loginRequiredLabel;
    std::shared_ptr<ui::Button> m_bindingButton, m_loginButton;
    std::shared_ptr<SwitchButton> m_switchButton;
    std::shared_ptr<ui::Button> m_tweetButton;
    std::shared_ptr<ui::AlertView> m_nameAlert;
    std::shared_ptr<ui::Button> m_achievementButton, m_leaderboardButton;
    std::shared_ptr<GameCenterScreen> m_gameCenterScreen;
};
