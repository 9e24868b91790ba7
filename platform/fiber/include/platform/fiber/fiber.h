#pragma once
// Cooperative fibers with the Windows calling sequence the engine dispatcher uses: a thread is
// converted into a fiber before it can switch, each fiber runs on its own stack until it switches
// to another fiber of the same thread. A fiber routine never returns (returning ends the process,
// since nothing is left to switch to). Exceptions must not cross a switch: catch them at the base
// of the fiber routine.

#include <cstddef>
#include <string_view>

namespace win {

using LPFIBER_START_ROUTINE = void (*)(void* parameter);

// A new fiber with its own stack (0: the default of 1 MiB), not yet running; null on failure.
void* CreateFiber(std::size_t stack_size, LPFIBER_START_ROUTINE start, void* parameter);
// Makes the calling thread a fiber (its data = parameter); null when it already is one.
void* ConvertThreadToFiber(void* parameter);
// Turns the calling thread's own fiber back into a plain thread; 0 when the thread is no fiber
// or is running on another fiber.
int ConvertFiberToThread();
// Suspends the current fiber and resumes `fiber`, which must belong to no running thread.
void SwitchToFiber(void* fiber);
// Frees a fiber that is not running. Deleting the running fiber ends the process.
void DeleteFiber(void* fiber);
// Non-zero when the calling thread has been converted into a fiber.
int IsThreadAFiber();
// The running fiber, or null when the thread is no fiber.
void* GetCurrentFiber();
// The parameter the running fiber was made with, or null.
void* GetFiberData();

}  // namespace win

namespace platform::fiber {

// One of the functions above by its Windows name ("CreateFiber", "SwitchToFiber" ...), as the
// dispatcher looks them up at start-up; null for other names or while fibers are switched off
// (testing.h).
void* lookup(std::string_view name);

}  // namespace platform::fiber
