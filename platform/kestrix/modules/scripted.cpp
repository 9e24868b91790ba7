// A module for the dispatcher's tests: what it does at request 2 (and 3) is read from the opcode
// parameters, and what it saw is written back there.
#include <unistd.h>

#include <new>

#include "module.h"

namespace {

using namespace kxm_module;

// Script (in).
constexpr std::size_t kAction = 0, kCount = 4, kResponse = 8, kStyle = 12, kStatus = 16, kSleepMs = 20, kJoin = 24,
                      kRowsWidth = 40, kRowsHeight = 44, kSeek = 56, kInitAction = 64;
// Record (out).
constexpr std::size_t kCalls = 100, kLastRequest = 104, kResponses = 108, kLastAnswer = 112, kEnded = 116,
                      kGlobalAddress = 120, kInitsInImage = 132, kInputBytes = 136;

// The value at kAction picks the branch in step(); a value that is not listed completes at once.
// fail_status has a second use: found at kInitAction, it makes request 1 itself fail.
enum action : int32_t {
    complete = 0,
    respond_n = 1,
    fail_status = 2,
    raise = 3,
    wrong_thread = 4,
    threads = 5,
    rows = 6
};
// How respond_n hands over its responses: 0 returns one from each call of the entry, any other
// value sends them all through the callback within one call.
enum style : int32_t { return_response = 0, call_callback = 1 };

// Per image: a fresh copy of the module has its own.
int inits_in_image = 0;

// Lives from request 1 to request 4, so the count of responses given carries over from an execute
// call to the continue calls after it.
struct instance {
    int32_t given = 0;
};

// The argument is the number of milliseconds itself, carried in the pointer's bits, so no storage
// has to outlive the call that started the thread.
uint32_t sleeper(void* argument) {
    usleep(static_cast<useconds_t>(reinterpret_cast<std::uintptr_t>(argument)) * 1000);
    return 0;
}

// Runs before the request is looked at, so refused requests are counted too. The counter adds to
// whatever the block already holds.
int record(KxmRequestBlock* block, int request) {
    set_param<int32_t>(block, kCalls, param<int32_t>(block, kCalls) + 1);
    set_param<int32_t>(block, kLastRequest, request);
    return request;
}

// Drains and counts the input, asks for a seek when the script names one, then writes the rows one
// response at a time.
int run_rows(KxmRequestBlock* block) {
    uint8_t chunk[4096];
    int64_t total = 0;
    for (;;) {
        total += static_cast<int64_t>(take_input(block, chunk, sizeof chunk));
        // The end mark is tested with the ring empty, so bytes that arrive together with the mark
        // are still counted.
        if (input_available(block) > 0) continue;
        if (block->input_flags & kxm::kQueueEnd) break;
        if (!respond(block, kxm::kInputWanted)) break;
    }
    set_param<int64_t>(block, kInputBytes, total);
    const uint64_t seek = param<uint64_t>(block, kSeek);
    if (seek != 0) {
        block->seek_request = seek;
        respond(block, kxm::kSeek);
    }
    const KxmImageHeader header = block->image_header;
    // Three 16-bit samples a pixel and no padding: a width of 10 gives rows of 60 bytes.
    const std::size_t row = static_cast<std::size_t>(header.width) * 6;
    for (int32_t y = 0; y < header.height; ++y) {
        // Checked again for each row, since the client may have made room while it answered the
        // response before.
        if (output_room(block) < row) return fail(block, -1572);
        // Each row carries the low byte of its number: row 1 is filled with 0x01, and so is row
        // 257.
        std::memset(reinterpret_cast<void*>(block->output_rear), y & 0xFF, row);
        block->output_rear += row;
        if (!respond(block, kxm::kOutputReady)) return kxm::kError;
    }
    return kxm::kComplete;
}

int step(KxmRequestBlock* block, instance* inst) {
    const auto services = reinterpret_cast<const KxmServices*>(block->services);
    switch (param<int32_t>(block, kAction)) {
        case respond_n: {
            const int32_t count = param<int32_t>(block, kCount);
            const int32_t response = param<int32_t>(block, kResponse);
            if (param<int32_t>(block, kStyle) == return_response) {
                // With a count of 2 the first two calls return the response and the third
                // completes.
                if (inst->given >= count) return kxm::kComplete;
                set_param<int32_t>(block, kResponses, ++inst->given);
                return response;
            }
            while (inst->given < count) {
                // Counted before the callback runs, so a client that looks at the record from
                // inside it sees this response included.
                set_param<int32_t>(block, kResponses, ++inst->given);
                auto callback = reinterpret_cast<KxmCallback>(block->callback);
                const int answer = callback ? callback(block, response) : -1;
                set_param<int32_t>(block, kLastAnswer, answer);
                // The client may have ended the request from its callback (a nested request 4).
                if (block->opcode_instance == 0) return kxm::kComplete;
                // A status the client has set is kept; -1 stands in when it left 0.
                if (answer != 0) return fail(block, block->status != 0 ? block->status : -1);
            }
            return kxm::kComplete;
        }
        case fail_status: return fail(block, param<int32_t>(block, kStatus));
        case raise: throw kxm::opcode_exception{static_cast<uint32_t>(param<int32_t>(block, kStatus))};
        case wrong_thread:
            // Pretends to come back on another thread: the dispatcher must not carry on.
            block->request_thread ^= 0x5A5A;
            return kxm::kComplete;
        case threads: {
            const auto ms = static_cast<std::uintptr_t>(param<int32_t>(block, kSleepMs));
            void* thread = services->thread_start(block, &sleeper, reinterpret_cast<void*>(ms));
            if (!thread) return fail(block, -1007);
            // Without kJoin the request completes while the thread may still be sleeping.
            if (param<int32_t>(block, kJoin) && services->thread_join(block, thread) != 0) return fail(block, -1005);
            return kxm::kComplete;
        }
        case rows: return run_rows(block);
        default: return kxm::kComplete;
    }
}

}  // namespace

KXM_MODULE_EXPORT int KxmModuleMain(void*, int) { return 1; }

KXM_MODULE_EXPORT int KxmModuleEntry(KxmRequestBlock* block, int request) {
    record(block, request);
    auto* inst = reinterpret_cast<instance*>(block->opcode_instance);
    switch (request) {
        case kxm::kInitialise: {
            if (param<int32_t>(block, kInitAction) == fail_status) return fail(block, param<int32_t>(block, kStatus));
            inst = new (std::nothrow) instance;
            if (!inst) return fail(block, -1007);
            // The address and the count show which image of the module answered: a fresh copy has
            // its own variable and starts again at 1.
            set_param<uint64_t>(block, kGlobalAddress, reinterpret_cast<std::uintptr_t>(&inits_in_image));
            set_param<int32_t>(block, kInitsInImage, ++inits_in_image);
            if (param<int32_t>(block, kAction) == rows) {
                KxmImageHeader header{};
                header.size = 40;
                header.width = param<int32_t>(block, kRowsWidth);
                header.height = param<int32_t>(block, kRowsHeight);
                header.planes = 1;
                header.bit_count = 48;
                block->image_header = header;
            }
            block->opcode_instance = reinterpret_cast<uint64_t>(inst);
            block->status = 0;
            return kxm::kComplete;
        }
        case kxm::kExecute:
        case kxm::kContinue: {
            if (!inst) return fail(block, -1301);
            int answer;
            try {
                answer = step(block, inst);
            } catch (...) {
                // Nothing is left for request 4 after the exception.
                delete inst;
                block->opcode_instance = 0;
                throw;
            }
            // The field is compared because a nested request 4 may have freed the instance and
            // cleared it already; a second delete would corrupt the heap.
            if (answer == kxm::kError && block->opcode_instance == reinterpret_cast<uint64_t>(inst)) {
                // A failed execution ends the request: nothing is left for request 4 to free.
                delete inst;
                block->opcode_instance = 0;
            }
            return answer;
        }
        case kxm::kEnd:
            set_param<int32_t>(block, kEnded, param<int32_t>(block, kEnded) + 1);
            delete inst;
            block->opcode_instance = 0;
            return kxm::kComplete;
        default: return fail(block, -1301);
    }
}
