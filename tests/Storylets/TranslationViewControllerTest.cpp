// The translation screen and the source page against the loopback service over real HTTP: one
// signed request per language change, the reply kept beside the storylet's files only when it
// holds the chosen language, nothing asked offline, and only web addresses loaded or handed out.
#include "Classes/Storylets/TranslationViewController.h"
#include "Classes/Dictionary/DictSettingHandler.h"
#include "Classes/Storylets/NewsWebViewController.h"
#include "NewsListTestSupport.h"
#include "Platform/UI/MailComposeViewController.h"

#include <gtest/gtest.h>

namespace {

using namespace storylet_test;

class TranslationTest : public NewsListTest {
protected:
    // Storylet 42, titled "Rooftop gardens", is put into the double's storylets list. path is the
    // translation file "42..json" beside the storylet's files. The folder is created so the screen
    // has somewhere to keep a reply.
    void SetUp() override {
        NewsListTest::SetUp();
        fnd::Json records = fnd::Json::array({makeRecord("42", clock().now())});
        records[0]["title"] = "Rooftop gardens";
        ASSERT_TRUE(s_double->control("storylets", records));
        s_double->reset();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        path = NewsWrapper::downloadedDataDirectory() / "42..json";
        ASSERT_TRUE(fnd::createDirectories(NewsWrapper::downloadedDataDirectory()));
    }

    // Chooses the translation language in the settings ("" chooses none that exists).
    static void chooseLanguage(const std::string& code) {
        // Looks up the code among the setting's values and stores its index under the setting's
        // key. An empty or unmatched code stores 9999, and the final ASSERT checks that this reads
        // back as no language (""). Only an empty code may be missing from the list.
        auto list = DictSettingHandler::readSettingList(DictSettingHandler::kDictionarySection,
                                                        DictSettingHandler::kTranslationLanguageRow);
        ASSERT_TRUE(list);
        long index = -1;
        for (std::size_t i = 0; i < list->values.size(); ++i)
            if (list->values[i].asString() == code) index = long(i);
        if (!code.empty()) {
            ASSERT_GE(index, 0) << code;
        }
        fnd::UserDefaults::standardUserDefaults().setInteger(list->key, index < 0 ? 9999 : index);
        ASSERT_EQ(TranslationViewController::chosenLanguageCode(), code);
    }

    // One visit: the screen pushed and shown until the fetch it set going (if any) has ended and
    // handed its text over.
    std::shared_ptr<TranslationViewController> visit() {
        // runUntilIdle lets the push and the screen's start run, then waitForWorkToEnd waits for
        // any fetch. The controller is returned so tests can read its text view.
        auto translation = std::make_shared<TranslationViewController>();
        translation->setNewsID("42");
        translation->setLocalTranslateUrl(path);
        window->setRootViewController(std::make_shared<ui::NavigationController>(translation));
        runUntilIdle();
        EXPECT_TRUE(waitForWorkToEnd());
        return translation;
    }
    // The requests the double recorded for storylet 42's translate path, each as JSON carrying
    // method and query.
    std::vector<fnd::Json> translateRequests() const {
        return s_double->requestsTo("/api/v1/storylets/42/translate.json");
    }
    // The whole body the double answers with; the kept file is compared with it exactly.
    static fnd::Json serviceReply() {
        return {
            {"en", "Rooftop gardens"}, {"ja", "翻訳: Rooftop gardens"}, {"zh-CN", "翻译: Rooftop gardens"}};
    }

    std::filesystem::path path;
};

// The first visit in Japanese sends one GET with oid 42 and a non-empty sign, keeps the reply
// whole and shows the "ja" text. A second visit in the same language sends nothing new. Switching
// to zh-CN sends a second request and replaces the file written as {"ja":"old"} with the full
// reply.
TEST_F(TranslationTest, OneSignedRequestPerLanguageAndTheReplyIsKept) {
    chooseLanguage("ja");
    auto first = visit();
    auto requests = translateRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].value("method", ""), "GET");
    EXPECT_EQ(queryValue(requests[0], "oid"), "42");
    EXPECT_FALSE(queryValue(requests[0], "sign").empty());
    auto kept = fnd::readFile(path);
    ASSERT_TRUE(kept);
    auto parsed = fnd::parseJson(*kept);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, serviceReply());
    EXPECT_EQ(first->textView()->text(), "翻訳: Rooftop gardens");
    EXPECT_TRUE(first->loaded());

    auto second = visit();
    EXPECT_EQ(translateRequests().size(), 1u);
    EXPECT_EQ(second->textView()->text(), "翻訳: Rooftop gardens");

    // Another language: asked again, and the file is replaced whole.
    ASSERT_TRUE(fnd::writeFileAtomically(path, R"({"ja":"old"})"));
    chooseLanguage("zh-CN");
    auto third = visit();
    EXPECT_EQ(translateRequests().size(), 2u);
    EXPECT_EQ(third->textView()->text(), "翻译: Rooftop gardens");
    EXPECT_EQ(fnd::parseJson(*fnd::readFile(path)).value_or(nullptr), serviceReply());
}

// Each case seeds the file with {"zh":"kept"} and sets the reply body through the double's mode
// control. A body without a string under "ja" (a list, no "ja" key, or the number 5) shows the
// failure text, leaves loaded false and leaves the file byte for byte.
TEST_F(TranslationTest, AReplyWithoutTheLanguageShowsTheFailureAndLeavesTheFile) {
    struct Case {
        const char* name;
        fnd::Json body;
    };
    const Case cases[] = {
        {"a list", fnd::Json::array()},
        {"no text for the language", {{"en", "Rooftop gardens"}}},
        {"not a text", {{"ja", 5}}},
    };
    chooseLanguage("ja");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(fnd::writeFileAtomically(path, R"({"zh":"kept"})"));
        ASSERT_TRUE(s_double->control("mode", {{"mode", "json"}, {"body", c.body}, {"count", 1}}));
        auto translation = visit();
        EXPECT_EQ(translation->textView()->text(), "The storylet is not yet available for translation yet.");
        EXPECT_FALSE(translation->loaded());
        EXPECT_EQ(*fnd::readFile(path), R"({"zh":"kept"})");
    }
}

// With reachability forced off, the screen sends no translate request and shows empty text rather
// than the failure text. The source page sends no request to "/" and is not loading.
TEST_F(TranslationTest, OfflineNothingIsAskedAndNothingLoads) {
    chooseLanguage("ja");
    net::Reachability::setOverride(false);
    auto translation = visit();
    EXPECT_TRUE(translateRequests().empty());
    EXPECT_EQ(translation->textView()->text(), "");

    auto page = std::make_shared<NewsWebViewController>();
    page->setNewsUrl(s_double->baseURL() + "/");
    window->setRootViewController(std::make_shared<ui::NavigationController>(page));
    runUntilIdle();
    ASSERT_TRUE(waitForWorkToEnd());
    EXPECT_TRUE(s_double->requestsTo("/").empty());
    EXPECT_FALSE(page->webView()->isLoading());
}

// Only the double's http page is fetched, with exactly one request to "/"; the file, script and
// custom-scheme addresses load nothing. The action sheet's first other button opens the address
// only for a web address, and isWebAddress agrees case by case.
TEST_F(TranslationTest, TheSourcePageLoadsAndHandsOutOnlyWebAddresses) {
    struct Case {
        const char* name;
        std::string url;
        bool web;
    };
    const Case cases[] = {
        {"the service's page", s_double->baseURL() + "/", true},
        {"a file", "file:///etc/passwd", false},
        {"a script", "javascript:alert(1)", false},
        {"another scheme", "zqvantlepro://GoBack", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s_double->reset();
        ui::Application::shared().clearOpenedURLs();
        auto page = std::make_shared<NewsWebViewController>();
        page->setNewsUrl(c.url);
        window->setRootViewController(std::make_shared<ui::NavigationController>(page));
        runUntilIdle();
        ASSERT_TRUE(waitForWorkToEnd()); // the page's load, when there is one, has been answered
        EXPECT_EQ(s_double->requestsTo("/").size(), c.web ? 1u : 0u);

        page->showActionSheet(page->actionButton());
        auto sheets = ui::ActionSheet::visibleSheets();
        ASSERT_EQ(sheets.size(), 1u);
        EXPECT_EQ(sheets[0]->actionSheetStyle(), ui::ActionSheetStyle::BlackTranslucent);
        sheets[0]->tapButton(sheets[0]->firstOtherButtonIndex());
        // The test clock moves past the sheet's animation before the opened URLs are counted.
        advance(ui::kActionSheetAnimationDuration + 0.1);
        EXPECT_EQ(ui::Application::shared().openedURLs().size(), c.web ? 1u : 0u);
        EXPECT_EQ(NewsWebViewController::isWebAddress(c.url), c.web);
    }
}

// Launching outside the app is disabled. The page first loads from the double, then its content is
// replaced by three links with base ".../story". The tel and file links present nothing and keep
// the current URL. The mailto link presents a mail composer whose recipient and subject come from
// the link, and no URL is opened.
TEST_F(TranslationTest, AMailLinkOfTheSourcePageOpensTheComposerAndOtherSchemesStayRefused) {
    ui::OutsideLauncher::setLaunchEnabled(false);
    auto page = std::make_shared<NewsWebViewController>();
    page->setNewsUrl(s_double->baseURL() + "/");
    window->setRootViewController(std::make_shared<ui::NavigationController>(page));
    runUntil([&] { return !s_double->requestsTo("/").empty() && !page->webView()->isLoading(); },
             testing_support::kHungAfterSeconds);
    page->webView()->loadHTMLString("<a href=\"mailto:desk@example.org?subject=Tip\">Mail</a> "
                                    "<a href=\"tel:123\">Call</a> <a href=\"file:///etc/passwd\">File</a>",
                                    s_double->baseURL() + "/story");
    runUntil([&] { return !page->webView()->isLoading(); }, testing_support::kHungAfterSeconds);
    // Cleared after both loads, so only URLs from the link clicks are counted.
    ui::Application::shared().clearOpenedURLs();

    for (const char* refused : {"Call", "File"}) {
        SCOPED_TRACE(refused);
        ASSERT_TRUE(page->webView()->clickLink(refused));
        advance(1);
        EXPECT_FALSE(window->rootViewController()->presentedViewController());
        EXPECT_EQ(page->webView()->currentURL(), s_double->baseURL() + "/story");
    }
    ASSERT_TRUE(page->webView()->clickLink("Mail"));
    advance(1);
    auto composer = std::dynamic_pointer_cast<ui::MailComposeViewController>(
        window->rootViewController()->presentedViewController());
    ASSERT_TRUE(composer) << "the mail link reaches the observer's composer";
    EXPECT_EQ(composer->message().to, std::vector<std::string>{"desk@example.org"});
    EXPECT_EQ(composer->message().subject, "Tip");
    EXPECT_TRUE(ui::Application::shared().openedURLs().empty()) << "nothing left the application";
    EXPECT_EQ(page->webView()->currentURL(), s_double->baseURL() + "/story");
    ui::OutsideLauncher::setLaunchEnabled(std::nullopt);
}

} // namespace
