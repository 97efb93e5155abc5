/*
 * Composes a mail in a form screen inside a navigation controller; on Send it saves the message as
 * a MIME file in the outbox and then hands the fields to an external mail client. The setters
 * write into the form's stored message and refresh the fields if they are loaded, while message()
 * reads the live fields back. send always writes the file first, then looks up the client program
 * on PATH. The default is xdg-email, which can be changed process-wide under a mutex. With no
 * client, or when spawning fails, the user is told where the file is and the result is Saved.
 * finish sets m_finished, so later Cancel or Send taps do nothing. Two process-wide hooks run
 * after viewDidLoad and viewWillAppear.
 */
#include "Platform/UI/MailComposeViewController.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Digest.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Text.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/Controls.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

// Passed to posix_spawnp so the mail client inherits this process's environment.
extern char** environ;

namespace ui {

namespace {

// Guards g_clientProgram only; the two hooks are set and read without it.
std::mutex g_clientMutex;
std::optional<std::string> g_clientProgram;
std::function<void(MailComposeViewController&)> g_didLoadHook;
std::function<void(MailComposeViewController&)> g_willAppearHook;

bool isPlainPrintableASCII(std::string_view s) {
    // Accepts only bytes from space to tilde, so any UTF-8 byte (0x80 and up) fails and the text
    // goes to encoded words.
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
}

// An address is one line of text without controls that no option parser can take for a flag.
bool isUsableAddress(std::string_view a) {
    // The 998-byte cap matches the message format's line length limit.
    if (a.empty() || a.front() == '-' || a.size() > 998) return false;
    return std::none_of(a.begin(), a.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// RFC 2047 encoded words of at most 45 bytes of UTF-8 each (never cutting a character), folded.
std::string encodedWords(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = std::min(text.size(), i + 45);
        // Backs off while the byte at end is a UTF-8 continuation byte (10xxxxxx). Example: 44
        // ASCII bytes followed by a 3-byte character put end on that character's second byte; it
        // backs off to 44, so the character starts the next word.
        while (end < text.size() && end > i && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        // If the whole window is continuation bytes (malformed text), end falls back to a full
        // 45-byte cut so the loop always advances.
        if (end == i) end = std::min(text.size(), i + 45);
        // Each later word goes on a continuation line (CRLF then a space), which folds the header.
        // A 45-byte word is 60 base64 characters plus 12 characters of wrapper.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + fnd::base64Encode(text.substr(i, end - i)) + "?=";
        i = end;
    }
    return out;
}

std::string headerText(std::string text) {
    // A header holds one line: breaks become spaces before anything is written.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // Plain ASCII up to 900 bytes is written as it is; anything longer or non-ASCII is encoded,
    // keeping each header line short.
    if (isPlainPrintableASCII(text) && text.size() <= 900) return text;
    return encodedWords(text);
}

std::string addressList(const std::vector<std::string>& addresses) {
    std::string out;
    // Unusable addresses are dropped without notice, and each remaining address gets its own
    // folded line.
    for (const auto& a : MailMessage::usableAddresses(addresses)) {
        if (!out.empty()) out += ",\r\n ";
        out += isPlainPrintableASCII(a) ? a : encodedWords(a);
    }
    return out;
}

std::string rfc5322Date(fnd::Date date) {
    const std::time_t t = static_cast<std::time_t>(date.secondsSince1970);
    std::tm tm{};
    // The time is broken down in UTC, so the zone is always written as +0000. Day and month names
    // come from the fixed tables, so they do not depend on the locale.
    gmtime_r(&t, &tm);
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string base64Lines(std::string_view bytes) {
    const std::string b64 = fnd::base64Encode(bytes);
    std::string out;
    // Each line holds at most 76 characters and ends in CRLF; an empty body yields an empty
    // string.
    for (std::size_t i = 0; i < b64.size(); i += 76)
        out += b64.substr(i, 76) + "\r\n";
    return out;
}

std::string randomHex(std::size_t bytes) {
    std::random_device rd;
    std::string raw;
    for (std::size_t i = 0; i < bytes; ++i)
        raw.push_back(static_cast<char>(rd() & 0xFF));
    return fnd::hexEncode(raw);
}

std::string senderAddress() {
    // $EMAIL is used only if it is a usable, plain ASCII address. Otherwise the login name from
    // the password database is used, or "user" if none qualifies, followed by "@localhost".
    if (const char* e = std::getenv("EMAIL"); e && isUsableAddress(e) && isPlainPrintableASCII(e)) return e;
    std::string user = "user";
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name && isPlainPrintableASCII(pw->pw_name))
        user = pw->pw_name;
    return user + "@localhost";
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const auto& s : list)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

std::vector<std::string> splitAddresses(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The `<=` makes the loop also handle the text after the last comma. "a, ,b," gives ["a",
    // "b"], and empty text gives nothing.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string part = fnd::trim(text.substr(start, comma - start));
        if (!part.empty()) out.push_back(std::move(part));
        start = comma + 1;
    }
    return out;
}

bool onPath(const std::string& program) {
    // A name containing a slash is checked as it is. Otherwise each PATH entry is tried in order,
    // and empty entries are skipped rather than treated as the current directory.
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        if (!dir.empty() && access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// The form: one row per field, the body below them.
class MailComposeForm : public ViewController {
public:
    MailMessage message;

    void loadView() override {
        ViewController::loadView();
        auto v = view();
        v->setBackgroundColor(gfx::Color::white());
        const double w = v->bounds().width();
        double y = 0;
        // Captures y by reference and adds 44 to it, so successive rows stack down the form; it
        // returns the field so the caller can keep it.
        auto row = [&](const std::string& label, const std::string& value) {
            auto l = std::make_shared<Label>(gfx::Rect{8, y, 70, 44});
            l->setText(label);
            l->setTextColor(gfx::Color::gray(0.5));
            l->setFont(gfx::Font::systemFont(15));
            v->addSubview(l);
            auto f = std::make_shared<TextField>(gfx::Rect{78, y + 7, std::max(0.0, w - 86), 30});
            f->font = gfx::Font::systemFont(15);
            f->setText(value);
            f->clearButtonMode = TextFieldViewMode::WhileEditing;
            v->addSubview(f);
            auto line = std::make_shared<View>(gfx::Rect{0, y + 43, w, 1});
            line->setBackgroundColor(gfx::Color::gray(0.85));
            v->addSubview(line);
            y += 44;
            return f;
        };
        // The composer is the system's: its own words are in the user's language, as every other
        // text of the application is.
        m_to = row(fnd::L("To:"), joined(message.to));
        m_cc = row(fnd::L("Cc:"), joined(message.cc));
        m_bcc = row(fnd::L("Bcc:"), joined(message.bcc));
        m_subject = row(fnd::L("Subject:"), message.subject);
        // The body fills the height left below the rows, with 4-point margins.
        m_body = std::make_shared<TextView>(
            gfx::Rect{4, y + 4, std::max(0.0, w - 8), std::max(0.0, v->bounds().height() - y - 8)});
        m_body->setFont(gfx::Font::systemFont(15));
        m_body->setText(message.body);
        v->addSubview(m_body);
    }

    // What the fields hold now (the stored message while the form is not loaded).
    MailMessage current() const {
        // Only loadView sets m_to, so a null m_to means none of the fields exist yet.
        if (!m_to) return message;
        // bodyIsHTML and any other field without a control are kept from the stored message.
        MailMessage m = message;
        m.to = splitAddresses(m_to->text());
        m.cc = splitAddresses(m_cc->text());
        m.bcc = splitAddresses(m_bcc->text());
        m.subject = m_subject->text();
        m.body = m_body->text();
        return m;
    }
    void refresh() {
        // Before the form loads, nothing needs updating because loadView reads the stored message.
        if (!m_to) return;
        m_to->setText(joined(message.to));
        m_cc->setText(joined(message.cc));
        m_bcc->setText(joined(message.bcc));
        m_subject->setText(message.subject);
        m_body->setText(message.body);
    }

private:
    std::shared_ptr<TextField> m_to, m_cc, m_bcc, m_subject;
    std::shared_ptr<TextView> m_body;
};

MailComposeForm& formOf(const std::shared_ptr<ViewController>& vc) {
    // The cast holds because the constructor makes a MailComposeForm the navigation root, and
    // m_form is that front controller.
    return static_cast<MailComposeForm&>(*vc);
}

} // namespace

// --- the message ---

std::vector<std::string> MailMessage::usableAddresses(const std::vector<std::string>& addresses) {
    std::vector<std::string> out;
    for (const auto& a : addresses)
        if (isUsableAddress(a)) out.push_back(a);
    return out;
}

std::string MailMessage::rfc5322(const std::string& from, fnd::Date date,
                                 const std::string& messageID) const {
    std::string m;
    m += "Date: " + rfc5322Date(date) + "\r\n";
    m += "From: " + headerText(from) + "\r\n";
    if (const auto list = addressList(to); !list.empty()) m += "To: " + list + "\r\n";
    if (const auto list = addressList(cc); !list.empty()) m += "Cc: " + list + "\r\n";
    if (const auto list = addressList(bcc); !list.empty()) m += "Bcc: " + list + "\r\n";
    m += "Subject: " + headerText(subject) + "\r\n";
    m += "Message-ID: <" + messageID + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += std::string("Content-Type: text/") + (bodyIsHTML ? "html" : "plain") + "; charset=UTF-8\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    m += base64Lines(body);
    return m;
}

// --- the composer ---

MailComposeViewController::MailComposeViewController()
    : NavigationController(std::make_shared<MailComposeForm>()) {
    m_form = viewControllers().front();
    modalPresentationStyle = ModalPresentationStyle::FormSheet;
    auto& item = m_form->navigationItem();
    std::weak_ptr<ViewController> weak = m_form;
    // The closures capture this as a plain pointer and act only while the weakly held form still
    // exists.
    item.leftBarButtonItem = std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this, weak] {
        if (weak.lock()) cancel();
    });
    item.rightBarButtonItem =
        std::make_shared<BarButtonItem>(fnd::L("Send"), BarButtonItemStyle::Done, [this, weak] {
            if (weak.lock()) send();
        });
    m_form->setTitle(fnd::L("New Message"));
}

bool MailComposeViewController::canSendMail() {
    // Creates the outbox if it is missing, then also requires write permission on it.
    if (auto made = fnd::createDirectories(outboxFolder()); !made) return false;
    return access(outboxFolder().c_str(), W_OK) == 0;
}

void MailComposeViewController::setToRecipients(std::vector<std::string> to) {
    formOf(m_form).message.to = std::move(to);
    formOf(m_form).refresh();
}
void MailComposeViewController::setCcRecipients(std::vector<std::string> cc) {
    formOf(m_form).message.cc = std::move(cc);
    formOf(m_form).refresh();
}
void MailComposeViewController::setBccRecipients(std::vector<std::string> bcc) {
    formOf(m_form).message.bcc = std::move(bcc);
    formOf(m_form).refresh();
}
void MailComposeViewController::setSubject(std::string subject) {
    // A non-empty subject becomes the screen title; an empty one leaves the previous title in
    // place.
    if (!subject.empty()) m_form->setTitle(subject);
    formOf(m_form).message.subject = std::move(subject);
    formOf(m_form).refresh();
}
void MailComposeViewController::setMessageBody(std::string body, bool isHTML) {
    formOf(m_form).message.body = std::move(body);
    formOf(m_form).message.bodyIsHTML = isHTML;
    formOf(m_form).refresh();
}

MailMessage MailComposeViewController::message() const {
    return formOf(m_form).current();
}

std::filesystem::path MailComposeViewController::outboxFolder() {
    return fnd::AppHome::root() / "Outbox";
}

void MailComposeViewController::setMailClientProgram(std::optional<std::string> program) {
    std::lock_guard lock(g_clientMutex);
    g_clientProgram = std::move(program);
}

std::optional<std::string> MailComposeViewController::mailClientProgram() {
    std::string program;
    {
        std::lock_guard lock(g_clientMutex);
        program = g_clientProgram.value_or("xdg-email");
    }
    // An unset program means xdg-email. An explicitly empty name, or a program not found, gives
    // nullopt, which send treats as having no client.
    if (program.empty() || !onPath(program)) return std::nullopt;
    return program;
}

void MailComposeViewController::setAppearanceHooks(
    std::function<void(MailComposeViewController&)> didLoad,
    std::function<void(MailComposeViewController&)> willAppear) {
    g_didLoadHook = std::move(didLoad);
    g_willAppearHook = std::move(willAppear);
}

void MailComposeViewController::viewDidLoad() {
    NavigationController::viewDidLoad();
    if (g_didLoadHook) g_didLoadHook(*this);
}

void MailComposeViewController::viewWillAppear(bool animated) {
    NavigationController::viewWillAppear(animated);
    if (g_willAppearHook) g_willAppearHook(*this);
}

void MailComposeViewController::cancel() {
    if (m_finished) return;
    finish(MailComposeResult::Cancelled, std::nullopt);
}

void MailComposeViewController::send() {
    if (m_finished) return;
    const MailMessage m = message();
    // The Message-ID is 24 random hex characters followed by a fixed host part.
    const std::string id = randomHex(12) + "@vantle.localhost";
    // The file name is the seconds since 1970, a dash, 8 hex characters and .eml, so names sort by
    // time and two sends in the same second still differ.
    const auto name =
        std::to_string(static_cast<long long>(fnd::now().secondsSince1970)) + "-" + randomHex(4) + ".eml";
    const auto file = outboxFolder() / name;
    fnd::Status written = fnd::createDirectories(outboxFolder());
    // The write runs only if the folder exists, and the file is readable by its owner only (0600).
    if (written) written = fnd::writeFileAtomically(file, m.rfc5322(senderAddress(), fnd::now(), id), 0600);
    if (!written) {
        finish(MailComposeResult::Failed,
               fnd::Error{kMailComposeErrorDomain, kMailComposeErrorSaveFailed,
                          "The message could not be written: " + written.error().describe()});
        return;
    }
    // Set only after a successful write, so it always names a file that was saved.
    m_lastFile = file;

    const auto program = mailClientProgram();
    if (!program) {
        // No mail client on this desktop: the message waits in the outbox.
        tellOutbox(file);
        finish(MailComposeResult::Saved, std::nullopt);
        return;
    }
    // xdg-email [--utf8] [--cc a] [--bcc a] [--subject s] [--body b] address...
    std::vector<std::string> args{*program, "--utf8"};
    for (const auto& a : MailMessage::usableAddresses(m.cc))
        args.insert(args.end(), {"--cc", a});
    for (const auto& a : MailMessage::usableAddresses(m.bcc))
        args.insert(args.end(), {"--bcc", a});
    if (!m.subject.empty()) args.insert(args.end(), {"--subject", m.subject});
    if (!m.body.empty()) args.insert(args.end(), {"--body", m.body});
    for (const auto& a : MailMessage::usableAddresses(m.to))
        args.push_back(a);
    // argv points into the strings in args, so args must stay unchanged until the spawn returns.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // If spawning fails, the saved file is the fallback and the result is Saved, not Failed.
    if (posix_spawnp(&pid, program->c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        tellOutbox(file);
        finish(MailComposeResult::Saved, std::nullopt);
        return;
    }
    // The detached thread reaps the child so it does not remain a zombie. Its exit status is
    // ignored, so Sent only means the client was started.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    finish(MailComposeResult::Sent, std::nullopt);
}

void MailComposeViewController::tellOutbox(const std::filesystem::path& file) {
    auto alert = std::make_shared<AlertView>(fnd::L("Mail"),
                                             fnd::format(fnd::L("MailNoProgramMessage"), {file.string()}),
                                             std::weak_ptr<AlertViewDelegate>{}, fnd::L("OK"));
    alert->show();
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<fnd::Error> error) {
    // Set before the delegate runs, so a Cancel or Send tap from inside the callback does nothing.
    m_finished = true;
    // Holds a strong reference through the callback, so a delegate that dismisses this controller
    // cannot destroy it mid-call. This requires the controller to be owned by a shared_ptr.
    auto keep = std::static_pointer_cast<MailComposeViewController>(shared_from_this());
    if (auto d = m_mailDelegate.lock()) d->mailComposeControllerDidFinish(*this, result, error);
}

} // namespace ui
