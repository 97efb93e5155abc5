// The application's wiring of the sharers: the profile's tweet and the reader's share entry reach
// them, and the history reset logs every sharer out.
#include "tests/Sharing/SharingTestSupport.h"

#include "Classes/App/AppHandOffs.h"
#include "Classes/Sharing/CustomTwitterForm.h"
#include "Classes/Usage/ProfileTweet.h"
#include "Classes/Views/ResetHelper.h"

using namespace sharing_test;

namespace {

// The history reset must reach both sharers, so the services are wired first; both sharers' stored
// values and the Facebook client's session must be gone afterwards.
TEST_F(SharingTest, TheHistoryResetLogsEverySharerOut) {
    AppHandOffs::wireServices();
    storeTwitterAccess("k", "s");
    ASSERT_TRUE(svc::ShareAuthStore::setValue("accessToken", "t", FacebookSharer::kSharerId));
    ASSERT_TRUE(
        svc::ShareAuthStore::setValue("expirationDate", "4102444800.000000", FacebookSharer::kSharerId));
    // Proves the setup took effect; otherwise the final check would pass without any reset.
    ASSERT_TRUE(std::make_shared<FacebookSharer>()->isAuthorized());
    ResetHelper::sharedHelper().resetHistory();
    for (const char* key : {"accessKey", "accessSecret"})
        EXPECT_FALSE(svc::ShareAuthStore::value(key, CustomTwitterSharer::kSharerId)) << key;
    for (const char* key : {"accessToken", "expirationDate"})
        EXPECT_FALSE(svc::ShareAuthStore::value(key, FacebookSharer::kSharerId)) << key;
    EXPECT_FALSE(std::make_shared<FacebookSharer>()->isAuthorized()) << "the client's session went too";
}

TEST_F(SharingTest, TheProfilesTweetOpensTheComposerWithItsFinishedText) {
    // ShareCenter is reset before wiring, so the services are wired afresh for this test.
    svc::ShareCenter::shared().reset();
    AppHandOffs::wireServices();
    CustomTwitterSharer::getTwitterLoginToken();
    profile_tweet::requestTweet("I listened for 100% of my goal");
    // The composer is shown through SharePresenter; its current view controller is the Twitter
    // sharer, and the sharer's first view controller is the form.
    ASSERT_TRUE(waitFor([] { return svc::SharePresenter::shared().currentViewController() != nullptr; }));
    auto sharer =
        std::dynamic_pointer_cast<CustomTwitterSharer>(svc::SharePresenter::shared().currentViewController());
    ASSERT_TRUE(sharer);
    auto form = std::dynamic_pointer_cast<CustomTwitterForm>(sharer->viewControllers().front());
    ASSERT_TRUE(form);
    // "100%" would be read as a format directive if the text went through a formatter, so the
    // exact text is checked.
    EXPECT_EQ(form->textView()->text(), "I listened for 100% of my goal") << "a percent sign stays itself";
    EXPECT_TRUE(form->linkButton()->isHidden()) << "no link to insert";
    // Saving sends the tweet; the service records it under "tweets" with the text as its status.
    form->save();
    ASSERT_TRUE(waitFor([&] { return posts()["tweets"].size() == 1; }));
    EXPECT_EQ(posts()["tweets"][0]["status"], "I listened for 100% of my goal");
}

} // namespace
