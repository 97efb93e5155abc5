// MailComposeViewController: the system's mail composer — a screen with the recipients, the subject
// and the body as the caller fills them, Send and Cancel, and the outcome told to its delegate once.
// Sending writes the message as an RFC 5322 file into the app home's outbox (owner-only) and, when
// the desktop has a mail client (`xdg-email`), hands it over by argument vector, never through a
// shell; without one the message stays in the outbox and the user is told where.
// Main thread only; presented modally and held by its presenter.
#pragma once

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Result.h"
#include "Platform/UI/NavigationController.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ui {

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr const char* kMailComposeErrorDomain = "MFMailComposeErrorDomain";
inline constexpr long kMailComposeErrorSaveFailed = 0;
inline constexpr long kMailComposeErrorSendFailed = 1;

// A message as the composer sends it.
struct MailMessage {
    std::vector<std::string> to, cc, bcc;
    std::string subject;
    std::string body;
    bool bodyIsHTML = false;

    // The message as RFC 5322 text (CRLF line ends, MIME, UTF-8 body in base64, encoded words for
    // a subject that is not plain ASCII). Addresses holding line breaks, control characters or a
    // leading "-" are left out: they could add headers or pass for a mail client's options.
    std::string rfc5322(const std::string& from, fnd::Date date, const std::string& messageID) const;
    // The recipients kept by the same rule.
    static std::vector<std::string> usableAddresses(const std::vector<std::string>& addresses);
};

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // Called once per composer; the error is set with Failed.
    virtual void mailComposeControllerDidFinish(MailComposeViewController& /*controller*/,
                                                MailComposeResult /*result*/,
                                                const std::optional<fnd::Error>& /*error*/) {}
};

class MailComposeViewController : public NavigationController {
public:
    MailComposeViewController();

    // Whether a message can go anywhere: handed to the mail client, or at least kept in the outbox.
    static bool canSendMail();

    void setToRecipients(std::vector<std::string> to);
    void setCcRecipients(std::vector<std::string> cc);
    void setBccRecipients(std::vector<std::string> bcc);
    void setSubject(std::string subject);
    void setMessageBody(std::string body, bool isHTML);
    // The message as the form shows it now (the user may have edited it).
    MailMessage message() const;
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> d) {
        m_mailDelegate = std::move(d);
    }
    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const {
        return m_mailDelegate.lock();
    }

    // The bar buttons' actions. Each finishes the composer once; later calls do nothing.
    void send();
    void cancel();
    // Where the last send wrote its file (empty before).
    const std::filesystem::path& lastMessageFile() const { return m_lastFile; }

    // The outbox folder of the app home.
    static std::filesystem::path outboxFolder();
    // The mail client program: nullopt looks for "xdg-email" on PATH; "" means none (tests).
    static void setMailClientProgram(std::optional<std::string> program);
    static std::optional<std::string> mailClientProgram();

    // The application's look for every composer: called at the end of viewDidLoad and of
    // viewWillAppear (empty: the platform's own look).
    static void setAppearanceHooks(std::function<void(MailComposeViewController&)> didLoad,
                                   std::function<void(MailComposeViewController&)> willAppear);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void finish(MailComposeResult result, std::optional<fnd::Error> error);
    void tellOutbox(const std::filesystem::path& file);

    std::shared_ptr<ViewController> m_form;
    std::weak_ptr<MailComposeViewControllerDelegate> m_mailDelegate;
    std::filesystem::path m_lastFile;
    bool m_finished = false;
};

} // namespace ui
