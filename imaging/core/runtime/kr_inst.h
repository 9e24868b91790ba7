// Instances: numbered slots of per-instance data (I/O defaults, settings, batch settings, the
// format filter list, the string encoder's record ...). Every thread reads the slots of the
// instance it is associated with, or of the default instance (id 0) when it has none. Code inside
// the library asks for a slot's data and never handles instances directly.
#pragma once

#include <cstdint>

constexpr uint32_t KR_INST_SLOT_COUNT = 13;
constexpr uint32_t KR_INST_EXTRA_COUNT = 16;

// Slots with a built-in owner.
constexpr uint32_t KR_INST_SLOT_IO_DEFAULTS = 0;
constexpr uint32_t KR_INST_SLOT_SETTINGS = 3;
constexpr uint32_t KR_INST_SLOT_BATCH = 6;
constexpr uint32_t KR_INST_SLOT_FILTER_LIST = 9;
constexpr uint32_t KR_INST_SLOT_STR_ENCODER = 12;

// A slot's constructor: the new data, or absent on failure.
using KR_inst_create_fn = void* (*)();
// A slot's destructor: non-zero when the data was released cleanly.
using KR_inst_destroy_fn = int32_t (*)(void* data);
using KR_inst_update_fn = void (*)(void* data, void* argument);

// 0 and the slot's data in the calling thread's instance (absent when the slot is empty);
// -4 no manager; -1 slot above 12.
int32_t KR_inst_data_lookup(uint32_t slot, void** data);
// The same for the default instance.
int32_t KR_inst_global_data_get(uint32_t slot, void** data);
// Calls fn once for the slot's data of every instance, in table order.
int32_t KR_inst_data_update_all(uint32_t slot, KR_inst_update_fn fn, void* argument);
// The library's module handle; 0, or -4 with no manager.
int32_t KR_inst_data_get(void** module);
// Free-form pointers kept for components; 0, -4 no manager, -1 index above 15.
int32_t KR_inst_extra_data_insert(void* pointer, uint32_t index);
int32_t KR_inst_extra_data_lookup(void** pointer, uint32_t index);

// Registers a slot's functions (the first registration of a slot wins) and gives every instance
// data in it. 1 when registered and every instance has data, else 0.
int32_t KR_inst_tag_init(uint32_t slot, KR_inst_create_fn create, KR_inst_destroy_fn destroy);
int32_t ORb_inst_tag_init(uint32_t slot, KR_inst_create_fn create, KR_inst_destroy_fn destroy);
// Destroys the slot's data in every instance and forgets its functions; 1 when all went cleanly.
int32_t KR_inst_tag_cleanup(uint32_t slot);
int32_t ORb_inst_tag_cleanup(uint32_t slot);
// Slots of components outside this library.
uint32_t ORb_get_tag_isis_settings();
uint32_t ORb_get_tag_ART_settings();
uint32_t ORb_get_tag_ARTX_settings();

// Associates the calling thread with instance id (0: the default instance). keep non-zero keeps
// the instance the thread leaves even without threads. 1 on success, 0 on failure.
int32_t KR_inst_thread_associate(int32_t instance_id, int32_t keep);
// 1 and the calling thread's instance id (0 when it has none); 0 with no manager or no output.
int32_t KR_inst_thread_id_get(int32_t* instance_id);
// Removes an instance no thread uses: 0, or the code of the -2091 record it pushed.
int32_t KR_inst_thread_data_cleanup(int32_t instance_id);
// Forgets a leaving thread; its instance goes when no other thread uses it. Always 1.
int32_t KR_inst_thread_detach(uint32_t thread_id);
int32_t KR_inst_module_handle_set(void* module);

// 0 created (with the default instance), 1 failed (nothing left behind).
int32_t KR_inst_manager_init();
// 1 when every slot's data was destroyed and every block released cleanly.
int32_t KR_inst_manager_done();
