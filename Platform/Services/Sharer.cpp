/*
 * Implements the presenter that shows the framework's screens one at a time, and the base sharer
 * that waits for authorisation, sends and reports. showViewController queues a screen, and
 * showNext presents the front of the queue over the frontmost screen, wrapping a plain screen in a
 * navigation container. hideCurrentViewController or viewWasDismissed clears the current screen
 * and schedules the next one after a transition delay. A sharer that needs authorisation stores
 * its pending action and is kept in a single process-wide waiting slot until tryPendingAction runs
 * it. Send reports append to a shared record, and a failure goes to a replaceable presenter or,
 * without one, to an alert.
 */
#include "Platform/Services/Sharer.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/MainThread.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Services/ShareAuthStore.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Application.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"

namespace svc {

namespace {

// One slot for the whole process: a newer sharer with a pending action replaces the older one,
// which is released then unless someone else holds it.
std::shared_ptr<Sharer>& waitingSlot() {
    static std::shared_ptr<Sharer> sharer;
    return sharer;
}

// Empty until setSendFailurePresenter installs one; sendDidFailWithError then falls back to an
// alert.
std::function<void(const std::string&, const std::string&)>& failurePresenter() {
    static std::function<void(const std::string&, const std::string&)> presenter;
    return presenter;
}

} // namespace

std::string shareText(const std::string& key) {
    return fnd::Bundle::mainBundle().localizedString(key, std::string(), "ShareKit");
}

// Each report appends one entry, so the entries stay in the order the reports were made.
std::vector<SendRecord>& sendRecords() {
    static std::vector<SendRecord> records;
    return records;
}

void setSendFailurePresenter(std::function<void(const std::string&, const std::string&)> presenter) {
    failurePresenter() = std::move(presenter);
}

// --- presenter ---

SharePresenter& SharePresenter::shared() {
    static SharePresenter presenter;
    return presenter;
}

void SharePresenter::showViewController(std::shared_ptr<ui::ViewController> vc) {
    fnd::requireMainThread("SharePresenter::showViewController");
    if (!vc) return;
    // The screen is queued even while another is up, and showNext starts only when nothing is
    // current, so one screen is presented at a time.
    m_queue.push_back(std::move(vc));
    if (!m_current) showNext();
}

void SharePresenter::showNext() {
    // Does nothing while a screen is current or nothing waits, so a delayed retry that arrives
    // after the screen was already shown has no effect.
    if (m_current || m_queue.empty()) return;
    // The key window, unless it is an alert's: then the window of the application's screens.
    auto* window = ui::Application::shared().keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    // When the key window has no root screen, the first window in the application's list that has
    // one is used.
    for (auto* w : ui::Application::shared().windows()) {
        if (root) break;
        if (w && w->rootViewController()) root = w->rootViewController();
    }
    // With nowhere to present, the whole queue is dropped rather than kept for later.
    if (!root) {
        fnd::Log::write(fnd::LogLevel::Warning, "sharing: no screen to show the sharer over");
        m_queue.clear();
        return;
    }
    // Read but not popped: the screen stays at the front of the queue until its presentation
    // succeeds, so the retry below finds it again.
    auto next = m_queue.front();
    auto* top = root->topPresentedViewController();
    if (!top) top = root.get();
    // A plain screen gets a navigation bar of its own; sharers are navigation containers already.
    std::shared_ptr<ui::ViewController> shown = next;
    if (!std::dynamic_pointer_cast<ui::NavigationController>(next))
        shown = std::make_shared<ui::NavigationController>(next);
    // Tablets show the framework's screens as a sheet in the middle, the way their forms appear.
    if (ui::Device::current().userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad)
        shown->modalPresentationStyle = ui::ModalPresentationStyle::FormSheet;
    if (!top->presentViewController(shown, true)) {
        // The screen below is still in a transition: try again once it has had time to end.
        fnd::RunLoop::main().performAfter(ui::kScreenTransitionDuration,
                                          [] { SharePresenter::shared().showNext(); });
        return;
    }
    m_queue.pop_front();
    m_current = std::move(shown);
}

void SharePresenter::hideCurrentViewController(bool animated) {
    fnd::requireMainThread("SharePresenter::hideCurrentViewController");
    // A call with nothing shown, or one made while a dismissal is still running, is ignored.
    if (!m_current || m_hiding) return;
    auto current = m_current;
    // A screen that nothing presents cannot be dismissed, so it is forgotten at once.
    if (!current->presentingViewController()) {
        viewWasDismissed();
        return;
    }
    m_hiding = true;
    // The completion checks that the dismissed screen is still the current one, so a screen shown
    // in between is not forgotten by mistake.
    current->dismissViewController(animated, [current] {
        auto& presenter = SharePresenter::shared();
        presenter.m_hiding = false;
        if (presenter.m_current == current) presenter.viewWasDismissed();
    });
}

void SharePresenter::viewWasDismissed() {
    m_current.reset();
    // The next screen waits one transition duration so the dismissal's animation can end before
    // another presentation starts.
    if (!m_queue.empty())
        fnd::RunLoop::main().performAfter(ui::kScreenTransitionDuration,
                                          [] { SharePresenter::shared().showNext(); });
}

void SharePresenter::displayActivity(const std::string&) {
    m_activity = true;
}
void SharePresenter::hideActivity() {
    m_activity = false;
}

// Also drops the waiting sharer, so a pending action from one test does not reach the next.
void SharePresenter::resetForTesting() {
    waitingSlot().reset();
    m_current.reset();
    m_queue.clear();
    m_hiding = false;
    m_activity = false;
}

// --- sharer ---

Sharer::Sharer() = default;
Sharer::~Sharer() = default;

void Sharer::share() {
    // Without authorisation the sharer parks itself in the waiting slot and prompts;
    // tryPendingAction later calls share again.
    if (!isAuthorized()) {
        setPendingAction(PendingAction::Share);
        promptAuthorization();
        return;
    }
    (void)send();
}

std::shared_ptr<Sharer> Sharer::waitingSharer() {
    return waitingSlot();
}

// Uses shared_from_this, so the sharer must already be owned by a shared_ptr.
void Sharer::setPendingAction(PendingAction action) {
    m_pending = action;
    if (action != PendingAction::None)
        waitingSlot() = std::static_pointer_cast<Sharer>(shared_from_this());
    else if (waitingSlot().get() == this)
        waitingSlot().reset();
}

void Sharer::tryPendingAction() {
    // Held because clearing the pending action can release the waiting slot's reference, which may
    // be the last one.
    auto keep = shared_from_this();
    const PendingAction action = m_pending;
    // Cleared before running, so a share that again finds no authorisation can set a new pending
    // action without it being wiped afterwards.
    setPendingAction(PendingAction::None);
    switch (action) {
    case PendingAction::Share:
        share();
        break;
    case PendingAction::Send:
        (void)send();
        break;
    case PendingAction::None:
        break;
    }
}

void Sharer::sendForm(const std::string& text) {
    // The text is stored before the authorisation check, so a send deferred for the log-in still
    // finds it.
    m_item.setCustomValue("status", text);
    if (!isAuthorized()) {
        setPendingAction(PendingAction::Send);
        promptAuthorization();
        return;
    }
    (void)send();
}

void Sharer::sendDidStart() {
    sendRecords().push_back({sharerId(), SendReport::Started, std::nullopt});
}
void Sharer::sendDidFinish() {
    sendRecords().push_back({sharerId(), SendReport::Finished, std::nullopt});
}
void Sharer::sendDidCancel() {
    sendRecords().push_back({sharerId(), SendReport::Cancelled, std::nullopt});
}

void Sharer::sendDidFailWithError(const fnd::Error& error) {
    sendRecords().push_back({sharerId(), SendReport::Failed, error});
    fnd::logWarning("sending to " + sharerTitle(), error);
    const std::string title = shareText("Error");
    const std::string message =
        error.localizedDescription.value_or(shareText("There was an error while sharing"));
    // An installed presenter replaces the alert entirely.
    if (failurePresenter()) {
        failurePresenter()(title, message);
        return;
    }
    // Without a delegate the alert offers only its Close button.
    auto alert = std::make_shared<ui::AlertView>(title, message, std::weak_ptr<ui::AlertViewDelegate>{},
                                                 shareText("Close"));
    alert->show();
}

// Values are stored per sharerId; a failed store is only logged.
void Sharer::setAuthValue(const std::string& key, const std::string& value) const {
    fnd::logIfFailed("storing the authorisation of " + sharerId(),
                     ShareAuthStore::setValue(key, value, sharerId()));
}

std::optional<std::string> Sharer::authValue(const std::string& key) const {
    return ShareAuthStore::value(key, sharerId());
}

} // namespace svc
