// A minimal service for the dispatcher tests: reports start pending and running, stops on the
// stop control, reports stopped. Exit code 0 after a normal run, else the dispatcher's error code
// modulo 256 with the full code on stderr.
#include <atomic>
#include <cstdio>

#include "platform/service/service.h"
#include "platform/sync/sync.h"

using namespace platform::service;

int main() {
    platform::sync::event stop(true, false);
    std::atomic<std::uint32_t> current{0};
    auto report = [&](std::uint32_t state, std::uint32_t exit_code = 0) {
        current = state;
        service_status s;
        s.current_state = state;
        s.win32_exit_code = exit_code;
        set_status(s);
    };
    auto ran = run_dispatcher("probe", [&] {
        if (!register_control_handler([&](std::uint32_t control) {
                if (control != SERVICE_CONTROL_STOP || current != SERVICE_RUNNING) return;
                report(SERVICE_STOP_PENDING);
                stop.set();
            })) {
            return;
        }
        report(SERVICE_START_PENDING);
        report(SERVICE_RUNNING);
        stop.wait(20000);
        report(SERVICE_STOPPED, stop.is_set() ? 0 : 1460);
    });
    if (!ran) {
        std::fprintf(stderr, "%d\n", ran.err().code);
        return ran.err().code & 0xFF ? ran.err().code & 0xFF : 1;
    }
    return 0;
}
