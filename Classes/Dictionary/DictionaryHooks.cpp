/*
 * Keeps one process-wide set of optional callbacks for event logging, alerts and yes/no
 * confirmations, guarded by a single mutex. setHooks replaces the whole set at once. Each call
 * copies its callback under the lock and runs it after releasing the lock. An unset callback makes
 * the call do nothing, except that confirm then answers no.
 */
#include "Classes/Dictionary/DictionaryHooks.h"

#include <mutex>

namespace {

std::mutex g_mutex;
DictionaryHooks::Hooks g_hooks;

} // namespace

void DictionaryHooks::setHooks(Hooks hooks) {
    std::lock_guard lock(g_mutex);
    g_hooks = std::move(hooks);
}

DictionaryHooks::Hooks DictionaryHooks::hooks() {
    std::lock_guard lock(g_mutex);
    // The caller gets a copy, so a later setHooks does not change it.
    return g_hooks;
}

void DictionaryHooks::logEvent(const std::string& event, const fnd::Dictionary& parameters) {
    EventLogger logger;
    {
        // Called outside the lock, so a hook may log or replace hooks itself.
        std::lock_guard lock(g_mutex);
        logger = g_hooks.logEvent;
    }
    if (logger) logger(event, parameters);
}

void DictionaryHooks::showAlert(const std::string& title, const std::string& message,
                                const std::string& button) {
    AlertPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_hooks.showAlert;
    }
    if (presenter) presenter(title, message, button);
}

void DictionaryHooks::confirm(const std::string& title, const std::string& message,
                              const std::string& yesButton, const std::string& noButton,
                              std::function<void(bool yes)> answer) {
    ConfirmPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_hooks.confirm;
    }
    // Without a confirm presenter the answer is no, so a confirmation is never assumed to be yes.
    if (presenter)
        presenter(title, message, yesButton, noButton, std::move(answer));
    else if (answer)
        answer(false);
}
