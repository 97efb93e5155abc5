// Sanitized builds only. The leak check at exit reads the process's threads from /proc; where none
// is mounted (a sandbox or a container that hides it) it cannot run and would end the process with
// an error of its own. There, and only there, it is left out; every other check stays.
#include <unistd.h>

extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return ::access("/proc/self/task", F_OK) == 0 ? "" : "detect_leaks=0";
}
