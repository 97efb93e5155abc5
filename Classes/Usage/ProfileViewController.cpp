/*
 * Runs the profile screen on top of the avatar base. One phone-wide column holds the name, the
 * Game Center buttons, a two-way switch and two side-by-side pages: the summary figures and a
 * weekly graph table that slides over them. Each appearance makes the screen UserInfoHelper's
 * delegate and asks for the profile, the award count and the days of the graph window; the replies
 * come back through receivedProfile, receivedAwardCount and receivedMultiDaysInfo, and
 * viewWillDisappear unregisters. Static helpers turn the service's raw values into shown figures,
 * graph rows and tweet text. Guests see an overlay with login and sign-up buttons and cannot
 * tweet.
 */
#include "Classes/Usage/ProfileViewController.h"

#include "Classes/API/AppUserAuthViewController.h"
#include "Classes/API/AppUserAuthentication.h"
#include "Classes/API/VantleAPI.h"
#include "Classes/App/VantleAppDelegate.h"
#include "Classes/Usage/ProfileTweet.h"
#include "Classes/Views/AlertViewWithTextField.h"
#include "Classes/Views/DateTimeHelper.h"
#include "Classes/Views/HeaderSectionView.h"
#include "Classes/Views/ResetHelper.h"
#include "Classes/Views/UIViewControllerCustomBackButton.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Queues.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"

#include <algorithm>
#include <cmath>

namespace {

// Day keys are GMT midnights, whole multiples of this count of seconds.
constexpr double kSecondsPerDay = 86400;
constexpr double kUnitGap = 4;
// The right edge that both the minute unit and the words count line up against.
constexpr double kMinuteUnitRight = 300;

// Every label on the screen gets a clear background and a one-point white shadow to the lower
// right.
std::shared_ptr<ui::Label> makeLabel(const gfx::Rect& frame, const gfx::Font& font, gfx::Color color) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(color);
    label->setBackgroundColor(gfx::Color::clear());
    label->setShadowColor(gfx::Color::white());
    label->setShadowOffset({1, 1});
    return label;
}

// Sizes a label to its text, keeping its left edge and vertical centre.
void fit(ui::Label& label) {
    const gfx::Rect before = label.frame();
    label.sizeToFit();
    gfx::Rect after = label.frame();
    // A frame at y 44 and 34 high that fits to 30 high moves to y = 44 + (34 - 30) / 2 = 46;
    // integral() then snaps the frame to whole points.
    after.origin.y = before.origin.y + (before.size.height - after.size.height) / 2;
    label.setFrame(after.integral());
}

// Keeps the width and moves the view so that its right edge lands on `right`; used to right-align
// labels after fit() has set their width.
void placeRightEdge(ui::View& view, double right) {
    gfx::Rect f = view.frame();
    f.origin.x = right - f.size.width;
    view.setFrame(f.integral());
}

// A day key's calendar date as the local noon of that date (safe to hand to code that takes the
// local date of a moment, in any zone).
fnd::Date localNoonOf(fnd::Date dayKey) {
    // The key's year, month and day are read in GMT because the key is that day's GMT midnight.
    auto c = fnd::Calendar(fnd::TimeZone::gmt()).components(dayKey);
    fnd::DateComponents noon;
    noon.year = c.year, noon.month = c.month, noon.day = c.day, noon.hour = 12;
    // If the device calendar cannot build the date, the key itself is returned.
    return fnd::Calendar(fnd::TimeZone::device()).date(noon).value_or(dayKey);
}

long long dayNumber(fnd::Date dayKey) {
    // floor keeps days before 1970 apart: a key of -86400 is day -1, and -1 second also falls on
    // day -1 rather than 0.
    return static_cast<long long>(std::floor(dayKey.secondsSince1970 / kSecondsPerDay));
}

} // namespace

// --- DayInfoWrapper ---

std::shared_ptr<DayInfoWrapper> DayInfoWrapper::wrapperWithDayInfo(const UserProfile& dayInfo, int percent) {
    // The percent is clamped to 0...100 so a bar never runs past its track; the minutes come from
    // listeningMinutes, the same rule the summary page uses.
    auto wrapper = std::make_shared<DayInfoWrapper>();
    wrapper->dayInfo = dayInfo;
    wrapper->percent = std::clamp(percent, 0, 100);
    wrapper->minute = ProfileViewController::listeningMinutes(dayInfo.playTime);
    return wrapper;
}

// --- figures ---

std::string ProfileViewController::numberFormat(long long value) {
    const bool negative = value < 0;
    // The magnitude is computed in unsigned arithmetic, so even the lowest long long, whose
    // negation would overflow a signed value, prints its digits.
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    const std::string digits = std::to_string(magnitude);
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        // A comma goes before each digit that has a multiple of three digits after it. For 1234567
        // (n = 7), commas fall before i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0) out += ',';
        out += digits[static_cast<std::size_t>(i)];
    }
    return negative ? "-" + out : out;
}

long long ProfileViewController::listeningMinutes(std::optional<double> seconds) {
    // Converted only when it fits: a time no lifetime holds (a broken log) counts as none.
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > kLifetimeUsageCeilings.seconds)
        return 0;
    // Partial minutes round up: 61 seconds shows as 2 minutes, and 1 second as 1.
    return static_cast<long long>(std::ceil(*seconds / 60));
}

std::optional<long long> ProfileViewController::shownPoints(std::optional<double> points) {
    // A NaN fails both comparisons, so it is turned away like a negative or over-ceiling value.
    // Accepted values are truncated, so 12.9 shows as 12.
    if (!points || !(*points >= 0 && *points <= double(kLifetimeUsageCeilings.points))) return std::nullopt;
    return static_cast<long long>(*points);
}

std::string ProfileViewController::tweetText(const std::string& templ, long long minutes) {
    // For 125 minutes, h = 2 and m = 5, so the template gets "2" + Hour + "5" + Min. A part whose
    // count is zero is left out, so 120 minutes gives the hours alone.
    const long long h = minutes / 60;
    const long long m = minutes % 60;
    const std::string hourPart = h >= 1 ? std::to_string(h) + fnd::L("Hour") : "";
    const std::string minutePart = m >= 1 ? std::to_string(m) + fnd::L("Min") : "";
    // Zero or negative minutes leave both parts empty, and the text is the hashtag alone.
    if (hourPart.empty() && minutePart.empty()) return " #vantle";
    return fnd::format(templ, {hourPart + minutePart});
}

std::vector<fnd::Date> ProfileViewController::graphDayKeys(fnd::Date now) {
    const fnd::Date today = DateTimeHelper::dateWithoutTime(now);
    // Weekday of the local date (1 Sunday ... 7 Saturday), read from the key in GMT.
    const int weekday = fnd::Calendar(fnd::TimeZone::gmt()).weekday(today);
    // Moves ahead to this week's Saturday: 3 days on a Wednesday (weekday 4), 0 on a Saturday. The
    // window therefore always ends with the current week, including days not yet reached.
    const long long saturday = dayNumber(today) + (7 - weekday);
    std::vector<fnd::Date> keys;
    keys.reserve(kGraphDays);
    // The keys run oldest first, kGraphDays of them, each a GMT midnight.
    for (long long d = saturday - (kGraphDays - 1); d <= saturday; ++d)
        keys.push_back(fnd::Date::fromSince1970(static_cast<double>(d) * kSecondsPerDay));
    return keys;
}

std::vector<std::shared_ptr<DayInfoWrapper>>
ProfileViewController::wrappersForDays(const std::vector<fnd::Date>& window,
                                       const std::vector<UserProfile>& days) {
    // Every day in the window gets a row even without data, so days with no data show as zero.
    std::vector<UserProfile> rows(window.size());
    for (std::size_t i = 0; i < window.size(); ++i)
        rows[i].date = window[i];
    if (!window.empty()) {
        const long long first = dayNumber(window.front());
        for (const auto& day : days) {
            if (!day.date) continue;
            // A service day is mapped to its local calendar date through its local noon, turned
            // into a key, and placed by its distance in days from the window's first key. Days
            // outside the window are dropped, and a later entry for the same day replaces an
            // earlier one.
            const long long i = dayNumber(DateTimeHelper::dateWithoutTime(localNoonOf(*day.date))) - first;
            if (i < 0 || i >= static_cast<long long>(window.size())) continue;
            rows[static_cast<std::size_t>(i)] = day;
            // The row keeps the window's key, so the weekday and the header read the normalised
            // date.
            rows[static_cast<std::size_t>(i)].date = window[static_cast<std::size_t>(i)];
        }
    }
    // Bars scale to the busiest day. With a maximum of 90 minutes, a 45-minute day gets 45 * 100 /
    // 90 = 50 percent, rounded down by integer division. A window with no listening gives every
    // bar 0.
    long long max = 0;
    for (const auto& row : rows)
        if (row.playTime) max = std::max(max, listeningMinutes(row.playTime));
    std::vector<std::shared_ptr<DayInfoWrapper>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        const long long m = listeningMinutes(row.playTime);
        out.push_back(DayInfoWrapper::wrapperWithDayInfo(row, max > 0 ? static_cast<int>(m * 100 / max) : 0));
    }
    return out;
}

// --- lifecycle ---

ProfileViewController::ProfileViewController() {
    setTitle(fnd::L("Profile"));
    applyTabBarItem();
}

ProfileViewController::~ProfileViewController() = default;

void ProfileViewController::viewDidLoad() {
    AvatarSelectableViewController::viewDidLoad();
    setCustomBackButton(*this);
    // The share action holds only a weak reference and does nothing once the screen is gone.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ProfileViewController>(weak.lock()); };
    setCustomRightButtonWithImage(*this, gfx::Image::named("profile_share_btn.png").value_or(gfx::Image()),
                                  [self] {
                                      if (auto s = self()) s->tweetButtonPressed();
                                  });
    // The tweet button is kept so its enabled state can be set and read; it stays empty if the
    // item's custom view is not a Button.
    if (navigationItem().rightBarButtonItem)
        m_tweetButton =
            std::dynamic_pointer_cast<ui::Button>(navigationItem().rightBarButtonItem->customView);
    // Mode 0 is the summary page and 1 is the graph; buildViews lays the pages out for mode 0.
    m_currentMode = 0;
    buildViews();
}

void ProfileViewController::buildViews() {
    ui::View& screen = *view();
    screen.setBackgroundColor(gfx::Color::gray(0.93));
    screen.setClipsToBounds(true);
    const gfx::Color dark = gfx::Color::gray(0.2);
    // Everything sits in one phone-wide column, centred on wider screens; it clips, so the graph
    // waits out of sight beside the statistics until the switch slides it in.
    const double columnX = std::floor(std::max(0.0, screen.bounds().width() - kPageWidth) / 2);
    // A screen 448 points wider than the column puts the column at x = 224; a screen no wider than
    // the column puts it at 0.
    m_column = std::make_shared<ui::View>(gfx::Rect(columnX, 0, kPageWidth, screen.bounds().height()));
    m_column->setClipsToBounds(true);
    m_column->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                  ui::Autoresizing::FlexibleRightMargin | ui::Autoresizing::FlexibleHeight);
    screen.addSubview(m_column);
    ui::View& root = *m_column;

    m_usernameButton = std::make_shared<ui::Button>(gfx::Rect(100, 36, 206, 30));
    m_usernameButton->setTitleColor(dark);
    root.addSubview(m_usernameButton);

    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ProfileViewController>(weak.lock()); };

    // Game Center's two buttons sit under the name; hidden while Game Center is unavailable.
    const gfx::Image functionBackground =
        gfx::Image::named("profile_share_func_btn_bg.png").value_or(gfx::Image());
    m_achievementButton = std::make_shared<ui::Button>(gfx::Rect(100, 56, 100, 30));
    m_achievementButton->setTitle(fnd::L("profile.gamecenter.achievements"));
    m_achievementButton->addTarget(
        ui::ControlEvent::TouchUpInside,
        [self](ui::Control&) {
            if (auto s = self()) s->archievementButtonPressed();
        },
        this);
    m_leaderboardButton = std::make_shared<ui::Button>(gfx::Rect(206, 56, 100, 30));
    m_leaderboardButton->setTitle(fnd::L("profile.gamecenter.leaderboard"));
    m_leaderboardButton->addTarget(
        ui::ControlEvent::TouchUpInside,
        [self](ui::Control&) {
            if (auto s = self()) s->leaderboardButtonPressed();
        },
        this);
    // Both buttons share one look and start hidden; layoutGameCenterButtons shows them on each
    // appearance if Game Center is available.
    for (const auto& button : {m_achievementButton, m_leaderboardButton}) {
        button->setBackgroundImage(functionBackground);
        button->setTitleColor(gfx::Color::white());
        button->titleLabel().setFont(gfx::Font::boldSystemFont(12));
        button->titleLabel().setAdjustsFontSizeToFitWidth(true);
        button->titleLabel().setMinimumFontSize(9);
        button->setHidden(true);
        root.addSubview(button);
    }

    m_switchButton = std::make_shared<SwitchButton>(
        gfx::Rect(14, 100, 292, 36),
        std::vector<SwitchButtonSegment>{{fnd::L("Overall"), "profile_stats_btn.png"},
                                         {fnd::L("Weekly Graph"), "profile_graph_btn.png"}});
    // Page changes from the switch arrive in switchButton().
    m_switchButton->setDelegate(std::static_pointer_cast<SwitchButtonDelegate>(self()));
    root.addSubview(m_switchButton);

    // The pages start below the switch, which ends at 136, and take the rest of the column's
    // height.
    const double top = 146;
    const double height = std::max(0.0, root.bounds().size.height - top);
    m_statsView = std::make_shared<ui::View>(gfx::Rect(0, top, kPageWidth, height));
    m_statsView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    root.addSubview(m_statsView);
    m_headerView = std::make_shared<ui::View>(gfx::Rect(0, 0, kPageWidth, 38));
    auto header = std::make_shared<HeaderSectionView>();
    header->setTitle(fnd::L("profile.sectionHeader.summary"));
    m_headerView->addSubview(header);
    m_statsView->addSubview(m_headerView);

    const gfx::Font caption = gfx::Font::boldSystemFont(15);
    const gfx::Font figure = gfx::Font::named("TimesNewRomanPSMT", 26);
    const gfx::Font unit = gfx::Font::systemFont(12);
    const char* captions[] = {"Vantle Point", "Words Count", "Listening Time"};
    // Three captions 56 points apart, each above a one-point divider; the third caption is at y
    // 166 and its divider at 208. Tags 2001 to 2003 mark the captions.
    for (int i = 0; i < 3; ++i) {
        auto label = makeLabel(gfx::Rect(14, 54 + i * 56, 130, 30), caption, gfx::Color::gray(0.4));
        label->setText(fnd::L(captions[i]));
        label->setTag(2001 + i);
        m_statsView->addSubview(label);
        auto line =
            std::make_shared<ui::ImageView>(gfx::Image::named("cell_border.png").value_or(gfx::Image()));
        line->setFrame(gfx::Rect(0, 96 + i * 56, kPageWidth, 1));
        m_statsView->addSubview(line);
    }
    // The service's figure, and under it the points earned by listening as this device counts
    // them (so what was earned since the service's figure was last pulled shows at once).
    m_vRPPointLabel = makeLabel(gfx::Rect(150, 44, 120, 34), figure, dark);
    // The unit stays hidden until receivedProfile has a valid figure and places the unit after it.
    m_vRPPointUnitLabel = makeLabel(gfx::Rect(0, 52, 40, 20), unit, dark);
    m_vRPPointUnitLabel->setText("pt");
    m_vRPPointUnitLabel->setHidden(true);
    const gfx::Font small = gfx::Font::systemFont(11);
    m_listeningPointCaption = makeLabel(gfx::Rect(150, 78, 100, 15), small, gfx::Color::gray(0.5));
    m_listeningPointCaption->setText(fnd::L("profile.listeningPoints.caption"));
    fit(*m_listeningPointCaption);
    // The listening points start right after their caption, whose width fit() has just set.
    m_listeningPointLabel =
        makeLabel(gfx::Rect(m_listeningPointCaption->frame().maxX() + kUnitGap, 78, 60, 15), small,
                  gfx::Color::gray(0.3));
    m_listeningPointLabel->setText("0");
    fit(*m_listeningPointLabel);
    m_statsView->addSubview(m_listeningPointCaption);
    m_wordsCountLabel = makeLabel(gfx::Rect(150, 108, 150, 34), figure, dark);
    m_wordsCountLabel->setTextAlignment(text::TextAlignment::Right);
    // These frames are only starting points: each profile that arrives places the hour and minute
    // pairs again, from right to left.
    m_timeHourLabel = makeLabel(gfx::Rect(150, 164, 40, 34), figure, dark);
    m_timeHourUnitLabel = makeLabel(gfx::Rect(190, 172, 40, 20), unit, dark);
    m_timeMinLabel = makeLabel(gfx::Rect(230, 164, 40, 34), figure, dark);
    m_timeMinUnitLabel = makeLabel(gfx::Rect(270, 172, 30, 20), unit, dark);
    m_timeHourUnitLabel->setText(fnd::L("Hour"));
    m_timeMinUnitLabel->setText(fnd::L("Min"));
    fit(*m_timeHourUnitLabel);
    fit(*m_timeMinUnitLabel);
    for (const auto& l : {m_vRPPointLabel, m_vRPPointUnitLabel, m_listeningPointLabel, m_wordsCountLabel,
                          m_timeHourLabel, m_timeHourUnitLabel, m_timeMinLabel, m_timeMinUnitLabel})
        m_statsView->addSubview(l);

    // The graph starts one page width to the right, outside the clipping column; setMode slides
    // both pages left by that width.
    m_graphView = std::make_shared<ui::TableView>(gfx::Rect(kPageWidth, top, kPageWidth, height));
    m_graphView->setBackgroundColor(gfx::Color::clear());
    // The table follows the screen's height, so its last rows can be scrolled into view.
    m_graphView->setAutoresizingMask(ui::Autoresizing::FlexibleHeight);
    m_graphView->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self()));
    m_graphView->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self()));
    root.addSubview(m_graphView);

    // The overlay covers the whole screen and is added after the column, so it lies over
    // everything built before it; viewWillAppear shows it only for guests.
    m_loginRequiredView = std::make_shared<ui::View>(screen.bounds());
    m_loginRequiredView->setAutoresizingMask(ui::kFlexibleSize);
    m_loginRequiredView->setBackgroundColor(gfx::Color::gray(0, 0.75));
    auto overlayColumn =
        std::make_shared<ui::View>(gfx::Rect(columnX, 0, kPageWidth, screen.bounds().height()));
    overlayColumn->setAutoresizingMask(ui::Autoresizing::FlexibleLeftMargin |
                                       ui::Autoresizing::FlexibleRightMargin);
    m_loginRequiredView->addSubview(overlayColumn);
    // The prompt stands over the picture and the switch, which a guest cannot use, and leaves the
    // summary's figures readable below it.
    m_loginRequiredLabel =
        makeLabel(gfx::Rect(20, 18, 280, 60), gfx::Font::boldSystemFont(16), gfx::Color::white());
    m_loginRequiredLabel->setShadowColor(std::nullopt);
    m_loginRequiredLabel->setNumberOfLines(0);
    m_loginRequiredLabel->setTextAlignment(text::TextAlignment::Center);
    m_loginRequiredLabel->setText(fnd::L("login.require.profile.text"));
    m_loginButton = std::make_shared<ui::Button>(gfx::Rect(20, 86, 130, 40), ui::ButtonType::RoundedRect);
    m_loginButton->setTitle(fnd::L("ログイン"));
    m_bindingButton = std::make_shared<ui::Button>(gfx::Rect(170, 86, 130, 40), ui::ButtonType::RoundedRect);
    m_bindingButton->setTitle(fnd::L("新規登録（無料）"));
    m_loginButton->addTarget(
        ui::ControlEvent::TouchUpInside,
        [self](ui::Control&) {
            if (auto s = self()) s->loginButtonPressed();
        },
        this);
    m_bindingButton->addTarget(
        ui::ControlEvent::TouchUpInside,
        [self](ui::Control&) {
            if (auto s = self()) s->bindingButtonPressed();
        },
        this);
    overlayColumn->addSubview(m_loginRequiredLabel);
    overlayColumn->addSubview(m_loginButton);
    overlayColumn->addSubview(m_bindingButton);
    m_loginRequiredView->setHidden(true);
    screen.addSubview(m_loginRequiredView);

    // The avatar and its indicator join the column, above the pages.
    root.addSubview(m_avatarBtn);
    root.addSubview(m_indicatorView);
}

void ProfileViewController::viewWillAppear(bool animated) {
    AvatarSelectableViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
    setLogoAsNavigationItemTitle(*this);

    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    // The helper's replies reach this screen only between this call and viewWillDisappear.
    helper.setDelegate(std::static_pointer_cast<UserInfoHelperDelegate>(
        std::static_pointer_cast<ProfileViewController>(weak_from_this().lock())));
    // Game Center sign-in is tried on each appearance until it has succeeded.
    if (helper.isGameCenterAvailable() && !helper.didGameCenterLogin()) helper.loginGameCenter();
    helper.getUserProfile(fnd::now());
    helper.getAchievementCount(true);

    // The window follows the current week on each appearance. Clearing m_graphLoaded makes the
    // next switch to the graph reload the table.
    m_graphWindow = graphDayKeys(fnd::now());
    m_graphLoaded = false;
    // The request spans the local noons of the first and last keys, so the service gets moments
    // that fall inside the intended local days.
    helper.getMultiDaysInfoFrom(localNoonOf(m_graphWindow.front()), localNoonOf(m_graphWindow.back()));

    layoutGameCenterButtons();
    const bool guest = AppUserAuthentication::isGuest();
    // A guest cannot tweet: both the button and its bar item are disabled, and the overlay is
    // brought in front of anything added since it was built.
    if (m_tweetButton) m_tweetButton->setEnabled(!guest);
    if (navigationItem().rightBarButtonItem) navigationItem().rightBarButtonItem->enabled = !guest;
    m_loginRequiredView->setHidden(!guest);
    if (guest) view()->bringSubviewToFront(m_loginRequiredView.get());
}

void ProfileViewController::viewWillDisappear(bool animated) {
    AvatarSelectableViewController::viewWillDisappear(animated);
    // Clearing the delegate stops replies from updating a screen that is no longer shown.
    UserInfoHelper::sharedHelper().setDelegate({});
}

bool ProfileViewController::tweetEnabled() const {
    // If no tweet button was found, tweeting counts as enabled.
    return !m_tweetButton || m_tweetButton->isEnabled();
}

// --- figures ---

void ProfileViewController::showUserName(const std::optional<std::string>& name) {
    m_usernameButton->setTitle(name.value_or(""));
}

void ProfileViewController::receivedUserName(const std::optional<std::string>& name) {
    showUserName(name);
}

void ProfileViewController::receivedProfile(const UserProfile& profile) {
    showUserName(profile.userName);

    // The unit follows the fitted figure by kUnitGap. With no valid figure, the label shows 0 and
    // the unit is hidden.
    if (const auto vRP = shownPoints(profile.vRP)) {
        m_vRPPointLabel->setText(numberFormat(*vRP));
        fit(*m_vRPPointLabel);
        gfx::Rect unit = m_vRPPointUnitLabel->frame();
        unit.origin.x = m_vRPPointLabel->frame().maxX() + kUnitGap;
        m_vRPPointUnitLabel->setFrame(unit.integral());
        m_vRPPointUnitLabel->setHidden(false);
    } else {
        m_vRPPointLabel->setText("0");
        fit(*m_vRPPointLabel);
        m_vRPPointUnitLabel->setHidden(true);
    }
    // The listening points go through the same ceiling check after conversion to double; a missing
    // or out-of-range count shows 0.
    const auto points = profile.points ? shownPoints(double(*profile.points)) : std::nullopt;
    m_listeningPointLabel->setText(points ? numberFormat(*points) : "0");
    fit(*m_listeningPointLabel);
    m_wordsCountLabel->setText(numberFormat(profile.wordCount.value_or(0)));
    fit(*m_wordsCountLabel);
    // The words count is right-aligned to the same edge as the minute unit.
    placeRightEdge(*m_wordsCountLabel, kMinuteUnitRight);

    // The overall minutes are kept for the tweet. Layout runs right to left from kMinuteUnitRight:
    // minute unit, minutes, hour unit, hours. For 125 minutes this reads 2 Hour 5 Min; under 60
    // minutes the hour pair is hidden.
    m_overallMinutes = listeningMinutes(profile.playTimeGlobal);
    placeRightEdge(*m_timeMinUnitLabel, kMinuteUnitRight);
    m_timeMinLabel->setText(numberFormat(m_overallMinutes % 60));
    fit(*m_timeMinLabel);
    placeRightEdge(*m_timeMinLabel, m_timeMinUnitLabel->frame().minX() - kUnitGap);
    m_timeMinLabel->setHidden(false);
    m_timeMinUnitLabel->setHidden(false);
    const bool hours = m_overallMinutes >= 60;
    m_timeHourLabel->setHidden(!hours);
    m_timeHourUnitLabel->setHidden(!hours);
    if (hours) {
        m_timeHourLabel->setText(numberFormat(m_overallMinutes / 60));
        fit(*m_timeHourLabel);
        placeRightEdge(*m_timeHourUnitLabel, m_timeMinLabel->frame().minX() - kUnitGap);
        placeRightEdge(*m_timeHourLabel, m_timeHourUnitLabel->frame().minX() - kUnitGap);
    }
}

void ProfileViewController::receivedMultiDaysInfo(const std::vector<UserProfile>& days) {
    // A reply that comes before viewWillAppear has set the window still gets one for the current
    // week.
    if (m_graphWindow.empty()) m_graphWindow = graphDayKeys(fnd::now());
    m_daysInfoArray = wrappersForDays(m_graphWindow, days);
    // The table reloads here only while the graph is showing; otherwise setMode's completion
    // reloads it when the graph is shown and not yet loaded.
    if (m_currentMode == 1) reloadGraph();
}

void ProfileViewController::reloadGraph() {
    m_graphView->reloadData();
    m_graphLoaded = true;
}

// --- switching ---

void ProfileViewController::switchButton(SwitchButton&, long index) {
    // Any index other than 0 selects the graph.
    setMode(index == 0 ? 0 : 1);
}

void ProfileViewController::statsButtonPressed() {
    setMode(0);
}

void ProfileViewController::graphButtonPressed() {
    setMode(1);
}

void ProfileViewController::setMode(int mode) {
    // Asking for the current mode does nothing, so no animation restarts.
    if (mode == m_currentMode) return;
    m_currentMode = mode;
    // The actions may come from elsewhere than the switch: keep it showing the page.
    if (m_switchButton && m_switchButton->currentIndex() != mode &&
        static_cast<std::size_t>(mode) < m_switchButton->buttons().size())
        m_switchButton->setCurrentAndMove(m_switchButton->buttons()[static_cast<std::size_t>(mode)].get());
    // Both pages move together: the graph, laid out one page to the right, slides into the column
    // while the summary slides out.
    const gfx::AffineTransform shift =
        mode == 1 ? gfx::AffineTransform::translation(-kPageWidth, 0) : gfx::AffineTransform();
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    ui::animate(
        0.3,
        [this, shift] {
            m_statsView->setTransform(shift);
            m_graphView->setTransform(shift);
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<ProfileViewController>(weak.lock());
            // The table is filled after the slide, and only if the graph is still selected; the
            // weak reference lets the screen go away during the animation.
            if (self && self->m_currentMode == 1 && !self->m_graphLoaded) self->reloadGraph();
        });
}

// --- graph ---

long ProfileViewController::numberOfSections(ui::TableView&) {
    // Only whole weeks are shown; days beyond a multiple of 7 get no section.
    return static_cast<long>(m_daysInfoArray.size() / 7);
}

long ProfileViewController::numberOfRows(ui::TableView&, long) {
    return 7;
}

std::string ProfileViewController::dayText(const fnd::Date& dayKey, const std::string& format) const {
    // Keys are GMT midnights, so they are formatted in GMT with a fixed locale. In a zone west of
    // GMT, the device zone would show the previous day.
    return fnd::DateFormatter(format, "en_US_POSIX", fnd::TimeZone::gmt()).string(dayKey);
}

std::shared_ptr<ui::View> ProfileViewController::viewForHeader(ui::TableView&, long section) {
    auto header = std::make_shared<HeaderSectionView>();
    const long sections = static_cast<long>(m_daysInfoArray.size() / 7);
    // Sections run newest first. With 14 days there are 2 sections, and section 0 starts at (2 - 1
    // - 0) * 7 = 7, covering days 7 to 13, the latest week. A section out of range gets an
    // untitled header.
    const long first = (sections - 1 - section) * 7;
    if (first < 0 || first + 6 >= static_cast<long>(m_daysInfoArray.size())) return header;
    const std::string format = fnd::L("Graph Date Format");
    const auto& a = m_daysInfoArray[static_cast<std::size_t>(first)]->dayInfo.date;
    const auto& b = m_daysInfoArray[static_cast<std::size_t>(first + 6)]->dayInfo.date;
    if (a && b) header->setTitle(fnd::format(fnd::L("%@ ~ %@"), {dayText(*a, format), dayText(*b, format)}));
    return header;
}

std::shared_ptr<ui::TableViewCell> ProfileViewController::cellForRow(ui::TableView& table, ui::IndexPath ip) {
    auto cell = table.dequeueReusableCell("cell");
    // A new cell builds its subviews once; tags 9001 to 9003 find the weekday, minutes and bar
    // again when the cell is reused.
    if (!cell) {
        cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, "cell");
        cell->setBackgroundColor(gfx::Color::clear());
        cell->selectionStyle = ui::TableViewCellSelectionStyle::None;
        auto& content = cell->contentView();
        auto barBg = std::make_shared<ui::ImageView>(
            gfx::Image::named("profile_graph_progress_bg.png").value_or(gfx::Image()));
        barBg->setFrame({40, 14, kGraphBarWidth, 9});
        content.addSubview(barBg);
        auto border =
            std::make_shared<ui::ImageView>(gfx::Image::named("cell_border.png").value_or(gfx::Image()));
        border->setFrame({0, 42, kPageWidth, 1});
        content.addSubview(border);
        auto weekday = makeLabel({7, 8, 25, 22}, gfx::Font::systemFont(18), gfx::Color::gray(0.4));
        weekday->setTextAlignment(text::TextAlignment::Center);
        // Two-letter names ("Mo", "We") are wider than the column at 18 points.
        weekday->setAdjustsFontSizeToFitWidth(true);
        weekday->setMinimumFontSize(11);
        weekday->setTag(9001);
        content.addSubview(weekday);
        auto unit = makeLabel({295, 11, 20, 18}, gfx::Font::systemFont(10), gfx::Color::gray(0.2));
        unit->setText(fnd::L("Min"));
        content.addSubview(unit);
        auto minutes =
            makeLabel({235, 8, 58, 20}, gfx::Font::named("TimesNewRomanPSMT", 20), gfx::Color::gray(0.2));
        minutes->setTextAlignment(text::TextAlignment::Right);
        minutes->setTag(9002);
        content.addSubview(minutes);
        auto bar = std::make_shared<ui::ImageView>(
            gfx::Image::named("profile_graph_progress.png").value_or(gfx::Image()).stretchable(4, 0));
        // The bar starts at zero width over its track and is sized for each row below.
        bar->setFrame({40, 14, 0, 9});
        bar->setTag(9003);
        content.addSubview(bar);
    }
    const long sections = static_cast<long>(m_daysInfoArray.size() / 7);
    // Indexes through the reversed sections: in a 14-day array, section 0 row 3 is day 10.
    const long d = (sections - 1 - ip.section) * 7 + ip.row;
    if (d < 0 || d >= static_cast<long>(m_daysInfoArray.size())) return cell;
    auto& wrapper = *m_daysInfoArray[static_cast<std::size_t>(d)];
    auto* content = &cell->contentView();
    // The weekday name comes from the localised keys Weekday1 to Weekday7, with the weekday read
    // in GMT so it matches the key's own date.
    if (auto* weekday = dynamic_cast<ui::Label*>(content->viewWithTag(9001)); weekday && wrapper.dayInfo.date)
        weekday->setText(fnd::L(
            "Weekday" + std::to_string(fnd::Calendar(fnd::TimeZone::gmt()).weekday(*wrapper.dayInfo.date))));
    if (auto* minutes = dynamic_cast<ui::Label*>(content->viewWithTag(9002)))
        minutes->setText(std::to_string(wrapper.minute));
    if (auto* bar = content->viewWithTag(9003)) {
        // The width is the percent of kGraphBarWidth, rounded down.
        const double width = std::floor(wrapper.percent * kGraphBarWidth / 100);
        // A bar grows from zero only the first time its day is shown on the graph page. After
        // that, the wrapper's animated flag makes every later display, including reused cells,
        // show it at full width at once. Bars under 1 percent are never marked.
        if (wrapper.animated) {
            bar->setFrame({40, 14, width, 9});
        } else {
            bar->setFrame({40, 14, 0, 9});
            if (m_currentMode == 1 && wrapper.percent >= 1) {
                wrapper.animated = true;
                ui::animate(0.5, [bar = bar, width] { bar->setFrame({40, 14, width, 9}); });
            }
        }
    }
    return cell;
}

// --- tweet ---

std::string ProfileViewController::currentTweetText() const {
    // On the summary page the tweet gives the overall time. On the graph it sums the last 7
    // wrappers, the newest week; fewer than 7 days give the hashtag alone.
    if (m_currentMode == 0) return tweetText(fnd::L("kListenedTimeTweet"), m_overallMinutes);
    if (m_daysInfoArray.size() < 7) return " #vantle";
    long long week = 0;
    for (std::size_t i = m_daysInfoArray.size() - 7; i < m_daysInfoArray.size(); ++i)
        week += m_daysInfoArray[i]->minute;
    return tweetText(fnd::L("kWeeklyListenedTimeTweet"), week);
}

void ProfileViewController::tweetButtonPressed() {
    // A guest never reaches the sharer, whatever the button's state.
    if (AppUserAuthentication::isGuest()) return;
    profile_tweet::requestTweet(currentTweetText());
}

// --- name change ---

void ProfileViewController::changeFullname() {
    // The indicator runs while the alert is open and until the request ends; every path of
    // clickedButtonAtIndex stops it while the screen still exists.
    m_indicatorView->setHidden(false);
    m_indicatorView->startAnimating();
    auto alert = std::make_shared<AlertViewWithTextField>(
        fnd::L("AlertView.Title.ChangeFullname"), fnd::L("AlertView.Msg.ChangeFullname"),
        std::static_pointer_cast<ui::AlertViewDelegate>(
            std::static_pointer_cast<ProfileViewController>(weak_from_this().lock())),
        fnd::L("Cancel"), fnd::L("OK"));
    alert->textField()->setPlaceholder(fnd::L("AlertView.Placeholder.Fullname"));
    // The field starts with the name as the button shows it.
    alert->textField()->setText(m_usernameButton->titleForState(ui::ControlState::Normal).value_or(""));
    // The alert is held here until the user answers.
    m_nameAlert = alert;
    alert->show();
}

void ProfileViewController::clickedButtonAtIndex(ui::AlertView& alert, long index) {
    auto* field = dynamic_cast<AlertViewWithTextField*>(&alert);
    m_nameAlert.reset();
    auto stop = [this] {
        m_indicatorView->stopAnimating();
        m_indicatorView->setHidden(true);
    };
    // Cancel, an empty name or the current full name ends without a request.
    if (!field || index == alert.cancelButtonIndex()) {
        stop();
        return;
    }
    const std::string name = field->textField()->text();
    if (name.empty() || name == AppUserAuthentication::fullname()) {
        stop();
        return;
    }
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The reply belongs to the account that asked: one signed in meanwhile keeps its own name.
    const auto asker = AppUserAuthentication::userId();
    fnd::runInBackground(
        [weak, name, asker] {
            const bool ok = VantleAPI::sharedAPI().changeFullname(name);
            fnd::RunLoop::main().post([weak, name, ok, asker] {
                // If nobody was signed in when the request was made, the reply is never applied.
                const bool stillTheAsker = asker && asker == AppUserAuthentication::userId();
                if (ok && stillTheAsker) AppUserAuthentication::fullNameChanged(name);
                auto self = std::static_pointer_cast<ProfileViewController>(weak.lock());
                if (!self) return;
                if (ok && stillTheAsker) self->showUserName(name);
                // The indicator stops whether or not the change succeeded.
                self->m_indicatorView->stopAnimating();
                self->m_indicatorView->setHidden(true);
            });
        },
        "name change");
}

// --- Game Center ---

void ProfileViewController::layoutGameCenterButtons() {
    const bool available = UserInfoHelper::sharedHelper().isGameCenterAvailable();
    m_achievementButton->setHidden(!available);
    m_leaderboardButton->setHidden(!available);
    // The name moves up to make room for the buttons below it.
    gfx::Rect name = m_usernameButton->frame();
    // The name sits at y 20 when the buttons are shown below it at y 56, and at y 36 without them.
    name.origin.y = available ? 20 : 36;
    m_usernameButton->setFrame(name);
}

void ProfileViewController::archievementButtonPressed() {
    showGameCenterScreen(GameCenterScreenKind::Achievements);
}

void ProfileViewController::leaderboardButtonPressed() {
    showGameCenterScreen(GameCenterScreenKind::Leaderboard);
}

void ProfileViewController::showGameCenterScreen(GameCenterScreenKind kind) {
    UserInfoHelper& helper = UserInfoHelper::sharedHelper();
    if (!helper.isGameCenterAvailable()) return;
    // Without a Game Center sign-in, the tap only starts one and shows nothing.
    if (!helper.didGameCenterLogin()) {
        helper.loginGameCenter();
        return;
    }
    // Only one Game Center screen is shown at a time. It is remembered only if presentation
    // succeeded, and gameCenterScreenDidFinish forgets it.
    if (m_gameCenterScreen) return;
    auto* window = view()->window();
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) return;
    // Leaderboards open on the overall board; achievements are given an empty board id.
    auto screen = std::make_shared<GameCenterScreen>(
        kind, kind == GameCenterScreenKind::Leaderboard ? kGameCenterOverallLeaderboard : "");
    screen->setDelegate(std::static_pointer_cast<GameCenterScreenDelegate>(
        std::static_pointer_cast<ProfileViewController>(weak_from_this().lock())));
    if (root->presentViewController(screen, true)) m_gameCenterScreen = screen;
}

void ProfileViewController::gameCenterScreenDidFinish(GameCenterScreen& screen) {
    if (auto* presenter = screen.presentingViewController()) presenter->dismissViewController(true);
    // Only the remembered screen is forgotten, so a finish from any other screen leaves it in
    // place.
    if (m_gameCenterScreen.get() == &screen) m_gameCenterScreen.reset();
}

void ProfileViewController::receivedAwardCount(std::optional<std::int64_t> count) {
    // A known count goes into the title with thousands separators; no count restores the plain
    // title.
    m_achievementButton->setTitle(
        count ? fnd::format(fnd::L("profile.gamecenter.achievements.count"), {numberFormat(*count)})
              : fnd::L("profile.gamecenter.achievements"));
}

// --- guest overlay ---

void ProfileViewController::loginButtonPressed() {
    // The guest's login info is cleared and the session logged out before the login screen is
    // shown.
    ResetHelper::sharedHelper().clearUserLoginInfo();
    AppUserAuthViewController::logout();
    if (auto* app = VantleAppDelegate::appDelegate()) app->presentLoginViewController();
}

void ProfileViewController::bindingButtonPressed() {
    // Sign-up shows its screen without logging out first.
    if (auto* app = VantleAppDelegate::appDelegate()) app->presentBindingViewController();
}
