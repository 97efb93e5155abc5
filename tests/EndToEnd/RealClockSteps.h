// The first steps of a newcomer on a phone, for scripts played on the real clock against the loopback
// service: each step waits until the application is idle (the main loop has nothing to do, no reply
// or download is out, nothing moves) rather than for some seconds, so a slow service or a loaded
// machine cannot have a tap land before the screen it is meant for. Idle holds only once the welcome
// message's reply has come and its alert shows, or once the guest's sign-up has been answered and the
// tabs are up, since each of those replies is out until then.
#pragma once

#include <string>

namespace real_clock_steps {

// Lets time pass until the application is idle, within a minute.
inline const std::string kUntilIdle = "until idle 60\n";

// The launch and the service's welcome message, answered with its OK.
inline const std::string kLaunchPastTheWelcome = "launch\n" + kUntilIdle + "tap 160 270\n" + kUntilIdle;

// The help pages: five taps on the right side of the dots, then the start button of the last page,
// which closes the covers onto the login screen.
inline const std::string kPassTheHelpPages = [] {
    std::string steps;
    for (int page = 0; page < 5; ++page)
        steps += "tap 300 458\n" + kUntilIdle;
    return steps + "tap 160 454\n" + kUntilIdle;
}();

// Up to the login screen.
inline const std::string kReachTheLogin = kLaunchPastTheWelcome + kPassTheHelpPages;

// Signed in as a guest, the tabs showing.
inline const std::string kGuestStart = kReachTheLogin + "tap 160 450\n" + kUntilIdle;

} // namespace real_clock_steps
