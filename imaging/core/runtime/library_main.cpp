// Runs the start-up chain when the shared library is loaded and the shutdown chain when it is
// unloaded. A failed start-up cannot fail the load on this platform: the managers that exist are
// torn down again and every function then answers as it does without them.
#include "lib_startup.h"
#include "process_global.h"

namespace {

__attribute__((constructor)) void pxcore_load() {
    if (iPX_library_startup() != 0) iPX_library_shutdown();
}

__attribute__((destructor)) void pxcore_unload() {
    iPX_library_shutdown();
    OS_mapping_table_release();
    OS_mutex_registry_release();
    KR_live_registry_release();
}

}  // namespace
