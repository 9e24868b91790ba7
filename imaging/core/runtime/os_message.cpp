// The display layer's row loops ask whether window messages wait, so that a long draw notices a
// busy queue; the answer never takes a message away.
#include "os_platform.h"
#include "platform/user/user.h"

int32_t OS_message_pending() {
    win::MSG msg;
    return win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_NOREMOVE) ? 1 : 0;
}
