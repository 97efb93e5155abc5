// Online dictionaries: filling web and application templates, registration through the
// application's own URL scheme (asked first), and the online dictionary screen against the
// loopback service's dictionary page over real HTTP.
#include "tests/Dictionary/DictionaryTestSupport.h"
#include "tests/Net/ServiceDoubleProcess.h"

#include "Classes/App/AppHandOffs.h"
#include "Classes/Dictionary/DictWebViewController.h"
#include "Classes/Views/AppInfoHelper.h"

#include "Platform/Foundation/Text.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Net/Reachability.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

using namespace dictionary_test;

namespace {

// Sets the dictionary's question hook, keeping the others.
void setConfirmPresenter(DictionaryHooks::ConfirmPresenter presenter) {
    // Copies the current hooks and replaces only confirm, so the other hooks stay in place; a
    // nullptr presenter removes the question.
    auto hooks = DictionaryHooks::hooks();
    hooks.confirm = std::move(presenter);
    DictionaryHooks::setHooks(std::move(hooks));
}

// Defaults key that holds the chosen online index as a decimal string; storedValues and
// storedTitles read its lists.
constexpr const char* kOnlineKey = "onlineDictURL";
// The return address: #r fills it in percent-escaped, #R as it is, and
// loadOnlineDictURLStringWithWord returns it after opening an application.
constexpr const char* kReturn = "ZqVantlePro://GoBack";
constexpr const char* kAdded = "Added Dictionary URL Succeed.";
constexpr const char* kNotSupported =
    "Dictionary URL NOT Supported. Check if the App is installed properly or not.";

// Records the four strings passed to the confirm presenter.
struct Question {
    std::string title, message, yes, no;
};

class OnlineDictionaryTest
    : public testing_support::ServiceDoubleSuite<OnlineDictionaryTest, DictionaryTest> {
protected:
    // Resets the shared animator and application, installs the testdict scheme so templates with
    // it count as installed, and forces the connection on.
    void SetUp() override {
        ServiceDoubleSuite::SetUp();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
        ui::applyDeviceProfile(ui::DeviceProfile::phone());
        ui::Application::shared().installScheme("testdict");
        net::Reachability::setOverride(true);
        // The presenter records the question and answers with m_answer before it returns, so each
        // handling call sees the answer within the same call.
        setConfirmPresenter([this](const std::string& title, const std::string& message,
                                   const std::string& yes, const std::string& no,
                                   std::function<void(bool)> answer) {
            m_questions.push_back({title, message, yes, no});
            answer(m_answer);
        });
        m_context = openStore();
        m_helper = LocalDictHelper::create();
        m_helper->setManagedObjectContext(m_context);
    }
    // Restores the hooks and the reachability override, and releases the window before the shared
    // application is reset.
    void TearDown() override {
        setConfirmPresenter(nullptr);
        net::Reachability::setOverride(std::nullopt);
        m_window.reset();
        ui::Animator::shared().reset();
        ui::Application::shared().reset();
    }

    // An absolute address on the loopback service double.
    std::string page(const std::string& rest) const { return s_double->baseURL() + rest; }

    // Adds an online dictionary and returns its index in the list.
    long addOnline(const std::string& title, const std::string& templ) {
        EXPECT_TRUE(DictSettingHandler::addNewOnlineDict(title, templ));
        const auto titles = DictSettingHandler::onlineDictTitles();
        const auto it = std::find(titles.begin(), titles.end(), title);
        return it == titles.end() ? -1 : static_cast<long>(it - titles.begin());
    }
    // The choice is stored as a decimal string; dictTitle(-1) and
    // loadOnlineDictURLStringWithWord(..., -1) read it.
    void choose(long index) { defaults().setString(kOnlineKey, std::to_string(index)); }

    // The raw query string of each /dict request, in order, such as "q=cat".
    std::vector<std::string> dictQueries() const {
        std::vector<std::string> out;
        for (const auto& r : s_double->requestsTo("/dict"))
            out.push_back(r["query"].get<std::string>());
        return out;
    }

    // The screen pushed on a navigation controller in a key window, as the reader pushes it.
    std::shared_ptr<DictWebViewController> pushScreen(const std::string& word, bool canAddAsFav) {
        m_window = std::make_shared<ui::Window>();
        auto below = std::make_shared<ui::ViewController>();
        m_nav = std::make_shared<ui::NavigationController>(below);
        m_window->setRootViewController(m_nav);
        m_window->makeKeyAndVisible();
        auto screen = DictWebViewController::create();
        screen->setDictHelper(m_helper);
        screen->setWord(word);
        screen->setCanAddAsFav(canAddAsFav);
        m_nav->pushViewController(screen, false);
        runUntilIdle();
        return screen;
    }
    bool waitForPage(DictWebViewController& screen, const std::string& text) {
        // True once loading has stopped and the page text contains the given text; false if
        // runUntil gives up.
        return runUntil([&] {
            return !screen.webView()->isLoading() &&
                   screen.webView()->plainText().find(text) != std::string::npos;
        });
    }

    std::vector<Question> m_questions;
    bool m_answer = true;
    std::shared_ptr<store::Context> m_context;
    std::shared_ptr<LocalDictHelper> m_helper;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_nav;
};

TEST_F(OnlineDictionaryTest, WebTemplatesEscapeTheWordAsAQueryComponent) {
    const std::string base = "http://127.0.0.1:8123/d?q=%@";
    struct Case {
        std::string templ, word;
        std::optional<std::string> url;
    };
    // %@ is replaced by the word escaped as a query component, including &, #, /, ?, = and %, with
    // UTF-8 bytes written as %XX. Every %@ is replaced, spaces in the template are escaped, and a
    // template without %@ is used as it is; no colon, an empty word or an empty template gives
    // nullopt.
    const std::vector<Case> cases = {
        {base, "AT&T", "http://127.0.0.1:8123/d?q=AT%26T"},
        {base, "C#", "http://127.0.0.1:8123/d?q=C%23"},
        {base, "two words", "http://127.0.0.1:8123/d?q=two%20words"},
        {base, "a/b?c=d", "http://127.0.0.1:8123/d?q=a%2Fb%3Fc%3Dd"},
        {base, "100%", "http://127.0.0.1:8123/d?q=100%25"},
        {base, "\xe7\x8c\xab", "http://127.0.0.1:8123/d?q=%E7%8C%AB"},
        {"HTTPS://x.example/%@/%@", "cat", "HTTPS://x.example/cat/cat"},
        {"http://x.example/a b?q=%@", "cat", "http://x.example/a%20b?q=cat"},
        {"http://x.example/fixed", "cat", "http://x.example/fixed"},
        {"no colon %@", "cat", std::nullopt},
        {base, "", std::nullopt},
        {"", "cat", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ + " / " + c.word);
        EXPECT_EQ(DictSettingHandler::makeOpenableURL(c.templ, c.word, false), c.url);
        // Opening has no effect on a web template, and nothing asks whether it can be opened.
        EXPECT_EQ(DictSettingHandler::makeOpenableURL(c.templ, c.word, true), c.url);
    }
    // No case opened anything with the application.
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
}

TEST_F(OnlineDictionaryTest, ApplicationTemplatesNameAnInstalledApplication) {
    // The application name is filled in percent-escaped.
    const std::string appName = fnd::percentEscape(AppInfoHelper::appName());
    struct Case {
        const char* name;
        std::string templ;
        std::optional<std::string> url; // filled without opening
    };
    // When the template has #R, #r is left untouched; #N and #n both become the name; a scheme
    // that is not installed gives nullopt.
    const std::vector<Case> cases = {
        {"#r gets the escaped return address", "testdict://x?w=%@&cb=#r",
         "testdict://x?w=two%20words&cb=ZqVantlePro%3A%2F%2FGoBack"},
        {"with #R, only #R is replaced", "testdict://x?cb=#R&alt=#r",
         "testdict://x?cb=ZqVantlePro://GoBack&alt=#r"},
        {"#N in either case", "testdict://x?from=#N&also=#n&w=%@",
         "testdict://x?from=" + appName + "&also=" + appName + "&w=two%20words"},
        {"an application nobody installed", "nodict://x?w=%@", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DictSettingHandler::makeOpenableURL(c.templ, "two words", false), c.url);
        EXPECT_EQ(DictSettingHandler::checkURLStr(c.templ), c.url.has_value());
    }
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty());

    // Opening: the application receives the filled address, the caller the return address.
    const long index = addOnline("Test dictionary app", "testdict://x?w=%@&cb=#r");
    ASSERT_GE(index, 0);
    // After the application is opened, the caller gets the return address rather than a page to
    // load.
    EXPECT_EQ(DictSettingHandler::loadOnlineDictURLStringWithWord("C#", index), kReturn);
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              (std::vector<std::string>{"testdict://x?w=C%23&cb=ZqVantlePro%3A%2F%2FGoBack"}));

    ui::Application::shared().uninstallScheme("testdict");
    // With the scheme gone, the same entry can no longer be opened.
    EXPECT_EQ(DictSettingHandler::loadOnlineDictURLStringWithWord("cat", index), std::nullopt);
    EXPECT_FALSE(DictSettingHandler::checkURLStr("testdict://x?w=%@"));
}

TEST_F(OnlineDictionaryTest, ChosenDictionaryTitlesAndTranslationLanguage) {
    const auto titles = DictSettingHandler::onlineDictTitles();
    ASSERT_FALSE(titles.empty());
    // With nothing chosen, index -1 means the first preset.
    EXPECT_EQ(DictSettingHandler::dictTitle(-1), titles[0]);
    EXPECT_EQ(DictSettingHandler::loadOnlineDictURLStringWithWord("cat", -1),
              "https://ejje.weblio.jp/content/cat");
    const long mine = addOnline("Loopback", page("/dict?q=%@"));
    choose(mine);
    EXPECT_EQ(DictSettingHandler::dictTitle(-1), "Loopback");
    EXPECT_EQ(DictSettingHandler::loadOnlineDictURLStringWithWord("AT&T", -1), page("/dict?q=AT%26T"));
    // Indexes past the end of the list give nullopt, for the address and for the title alike.
    EXPECT_EQ(DictSettingHandler::loadOnlineDictURLStringWithWord("cat", mine + 1), std::nullopt);
    EXPECT_EQ(DictSettingHandler::dictTitle(mine + 1), std::nullopt);
    // A stored choice past the end also gives nullopt for -1.
    choose(99);
    EXPECT_EQ(DictSettingHandler::loadOnlineDictURLStringWithWord("cat", -1), std::nullopt);
    EXPECT_FALSE(DictSettingHandler::googleTranslateLanguageCode().empty());
}

TEST_F(OnlineDictionaryTest, RegistrationThroughTheApplicationsURLAsksFirst) {
    const std::string templ = "testdict://x?w=%@&cb=#r";
    // The template's % is written as %25 before the whole address is escaped, so splitting the
    // address gives the template back exactly.
    const std::string registration = fnd::escapeURL(
        std::string("ZqVantlePro://addURLType?ZqName=My Dict&ZqURL=") + fnd::replaceAll(templ, "%", "%25"));
    const std::size_t presets = DictSettingHandler::onlineDictTitles().size();

    struct Story {
        const char* name;
        std::string url;
        bool answer;
        bool result;
        std::size_t questions;
        std::vector<std::string> alerts;
        std::size_t added; // entries added by this story
    };
    // The stories run in order on one stored list: the third story's duplicate is only a duplicate
    // because the second story added it.
    const std::vector<Story> stories = {
        {"the user says No: nothing is added", registration, false, true, 1, {}, 0},
        {"the user says Yes: one entry", registration, true, true, 1, {kAdded}, 1},
        {"the same template again adds nothing and still succeeds", registration, true, true, 1, {kAdded}, 0},
        {"the scheme's name in any case, the template left unescaped",
         "zqvantlepro://ADDURLTYPE?zqname=Other&ZqURL=testdict://y?w=%@",
         true,
         true,
         1,
         {kAdded},
         1},
        {"a second &ZqURL= is refused",
         "ZqVantlePro://addURLType?ZqName=X&ZqURL=testdict://x?w=%25@&ZqURL=testdict://z",
         true,
         false,
         0,
         {kNotSupported},
         0},
        {"an application nobody installed is refused",
         "ZqVantlePro://addURLType?ZqName=X&ZqURL=nodict://x?w=%25@",
         true,
         false,
         0,
         {kNotSupported},
         0},
        {"no title is refused",
         "ZqVantlePro://addURLType?ZqName=&ZqURL=testdict://x?w=%25@",
         true,
         false,
         0,
         {kNotSupported},
         0},
        {"the return address needs nothing", kReturn, true, true, 0, {}, 0},
        {"another address of the scheme needs nothing", "ZqVantlePro://somewhere?else", true, true, 0, {}, 0},
    };
    // Running total of titles: the presets plus every entry the stories added so far.
    std::size_t expected = presets;
    for (const auto& s : stories) {
        SCOPED_TRACE(s.name);
        m_questions.clear();
        m_alerts.clear();
        m_answer = s.answer;
        EXPECT_EQ(AppHandOffs::handleDictionaryURL(s.url), s.result);
        ASSERT_EQ(m_questions.size(), s.questions);
        std::vector<std::string> messages;
        for (const auto& a : m_alerts) {
            EXPECT_EQ(a.title, "Dictionary URL");
            EXPECT_EQ(a.button, "OK");
            messages.push_back(a.message);
        }
        EXPECT_EQ(messages, s.alerts);
        expected += s.added;
        EXPECT_EQ(DictSettingHandler::onlineDictTitles().size(), expected);
    }
    // What the user was shown before the first registration: the title and the template.
    setConfirmPresenter([this](const std::string& title, const std::string& message, const std::string& yes,
                               const std::string& no, std::function<void(bool)>) {
        m_questions.push_back({title, message, yes, no});
    });
    m_questions.clear();
    EXPECT_TRUE(DictSettingHandler::handleOpenURL(registration));
    ASSERT_EQ(m_questions.size(), 1u);
    EXPECT_EQ(m_questions[0].title, "Dictionary URL");
    EXPECT_NE(m_questions[0].message.find("My Dict"), std::string::npos);
    EXPECT_NE(m_questions[0].message.find(templ), std::string::npos);
    EXPECT_EQ(m_questions[0].yes, "Yes");
    EXPECT_EQ(m_questions[0].no, "No");
    const auto values = storedValues(kOnlineKey);
    // The template is stored exactly once, although it was registered several times.
    EXPECT_EQ(std::count(values.begin(), values.end(), templ), 1);
    // "My Dict" sits right after the presets because it was the first entry added.
    EXPECT_EQ(storedTitles(kOnlineKey)[presets], "My Dict");

    std::string name, parsed;
    // Splitting decodes the name and the template from the registration address; an empty address
    // or the return address is refused.
    EXPECT_TRUE(DictSettingHandler::splitAddDictURL(registration, &name, &parsed));
    EXPECT_EQ(name, "My Dict");
    EXPECT_EQ(parsed, templ);
    EXPECT_FALSE(DictSettingHandler::splitAddDictURL("", &name, &parsed));
    EXPECT_FALSE(DictSettingHandler::splitAddDictURL("ZqVantlePro://GoBack", &name, &parsed));
}

TEST_F(OnlineDictionaryTest, NoPresenterMeansNoRegistration) {
    setConfirmPresenter(nullptr);
    const std::size_t before = DictSettingHandler::onlineDictTitles().size();
    // Without a presenter, the address is still handled (true), but nothing is asked, added or
    // alerted.
    EXPECT_TRUE(
        DictSettingHandler::handleOpenURL("ZqVantlePro://addURLType?ZqName=Q&ZqURL=testdict://q?w=%25@"));
    EXPECT_EQ(DictSettingHandler::onlineDictTitles().size(), before);
    EXPECT_TRUE(m_alerts.empty());
}

TEST_F(OnlineDictionaryTest, OpenedApplicationPageEscapesTheTitleAndRunsNoScript) {
    const std::string html =
        DictSettingHandler::openedApplicationPageHTML("<script>alert(1)</script> & \"Co\"");
    // The title is escaped, so no script element can appear in the page.
    EXPECT_EQ(html.find("<script"), std::string::npos);
    // &, < and > are escaped, while the double quotes are kept as they are.
    EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; \"Co\""), std::string::npos);
    EXPECT_NE(html.find("XHTML 1.0 Transitional"), std::string::npos);
    EXPECT_NE(html.find("<title>About Vantle Pro</title>"), std::string::npos);
    EXPECT_NE(html.find("reader_bg.png"), std::string::npos);
    EXPECT_NE(html.find("maximum-scale=1.0"), std::string::npos);
}

TEST_F(OnlineDictionaryTest, ScreenShowsTheLoopbackPageForTheWord) {
    const long mine = addOnline("Loopback", page("/dict?q=%@"));
    const long second = addOnline("Loopback 2", page("/dict?v=2&q=%@"));
    choose(mine);
    // Pushing the screen starts loading the chosen dictionary's page for the word.
    auto screen = pushScreen("cat", true);

    ASSERT_TRUE(waitForPage(*screen, "a small domesticated carnivorous mammal"));
    // Exactly one request, whose query holds the word.
    EXPECT_EQ(dictQueries(), (std::vector<std::string>{"q=cat"}));
    EXPECT_EQ(screen->searchBar()->text(), "cat");
    EXPECT_EQ(screen->navigationItem().titleView, screen->searchBar());
    // 290 x 44 where the bar has the room; beside the back button it ends at the bar's edge.
    EXPECT_EQ(screen->searchBar()->frame().height(), 44);
    // The bar's background is clear: its corner, outside the field, is not painted.
    EXPECT_EQ(screen->searchBar()->snapshot(2).pixel(1, 1).a, 0);
    EXPECT_LE(screen->searchBar()->frame().width(), 290);
    // In window coordinates the bar ends at 315 points or less, 5 points short of 320.
    EXPECT_LE(screen->searchBar()->convertRectTo(screen->searchBar()->bounds(), nullptr).maxX(), 320 - 5);
    EXPECT_TRUE(screen->hidesBottomBarWhenPushed);
    EXPECT_FALSE(screen->favBtn()->isHidden());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(screen->favImageName(), DictWebViewController::kFavImageName);
    // A picture of the screen for people to look at.
    m_window->layoutIfNeeded();
    // Pictures go to ui-test-output below the working directory.
    const auto dir = std::filesystem::current_path() / "ui-test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(m_window->snapshot().writePNG(dir / "dict-web.png").has_value());

    // Favourite marks the word shown, and again unmarks it; the star is filled exactly while the
    // word is a favourite (its centre is painted), as in the reader.
    auto starFilled = [&] {
        const gfx::Image star = screen->favBtn()->currentImage();
        return star.pixel(star.pixelWidth() / 2, star.pixelHeight() / 2).a > 128;
    };
    EXPECT_FALSE(starFilled());
    screen->favBtn()->sendActionsForControlEvents(ui::ControlEvent::TouchUpInside);
    EXPECT_TRUE(m_helper->isFavorited("cat"));
    // While the word is a favourite, the button shows kUnfavImageName.
    EXPECT_EQ(screen->favImageName(), DictWebViewController::kUnfavImageName);
    EXPECT_TRUE(starFilled());
    m_window->layoutIfNeeded();
    EXPECT_TRUE(m_window->snapshot().writePNG(dir / "dict-web-favourite.png").has_value());
    screen->toggleFavorite();
    EXPECT_FALSE(m_helper->isFavorited("cat"));
    EXPECT_EQ(screen->favImageName(), DictWebViewController::kFavImageName);
    EXPECT_FALSE(starFilled());

    // The search bar looks up a new word; blank text changes nothing.
    screen->searchBar()->setText("   ");
    // Text that is blank after trimming is ignored, so the word stays "cat".
    screen->searchButtonClicked(*screen->searchBar());
    EXPECT_EQ(screen->word(), "cat");
    screen->searchBar()->setText("AT&T");
    screen->searchButtonClicked(*screen->searchBar());
    EXPECT_EQ(screen->word(), "AT&T");
    ASSERT_TRUE(waitForPage(*screen, "an American telecommunications company"));
    // The search bar's word is escaped the same way as in the web templates.
    EXPECT_EQ(dictQueries().back(), "q=AT%26T");

    // The chooser switches dictionaries for this screen; Cancel changes nothing.
    screen->otherActions();
    auto sheet = screen->chooser();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "External Dictionary");
    EXPECT_EQ(sheet->actionSheetStyle(), ui::ActionSheetStyle::BlackOpaque);
    // Moving the clock and running the main loop let the sheet's presentation finish before it is
    // rendered.
    advance(1);
    runUntilIdle();
    m_window->layoutIfNeeded();
    EXPECT_TRUE(m_window->renderScreen().writePNG(dir / "dict-chooser.png").has_value());
    EXPECT_EQ(sheet->numberOfButtons(), static_cast<long>(DictSettingHandler::onlineDictTitles().size()) + 1);
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    sheet->tapButton(sheet->cancelButtonIndex());
    runUntilIdle();
    // Cancel leaves dictIndex at -1, which means the settings' choice.
    EXPECT_EQ(screen->dictIndex(), -1);
    screen->otherActions();
    // The buttons follow the order of onlineDictTitles, so the button at index second picks that
    // dictionary.
    screen->chooser()->tapButton(second);
    EXPECT_EQ(screen->dictIndex(), second);
    // The third request is AT&T again, sent to the second dictionary.
    ASSERT_TRUE(runUntil([&] { return !screen->webView()->isLoading() && dictQueries().size() == 3; }));
    EXPECT_EQ(dictQueries().back(), "v=2&q=AT%26T");
    // The screen's choice does not change the stored choice.
    EXPECT_EQ(DictSettingHandler::dictTitle(-1), "Loopback") << "the settings' choice stays";
}

// The chooser is the black sheet; on a tablet it points at the chooser button, on a phone it
// slides up over the whole window.
TEST_F(OnlineDictionaryTest, TheChooserIsBlackAndPointsAtItsButtonOnATablet) {
    choose(addOnline("Loopback", page("/dict?q=%@")));
    // The same check runs on a phone profile and on a tablet profile.
    for (const bool tablet : {false, true}) {
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        ui::applyDeviceProfile(tablet ? ui::DeviceProfile::tablet() : ui::DeviceProfile::phone());
        auto screen = pushScreen("cat", true);
        m_window->layoutIfNeeded();
        screen->otherActions();
        auto sheet = screen->chooser();
        ASSERT_TRUE(sheet);
        advance(1);
        runUntilIdle();
        EXPECT_EQ(sheet->actionSheetStyle(), ui::ActionSheetStyle::BlackOpaque);
        // The chooser button's bounds in window coordinates, for comparison with the sheet's
        // anchor.
        const gfx::Rect button = screen->chooserBtn()->convertRectTo(screen->chooserBtn()->bounds(), nullptr);
        if (tablet) {
            EXPECT_EQ(sheet->anchorRect(), button);
        } else {
            EXPECT_TRUE(sheet->anchorRect().isNull());
            EXPECT_EQ(sheet->frame().width(), m_window->bounds().width());
        }
        // Dismissing without animation and moving the clock clears the sheet before the next
        // profile pushes a new screen.
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
        advance(1);
        runUntilIdle();
    }
}

TEST_F(OnlineDictionaryTest, ScreenWithoutAConnectionRequestsNothing) {
    choose(addOnline("Loopback", page("/dict?q=%@")));
    // Without a connection the screen must not send a request.
    net::Reachability::setOverride(false);
    auto screen = pushScreen("cat", false);
    advance(1);
    runUntilIdle();
    EXPECT_TRUE(dictQueries().empty());
    EXPECT_FALSE(screen->webView()->isLoading());
    // canAddAsFav was false, so the favourite button is hidden.
    EXPECT_TRUE(screen->favBtn()->isHidden()) << "the word book's screen has no favourite button";
}

TEST_F(OnlineDictionaryTest, ScreenAfterOpeningADictionaryApplicationShowsALocalPage) {
    choose(addOnline("Pocket <Dict>", "testdict://x?w=%@&cb=#r"));
    auto screen = pushScreen("cat", true);
    // Opening an application template loads a local page instead of a network one.
    ASSERT_TRUE(runUntil([&] { return !screen->webView()->isLoading(); }));
    EXPECT_EQ(ui::Application::shared().openedURLs(),
              (std::vector<std::string>{"testdict://x?w=cat&cb=ZqVantlePro%3A%2F%2FGoBack"}));
    // The title goes into the page unescaped through the localized format; the plain text shows it
    // as written.
    EXPECT_NE(screen->webView()->plainText().find(
                  fnd::format(fnd::L("kOpenUrlHTMLFormatContent"), {"Pocket <Dict>"})),
              std::string::npos)
        << screen->webView()->plainText();
    EXPECT_EQ(screen->webView()->title(), "About Vantle Pro");
    EXPECT_TRUE(dictQueries().empty());

    // The page's look reaches the screen: Helvetica at 36 points, 50 points below the top, on the
    // reader's background picture rather than a white page.
    const auto& attributes = screen->webView()->pageText().attributesAt(0);
    ASSERT_TRUE(attributes.font);
    EXPECT_EQ(attributes.font->family(), "Helvetica");
    EXPECT_NEAR(attributes.font->pointSize(), 36, 1e-9);
    m_window->layoutIfNeeded();
    // Taken at scale 2, so each point is two pixel rows.
    const gfx::Image shot = screen->webView()->snapshot(2);
    const auto dir = std::filesystem::current_path() / "ui-test-output";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(m_window->snapshot().writePNG(dir / "dict-app-opened.png").has_value());
    // Counts nearly opaque dark pixels (alpha above 200, each colour channel below 90) between two
    // point offsets; 50 to 120 points covers pixel rows 100 to 239.
    auto darkPixels = [&](double fromY, double toY) {
        int n = 0;
        for (int y = int(fromY * 2); y < int(toY * 2) && y < shot.pixelHeight(); ++y)
            for (int x = 0; x < shot.pixelWidth(); ++x) {
                const auto p = shot.pixel(x, y);
                if (p.a > 200 && p.r < 90 && p.g < 90 && p.b < 90) ++n;
            }
        return n;
    };
    // Zero dark pixels above 49 points, then some from 50 points on, shows the page's top margin
    // of 50 points.
    EXPECT_EQ(darkPixels(0, 49), 0) << "nothing above the top margin";
    EXPECT_GT(darkPixels(50, 120), 0) << "the line below it";
    const auto white = gfx::PixelRGBA{255, 255, 255, 255};
    // An opaque white pixel here would mean the background picture was not drawn.
    EXPECT_NE(shot.pixel(3, 3), white) << "the background picture, not a white page";
}

} // namespace
