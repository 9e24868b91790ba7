#pragma once
// Test seams of the engine dispatcher; production code never includes this.

#include <cstddef>
#include <functional>

#include "platform/kestrix/kxm_abi.h"

namespace kxm::testing {

// Receives every trace text (the dispatcher's own, and modules' format strings unexpanded);
// null restores the silent sink.
void set_trace_sink(std::function<void(const char*)> sink);

struct module_info {
    const void* image = nullptr;  // identity of the loaded copy
    int references = 0;
    int requests = 0;
    void* entry = nullptr;
};
// The module image a block's request runs on (between request 1 and its end).
module_info module_of(const KxmRequestBlock* block);
// Images in the module table.
std::size_t loaded_images();
// Maps images through the private-file route, as where executable memfds are refused.
void set_memfd_unavailable(bool unavailable);

}  // namespace kxm::testing
