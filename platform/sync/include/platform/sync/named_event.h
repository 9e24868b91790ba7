// Events that another process can find by name: POSIX named semaphores, one namespace per user.
#pragma once

#include <semaphore.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.h"

namespace platform::sync {

// A named event is the semaphore "/qvx-ev.<uid>.<name>" (mode 0600), its value 1 while set. The
// process that created it removes the name when its handle closes; handles opened elsewhere keep
// working. The reset mode is each handle's own (a semaphore has no place for it): a manual-reset
// waiter posts again after waking so that the event stays set for everyone.
class named_event {
public:
    static constexpr std::uint32_t error_not_found = 2;
    static constexpr std::uint32_t error_access_denied = 5;

    // Opens the event of that name or makes it; `existed` tells which. Windows error 5 when the
    // object belongs to another user.
    static result<named_event> create(std::string_view name, bool manual_reset, bool initially_set,
                                      bool* existed = nullptr);
    // Opens an existing event and never makes one: Windows error 2 when there is none, 5 when it
    // belongs to another user.
    static result<named_event> open_existing(std::string_view name, bool manual_reset = false);

    // "Global\" and "Local\" prefixes are dropped; bytes other than [A-Za-z0-9._-] become %XX.
    static std::string object_name(std::string_view name);

    named_event(named_event&& other) noexcept;
    named_event& operator=(named_event&& other) noexcept;
    named_event(const named_event&) = delete;
    named_event& operator=(const named_event&) = delete;
    ~named_event();

    bool set();
    bool reset();
    // nullopt waits without limit; 0 tests once. True when the event was set in time.
    bool wait(std::optional<std::uint32_t> timeout_ms = std::nullopt);

private:
    named_event(sem_t* sem, std::string object, bool manual, bool owner)
        : sem_(sem), object_(std::move(object)), manual_(manual), owner_(owner) {}
    void close();

    sem_t* sem_ = SEM_FAILED;
    std::string object_;
    bool manual_ = false;
    bool owner_ = false;  // made the name: removes it on close
};

}  // namespace platform::sync
