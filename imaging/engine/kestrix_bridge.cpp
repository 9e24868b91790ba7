// The engine request bridge: request blocks made from a descriptor, an input queue fed from the
// stream, an output queue of one raster row, and the read sequences.
#include "imaging/engine/kestrix_bridge.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "imaging/engine/kxm.h"

namespace {

constexpr int32_t kNoMemory = -1000, kBadHeader = -2052, kBadDepth = -2413, kReadFailed = -2051;
constexpr uint32_t kDefaultInputSize = 262144;
constexpr uint64_t kSeekNoMove = uint64_t{1} << 62, kSeekFromEnd = uint64_t{1} << 63,
                   kSeekMagnitude = 0x3FFFFFFFFFFFFFFFull;
// The fill waits while the opcode holds the queue (input flag bit 1); it gives up after this.
constexpr auto kHoldLimit = std::chrono::seconds(10);

struct bridge_state {
    KestrixStream* stream;
    KestrixDibInfo* dib;  // made at the first row
    int64_t next_row;
};
static_assert(sizeof(bridge_state) == 24);

bridge_state* state_of(const KxmRequestBlock* block) { return reinterpret_cast<bridge_state*>(block->bridge_state); }

void record(KestrixStream* stream, const char* source, int32_t line, int32_t code, int64_t v1 = 0, int64_t v2 = 0) {
    if (stream && stream->host && stream->host->error_record) stream->host->error_record(source, line, code, v1, v2);
}

int32_t deliver_row(KxmRequestBlock* block) {
    bridge_state* s = state_of(block);
    KestrixStream* stream = s->stream;
    int32_t error = 0;
    if (!s->dib) {
        auto* info = static_cast<KestrixDibInfo*>(std::calloc(1, sizeof(KestrixDibInfo)));
        const KxmImageHeader header = block->image_header;
        if (!info) {
            record(stream, "KestrixPrv", 0, kNoMemory, sizeof(KestrixDibInfo));
            error = kNoMemory;
        } else if ((error = Kestrix_DIB_info_get(stream, &header, info)) != 0) {
            std::free(info);
        } else {
            s->dib = info;
            error = stream->host->image_create(stream->stream, info);
        }
    }
    if (error == 0) {
        const auto size = static_cast<uint32_t>(block->output_rear - block->output_front);
        error = stream->host->row_set(stream->stream, s->next_row, reinterpret_cast<const void*>(block->output_front),
                                      size);
        if (error == 0) ++s->next_row;
    }
    block->output_front = block->output_rear = block->output_start;
    return error;
}

int fill_input(KxmRequestBlock* block) {
    const auto since = std::chrono::steady_clock::now();
    while (block->input_flags & kxm::kQueueHold) {
        if (std::chrono::steady_clock::now() - since > kHoldLimit) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    KestrixStream* stream = state_of(block)->stream;
    for (;;) {
        if (block->input_front == block->input_rear) {
            block->input_front = block->input_rear = block->input_start;
        } else if (block->input_front == block->input_end) {
            block->input_front = block->input_start;
        }
        const uint64_t free = block->input_rear >= block->input_front ? block->input_end - block->input_rear
                                                                      : block->input_front - block->input_rear - 1;
        if (free == 0) return 0;
        const auto chunk = static_cast<uint32_t>(free > 0xFFFFFFFFu ? 0xFFFFFFFFu : free);
        const int64_t n = stream->host->read(stream->stream, reinterpret_cast<void*>(block->input_rear), chunk);
        if (n <= 0) {
            block->input_flags |= kxm::kQueueEnd;
            return 0;
        }
        block->input_rear += static_cast<uint64_t>(n);
    }
}

// A request whose opcode raised an engine exception failed: the reader gets an error, not the
// exception, which would leave the block and its queues behind.
int request(KxmRequestBlock* block, int request_code) {
    try {
        return KxmRequest(block, request_code);
    } catch (const kxm::opcode_exception&) {
    } catch (const std::bad_alloc&) {
    }
    block->status = -1005;
    return kxm::kError;
}

void record_mapped(KestrixStream* stream, int32_t line, const KxmRequestBlock* block, int32_t status) {
    record(stream, "KestrixRead", line, Kestrix_status_map(status), static_cast<int64_t>(block->opcode | 0x1000000),
           status);
}

}  // namespace

extern "C" {

int32_t Kestrix_status_map(int32_t status) {
    switch (status) {
        case -1572: return -401;
        case -1020: return -3400;
        case -1016: return -200;
        case -1009: return -2110;
        case -1007: return -1000;
        case -1006: return -2100;
        case -1005: return -2453;
        default: return -1005;
    }
}

KxmRequestBlock* Kestrix_block_create(KestrixStream* stream) {
    auto* block = static_cast<KxmRequestBlock*>(std::calloc(1, sizeof(KxmRequestBlock)));
    if (!block) {
        record(stream, "KestrixPrv", 347, kNoMemory, sizeof(KxmRequestBlock));
        return nullptr;
    }
    auto* state = static_cast<bridge_state*>(std::calloc(1, sizeof(bridge_state)));
    if (!state) {
        std::free(block);
        record(stream, "KestrixPrv", 352, kNoMemory, sizeof(bridge_state));
        return nullptr;
    }
    state->stream = stream;
    block->flags = kxm::kFlagBridge;
    block->bridge_state = reinterpret_cast<uint64_t>(state);
    block->block_size = kxm::kBlockSize;
    block->version = kxm::kVersion;
    block->version_minor = kxm::kVersionMinor;
    block->engine_preset = -1;
    return block;
}

void Kestrix_block_fill(const KxmRequestDescriptor* descriptor, KxmRequestBlock* block, int32_t request_value) {
    block->opcode = descriptor->opcode;
    block->request_value = request_value;
    block->resource_module = reinterpret_cast<uint64_t>(descriptor->resource_module);
    block->flags |= static_cast<uint32_t>(descriptor->flags);
    if (descriptor->parameters && descriptor->parameters_size > 0) {
        const auto size = static_cast<std::size_t>(descriptor->parameters_size) < sizeof block->opcode_parameters
                              ? static_cast<std::size_t>(descriptor->parameters_size)
                              : sizeof block->opcode_parameters;
        std::memcpy(block->opcode_parameters, descriptor->parameters, size);
    }
}

void Kestrix_results_get(KxmRequestDescriptor* descriptor, const KxmRequestBlock* block) {
    descriptor->status = block->status;
    if (descriptor->parameters && descriptor->parameters_size > 0) {
        const auto size = static_cast<std::size_t>(descriptor->parameters_size) < sizeof block->opcode_parameters
                              ? static_cast<std::size_t>(descriptor->parameters_size)
                              : sizeof block->opcode_parameters;
        std::memcpy(descriptor->parameters, block->opcode_parameters, size);
    }
}

int32_t Kestrix_input_init(KxmRequestBlock* block) {
    KestrixStream* stream = state_of(block)->stream;
    uint32_t size = stream->host->input_buffer_size ? stream->host->input_buffer_size : kDefaultInputSize;
    auto* buffer = static_cast<uint8_t*>(std::malloc(size));
    if (!buffer) {
        record(stream, "KestrixPrv", 253, kNoMemory, size);
        return kNoMemory;
    }
    const auto at = reinterpret_cast<uint64_t>(buffer);
    block->input_start = block->input_front = block->input_rear = at;
    block->input_end = at + size;
    block->flags |= kxm::kFlagCallbackMode;
    block->callback = reinterpret_cast<uint64_t>(&Kestrix_callback);
    return 0;
}

void Kestrix_input_done(KxmRequestBlock* block) {
    std::free(reinterpret_cast<void*>(block->input_start));
    block->input_start = block->input_front = block->input_rear = block->input_end = 0;
}

int32_t Kestrix_output_init(KxmRequestBlock* block) {
    const KxmImageHeader header = block->image_header;
    const int64_t row = static_cast<int64_t>(header.bit_count) * header.width / 8;
    const std::size_t size = row > 0 ? static_cast<std::size_t>(row) : 0;
    auto* buffer = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (!buffer) {
        record(state_of(block)->stream, "KestrixPrv", 295, kNoMemory, static_cast<int64_t>(size));
        return kNoMemory;
    }
    const auto at = reinterpret_cast<uint64_t>(buffer);
    block->output_start = block->output_front = block->output_rear = at;
    block->output_end = at + size;
    block->flags |= kxm::kFlagCallbackMode;
    block->callback = reinterpret_cast<uint64_t>(&Kestrix_callback);
    return 0;
}

void Kestrix_output_done(KxmRequestBlock* block) {
    std::free(reinterpret_cast<void*>(block->output_start));
    block->output_start = block->output_front = block->output_rear = block->output_end = 0;
}

int Kestrix_callback(KxmRequestBlock* block, int response) {
    switch (response) {
        case kxm::kOutputReady:
            if (deliver_row(block) != 0) {
                block->status = 1;
                return 1;
            }
            return 0;
        case kxm::kInputWanted: return fill_input(block);
        case kxm::kSeek: {
            const uint64_t value = block->seek_request;
            if (value & kSeekNoMove) return 0;
            KestrixStream* stream = state_of(block)->stream;
            const auto magnitude = static_cast<int64_t>(value & kSeekMagnitude);
            if (value & kSeekFromEnd) {
                stream->host->seek(stream->stream, -magnitude, 2);
            } else {
                stream->host->seek(stream->stream, magnitude, 0);
            }
            return 0;
        }
        default: return 0;
    }
}

int32_t Kestrix_DIB_info_get(KestrixStream* stream, const KxmImageHeader* header, KestrixDibInfo* out) {
    if (header->size != 40 || header->width == 0 || header->height == 0 || header->bit_count == 0) {
        record(stream, "KestrixPrv", 90, kBadHeader);
        return kBadHeader;
    }
    if (header->bit_count != 48) {
        record(stream, "KestrixPrv", 80, kBadDepth, header->bit_count);
        return kBadDepth;
    }
    *out = KestrixDibInfo{header->width, header->height, 1, 3, 16, 0, 0, 1, 1, 1};
    return 0;
}

void Kestrix_block_delete(KxmRequestBlock* block) {
    if (!block) return;
    if (bridge_state* s = state_of(block)) {
        std::free(s->dib);
        std::free(s);
    }
    std::free(block);
}

int32_t Kestrix_header_read(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor,
                            KestrixDibInfo* dib_out, int full_status_check, KestrixResultsRoutine results) {
    KxmRequestBlock* block = Kestrix_block_create(stream);
    if (!block) return kNoMemory;
    Kestrix_block_fill(descriptor, block, request_value);
    const int32_t input = Kestrix_input_init(block);
    int answer = 0;
    bool asked = false;
    if (input == 0) {
        answer = request(block, kxm::kInitialise);
        asked = true;
    }
    int32_t error = 0;
    if (input != 0 || answer == kxm::kError) {
        const int32_t status = block->status;
        if (!full_status_check && (status == -7004 || status == -7900)) {
            // A probe learns that the engine refuses the stream: nothing to record.
        } else {
            record_mapped(stream, 166, block, status);
            error = Kestrix_status_map(status);
        }
    }
    if (error == 0) {
        Kestrix_results_get(descriptor, block);
        if (results) error = results(block->opcode_parameters, descriptor->parameters);
        if (error == 0 && dib_out) {
            const KxmImageHeader header = block->image_header;
            error = Kestrix_DIB_info_get(stream, &header, dib_out);
        }
    }
    Kestrix_input_done(block);
    if (asked && answer != kxm::kError) request(block, kxm::kEnd);
    Kestrix_block_delete(block);
    return error;
}

int32_t Kestrix_header_probe(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor,
                             KestrixResultsRoutine results) {
    return Kestrix_header_read(stream, request_value, descriptor, nullptr, 0, results);
}

int32_t Kestrix_header_read_info(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor,
                                 KestrixDibInfo* dib_out, KestrixResultsRoutine results) {
    return Kestrix_header_read(stream, request_value, descriptor, dib_out, 1, results);
}

int32_t Kestrix_image_read(KestrixStream* stream, int32_t request_value, KxmRequestDescriptor* descriptor) {
    KxmRequestBlock* block = Kestrix_block_create(stream);
    if (!block) return kNoMemory;
    Kestrix_block_fill(descriptor, block, request_value);
    int32_t error = Kestrix_input_init(block);
    int answer = 0;
    bool asked = false;
    if (error == 0) {
        answer = request(block, kxm::kInitialise);
        asked = true;
    }
    if (error != 0 || answer == kxm::kError) {
        const int32_t status = block->status;
        record_mapped(stream, 260, block, status);
        record(stream, "KestrixRead", 261, kBadHeader, status);
        error = Kestrix_status_map(status);
    } else if ((error = Kestrix_output_init(block)) == 0) {
        answer = request(block, kxm::kExecute);
        if (answer == kxm::kError) {
            const int32_t status = block->status;
            record_mapped(stream, 275, block, status);
            record(stream, "KestrixRead", 276, kReadFailed, status);
            error = Kestrix_status_map(status);
        } else {
            // What is left in the output queue is one more row at the current index.
            bridge_state* s = state_of(block);
            const int64_t row = s->next_row;
            error = deliver_row(block);
            s->next_row = row;
        }
    }
    Kestrix_output_done(block);
    Kestrix_input_done(block);
    if (asked && answer != kxm::kError) request(block, kxm::kEnd);
    Kestrix_block_delete(block);
    return error;
}

}  // extern "C"
