// UIWebViewObserver: stands between a web view and its owner; "mailto" links go to the in-app mail
// composer, links to the application store open outside the application, everything else goes to
// the owner. Main thread. This file holds the link rules; the web view and composer plug in later.
#pragma once

#include "Platform/Foundation/URL.h"

#include <optional>
#include <string>
#include <vector>

// What a "mailto" link fills into a mail composer.
struct MailComposeFields {
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::string subject;
    std::string body;
    bool operator==(const MailComposeFields&) const = default;
};

class UIWebViewObserver {
public:
    // The composer's fields from a "mailto" URL, or nullopt when the link has more than one "?".
    static std::optional<MailComposeFields> mailFieldsWithURL(const std::string& mailtoURL);
    // YES for "http"/"https" links to the store's web host (a build setting), ignoring case.
    static bool isiTunesURL(const std::string& url, const std::string& storeHost);
};
