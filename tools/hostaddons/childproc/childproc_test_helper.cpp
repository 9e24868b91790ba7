// Target processes for the add-on's tests, each in one of the states the tests need. Every mode
// ends by itself after 30 s (SIGALRM), so a failed test leaves nothing running.
//   sigint-exit            ends on SIGINT (default disposition)
//   sigint-ignore          ignores SIGINT
//   group                  a leader and its child, each printing "<role> SIGINT" when it gets one
//   event <name> manual|auto
//                          makes the named event, waits up to 10 s for it, prints "woke" and then
//                          "set" or "unset" as the event stands after the wake
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sync/named_event.h"

namespace {

const char* role = "leader";

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void on_sigint(int) {
    char line[32];
    const int n = std::snprintf(line, sizeof line, "%s SIGINT\n", role);
    if (n > 0) (void)!::write(STDOUT_FILENO, line, static_cast<std::size_t>(n));
    _exit(0);
}

[[noreturn]] void pause_forever() {
    for (;;) ::pause();
}

int run_group() {
    sigset_t blocked, old;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &old);
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigaction(SIGINT, &sa, nullptr);
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) role = "child";
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (child > 0) std::printf("ready %d\n", static_cast<int>(child));
    std::fflush(stdout);
    pause_forever();
}

int run_event(const char* name, bool manual) {
    auto event = platform::sync::named_event::create(name, manual, false);
    if (!event) return 2;
    say("ready\n");
    if (!event->wait(10000)) {
        say("timeout\n");
        return 1;
    }
    say("woke\n");
    say(event->wait(0) ? "set\n" : "unset\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::alarm(30);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sigint-exit" || mode == "sigint-ignore") {
        ::signal(SIGINT, mode == "sigint-exit" ? SIG_DFL : SIG_IGN);
        say("ready\n");
        pause_forever();
    }
    if (mode == "group") return run_group();
    if (mode == "event" && argc == 4) return run_event(argv[2], std::strcmp(argv[3], "manual") == 0);
    std::fprintf(stderr, "usage: childproc_test_helper sigint-exit|sigint-ignore|group|event <name> manual|auto\n");
    return 2;
}
