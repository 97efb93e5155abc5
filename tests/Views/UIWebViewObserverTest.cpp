#include "Classes/Views/UIWebViewObserver.h"

#include <gtest/gtest.h>

namespace {

TEST(UIWebViewObserverTest, MailtoLinksFillTheComposer) {
    struct Case {
        std::string url;
        std::optional<MailComposeFields> expected;
    };
    const Case cases[] = {
        {"mailto:a@x.org,b@y.org?subject=Hi&body=Yo%20there&cc=c@z.org",
         MailComposeFields{{"a@x.org", "b@y.org"}, {"c@z.org"}, {}, "Hi", "Yo there"}},
        {"mailto:a@x.org?subject=1?2", std::nullopt}, // two "?": no composer
        {"mailto:?to=d@w.org&bcc=e@v.org,f@u.org", MailComposeFields{{"d@w.org"}, {}, {"e@v.org", "f@u.org"}, "", ""}},
        {"MAILTO:%20a@x.org%20?SUBJECT=Caf%C3%A9", MailComposeFields{{"a@x.org"}, {}, {}, "Café", ""}},
        {"mailto:a@x.org?subject=a=b&junk&body=ok", MailComposeFields{{"a@x.org"}, {}, {}, "", "ok"}},
        {"mailto:", MailComposeFields{}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UIWebViewObserver::mailFieldsWithURL(c.url), c.expected) << c.url;
    }
}

TEST(UIWebViewObserverTest, StoreLinks) {
    struct Case {
        const char* url;
        bool store;
    };
    const Case cases[] = {
        {"https://apps.example.com/app/id1", true},
        {"HTTP://APPS.EXAMPLE.COM/x", true},
        {"ftp://apps.example.com/x", false},
        {"https://example.com/", false},
        {"not a url", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UIWebViewObserver::isiTunesURL(c.url, "apps.example.com"), c.store) << c.url;
}

} // namespace
