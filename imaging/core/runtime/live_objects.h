// Registry of live objects. The library never reads memory to decide whether a handle or record
// given to it is valid: each kind of object registers itself when made and leaves when destroyed,
// and this registry answers "is this a live object of that kind".
#pragma once

#include <cstdint>

enum class KR_object_kind : uint32_t {
    os_object = 1,    // events and mappings of the platform layer
    os_named_mutex,   // open named-mutex handles
    dt_array,         // growable arrays
    double_matrix,    // matrices handed out by the exported matrix functions
    image,            // image handles
    dib_info,         // DIB information records
    first_free = 64,  // kinds from here on are free for later parts
};

// False when the registry could not take the object (memory); the object is then not live.
bool KR_live_insert(const void* object, KR_object_kind kind);
void KR_live_erase(const void* object);
// True when object is live and of that kind; absent objects are never live.
bool KR_live_check(const void* object, KR_object_kind kind);
