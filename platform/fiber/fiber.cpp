#include "platform/fiber/fiber.h"

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/fiber/testing.h"

#if defined(__SANITIZE_ADDRESS__)
#define QVX_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QVX_FIBER_ASAN 1
#endif
#endif

#ifdef QVX_FIBER_ASAN
extern "C" {
void __sanitizer_start_switch_fiber(void** fake_stack_save, const void* bottom, std::size_t size);
void __sanitizer_finish_switch_fiber(void* fake_stack_save, const void** bottom_old, std::size_t* size_old);
void __asan_unpoison_memory_region(void const volatile* addr, std::size_t size);
}
#endif

namespace {

constexpr std::size_t kDefaultStack = std::size_t{1} << 20;

struct fiber {
    ucontext_t context{};
    win::LPFIBER_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    bool thread_fiber = false;  // made by ConvertThreadToFiber: runs on the thread's own stack
    void* mapping = nullptr;    // guard page + stack
    std::size_t mapping_size = 0;
    // Stack bounds for the sanitizer: set at creation, or learned when the thread first leaves.
    const void* stack_bottom = nullptr;
    std::size_t stack_size = 0;
    void* fake_stack = nullptr;
};

thread_local fiber* current = nullptr;
thread_local fiber* thread_own = nullptr;
std::atomic<bool> unavailable{false};

std::size_t page_size() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Called on the new fiber's stack the first time it is switched to.
void trampoline(unsigned int high, unsigned int low) {
    auto* self = reinterpret_cast<fiber*>((static_cast<std::uintptr_t>(high) << 32) | low);
#ifdef QVX_FIBER_ASAN
    // Learn the bounds of the stack we came from (the thread's own, the first time).
    const void* from_bottom = nullptr;
    std::size_t from_size = 0;
    __sanitizer_finish_switch_fiber(nullptr, &from_bottom, &from_size);
    if (thread_own && thread_own->stack_bottom == nullptr) {
        thread_own->stack_bottom = from_bottom;
        thread_own->stack_size = from_size;
    }
#endif
    self->start(self->parameter);
    // A fiber routine that returns has nowhere to go: Windows ends the thread, which would leave
    // the dispatcher's state half-changed; end the process plainly instead.
    std::fputs("fiber routine returned\n", stderr);
    std::abort();
}

// getcontext returns twice; kept apart so the caller's locals are not at risk.
[[gnu::noinline]] bool prepare_context(fiber* f) {
    if (getcontext(&f->context) != 0) return false;
    f->context.uc_stack.ss_sp = const_cast<void*>(f->stack_bottom);
    f->context.uc_stack.ss_size = f->stack_size;
    f->context.uc_link = nullptr;
    const auto bits = reinterpret_cast<std::uintptr_t>(f);
    makecontext(&f->context, reinterpret_cast<void (*)()>(&trampoline), 2, static_cast<unsigned int>(bits >> 32),
                static_cast<unsigned int>(bits & 0xFFFFFFFFu));
    return true;
}

}  // namespace

namespace win {

void* CreateFiber(std::size_t stack_size, LPFIBER_START_ROUTINE start, void* parameter) {
    if (!start) return nullptr;
    const std::size_t page = page_size();
    if (stack_size == 0) stack_size = kDefaultStack;
    if (stack_size > (std::size_t{1} << 30)) return nullptr;
    stack_size = (stack_size + page - 1) / page * page;
    const std::size_t total = stack_size + page;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    // Stacks grow down: the guard page sits below the lowest usable byte.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, total);
        return nullptr;
    }
    auto* f = new (std::nothrow) fiber;
    if (!f) {
        munmap(mapping, total);
        return nullptr;
    }
    f->start = start;
    f->parameter = parameter;
    f->mapping = mapping;
    f->mapping_size = total;
    f->stack_bottom = static_cast<char*>(mapping) + page;
    f->stack_size = stack_size;
    if (!prepare_context(f)) {
        munmap(mapping, total);
        delete f;
        return nullptr;
    }
    return f;
}

void* ConvertThreadToFiber(void* parameter) {
    if (thread_own) return nullptr;
    auto* f = new (std::nothrow) fiber;
    if (!f) return nullptr;
    f->thread_fiber = true;
    f->parameter = parameter;
    thread_own = f;
    current = f;
    return f;
}

int ConvertFiberToThread() {
    if (!thread_own || current != thread_own) return 0;
    delete thread_own;
    thread_own = nullptr;
    current = nullptr;
    return 1;
}

void SwitchToFiber(void* target_handle) {
    auto* target = static_cast<fiber*>(target_handle);
    fiber* from = current;
    if (!target || !from || target == from) return;
    current = target;
#ifdef QVX_FIBER_ASAN
    __sanitizer_start_switch_fiber(&from->fake_stack, target->stack_bottom, target->stack_size);
#endif
    swapcontext(&from->context, &target->context);
#ifdef QVX_FIBER_ASAN
    // Back on `from`: the fiber we left is whatever switched to us.
    __sanitizer_finish_switch_fiber(from->fake_stack, nullptr, nullptr);
#endif
}

void DeleteFiber(void* handle) {
    auto* f = static_cast<fiber*>(handle);
    if (!f) return;
    if (f == current) {
        std::fputs("DeleteFiber: the running fiber\n", stderr);
        std::abort();
    }
    if (f->thread_fiber) {
        if (f == thread_own) thread_own = nullptr;
        delete f;
        return;
    }
#ifdef QVX_FIBER_ASAN
    // Frames left on an abandoned stack keep their poison; clear it before the pages are reused.
    __asan_unpoison_memory_region(f->mapping, f->mapping_size);
#endif
    munmap(f->mapping, f->mapping_size);
    delete f;
}

int IsThreadAFiber() { return thread_own != nullptr ? 1 : 0; }

void* GetCurrentFiber() { return current; }

void* GetFiberData() { return current ? current->parameter : nullptr; }

}  // namespace win

namespace platform::fiber {

void* lookup(std::string_view name) {
    if (unavailable.load()) return nullptr;
    struct row {
        std::string_view name;
        void* function;
    };
    static const row table[] = {
        {"CreateFiber", reinterpret_cast<void*>(&win::CreateFiber)},
        {"ConvertThreadToFiber", reinterpret_cast<void*>(&win::ConvertThreadToFiber)},
        {"ConvertFiberToThread", reinterpret_cast<void*>(&win::ConvertFiberToThread)},
        {"SwitchToFiber", reinterpret_cast<void*>(&win::SwitchToFiber)},
        {"DeleteFiber", reinterpret_cast<void*>(&win::DeleteFiber)},
        {"IsThreadAFiber", reinterpret_cast<void*>(&win::IsThreadAFiber)},
        {"GetCurrentFiber", reinterpret_cast<void*>(&win::GetCurrentFiber)},
        {"GetFiberData", reinterpret_cast<void*>(&win::GetFiberData)},
    };
    for (const auto& r : table) {
        if (r.name == name) return r.function;
    }
    return nullptr;
}

namespace testing {
void set_unavailable(bool value) { unavailable.store(value); }
}  // namespace testing

}  // namespace platform::fiber
