#include "Classes/Dictionary/DictionaryHooks.h"

#include <mutex>

namespace {

std::mutex g_mutex;
DictionaryHooks::EventLogger g_logger;
DictionaryHooks::AlertPresenter g_presenter;
DictionaryHooks::ConfirmPresenter g_confirm;

} // namespace

void DictionaryHooks::setEventLogger(EventLogger logger) {
    std::lock_guard lock(g_mutex);
    g_logger = std::move(logger);
}

void DictionaryHooks::setAlertPresenter(AlertPresenter presenter) {
    std::lock_guard lock(g_mutex);
    g_presenter = std::move(presenter);
}

void DictionaryHooks::setConfirmPresenter(ConfirmPresenter presenter) {
    std::lock_guard lock(g_mutex);
    g_confirm = std::move(presenter);
}

void DictionaryHooks::logEvent(const std::string& event, const fnd::Dictionary& parameters) {
    EventLogger logger;
    {
        // Called outside the lock, so a hook may log or replace hooks itself.
        std::lock_guard lock(g_mutex);
        logger = g_logger;
    }
    if (logger) logger(event, parameters);
}

void DictionaryHooks::showAlert(const std::string& title, const std::string& message, const std::string& button) {
    AlertPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_presenter;
    }
    if (presenter) presenter(title, message, button);
}

void DictionaryHooks::confirm(const std::string& title, const std::string& message, const std::string& yesButton,
                              const std::string& noButton, std::function<void(bool yes)> answer) {
    ConfirmPresenter presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_confirm;
    }
    if (presenter)
        presenter(title, message, yesButton, noButton, std::move(answer));
    else if (answer)
        answer(false);
}
