// Parameter groups: small keyed stores of typed blobs. A group holds keys (32-bit numbers, each
// optionally tied to one thread) and under each key a list of parameters (16-bit id, value of any
// size, optional destructor). Every operation holds the group's own named mutex. The operations
// return their own negative codes and record nothing on the error stack.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

struct prmgrp;

// Called with the value's address when its key is removed; the result is added to the removal's.
using prm_destructor_fn = int32_t (*)(void* value);

constexpr int32_t PRMGRP_SIGNATURE = 0x504D5354;  // "TSMP" in memory order

constexpr int32_t PRM_ERR_MEMORY = -1000;
constexpr int32_t PRM_ERR_FREE = -3030;
constexpr int32_t PRM_ERR_MUTEX = -4800;
constexpr int32_t PRM_ERR_THREAD_TIED = -4810;
constexpr int32_t PRM_ERR_INVALID = -4811;
constexpr int32_t PRM_ERR_DESTRUCTOR_KEPT = -4890;

// A key argument of -1 means the key tied to the calling thread; a thread argument of -1 the
// calling thread.
int32_t ORb_prmgrp_allocate(KR_memm_tag tag, prmgrp** group);
int32_t ORb_prmgrp_free(prmgrp* group);
int32_t ORb_prm_thread_set(prmgrp* group, int32_t thread, int16_t id, const void* value, uint32_t size,
                           prm_destructor_fn destructor);
int32_t ORb_prm_thread_get(prmgrp* group, int32_t thread, int16_t id, void* buffer, uint32_t buffer_size,
                           uint32_t* size, prm_destructor_fn* destructor);
int32_t ORb_prmgrp_item_set(prmgrp* group, int32_t key, int16_t id, const void* value, uint32_t size,
                            prm_destructor_fn destructor);
int32_t ORb_prmgrp_item_get(prmgrp* group, int32_t key, int16_t id, void* buffer, uint32_t buffer_size, uint32_t* size,
                            prm_destructor_fn* destructor);
// Removes one parameter without calling its destructor.
int32_t ORb_prmgrp_item_remove(prmgrp* group, int32_t key, int16_t id);
// Removes the key with its parameters, calling their destructors.
int32_t ORb_prmgrp_key_reset(prmgrp* group, int32_t key);
int32_t ORb_prmgrp_reset_all(prmgrp* group);
// Copies the key numbers in array order; count = copied, or the number of keys without a buffer.
int32_t ORb_prmgrp_keys_get(prmgrp* group, int32_t* keys, uint32_t capacity, uint32_t* count);
// The key tied to the thread, -1 when none (also on failure).
int32_t ORb_prmgrp_thread_key_get(prmgrp* group, int32_t thread, int32_t* key);
// Reserves the first unused key number not below first: creates it (tied to no thread) with one
// 4-byte parameter, id -1, value 1.
int32_t ORb_prmgrp_free_id_get(prmgrp* group, int32_t first, int32_t* key);
