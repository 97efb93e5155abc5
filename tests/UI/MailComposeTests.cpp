// The mail composer: what Send writes is a real RFC 5322 message (read back here by Python's mail
// library), the mail client gets it as an argument vector, Cancel writes nothing, the outcome is told
// once, outside text cannot add headers or options, and its own words follow the language.
#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Testing/TempFolder.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/MailComposeViewController.h"
#include "tests/UI/UITestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

class RecordingMailDelegate : public ui::MailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinish(ui::MailComposeViewController&, ui::MailComposeResult result,
                                        const std::optional<fnd::Error>&) override {
        results.push_back(result);
    }
    std::vector<ui::MailComposeResult> results;
};

// Python's own mail parser reads the file back: one "name: value" line per field.
std::string parsedByPython(const std::filesystem::path& file) {
    const std::string script =
        "import sys, email, email.policy\n"
        "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
        "for k in ('To', 'Cc', 'Bcc', 'Subject'):\n"
        "    print(k + ': ' + str(m.get(k, '')))\n"
        "print('Headers: ' + ','.join(sorted(set(m.keys()))))\n"
        "print('Body: ' + m.get_content().replace('\\n', '|'))\n";
    testing_support::TempFolder tmp;
    const auto scriptFile = tmp.path() / "parse.py";
    std::ofstream(scriptFile) << script;
    const std::string command = "python3 '" + scriptFile.string() + "' '" + file.string() + "'";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
            out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::vector<std::string> nulSeparated(const std::string& bytes) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : bytes) {
        if (c == '\0') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

class MailComposeTest : public UITest {
protected:
    MailComposeTest() {
        // A stand-in mail client that writes the arguments it was given, NUL-separated. It writes
        // them under another name and renames the file into place, so once the args file exists it
        // is whole: the tests wait for that and not for a guess at how long the client takes.
        client = clientDir.path() / "mail-client";
        std::ofstream(client)
            << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args.part\"\n"
               "mv \"$0.args.part\" \"$0.args\"\n";
        ::chmod(client.c_str(), 0755);
    }
    ~MailComposeTest() override { ui::MailComposeViewController::setMailClientProgram(std::nullopt); }

    std::shared_ptr<ui::MailComposeViewController> composer() {
        auto c = std::make_shared<ui::MailComposeViewController>();
        c->setMailComposeDelegate(delegate);
        return c;
    }
    std::vector<std::filesystem::path> outbox() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(ui::MailComposeViewController::outboxFolder(), ec))
            files.push_back(e.path());
        return files;
    }

    testing_support::TempFolder clientDir;
    std::filesystem::path client;
    std::shared_ptr<RecordingMailDelegate> delegate = std::make_shared<RecordingMailDelegate>();
};

TEST_F(MailComposeTest, SendWritesAMessageTheMailLibraryReadsBackAndHandsItToTheClient) {
    ui::MailComposeViewController::setMailClientProgram(client.string());
    ASSERT_TRUE(ui::MailComposeViewController::canSendMail());
    auto c = composer();
    c->setToRecipients({"a@b.c", "d@e.f"});
    c->setCcRecipients({"g@h.i"});
    c->setSubject("Café news");
    c->setMessageBody("x y\nsecond line", false);
    c->view(); // the form is on screen: what it shows is what goes
    c->send();
    c->send(); // finished already: nothing more

    EXPECT_EQ(delegate->results, std::vector<ui::MailComposeResult>{ui::MailComposeResult::Sent});
    ASSERT_EQ(outbox().size(), 1u);
    EXPECT_EQ(outbox().front(), c->lastMessageFile());
    struct stat st {};
    ASSERT_EQ(::stat(c->lastMessageFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(parsedByPython(c->lastMessageFile()),
              "To: a@b.c, d@e.f\nCc: g@h.i\nBcc: \nSubject: Café news\n"
              "Headers: Cc,Content-Transfer-Encoding,Content-Type,Date,From,MIME-Version,"
              "Message-ID,Subject,To\nBody: x y|second line\n");

    const auto argsFile = std::filesystem::path(client.string() + ".args");
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(argsFile); }));
    EXPECT_EQ(nulSeparated(fnd::readFile(argsFile).value_or("")),
              (std::vector<std::string>{"--utf8", "--cc", "g@h.i", "--subject", "Café news", "--body",
                                        "x y\nsecond line", "a@b.c", "d@e.f"}));
}

TEST_F(MailComposeTest, CancelWritesNothingAndIsToldOnce) {
    ui::MailComposeViewController::setMailClientProgram(client.string());
    auto c = composer();
    c->setToRecipients({"a@b.c"});
    c->cancel();
    c->send();
    EXPECT_EQ(delegate->results, std::vector<ui::MailComposeResult>{ui::MailComposeResult::Cancelled});
    EXPECT_TRUE(outbox().empty());
    EXPECT_FALSE(std::filesystem::exists(client.string() + ".args"));
}

TEST_F(MailComposeTest, WithoutAMailClientTheMessageStaysInTheOutboxAndTheUserIsTold) {
    ui::MailComposeViewController::setMailClientProgram("");
    auto c = composer();
    c->setToRecipients({"a@b.c"});
    c->setSubject("Hi");
    c->send();
    runUntilIdle();
    EXPECT_EQ(delegate->results, std::vector<ui::MailComposeResult>{ui::MailComposeResult::Saved});
    ASSERT_EQ(outbox().size(), 1u);
    const auto alerts = ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_NE(alerts.front()->message().find(outbox().front().string()), std::string::npos);
}

// Text from a web page's link can hold line breaks and option-like addresses: neither may add a
// header to the message nor an option to the mail client.
TEST_F(MailComposeTest, OutsideTextCannotAddHeadersOrOptions) {
    ui::MailComposeViewController::setMailClientProgram(client.string());
    auto c = composer();
    c->setToRecipients({"a@b.c", "-evil", "x@y.z\r\nBcc: spy@x.org"});
    c->setSubject("Hi\r\nBcc: spy@x.org");
    c->send();
    const std::string parsed = parsedByPython(c->lastMessageFile());
    EXPECT_NE(parsed.find("To: a@b.c\n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("Bcc: \n"), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("Subject: Hi  Bcc: spy@x.org\n"), std::string::npos) << parsed;
    const auto argsFile = std::filesystem::path(client.string() + ".args");
    ASSERT_TRUE(runUntil([&] { return std::filesystem::exists(argsFile); }));
    const auto args = nulSeparated(fnd::readFile(argsFile).value_or(""));
    ASSERT_FALSE(args.empty());
    EXPECT_EQ(args.back(), "a@b.c");
    for (const auto& a : args)
        EXPECT_NE(a, "-evil");
}

// The composer's own words (its field captions, its two buttons and its title) are in the learner's language,
// like every other text on the screen, and each caption fits beside its field.
TEST_F(MailComposeTest, ItsCaptionsAndButtonsFollowTheLanguage) {
    struct Case {
        const char* language;
        std::vector<std::string> captions;
        const char* cancel;
        const char* send;
        const char* title;
    };
    const Case cases[] = {
        {"en", {"To:", "Cc:", "Bcc:", "Subject:"}, "Cancel", "Send", "New Message"},
        {"ja", {"宛先:", "Cc:", "Bcc:", "件名:"}, "キャンセル", "送信", "新規メッセージ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        fnd::Bundle::mainBundle().setPreferredLanguage(c.language);
        auto mail = composer();
        // No subject yet: the title is the composer's own.
        mail->setToRecipients({"support@example.com"});
        ui::ViewController* form = mail->topViewController();
        ASSERT_TRUE(form);
        std::vector<std::string> captions;
        for (const auto& v : form->view()->subviews()) {
            const auto* caption = dynamic_cast<const ui::Label*>(v.get());
            if (!caption) continue;
            captions.push_back(caption->text());
            EXPECT_LE(caption->sizeThatFits({0, 0}).width, caption->bounds().width()) << caption->text();
        }
        EXPECT_EQ(captions, c.captions);
        ASSERT_TRUE(form->navigationItem().leftBarButtonItem);
        ASSERT_TRUE(form->navigationItem().rightBarButtonItem);
        EXPECT_EQ(form->navigationItem().leftBarButtonItem->title, c.cancel);
        EXPECT_EQ(form->navigationItem().rightBarButtonItem->title, c.send);
        EXPECT_EQ(form->title(), c.title);
        mail->cancel();
    }
    fnd::Bundle::mainBundle().setPreferredLanguage("en");
}

} // namespace
