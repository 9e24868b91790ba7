// Stand-in for an opcode whose engine is absent: every request is refused with -7004, the status
// by which a probe learns that the engine does not take the stream.
#include "module.h"

KXM_MODULE_EXPORT int KxmModuleMain(void*, int) { return 1; }

KXM_MODULE_EXPORT int KxmModuleEntry(KxmRequestBlock* block, int) { return kxm_module::fail(block, -7004); }
