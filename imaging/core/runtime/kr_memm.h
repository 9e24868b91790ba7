// The tagged memory manager: every block of the plain-function parts is recorded under a 32-bit
// tag, so that everything of one tag can be freed at once.
#pragma once

#include <pxcore/pxutil.h>

#include <cstdint>

// Blocks are recorded with these flags.
constexpr int32_t KR_MEMM_FLAG_RECORDED = 2;

// KR_memm_alloc and KR_memm_unique_tag_get are exported; see pxcore/pxutil.h.

// Absent when freed (or when block is absent); the block itself when it is not recorded under tag.
void* KR_memm_free(KR_memm_tag tag, void* block, const char* file, int32_t line);
// The new block (the old one is freed in every case once found); absent when the block is not
// recorded under tag or the new block could not be had.
void* KR_memm_realloc(KR_memm_tag tag, void* block, uint64_t new_size, const char* file, int32_t line);
// Number of blocks freed; -1 for an unknown tag.
int64_t KR_memm_free_all(KR_memm_tag tag, const char* file, int32_t line);
// Records a block of the process heap (malloc) under tag; absent on failure.
void* KR_memm_associate(KR_memm_tag tag, void* block, uint64_t size);
// Forgets the block without freeing it; absent when done, the block when it was not recorded.
void* KR_memm_disassociate(KR_memm_tag tag, void* block);
int32_t KR_memm_flags(KR_memm_tag tag, void* block);
// Frees every block under every tag; the number freed.
int64_t KR_memm_cleanup(const char* file, int32_t line);
int32_t KR_memm_callback_register(PX_mem_callback callback, void* value1, void* value2);
// 0 created, 1 failed.
int32_t KR_memm_manager_init();
// 1 released cleanly.
int32_t KR_memm_manager_done();

// Convenience for the reporters' file and line.
#define KR_MEMM_ALLOC(tag, size) KR_memm_alloc((tag), (size), __FILE__, __LINE__)
#define KR_MEMM_FREE(tag, block) KR_memm_free((tag), (block), __FILE__, __LINE__)
