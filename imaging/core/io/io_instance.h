// Where the I/O subsystem keeps its per-instance data: the default I/O context in instance data
// slot 0, the batch conversion's callbacks in slot 6 and the format filter list in slot 9. The
// slots' functions register with the instance manager the first time a slot is asked for, and
// every instance then gets its data (new instances copy the default instance's filter list).
#pragma once

#include <cstdint>

constexpr uint32_t IO_INST_SLOT_CONTEXT = 0;
constexpr uint32_t IO_INST_SLOT_BATCH = 6;
constexpr uint32_t IO_INST_SLOT_FILTERS = 9;

// The calling thread's data of a slot: 0 and the data, or a negative code (-4 no instance manager).
int32_t IO_inst_data_lookup(uint32_t slot, void** data);
// Calls visit for the slot's data of every instance, in table order, under the instance lock;
// 0, or -4 without an instance manager.
int32_t IO_inst_for_each(uint32_t slot, void (*visit)(void* data, void* context), void* context);
// The default instance's data of a slot, or none (the template a new instance copies).
void* IO_inst_global_data(uint32_t slot);

// Slot functions as the instance manager calls them.
void* IO_inst_context_slot_create();
int32_t IO_inst_context_slot_destroy(void* data);
void* fltrm_list_slot_create();
int32_t fltrm_list_slot_destroy(void* data);

// Reads a control item ("IO.BUFFER_SIZE"): copies at most size bytes of its value; 1 when the
// item exists, else 0.
int32_t IO_control_item_read(const char* name, void* value, uint32_t size);
