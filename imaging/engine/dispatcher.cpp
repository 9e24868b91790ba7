// The imaging-engine dispatcher: per-thread records and module images, the request entry with
// its three modes (callback, coroutine on a fiber, direct), and the services table for modules.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <semaphore>
#include <thread>

#include "engine_pvt.h"
#include "imaging/engine/testing.h"
#include "platform/dynlib/dynlib.h"
#include "platform/fiber/fiber.h"

namespace kxm {

namespace {

// The signature the library host writes into every block ("KX" "M2" as two 16-bit halves).
constexpr uint16_t kSignatureLow = 0x584B, kSignatureHigh = 0x324D;
// Reported for anything but an opcode_exception that leaves an opcode on a fiber. run_fiber
// replaces the top byte, so the caller sees 0xEB6D7363.
constexpr uint32_t kForeignExceptionCode = 0xE06D7363;
constexpr int kWrongThreadExit = 173;

// Made at first use and freed by the process detach, not by static destruction: a host library
// starts the dispatcher from its own start-up code, which may run before this file's static
// objects are made, and stops it from its unload code, which may run after they are gone.
constinit std::atomic<dispatcher_state*> state_slot{nullptr};
dispatcher_state& the_state() { return made_at_first_use(state_slot); }
constinit std::atomic<host> the_host{host::library};
// Held through flag_guard while the dispatcher starts or stops; request paths read only the
// started flag below.
std::atomic<int> start_stop_flag{0};
std::atomic<bool> started{false};
std::atomic<uint64_t> next_thread_number{0};
// 0 means not numbered yet, as the first number given out is 1. Numbers are not reused, so a new
// thread never finds the record of one that has ended.
thread_local uint64_t own_number = 0;
thread_local void* converted_fiber = nullptr;  // the thread's fiber when the dispatcher made it

// Looked up by name at each start. Creating, converting, switching and removing are required for
// usable; the other three may be null, and their callers test for that.
struct fiber_functions {
    void* (*create)(std::size_t, void (*)(void*), void*) = nullptr;
    void* (*convert)(void*) = nullptr;
    int (*convert_back)() = nullptr;
    void (*switch_to)(void*) = nullptr;
    void (*remove)(void*) = nullptr;
    int (*is_fiber)() = nullptr;
    void* (*current)() = nullptr;
    bool usable = false;
} fibers;

// Held while the sink runs, so a sink must neither trace nor replace itself: the mutex is not
// recursive.
std::mutex trace_lock;
std::function<void(const char*)> trace_sink;

// A lock over start and stop that sleeps a millisecond between tries. It is not recursive: code
// that runs under it, such as start_locked, must not call ensure_started while the started flag is
// still false.
class flag_guard {
public:
    flag_guard() {
        while (start_stop_flag.exchange(1) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~flag_guard() { start_stop_flag.store(0); }
};

// Milliseconds of the monotonic clock, which setting the wall clock does not move: 2 s and
// 500000000 ns give 2500.
uint64_t tick_count() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

template <class F>
F lookup(const char* name) {
    return reinterpret_cast<F>(platform::fiber::lookup(name));
}

[[noreturn]] void wrong_thread_exit() {
    static const char text[] = "internal error: Opcode returned to dispatcher in wrong thread";
    trace(text);
    // The process cannot go on: the opcode's state belongs to a thread it is no longer on.
    std::fprintf(stderr, "%s\n", text);
    // _exit neither flushes streams nor runs exit handlers, so the text is pushed out first.
    std::fflush(stderr);
    _exit(kWrongThreadExit);
}

// Opcode threads (service 9) and semaphores (service 11) behind opaque handles.
enum class handle_kind : uint32_t { thread = 0x54485244, semaphore = 0x53454D41 };

struct opcode_thread {
    // Must stay the first member of both handle types: service_close reads the kind through the
    // bare pointer before it knows which type it holds.
    handle_kind kind = handle_kind::thread;
    pthread_t id{};
    // Closed by the opcode: detached, and freed when the request ends (the block's map still
    // names it).
    std::atomic<bool> closed{false};
};

// Allocated by the starting thread and freed by the new one, which first copies it to its own
// stack.
struct thread_start {
    uint32_t (*routine)(void*);
    void* argument;
    module_record* record;  // whose image the routine runs in, counted while it runs
};

struct semaphore_handle {
    handle_kind kind = handle_kind::semaphore;
    // Starts free, so the first wait passes at once. The count below mirrors this state and keeps
    // a release from raising the semaphore above 1, which std::binary_semaphore does not allow.
    std::binary_semaphore semaphore{1};
    std::atomic<int> count{1};
};

void* run_opcode_thread(void* p) {
    const thread_start start = *static_cast<thread_start*>(p);
    delete static_cast<thread_start*>(p);
    // The routine's return value is dropped; a join reports only that the thread has ended.
    start.routine(start.argument);
    if (start.record) {
        // Counted down only after the routine has returned, as a process detach may unmap the
        // image once this count is 0.
        std::lock_guard counters(start.record->counter_lock);
        --start.record->threads;
    }
    return nullptr;
}

// --- Services table ------------------------------------------------------------------------

void* service_allocate(std::size_t size) { return std::malloc(size ? size : 1); }
void service_release(void* block) { std::free(block); }
// A zero count or size is raised to 1, so a null result means only that memory ran out.
void* service_allocate_zeroed(std::size_t count, std::size_t size) {
    return std::calloc(count ? count : 1, size ? size : 1);
}
void* service_reallocate(void* block, std::size_t size) {
    // Handled here because realloc with size 0 differs between libraries. A zero size frees the
    // block and gives null, unlike service_allocate, which gives a block of one byte.
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}
int service_load(int opcode, int version, void* location, void* resource_module) {
    return HalvornLoadFromRes(opcode, version, location, resource_module);
}
// Module-supplied format strings are never expanded: the text goes to the trace sink as given.
void service_trace(const char* format, ...) {
    if (format) trace(format);
}

// Starts an opcode thread and lists its handle in the block, so that the end of the request can
// collect threads nobody joined. Null comes back when the block or routine is null, memory runs
// out or the thread cannot be created; the count and both allocations are then taken back.
void* service_thread_start(KxmRequestBlock* block, uint32_t (*routine)(void*), void* argument) {
    if (!block || !routine) return nullptr;
    auto* record = reinterpret_cast<module_record*>(block->module_record);
    auto* start = new (std::nothrow) thread_start{routine, argument, record};
    auto* handle = new (std::nothrow) opcode_thread;
    // Counted before the thread runs, so that its end never comes first.
    const auto count = [record](int32_t change) {
        if (!record) return;
        std::lock_guard counters(record->counter_lock);
        record->threads += change;
    };
    if (start && handle) count(1);
    if (!start || !handle || pthread_create(&handle->id, nullptr, &run_opcode_thread, start) != 0) {
        if (start && handle) count(-1);
        // Only the failure path frees the start data here; once the thread exists, that data
        // belongs to it.
        delete start;
        delete handle;
        return nullptr;
    }
    // The map is made with the block's first thread. That it exists also turns on the thread
    // checks in execute and yield_routine.
    auto* map = reinterpret_cast<kxmmap*>(block->opcode_threads);
    if (!map) {
        map = new (std::nothrow) kxmmap(8);
        block->opcode_threads = reinterpret_cast<uint64_t>(map);
    }
    // The handle serves as both key and value. The thread already runs at this point, so a failed
    // insert is traced and the handle is returned all the same.
    if (!map || !map->insert(reinterpret_cast<uint64_t>(handle), handle)) {
        trace("internal error: Unable to add new thread to kxmmap.");
    }
    return handle;
}

// Waits for the thread and frees its handle, which must not be used after a 0. A null, closed or
// other kind of handle gives 1, as does a failed join.
int service_thread_join(KxmRequestBlock* block, void* h) {
    auto* handle = static_cast<opcode_thread*>(h);
    if (!handle || handle->kind != handle_kind::thread || handle->closed.load()) return 1;
    if (pthread_join(handle->id, nullptr) != 0) return 1;
    // Taken off the map before the delete, since the end of the request walks the map and would
    // otherwise reach freed memory.
    if (auto* map = block ? reinterpret_cast<kxmmap*>(block->opcode_threads) : nullptr) {
        map->remove(reinterpret_cast<uint64_t>(handle), handle);
    }
    delete handle;
    return 0;
}

void* service_semaphore_create() { return new (std::nothrow) semaphore_handle; }

int service_close(void* h) {
    if (!h) return 1;
    const auto kind = *static_cast<handle_kind*>(h);
    if (kind == handle_kind::semaphore) {
        delete static_cast<semaphore_handle*>(h);
        return 0;
    }
    if (kind == handle_kind::thread) {
        // Closing a thread handle lets the thread run on unjoined.
        auto* handle = static_cast<opcode_thread*>(h);
        // The exchange lets one close win; a second gets 1 and does not detach the thread again.
        if (handle->closed.exchange(true)) return 1;
        pthread_detach(handle->id);
        return 0;
    }
    return 1;
}

int service_semaphore_wait(void* h) {
    auto* s = static_cast<semaphore_handle*>(h);
    if (!s || s->kind != handle_kind::semaphore) return 1;
    s->semaphore.acquire();
    --s->count;
    return 0;
}

// Answers 0 when released, 1 when the semaphore was already free and 2 for a bad handle.
int service_semaphore_release(void* h) {
    auto* s = static_cast<semaphore_handle*>(h);
    if (!s || s->kind != handle_kind::semaphore) return 2;
    int expected = s->count.load();
    // A failed exchange reloads expected, so the limit is tested again on each turn. Of two
    // releases racing from 0, one raises the count to 1 and the other then reads 1 and is refused.
    do {
        if (expected >= 1) return 1;
    } while (!s->count.compare_exchange_weak(expected, expected + 1));
    s->semaphore.release();
    return 0;
}

// Modules receive a pointer to this table at initialise and reach services by position, so the
// order is fixed. Counting the size as 0, starting a thread is 9 and creating a semaphore is 11.
// Nested requests go through KxmOp32, which marks the block.
KxmServices services_table = {
    sizeof(KxmServices),
    service_allocate,
    service_release,
    service_allocate_zeroed,
    service_reallocate,
    KxmOp32,
    service_load,
    HalvornUnload,
    service_trace,
    service_thread_start,
    service_thread_join,
    service_semaphore_create,
    service_close,
    service_semaphore_wait,
    service_semaphore_release,
};

// --- Thread records ------------------------------------------------------------------------

thread_record* find_thread_record(uint64_t number) {
    std::lock_guard guard(the_state().threads_lock);
    return the_state().threads ? static_cast<thread_record*>(the_state().threads->find(number)) : nullptr;
}

// Forgets a thread: its record leaves the map under threads_lock, then is emptied and freed
// without that lock, so later lookups cannot find it half torn down. An unknown number is no
// error.
void release_thread(uint64_t number, bool calling_thread) {
    thread_record* record = nullptr;
    {
        std::lock_guard guard(the_state().threads_lock);
        if (!the_state().threads) return;
        record = static_cast<thread_record*>(the_state().threads->find(number));
        if (record) the_state().threads->remove(number, record);
    }
    if (record) {
        {
            std::lock_guard guard(record->lock);
            for (auto [key, value] : record->modules.all()) {
                auto* entry = static_cast<module_entry*>(value);
                if (module_record* r = entry->record) {
                    std::lock_guard counters(r->counter_lock);
                    // Only the thread's reference is given back; the module record itself is not
                    // freed here.
                    if (r->references > 0) --r->references;
                }
                delete entry;
            }
        }
        // The guard's scope has to end before this, as the mutex it holds is part of the record.
        delete record;
    }
    // The variable is thread-local, so only the calling thread can turn itself back, and only if
    // make_fiber converted it; a thread that was already a fiber stays one.
    if (calling_thread && converted_fiber) {
        if (fibers.convert_back) fibers.convert_back();
        converted_fiber = nullptr;
    }
}

// --- Coroutines ------------------------------------------------------------------------------

struct KxmFiber {
    KxmRequestBlock* block = nullptr;
    void* fiber = nullptr;
    // The caller's fiber, fixed when this one is made. Both parking and yielding switch there,
    // which is why execute insists on resuming from the same place.
    void* home = nullptr;
    // Carries an exception from the coroutine's stack to the caller's, where run_fiber throws it
    // anew.
    int32_t exception_flag = 0;
    uint32_t exception_code = 0;
};

struct KxmCoroutine {
    KxmRequestBlock* block = nullptr;
    module_record* record = nullptr;
    int32_t request = 0;
    // The opcode's latest answer. Starting as complete, it lets a fresh coroutine take an execute
    // but not a continue.
    int32_t last = kComplete;
    KxmFiber* fiber = nullptr;
    // The creator is the thread that made the coroutine, checked before a resume; the runner is
    // the thread the fiber first ran on, checked once the opcode has answered.
    uint64_t creator = 0;
    uint64_t runner = 0;
};

KxmCoroutine* coroutine_of(KxmRequestBlock* block) { return reinterpret_cast<KxmCoroutine*>(block->coroutine); }

int yield_routine(KxmRequestBlock* block, int response);

// Enters the module for one request. The call is counted before it waits for the module's call
// lock, if there is one, and the local guard undoes both even when the opcode throws.
int call_opcode(KxmRequestBlock* block, module_record* record, int request) {
    {
        std::lock_guard counters(record->counter_lock);
        ++record->calls_inside;
    }
    if (record->call_lock) record->call_lock->lock();
    struct unlock_on_exit {
        module_record* record;
        ~unlock_on_exit() {
            if (record->call_lock) record->call_lock->unlock();
            std::lock_guard counters(record->counter_lock);
            if (record->calls_inside > 0) --record->calls_inside;
        }
    } unlock{record};
    return record->entry(block, request);
}

void fiber_body(void* parameter) {
    auto* f = static_cast<KxmFiber*>(parameter);
    KxmRequestBlock* block = f->block;
    KxmCoroutine* co = coroutine_of(block);
    // The first switch, from make_fiber, gets only as far as the switch at the top of the loop.
    // Each later one runs a single request and comes back there.
    co->runner = thread_number();
    trace("coroutine fiber created");
    for (;;) {
        fibers.switch_to(f->home);
        co = coroutine_of(block);
        // The opcode sees callback mode with yield_routine as its callback, so it can hand out a
        // response in the middle of a call without giving up its stack.
        block->flags |= kFlagCallbackMode;
        block->callback = reinterpret_cast<uint64_t>(&yield_routine);
        int answer = kError;
        // No exception may leave the fiber's entry function, as the caller's frames are on another
        // stack; it is noted for run_fiber instead.
        try {
            answer = call_opcode(block, co->record, co->request);
        } catch (const opcode_exception& e) {
            f->exception_flag = 1;
            f->exception_code = e.code;
        } catch (...) {
            f->exception_flag = 1;
            f->exception_code = kForeignExceptionCode;
        }
        if (f->exception_flag) break;
        co->last = answer;
        if (thread_number() != co->runner) wrong_thread_exit();
        if (co->request == kEnd || answer == kError) break;
    }
    trace("coroutine fiber exited");
    // The body never returns. Once finished, it hands control straight back whenever it is
    // switched to, until delete_fiber removes it.
    for (;;) fibers.switch_to(f->home);
}

void delete_fiber(KxmCoroutine* co) {
    if (!co || !co->fiber) return;
    fibers.remove(co->fiber->fiber);
    delete co->fiber;
    co->fiber = nullptr;
}

// Clearing the field matters as much as the delete: resume and end_coroutine take it as the sign
// to call the opcode directly.
void delete_coroutine(KxmRequestBlock* block) {
    KxmCoroutine* co = coroutine_of(block);
    if (!co) return;
    delete_fiber(co);
    delete co;
    block->coroutine = 0;
}

// Gives the coroutine a parked fiber, or answers false so that the caller runs the opcode on its
// own stack. A thread that is not a fiber yet is converted first and stays converted even if a
// later step fails.
bool make_fiber(KxmRequestBlock* block, KxmCoroutine* co) {
    if (co->fiber) return true;
    if (!fibers.usable || !(block->flags & kFlagCoroutine)) return false;
    void* home = nullptr;
    // Without the query function, a current fiber that is not null counts as yes.
    const bool is_fiber = fibers.is_fiber ? fibers.is_fiber() != 0 : (fibers.current && fibers.current());
    if (is_fiber && fibers.current) {
        home = fibers.current();
    } else {
        home = fibers.convert(nullptr);
        if (!home) return false;
        converted_fiber = home;
    }
    auto* f = new (std::nothrow) KxmFiber;
    if (!f) return false;
    f->block = block;
    f->home = home;
    f->fiber = fibers.create(0, &fiber_body, f);
    if (!f->fiber) {
        delete f;
        return false;
    }
    co->fiber = f;
    fibers.switch_to(f->fiber);  // it notes its thread and parks
    return true;
}

// Switches to the coroutine's fiber and raises again what it caught.
void run_fiber(KxmRequestBlock* block, KxmCoroutine* co) {
    KxmFiber* f = co->fiber;
    fibers.switch_to(f->fiber);
    if (f->exception_flag) {
        // Computed before delete_coroutine frees the fiber record that holds the code. The low 24
        // bits stay and the top byte becomes 0xEB.
        const uint32_t code = (f->exception_code & 0x00FFFFFFu) | 0xEB000000u;
        delete_coroutine(block);
        throw opcode_exception{code};
    }
}

// Sends the opcode its end request and drops the coroutine, reporting complete whatever the opcode
// answers.
int end_coroutine(KxmRequestBlock* block, module_record* record) {
    KxmCoroutine* co = coroutine_of(block);
    if (!co) return call_opcode(block, record, kEnd);
    co->request = kEnd;
    // After an error the body has left its loop, so no end request is sent and only the memory
    // goes.
    if (co->last != kError) {
        if (co->fiber || make_fiber(block, co)) {
            run_fiber(block, co);
        } else {
            call_opcode(block, record, kEnd);
        }
    }
    delete_coroutine(block);
    return kComplete;
}

int resume(KxmRequestBlock* block, module_record* record, int request) {
    KxmCoroutine* co = coroutine_of(block);
    if (!co) return call_opcode(block, record, request);
    // A continue needs a response still open, an execute needs none. After an initialise that
    // completed, a continue therefore ends the coroutine and fails with kBadSequence.
    if ((request == kContinue && co->last == kComplete) || (request == kExecute && co->last != kComplete)) {
        end_coroutine(block, record);
        // Set after the end request, so that nothing the opcode writes then can replace it.
        block->status = kBadSequence;
        return kError;
    }
    co->request = request;
    if (!co->fiber && !make_fiber(block, co)) {
        // No fiber to be had: the opcode runs on the caller's stack.
        delete_coroutine(block);
        return call_opcode(block, record, request);
    }
    run_fiber(block, co);
    const int answer = co->last;
    if (answer == kError) delete_coroutine(block);
    return answer;
}

int start_coroutine(KxmRequestBlock* block, module_record* record, int request) {
    KxmCoroutine* co = coroutine_of(block);
    if (!co) {
        co = new (std::nothrow) KxmCoroutine;
        if (!co) return call_opcode(block, record, request);
        co->block = block;
        co->record = record;
        co->creator = thread_number();
        block->coroutine = reinterpret_cast<uint64_t>(co);
    }
    // A coroutine lives on between requests, so record and request are renewed for one found as
    // well as for one just made.
    co->record = record;
    co->request = request;
    if (!make_fiber(block, co)) {
        delete_coroutine(block);
        return call_opcode(block, record, request);
    }
    if (request == kInitialise || request == kExecute) return resume(block, record, request);
    return end_coroutine(block, record);
}

// The opcode's callback in coroutine mode, running on its fiber. The response is stored as the
// last answer and control goes home, where resume returns it to the client; the next request comes
// back out of the switch. The result tells the opcode to go on (0) or to stop (1).
int yield_routine(KxmRequestBlock* block, int response) {
    KxmCoroutine* co = coroutine_of(block);
    if (!co || !co->fiber) return 1;
    if (block->opcode_threads && thread_number() != co->runner) {
        block->status = kRelayWrongThread;
        return 1;
    }
    module_record* record = co->record;
    co->last = response;
    // Call lock and count are given up while parked, as the client may take its time and other
    // requests need the module. Both are taken again before the opcode goes on.
    if (record->call_lock) record->call_lock->unlock();
    {
        std::lock_guard counters(record->counter_lock);
        if (record->calls_inside > 0) --record->calls_inside;
    }
    fibers.switch_to(co->fiber->home);
    co = coroutine_of(block);
    {
        std::lock_guard counters(record->counter_lock);
        ++record->calls_inside;
    }
    if (record->call_lock) record->call_lock->lock();
    // execute clears the flag and puts the client's callback back when it returns, so both are set
    // again for the opcode.
    block->flags |= kFlagCallbackMode;
    block->callback = reinterpret_cast<uint64_t>(&yield_routine);
    return co && co->request == kEnd ? 1 : 0;
}

// --- Callback mode ---------------------------------------------------------------------------

int relay(KxmRequestBlock* block, int response) {
    // The client finds its own callback in the block while it runs. Whatever it leaves there is
    // saved again afterwards, so a callback replaced during the call takes effect.
    block->callback = block->saved_callback;
    auto client = reinterpret_cast<KxmCallback>(block->saved_callback);
    int answer = 1;
    if (!client) {
        block->status = kNoClientCallback;
    } else if (thread_number() != block->request_thread) {
        block->status = kRelayWrongThread;
    } else {
        auto* record = reinterpret_cast<module_record*>(block->module_record);
        // Given up around the client's code, which may make requests with other blocks to the same
        // module and would block on this lock.
        if (record->call_lock) record->call_lock->unlock();
        {
            std::lock_guard counters(record->counter_lock);
            if (record->calls_inside > 0) --record->calls_inside;
        }
        block->flags |= kFlagInCallback;
        answer = client(block, response);
        // The client made a request on this very block, was refused and still answered go on. That
        // becomes a stop, and an error status already set is kept.
        if (answer == 0 && (block->flags & kFlagRefusedInCallback)) {
            answer = 1;
            if (block->status == 0) block->status = kInCallback;
        }
        block->flags &= ~(kFlagInCallback | kFlagRefusedInCallback);
        {
            std::lock_guard counters(record->counter_lock);
            ++record->calls_inside;
        }
        if (record->call_lock) record->call_lock->lock();
    }
    block->saved_callback = block->callback;
    block->callback = reinterpret_cast<uint64_t>(&relay);
    return answer;
}

bool is_response(int answer) { return answer != kComplete && answer != kError; }

// Runs one request in the mode the block's flags ask for. In callback mode responses go to the
// client through relay until the opcode completes or fails; otherwise a response is returned to
// the caller, who sends a continue. The client's callback is parked in saved_callback meanwhile.
int execute(KxmRequestBlock* block, module_record* record, int request) {
    block->saved_callback = block->callback;
    int answer;
    if (block->flags & kFlagCallbackMode) {
        block->callback = reinterpret_cast<uint64_t>(&relay);
        answer = call_opcode(block, record, request);
        // An opcode may return a response instead of calling back; it is relayed here and followed
        // by a continue.
        while (is_response(answer)) {
            block->flags |= kFlagCallbackMode;
            // The relay gives up the call lock around the client's callback, as it does when the
            // opcode calls it from inside: hold it here the same way.
            int stop;
            {
                std::lock_guard counters(record->counter_lock);
                ++record->calls_inside;
            }
            if (record->call_lock) record->call_lock->lock();
            stop = relay(block, answer);
            if (record->call_lock) record->call_lock->unlock();
            {
                std::lock_guard counters(record->counter_lock);
                if (record->calls_inside > 0) --record->calls_inside;
            }
            if (stop != 0) {
                // The reason for the stop is kept across the end request, which may write a status
                // of its own.
                const int32_t status = block->status;
                call_opcode(block, record, kEnd);
                block->status = status;
                answer = kError;
                break;
            }
            answer = call_opcode(block, record, kContinue);
        }
        if (thread_number() != block->request_thread) wrong_thread_exit();
        block->flags |= kFlagCallbackMode;
    } else {
        const bool coroutine_mode = (block->flags & kFlagCoroutine) != 0;
        KxmCoroutine* co = coroutine_of(block);
        bool ran = true;
        // Drops the coroutine without an end request, since its fiber cannot be entered from here.
        // Another thread gives kWrongThread, another fiber on the same thread kWrongFiber.
        auto misplaced = [&]() {
            block->status = thread_number() != co->creator ? kWrongThread : kWrongFiber;
            delete_coroutine(block);
            ran = false;
            return kError;
        };
        auto wrong_place = [&]() {
            return thread_number() != co->creator || !fibers.current || fibers.current() != co->fiber->home;
        };
        switch (request) {
            case kInitialise: answer = start_coroutine(block, record, kInitialise); break;
            case kExecute:
                answer = coroutine_mode ? start_coroutine(block, record, kExecute) : resume(block, record, kExecute);
                break;
            case kContinue:
                if (coroutine_mode && co) {
                    answer = co->fiber && wrong_place() ? misplaced() : resume(block, record, kContinue);
                } else if (block->opcode_threads && thread_number() != block->request_thread) {
                    block->status = kWrongThread;
                    answer = kError;
                    ran = false;
                } else {
                    answer = resume(block, record, kContinue);
                }
                break;
            case kEnd:
                if (!coroutine_mode) {
                    answer = end_coroutine(block, record);
                } else if (co) {
                    answer = co->fiber && wrong_place() ? misplaced() : resume(block, record, kEnd);
                    // An opcode may answer the end with one more response. The coroutine is then
                    // entered again, told to stop and dropped; a body already finished just
                    // switches back.
                    if (coroutine_of(block) && answer != kError) end_coroutine(block, record);
                } else {
                    answer = start_coroutine(block, record, kEnd);
                }
                break;
            default:
                end_coroutine(block, record);
                block->status = kBadSequence;
                answer = kError;
                ran = false;
                break;
        }
        // Control came back on another thread than the request's. One more continue is sent, and
        // the check below ends the process if that did not bring it back.
        if (ran && block->opcode_threads && is_response(answer) && thread_number() != block->request_thread) {
            answer = resume(block, record, kContinue);
        }
        if (ran && thread_number() != block->request_thread) wrong_thread_exit();
        // The stack is freed between requests while the coroutine stays, remembering that it
        // completed; the next request makes a new fiber.
        if (coroutine_mode && answer == kComplete && request != kEnd) delete_fiber(coroutine_of(block));
        block->flags &= ~kFlagCallbackMode;
    }
    block->callback = block->saved_callback;
    block->saved_callback = 0;
    return answer;
}

// Must run under flag_guard. It looks up the fiber functions and makes both maps, and a start
// already made counts as success, with the handle then ignored.
bool start_locked(void* module_handle) {
    if (started.load()) return true;
    fibers = fiber_functions{};
    fibers.create = lookup<decltype(fibers.create)>("CreateFiber");
    fibers.convert = lookup<decltype(fibers.convert)>("ConvertThreadToFiber");
    fibers.convert_back = lookup<decltype(fibers.convert_back)>("ConvertFiberToThread");
    fibers.switch_to = lookup<decltype(fibers.switch_to)>("SwitchToFiber");
    fibers.remove = lookup<decltype(fibers.remove)>("DeleteFiber");
    fibers.is_fiber = lookup<decltype(fibers.is_fiber)>("IsThreadAFiber");
    fibers.current = lookup<decltype(fibers.current)>("GetCurrentFiber");
    fibers.usable = fibers.create && fibers.convert && fibers.switch_to && fibers.remove;
    auto* threads = new (std::nothrow) kxmmap(16);
    auto* modules = new (std::nothrow) kxmmap(16);
    if (!threads || !modules) {
        delete threads;
        delete modules;
        return false;
    }
    the_state().threads = threads;
    the_state().modules = modules;
    // Modules are looked for first beside the library that gave its handle, else beside the code
    // holding the dispatcher; the loader adds the program's folder.
    try {
        the_state().first_folder =
            module_handle ? platform::dynlib::folder_of(module_handle)
                          : (the_host.load() == host::program
                                 ? platform::dynlib::program_folder()
                                 : platform::dynlib::folder_of(reinterpret_cast<const void*>(&KxmRequest)));
    } catch (const std::bad_alloc&) {
        the_state().first_folder.clear();
    }
    started.store(true);
    // The starting thread gets its record at once. If that fails, the maps are taken back and a
    // later call can try again.
    if (!own_thread_record()) {
        started.store(false);
        the_state().threads = nullptr;
        the_state().modules = nullptr;
        delete threads;
        delete modules;
        return false;
    }
    return true;
}

}  // namespace

dispatcher_state& state() { return the_state(); }

void trace(const char* text) {
    std::lock_guard guard(trace_lock);
    if (trace_sink) trace_sink(text);
}

uint64_t thread_number() {
    if (own_number == 0) own_number = ++next_thread_number;
    return own_number;
}

bool ensure_started() {
    // The fast path takes no lock; start_locked tests again under the flag, so threads that race
    // here start once.
    if (started.load()) return true;
    flag_guard flag;
    return start_locked(nullptr);
}

// Finds or makes the record of the calling thread. Null means that the dispatcher has no thread
// map or that memory ran out.
thread_record* own_thread_record() {
    const uint64_t number = thread_number();
    std::lock_guard guard(the_state().threads_lock);
    if (!the_state().threads) return nullptr;
    if (auto* record = static_cast<thread_record*>(the_state().threads->find(number))) return record;
    auto* record = new (std::nothrow) thread_record;
    if (!record) return nullptr;
    if (!the_state().threads->insert(number, record)) {
        delete record;
        return nullptr;
    }
    return record;
}

// Each initialise reads the kind for its signature, but the first folder is chosen once, at the
// start, so the kind must be set before that to count there.
void set_host(host kind) { the_host.store(kind); }

host host_kind() { return the_host.load(); }

namespace testing {

void set_trace_sink(std::function<void(const char*)> sink) {
    std::lock_guard guard(trace_lock);
    trace_sink = std::move(sink);
}

module_info module_of(const KxmRequestBlock* block) {
    module_info info;
    auto* record = reinterpret_cast<module_record*>(block->module_record);
    if (!record) return info;
    std::lock_guard counters(record->counter_lock);
    info.image = record->image;
    info.references = record->references;
    info.requests = record->requests;
    info.entry = reinterpret_cast<void*>(record->entry);
    return info;
}

std::size_t loaded_images() {
    // Tested first, as there is no module map before a start or after a detach.
    if (!started.load()) return 0;
    return the_state().modules->size();
}

}  // namespace testing

}  // namespace kxm

using namespace kxm;

extern "C" int KxmProcessAttach(void* module_handle) {
    flag_guard flag;
    return start_locked(module_handle) ? 1 : 0;
}

extern "C" void KxmThreadAttach() {
    if (started.load()) own_thread_record();
}

extern "C" void KxmThreadDetach() {
    if (started.load()) release_thread(thread_number(), true);
}

namespace {

// The answer holds beyond the lock only if no new opcode threads are being started.
bool threads_running(module_record* record) {
    std::lock_guard counters(record->counter_lock);
    return record->threads > 0;
}

// The records that a process detach could not free, as their opcode threads still ran.
std::vector<module_record*>& kept_records() {
    // Never deleted, so the list stays usable while static objects are being destroyed.
    static auto* kept = new std::vector<module_record*>;
    return *kept;
}

}  // namespace

extern "C" void KxmProcessDetach() {
    flag_guard flag;
    if (!started.load()) return;
    // Cleared before anything is freed: a request arriving from now on waits for the flag in
    // ensure_started and then starts the dispatcher afresh.
    started.store(false);
    std::vector<std::pair<uint64_t, void*>> threads;
    {
        std::lock_guard guard(the_state().threads_lock);
        // Works from a copy, because release_thread takes the same lock and removes entries from
        // the map.
        threads = the_state().threads->all();
    }
    for (auto [number, record] : threads) release_thread(number, number == own_number);
    {
        std::lock_guard guard(the_state().threads_lock);
        delete the_state().threads;
        the_state().threads = nullptr;
    }
    for (auto [key, value] : the_state().modules->all()) {
        auto* record = static_cast<module_record*>(value);
        if (threads_running(record)) {
            // Unmapped, the image would crash the threads still running its code the moment they
            // go on: it stays, with its record, for the rest of the process.
            trace("opcode threads still running: their module image stays mapped");
            try {
                kept_records().push_back(record);
            } catch (const std::bad_alloc&) {
                // Unlisted, it stays all the same.
            }
            continue;
        }
        destroy_record(record);
    }
    delete the_state().modules;
    the_state().modules = nullptr;
    {
        // The scope releases this lock before the state that contains it is deleted below.
        std::lock_guard guard(the_state().table_lock);
        for (auto& lock : the_state().number_locks) lock.reset();
    }
    // Nothing of the dispatcher is in use any more: its state and the loader's lists go, so that a
    // library unloaded after this leaves no memory behind; a later start makes them again.
    release_lists();
    delete state_slot.exchange(nullptr, std::memory_order_acq_rel);
}

// Marks the block as nested for the length of the request, which lets an end request through while
// the block is in a client callback. The old marker is put back, so such calls can be stacked.
extern "C" int KxmOp32(KxmRequestBlock* block, int request) {
    if (!block) return KxmRequest(block, request);
    const int32_t saved = block->nested_marker;
    block->nested_marker = kNestedMarker;
    const int answer = KxmRequest(block, request);
    block->nested_marker = saved;
    return answer;
}

// Checks the request against the block's state, lets execute run it and settles the counts when
// the opcode ends or fails. Apart from a null block, a refusal gives kError with the reason in the
// block's status, and returns before the settling below, so it gives back no counts.
extern "C" int KxmRequest(KxmRequestBlock* block, int request) {
    if (!ensure_started()) {
        if (!block) return kNoBlock;
        block->status = kNotStarted;
        return kError;
    }
    if (!block) return kNoBlock;
    const uint64_t me = thread_number();
    const uint64_t key = module_key(block->opcode, block->version);
    module_record* record = nullptr;
    if (request == kInitialise) {
        block->flags &= ~(kFlagInCallback | kFlagRefusedInCallback);
        block->dispatcher_build = kDispatcherBuild;
        const bool library = the_host.load() == host::library;
        block->dispatcher_signature_low = library ? kSignatureLow : 0;
        block->dispatcher_signature_high = library ? kSignatureHigh : 0;
        block->services_count = 1;
        block->services = reinterpret_cast<uint64_t>(&services_table);
        if (block->version != kVersion) {
            block->status = kBadVersion;
            return kError;
        }
        if (block->opcode_instance != 0) {
            block->status = kAlreadyInitialised;
            return kError;
        }
        thread_record* thread = own_thread_record();
        if (!thread) {
            block->status = kNoThreadRecord;
            return kError;
        }
        // Held over both the load and the lookup, so the entry found is the one the load left for
        // this thread.
        std::unique_lock thread_guard(thread->lock);
        block->status =
            HalvornLoadFromRes(block->opcode, block->version, reinterpret_cast<const void*>(block->module_location),
                               reinterpret_cast<void*>(block->resource_module));
        if (block->status != 0) return kError;
        auto* entry = static_cast<module_entry*>(thread->modules.find(key));
        if (!entry || !entry->record) {
            thread_guard.unlock();
            // The load itself succeeded, so it is undone before the refusal.
            HalvornUnload(block->opcode, block->version);
            block->status = kNoThreadEntry;
            return kError;
        }
        record = entry->record;
        block->module_record = reinterpret_cast<uint64_t>(record);
        block->owner_thread = me;
        {
            std::lock_guard counters(record->counter_lock);
            ++record->requests;
        }
        // An entry at 1 is raised to 2. The failure path below sets it back to 1 for
        // kDropCachedImage, so the release that follows does not find the extra use.
        if (entry->uses == 1) entry->uses = 2;
    } else {
        record = reinterpret_cast<module_record*>(block->module_record);
        if (block->opcode_instance == 0 || !record) {
            block->status = kNotInitialised;
            return kError;
        }
        // While the client's callback runs, only an end request made through KxmOp32 may pass. The
        // flag set here tells relay about the refusal even if the client ignores it.
        if ((block->flags & kFlagInCallback) && !(request == kEnd && block->nested_marker == kNestedMarker)) {
            block->flags |= kFlagRefusedInCallback;
            block->status = kInCallback;
            return kError;
        }
        // The flag alone is not enough: one of the three fields must allow it too, and a
        // cross_thread_3 of 1 does not.
        const bool permitted = (block->flags & kFlagCrossThread) &&
                               (block->cross_thread_3 >= 2 || block->cross_thread_2 != 0 || block->cross_thread_1 != 0);
        if (me != block->owner_thread && !permitted) {
            block->status = kWrongThread;
            return kError;
        }
    }
    block->last_request_tick = tick_count();
    // A continue keeps the earlier thread, so the checks in execute compare with the thread that
    // began the request.
    if (request != kContinue) block->request_thread = me;
    int answer = execute(block, record, request);

    // An error settles the block just as an end does: the request count, the image and the
    // opcode's threads are all given up.
    if (answer == kError || request == kEnd) {
        {
            std::lock_guard counters(record->counter_lock);
            if (record->requests > 0) --record->requests;
        }
        thread_record* owner = find_thread_record(block->owner_thread);
        if (owner) {
            std::lock_guard guard(owner->lock);
            auto* entry = static_cast<module_entry*>(owner->modules.find(key));
            // The record is compared as well as the key, since the thread's entry may by now
            // belong to another image.
            if (entry && entry->record == record && request != kEnd && block->status == kDropCachedImage)
                entry->uses = 1;
        }
        // Once the image is gone the block must not reach it again: later requests are refused.
        if (release_entry(owner, key)) block->module_record = 0;
        if (auto* threads = reinterpret_cast<kxmmap*>(block->opcode_threads)) {
            bool running = false;
            for (auto [id, value] : threads->all()) {
                auto* handle = static_cast<opcode_thread*>(value);
                // Closed handles were detached earlier and were kept only because the map still
                // named them.
                if (handle->closed.load()) {
                    delete handle;
                    continue;
                }
                // Never waits: a thread still running is detached and reported. Its handle can be
                // freed all the same, as run_opcode_thread uses only its own copy of the start
                // data.
                if (pthread_tryjoin_np(handle->id, nullptr) != 0) {
                    running = true;
                    pthread_detach(handle->id);
                }
                delete handle;
            }
            delete threads;
            block->opcode_threads = 0;
            // Replaces the opcode's own answer, even an error, so the client learns that code of
            // the module is still running.
            if (running) answer = kThreadsRunning;
        }
    }
    return answer;
}
