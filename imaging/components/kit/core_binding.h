// Binding a component to the core by name. A component links nothing of the core: every core
// function it calls is a pointer `p_<name>` that init binds through the core's resolver as
// "CORE.<name>" and done sets back to null. The component lists its names once, as a macro
// LIST(X, T): X(name) for a name the core's headers declare (the pointer takes the declared type,
// so a changed signature in the core breaks the component's build instead of a call at run time),
// T(name, type) for one they do not. Then, in the component's namespace:
//
//     PXKIT_CORE_DECLARE(LIST)                                      // a header: extern pointers
//     PXKIT_CORE_DEFINE(LIST)                                       // one source: the pointers
//     const pxkit::core_binding kBindings[] = PXKIT_CORE_BINDINGS(LIST);
//
// and its init and done call core_bind and core_unbind with the table. The core calls attach,
// init and done under its component lock, so the pointers are written only there.
#pragma once

#include <pxcore/pxcomponent.h>

#include <cstddef>
#include <cstdint>

namespace pxkit {

struct core_binding {
    const char* qualified_name;  // "CORE.<name>"
    void** slot;
};

// Binds the rows in order; 0, or the status of the first name the core does not resolve (the
// rows after it stay unbound).
template <std::size_t N>
int32_t core_bind(const core_binding (&rows)[N], comm_entry_resolve_fn resolve, const char* component) {
    if (!resolve) return -551;
    for (const core_binding& b : rows) {
        const int32_t status = resolve(b.qualified_name, reinterpret_cast<comm_direct_fn*>(b.slot), component);
        if (status != 0) return status;
    }
    return 0;
}

// Sets every pointer of the table back to null.
template <std::size_t N>
void core_unbind(const core_binding (&rows)[N]) {
    for (const core_binding& b : rows) *b.slot = nullptr;
}

// One entry of the function table a component offers (reached as "<COMPONENT>.<name>").
struct function_row {
    const char* name;
    comm_direct_fn direct;
};

// Registers the rows in order at attach; 0, or the first failing status.
template <std::size_t N>
int32_t functions_register(comm_component* component, comm_function_register_fn register_function,
                           const function_row (&rows)[N]) {
    if (!register_function) return -551;
    for (const function_row& row : rows) {
        const int32_t status = register_function(component, row.name, row.direct, nullptr);
        if (status != 0) return status;
    }
    return 0;
}

}  // namespace pxkit

#define PXKIT_CORE_DECLARE_X(name) extern decltype(&::name) p_##name;
#define PXKIT_CORE_DECLARE_T(name, type) extern type p_##name;
#define PXKIT_CORE_DEFINE_X(name) decltype(&::name) p_##name = nullptr;
#define PXKIT_CORE_DEFINE_T(name, type) type p_##name = nullptr;
#define PXKIT_CORE_ROW_X(name) {"CORE." #name, reinterpret_cast<void**>(&p_##name)},
#define PXKIT_CORE_ROW_T(name, type) PXKIT_CORE_ROW_X(name)

#define PXKIT_CORE_DECLARE(LIST) LIST(PXKIT_CORE_DECLARE_X, PXKIT_CORE_DECLARE_T)
#define PXKIT_CORE_DEFINE(LIST) LIST(PXKIT_CORE_DEFINE_X, PXKIT_CORE_DEFINE_T)
#define PXKIT_CORE_BINDINGS(LIST) \
    { LIST(PXKIT_CORE_ROW_X, PXKIT_CORE_ROW_T) }
