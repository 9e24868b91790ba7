// Basic types and the export macro shared by every public pxcore header.
#pragma once

#include <stdint.h>

#if defined(PXCORE_BUILDING)
#define PX_API __attribute__((visibility("default")))
#else
#define PX_API
#endif

#ifdef __cplusplus
#define PX_EXTERN_C_BEGIN extern "C" {
#define PX_EXTERN_C_END }
#else
#define PX_EXTERN_C_BEGIN
#define PX_EXTERN_C_END
#endif

PX_EXTERN_C_BEGIN

// Status of the imaging functions: 0 success, a positive value the number of errors (level 0
// records) on the calling thread's error stack, a negative value the code of the record just made.
typedef int32_t PX_status;

// Tag under which the tagged memory manager records a block.
typedef uint32_t KR_memm_tag;

// UTF-16 text unit of the wide (_W) entry points.
#ifdef __cplusplus
typedef char16_t PX_wchar;
#else
typedef uint16_t PX_wchar;
#endif

PX_EXTERN_C_END
