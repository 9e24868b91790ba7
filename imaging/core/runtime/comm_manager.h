// The component manager: attaches extension components by name (loading libpx<name>.so from the
// folder of the control item "COMM.PATH"), keeps each component's table of named functions, and
// resolves function paths "COMP.function". The core is the built-in component "CORE".
#pragma once

#include <pxcore/pxcomponent.h>

#include <cstdint>

constexpr uint32_t COMM_NAME_MAX = 80;
constexpr int32_t COMM_CORE_MAJOR = 18;
constexpr int32_t COMM_CORE_MINOR = 1;

// 0 when attached (or already attached); otherwise the failure code (recorded). The caller holds
// the component lock.
int32_t comm_component_attach(const char* name);
// The same under the component lock.
int32_t iPX_comm_comp_attach(const char* name);
// 1 when a component of that name (compared in upper case) is attached, else 0.
int32_t iPX_comm_comp_check(const char* name);
// 1 when the component is attached or can be attached now (attaching it), else 0; a component
// that is not there is an answer, not an error: nothing is left on the error stack.
int32_t iPX_comm_comp_available(const char* name);
// Attaches the path's component when needed and finds the function: 0, or the failure code
// (recorded). Either output may be absent.
int32_t comm_entry_lookup(const char* function_path, comm_direct_fn* direct, comm_args_fn* arguments);
// comm_entry_lookup under the component lock, for the direct form.
int32_t iPX_comm_entry_request(const char* function_path, comm_direct_fn* direct);
// The resolve callback handed to components.
int32_t comm_entry_resolve(const char* function_path, comm_direct_fn* direct, const char* caller);
// The register callback handed to components.
int32_t comm_function_register(comm_component* component, const char* name, comm_direct_fn direct,
                               comm_args_fn arguments);
// Calls an argument-record function by path; its result, or -3702.
int32_t iPX_comm_function_call(const char* function_path, const uint64_t* arguments);
// 1 when the component's library loads (it is freed again at once), else 0.
int32_t iPX_comm_is_comp_exist(const char* name);
int32_t iPX_comm_comp_list(int32_t* count, int32_t index, char* name, uint32_t name_size, int32_t* major,
                           int32_t* minor, int32_t* build, char* date, uint32_t date_size, char* description,
                           uint32_t description_size);

// Start-up step: creates the manager and attaches CORE; 0 on success.
int32_t comm_manager_init();
// Frees every component, the last attached first; 1 when released cleanly.
int32_t comm_manager_done();

// The CORE component's entries (core_component.cpp).
int32_t CPb_CORE_attach(comm_component* component, comm_function_register_fn register_function);
int32_t CPb_CORE_init(comm_entry_resolve_fn resolve);
void CPb_CORE_done();
int32_t CPb_CORE_info_get(const char** name, int32_t* major, int32_t* minor, int32_t* build, const char** date,
                          const char** description);
