/*
 * Tests the process-wide share centre. Every share call is recorded with its service and item, and
 * it is passed on only to a sharer installed for that same service. The centre is reset before and
 * after each test because its state is shared. Escaping text for a share template must make the
 * template filler return that text unchanged.
 */
#include "Platform/Services/Sharing.h"
#include "Platform/Foundation/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class SharingTest : public ::testing::Test {
protected:
    void SetUp() override { svc::ShareCenter::shared().reset(); }
    void TearDown() override { svc::ShareCenter::shared().reset(); }
};

TEST_F(SharingTest, WithoutASharerRequestsAreOnlyRecorded) {
    // The last field is an empty set of custom values; setCustomValue adds one, and a key never
    // set reads back as empty.
    svc::ShareItem item{"A title", "https://example.org/1", "I am listening to [%@]. %@ #vantle", {}};
    item.setCustomValue("caption", "example.org");
    svc::ShareCenter::shared().share(svc::kTwitterService, item);
    const auto& requests = svc::ShareCenter::shared().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].service, "twitter");
    EXPECT_EQ(requests[0].item.title, "A title");
    EXPECT_EQ(requests[0].item.customValue("caption"), "example.org");
    EXPECT_FALSE(requests[0].item.customValue("imageURL"));
    // The request was recorded even though no sharer handles the service.
    EXPECT_FALSE(svc::ShareCenter::shared().hasSharer(svc::kTwitterService));
}

TEST_F(SharingTest, AnInstalledSharerReceivesItsServiceOnly) {
    std::vector<std::string> received;
    svc::ShareCenter::shared().setSharer(svc::kFacebookService,
                                         [&](const svc::ShareItem& i) { received.push_back(i.title); });
    svc::ShareCenter::shared().share(svc::kTwitterService, {"t", "", "", {}});
    svc::ShareCenter::shared().share(svc::kFacebookService, {"f", "", "", {}});
    EXPECT_EQ(received, std::vector<std::string>{"f"});
    EXPECT_EQ(svc::ShareCenter::shared().requests().size(), 2u);
    // Installing an empty function removes the sharer again.
    svc::ShareCenter::shared().setSharer(svc::kFacebookService, {});
    EXPECT_FALSE(svc::ShareCenter::shared().hasSharer(svc::kFacebookService));
}

TEST_F(SharingTest, EscapedTextSurvivesTheTemplateFiller) {
    // The cases cover a lone %, the %@ placeholder, %d and a doubled %%. None of the filler's
    // arguments may be inserted into escaped text.
    for (std::string text : {"100% sure", "%@ and %d and %%", "no percent", "%"}) {
        const std::string templ = svc::escapedForShareTemplate(text) + " #vantle";
        EXPECT_EQ(fnd::format(templ, {"title", "link"}), text + " #vantle") << text;
    }
}

} // namespace
