/*
 * Gives the I/O code its per-instance data by slot number and registers each slot's create and
 * destroy functions on demand. A lookup that finds no data registers the slot and asks again, so
 * callers need no start-up call. The visit over all instances goes through that lookup first for
 * the same reason, while reading the default instance's data registers nothing.
 */
#include "io_instance.h"

#include "batch_convert.h"
#include "fltrm_manager.h"
#include "io_context.h"
#include "runtime/gctrl.h"
#include "runtime/kr_inst.h"

namespace {

// The slots register on first use; the first registration of a slot wins, so a race between two
// threads registers once.
void ensure_registered(uint32_t slot) {
    if (slot == IO_INST_SLOT_CONTEXT) {
        KR_inst_tag_init(IO_INST_SLOT_CONTEXT, IO_inst_context_slot_create, IO_inst_context_slot_destroy);
    } else if (slot == IO_INST_SLOT_BATCH) {
        KR_inst_tag_init(IO_INST_SLOT_BATCH, batch_callbacks_create, batch_callbacks_destroy);
    } else if (slot == IO_INST_SLOT_FILTERS) {
        KR_inst_tag_init(IO_INST_SLOT_FILTERS, fltrm_list_slot_create, fltrm_list_slot_destroy);
    }
}

}  // namespace

int32_t IO_inst_data_lookup(uint32_t slot, void** data) {
    if (!data) return -1;
    *data = nullptr;
    int32_t rc = KR_inst_data_lookup(slot, data);
    // Success with null data is what an unregistered slot looks like. An error such as -4 skips
    // registration and is returned as it is.
    if (rc == 0 && !*data) {
        ensure_registered(slot);
        rc = KR_inst_data_lookup(slot, data);
    }
    if (rc != 0) return rc;
    // A result of 0 therefore guarantees non-null data, and a slot number unknown to
    // ensure_registered ends here with -1.
    return *data ? 0 : -1;
}

int32_t IO_inst_for_each(uint32_t slot, void (*visit)(void* data, void* context), void* context) {
    void* probe = nullptr;
    // Called only to get the slot registered; its result and the probe are not used.
    IO_inst_data_lookup(slot, &probe);
    return KR_inst_data_update_all(slot, visit, context);
}

void* IO_inst_global_data(uint32_t slot) {
    void* data = nullptr;
    return KR_inst_global_data_get(slot, &data) == 0 ? data : nullptr;
}

void* IO_inst_context_slot_create() { return IO_inst_context_create(); }

int32_t IO_inst_context_slot_destroy(void* data) {
    IO_inst_context_free(static_cast<IO_context*>(data));
    return 1;
}

void* fltrm_list_slot_create() { return fltrm_list_create(); }

int32_t fltrm_list_slot_destroy(void* data) { return fltrm_list_destroy(static_cast<fltrm_list*>(data)); }

int32_t IO_control_item_read(const char* name, void* value, uint32_t size) {
    int32_t type = 0;
    uint32_t actual = 0;
    return iPX_gctrl_item_get(name, &type, value, size, &actual, nullptr, 0, nullptr);
}
