// Pointing the build settings at one service: every address moves, plain host names stay.
#include "Main/ServiceSettings.h"

#include <gtest/gtest.h>

namespace {

// Every field that holds an address with a scheme moves to the service, in both the struct fields
// and the values map. The bare host name, the mail address, and the HelpURL value (not a host key)
// stay put. CountHost keeps its integer, even though its key ends in "Host".
TEST(ServiceSettingsTest, EveryAddressPointsAtTheService) {
    BuildSettings s;
    s.apiHost = "http://127.0.0.1:8421";
    s.messageHost = "https://messages.example.com";
    s.webHost = "http://127.0.0.1:8421";
    s.pushHost = "http://push.example.com:81";
    s.reportHost = "http://127.0.0.1:8421";
    s.storeWebHost = "itunes.apple.com";
    s.twitterHost = "https://api.twitter.example";
    s.shortenerHost = "http://127.0.0.1:8421";
    s.graphHost = "https://graph.example.com";
    s.socialDialogHost = "https://m.example.com";
    s.supportAddress = "support@example.com";
    s.values = {{"APIHost", "http://127.0.0.1:8421"},   {"MessageHost", "https://messages.example.com"},
                {"StoreWebHost", "itunes.apple.com"},   {"SupportAddress", "support@example.com"},
                {"HelpURL", "http://help.example.com"}, {"CountHost", 3}};

    vantle::pointAtService(s, "http://127.0.0.1:5555");

    const std::string base = "http://127.0.0.1:5555";
    for (const auto* host : {&s.apiHost, &s.messageHost, &s.webHost, &s.pushHost, &s.reportHost,
                             &s.twitterHost, &s.shortenerHost, &s.graphHost, &s.socialDialogHost})
        EXPECT_EQ(*host, base);
    EXPECT_EQ(s.storeWebHost, "itunes.apple.com");
    EXPECT_EQ(s.supportAddress, "support@example.com");
    EXPECT_EQ(s.string("APIHost"), base);
    EXPECT_EQ(s.string("MessageHost"), base);
    EXPECT_EQ(s.string("StoreWebHost"), "itunes.apple.com");
    EXPECT_EQ(s.string("SupportAddress"), "support@example.com");
    // Only hosts move: another address in the file is not the service's.
    EXPECT_EQ(s.string("HelpURL"), "http://help.example.com");
    EXPECT_EQ(s.values.at("CountHost").asInteger(), 3);
}

} // namespace
