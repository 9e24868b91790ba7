// Extension components: shared libraries that the library loads by name ("MED" is libpxmed.so in
// the folder named by the control item "COMM.PATH") and whose functions are then reached by a
// function path, the component's name, a dot and the function's name ("MED.MED_DCM_DS_exists").
// The core itself is the component "CORE". A component exports only its four CPb_ entries and
// reaches the core through the resolve callback it receives at initialisation.
#pragma once

#include <pxcore/pxdefs.h>

PX_EXTERN_C_BEGIN

// The core's record of an attached component; opaque to components.
typedef struct comm_component comm_component;

// A function in its own form; callers cast it to its real signature. Some "CORE." rows are the
// address of an array of entry points rather than a function.
typedef void (*comm_direct_fn)(void);
// A function in argument-record form: the caller's arguments laid out in 8-byte slots, in
// declaration order (integers and pointers widened to 64 bits, doubles by their bits).
typedef int32_t (*comm_args_fn)(const uint64_t* arguments);

// Offers one function of the attaching component: 0; -3330 no record; -550 no name; -551 neither
// form; -1000 no memory.
typedef int32_t (*comm_function_register_fn)(comm_component* component, const char* name, comm_direct_fn direct,
                                             comm_args_fn arguments);
// Binds a function by path: 0 with the function, otherwise the (recorded) failure code. The last
// argument is the caller's own component name (not used).
typedef int32_t (*comm_entry_resolve_fn)(const char* function_path, comm_direct_fn* direct, const char* caller);

// The four exports of a component named NAME: CPb_NAME_attach, CPb_NAME_init, CPb_NAME_done and
// CPb_NAME_info_get. Components of version 18.1 (any build) are accepted.
typedef int32_t (*comm_attach_fn)(comm_component* component, comm_function_register_fn register_function);
typedef int32_t (*comm_init_fn)(comm_entry_resolve_fn resolve);
typedef void (*comm_done_fn)(void);
typedef int32_t (*comm_info_get_fn)(const char** name, int32_t* major, int32_t* minor, int32_t* build,
                                    const char** date, const char** description);

// Calls a function that has an argument-record form, handing it the caller's array of 8-byte
// argument slots; its result, or -3702 (recorded) when there is no such function. The error
// stack is not cleared first.
PX_API int32_t PX_comm_function_call(const char* function_path, const uint64_t* arguments);
// 0 and the function's own form (attaching its component first), or the failure code.
PX_API PX_status PX_comm_entry_request(const char* function_path, comm_direct_fn* direct);
// 0 when the component is attached (or already was), or the failure code.
PX_API PX_status PX_comm_comp_attach(const char* name);
// 1 when a component of that name is attached, else 0.
PX_API int32_t PX_comm_comp_check(const char* name);
// 1 when the component's library can be loaded, else 0; nothing is attached.
PX_API int32_t PX_comm_is_comp_exist(const char* name);
// The number of attached components and the index-th one's name, version, date and description
// (texts cut to their buffers and terminated; empty texts and zeros beyond the count).
PX_API PX_status PX_comm_comp_list(int32_t* count, int32_t index, char* name, uint32_t name_size, int32_t* major,
                                   int32_t* minor, int32_t* build, char* date, uint32_t date_size, char* description,
                                   uint32_t description_size);

PX_EXTERN_C_END
