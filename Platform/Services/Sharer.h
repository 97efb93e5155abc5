// The sharing framework's screens and sharers. A sharer posts one share item to one service; it is
// a navigation container, so its own screens (a composer) are pushed onto it and the presenter
// shows it. It keeps what must wait for an authorisation as its pending action and reports the
// course of a send (started, finished, failed, cancelled) to the share centre's record and to
// whoever listens. The presenter shows one framework screen at a time over the key window's
// frontmost screen and queues the next. Main thread only; the presenter owns what it shows.
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Services/Sharing.h"
#include "Platform/UI/NavigationController.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace svc {

class SharePresenter {
public:
    static SharePresenter& shared();

    // Shows the screen over the frontmost screen of the key window, or after the one shown now; a
    // screen that is not a navigation container is shown inside one.
    void showViewController(std::shared_ptr<ui::ViewController> vc);
    // Hides the screen shown now; the next queued one follows once it is gone.
    void hideCurrentViewController(bool animated);
    // A shown screen went away by itself (its own dismissal): forget it, show the next.
    void viewWasDismissed();
    // What is shown now (the container of a wrapped screen).
    std::shared_ptr<ui::ViewController> currentViewController() const { return m_current; }
    std::size_t queuedCount() const { return m_queue.size(); }
    // Between hideCurrentViewController and the end of the dismissal.
    bool isHiding() const { return m_hiding; }

    // The framework's activity indicator, shown while a sharer waits for a reply.
    void displayActivity(const std::string& text);
    void hideActivity();
    bool isActivityShown() const { return m_activity; }

    void resetForTesting();

private:
    void showNext();
    std::shared_ptr<ui::ViewController> m_current;
    std::deque<std::shared_ptr<ui::ViewController>> m_queue;
    bool m_hiding = false;
    bool m_activity = false;
};

// A send report as the share centre records it.
enum class SendReport { Started, Finished, Failed, Cancelled };

class Sharer : public ui::NavigationController {
public:
    enum class PendingAction { None, Share, Send };

    Sharer();
    ~Sharer() override;

    // Names the sharer's keychain values (its class name).
    virtual std::string sharerId() const = 0;
    virtual std::string sharerTitle() const = 0;

    const ShareItem& item() const { return m_item; }
    ShareItem& item() { return m_item; }
    void setItem(ShareItem item) { m_item = std::move(item); }

    // Posts the item: when authorised sends (or shows the sharer's form), otherwise keeps sharing
    // as the pending action and prompts for the authorisation.
    virtual void share();
    virtual bool isAuthorized() const = 0;
    virtual void promptAuthorization() {}
    // Sends the item as it stands; true when the send started.
    virtual bool send() = 0;

    PendingAction pendingAction() const { return m_pending; }
    // A sharer with a pending action is kept alive by the framework until the action runs or is
    // dropped (nobody else may hold it while an authorisation screen is up).
    void setPendingAction(PendingAction action);
    // Runs and clears the pending action.
    void tryPendingAction();
    // The sharer kept for its pending action, if any.
    static std::shared_ptr<Sharer> waitingSharer();

    // The form's send: the composer's text becomes the item's "status", then the item is sent.
    virtual void sendForm(const std::string& text);

    // Reports; each is recorded by the share centre. A failure is shown to the user.
    virtual void sendDidStart();
    virtual void sendDidFinish();
    virtual void sendDidFailWithError(const fnd::Error& error);
    virtual void sendDidCancel();

    // Authorisation values of this sharer on the keychain.
    void setAuthValue(const std::string& key, const std::string& value) const;
    std::optional<std::string> authValue(const std::string& key) const;

private:
    ShareItem m_item;
    PendingAction m_pending = PendingAction::None;
};

// What the framework's reports feed (tests and the log read them).
struct SendRecord {
    std::string sharerId;
    SendReport report;
    std::optional<fnd::Error> error;
};
std::vector<SendRecord>& sendRecords();
// The failure handling of the framework: an alert with the error's description (replaceable).
void setSendFailurePresenter(
    std::function<void(const std::string& title, const std::string& message)> presenter);

// The framework's strings table ("ShareKit"), looked up with an empty default.
std::string shareText(const std::string& key);

} // namespace svc
