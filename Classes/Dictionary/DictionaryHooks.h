// DictionaryHooks: where the dictionary code hands usage events and user alerts until the
// analytics client and the alert view are wired in; the application delegate sets both at launch,
// tests observe them. Safe to set and to call from any thread; an unset hook does nothing.
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <string>

class DictionaryHooks {
public:
    using EventLogger = std::function<void(const std::string& event, const fnd::Dictionary& parameters)>;
    using AlertPresenter =
        std::function<void(const std::string& title, const std::string& message, const std::string& button)>;

    // Asks a yes/no question; `answer` runs once on the main thread with the user's choice.
    using ConfirmPresenter =
        std::function<void(const std::string& title, const std::string& message, const std::string& yesButton,
                           const std::string& noButton, std::function<void(bool yes)> answer)>;

    struct Hooks {
        EventLogger logEvent;
        AlertPresenter showAlert;
        ConfirmPresenter confirm;
    };
    // Replaces every hook at once; hooks() answers a copy of the current ones, so a test can
    // change one and hand the set back.
    static void setHooks(Hooks hooks);
    static Hooks hooks();

    // Logs an analytics event (on the caller's thread).
    static void logEvent(const std::string& event, const fnd::Dictionary& parameters = {});
    // Shows an alert with one button; texts are already localised. Main thread.
    static void showAlert(const std::string& title, const std::string& message, const std::string& button);
    // Asks the user (texts already localised). Main thread. Without a presenter nobody can answer,
    // so the answer is No at once: nothing is done that the user did not agree to.
    static void confirm(const std::string& title, const std::string& message, const std::string& yesButton,
                        const std::string& noButton, std::function<void(bool yes)> answer);
};
