#include "lib_startup.h"

#include "colour/icc_manager.h"
#include "comm_manager.h"
#include "imaging/engine/kxm.h"
#include "gctrl.h"
#include "io/mult_sources.h"
#include "kr_err.h"
#include "kr_inst.h"
#include "kr_memm.h"
#include "os_module.h"
#include "os_platform.h"
#include "px_optional.h"
#include "settings.h"
#include "sync_obj.h"
#include "vectman.h"

namespace {

// The multimedia registry belongs to image I/O and the colour manager to colour management: both
// are PX_OPTIONAL, so that a library built from the runtime alone still links and skips them.
int32_t mult_init_step() { return ORb_mult_init ? ORb_mult_init() : 0; }
int32_t mult_done_step() { return ORb_mult_cleanup ? ORb_mult_cleanup() : 1; }
int32_t cpm_init_step() { return ORb_cpm_init ? ORb_cpm_init() : 0; }
int32_t cpm_done_step() { return ORb_cpm_done ? ORb_cpm_done() : 1; }

}  // namespace

// The display layer sits above the core (imaging/display): a library built without it skips its
// steps.
PX_OPTIONAL int32_t ORb_dspl_format_manager_init();
PX_OPTIONAL int32_t ORb_dspl_format_manager_done();
PX_OPTIONAL int32_t ORb_dspl_globals_init();
PX_OPTIONAL int32_t ORb_dspl_globals_reset();
// The classes of the ready-made windows, registered for the library's module once it is known.
PX_OPTIONAL int32_t iPX_GUI_classes_register();
PX_OPTIONAL int32_t iPX_GUI_classes_unregister();

namespace {

int32_t dspl_init_step() { return ORb_dspl_format_manager_init ? ORb_dspl_format_manager_init() : 0; }
int32_t dspl_done_step() { return !ORb_dspl_format_manager_done || ORb_dspl_format_manager_done() == 0 ? 1 : 0; }
void dspl_globals_init() {
    if (ORb_dspl_globals_init) ORb_dspl_globals_init();
}
void dspl_globals_reset() {
    if (ORb_dspl_globals_reset) ORb_dspl_globals_reset();
}

// The imaging engine learns the library's handle (its modules are looked for beside the library)
// once everything else exists, and lets its module images go first. Whether the engine started
// does not decide the library's start: without it only the engine-based readers fail.
int32_t engine_attach_step() {
    KxmProcessAttach(OS_module_own_handle_get());
    return 0;
}
int32_t engine_detach_step() {
    KxmProcessDetach();
    return 1;
}

// One step of the chains. Later managers (display formats, page module, vector filters) add their
// rows here in their place of the order.
struct chain_step {
    int32_t (*init)();  // 0 on success
    int32_t (*done)();  // 1 when released cleanly
};

const chain_step kChain[] = {
    {KR_memm_manager_init, KR_memm_manager_done},    // before anything allocates
    {KR_err_manager_init, KR_err_manager_done},      // before anything reports
    {ORb_sync_init, ORb_sync_done},                  // library and parameter locks
    {dspl_init_step, dspl_done_step},                // display format table, under a named mutex
    {ORb_api_lock_init, ORb_api_lock_done},          // the exported functions' reader/writer lock
    {settings_globals_init, settings_globals_done},  // SIMD switch and settings hooks
    {KR_inst_manager_init, KR_inst_manager_done},    // instances, with the default one
    {gctrl_init, gctrl_done},                        // global control items
    {cpm_init_step, cpm_done_step},                  // colour profiles: global profiles, page profiles
    {mult_init_step, mult_done_step},                // multimedia sources; released after the components
    {ORb_vectman_init, ORb_vectman_done},            // vector filters, which components register
    {comm_manager_init, comm_manager_done},          // components; CORE names every other part
    {engine_attach_step, engine_detach_step},        // imaging engine: per-thread module images
};
constexpr int kSteps = static_cast<int>(sizeof(kChain) / sizeof(kChain[0]));

int g_steps_made = 0;

// What the system's load notification finishes once the managers exist: the default control items
// with the library's folder (skipped when the folder cannot be determined) and the module handle.
int32_t library_attach() {
    char folder[4096];
    if (OS_module_own_folder_get(folder, sizeof(folder)) && gctrl_defaults_set(folder) != 0) return 1;
    KR_inst_module_handle_set(OS_module_own_handle_get());
    return 0;
}

int32_t g_status = -1;

struct thread_watch {
    uint32_t thread_id = 0;
    ~thread_watch() {
        if (thread_id) iPX_thread_detach(thread_id);
    }
};

}  // namespace

int32_t iPX_library_startup() {
    if (g_steps_made) return g_status;
    g_status = 0;
    for (const chain_step& step : kChain) {
        if (step.init() != 0) {
            g_status = 1;
            break;
        }
        ++g_steps_made;
    }
    if (g_status == 0) g_status = library_attach();
    if (g_status == 0) dspl_globals_init();
    // A window class that cannot be registered fails the attach (what was registered is taken back).
    if (g_status == 0 && iPX_GUI_classes_register && iPX_GUI_classes_register() != 0) g_status = 1;
    return g_status;
}

void iPX_library_shutdown() {
    // Each step releases only while the ones before it succeeded; the memory manager, made first,
    // always runs and frees whatever the others left behind.
    if (g_status == 0 && iPX_GUI_classes_unregister) iPX_GUI_classes_unregister();
    dspl_globals_reset();
    bool clean = true;
    for (int i = g_steps_made - 1; i >= 1; --i) {
        if (clean) {
            if (kChain[i].done() != 1) clean = false;
        } else if (kChain[i].done == dspl_done_step) {
            // The display table's mutex name is system heap memory, which the memory manager
            // cannot take back: the table is released even after a later step failed.
            kChain[i].done();
        }
    }
    if (g_steps_made >= 1) kChain[0].done();
    g_steps_made = 0;
    g_status = -1;
}

int32_t iPX_library_startup_status() { return g_status; }

void iPX_thread_watch() {
    thread_local thread_watch watch;
    if (!watch.thread_id) {
        watch.thread_id = OS_current_thread_id_get();
        KxmThreadAttach();
    }
}

int32_t iPX_thread_detach(uint32_t thread_id) {
    // The engine's images of a leaving thread go first; they belong to the thread that runs this.
    if (thread_id == OS_current_thread_id_get()) KxmThreadDetach();
    // The thread leaves its instance first; its error stack goes only when that succeeded.
    if (KR_inst_thread_detach(thread_id) != 1) return 0;
    return KR_err_thread_detach(thread_id);
}
