// Exchange of a page with the Windows bitmap memory block: the 40-byte bitmap information header,
// the colour table and bottom-up rows padded to 4 bytes, all little-endian. The clipboard, the
// display layer and applications hand images over in this form.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

// Status results: the calling thread's error count.
int32_t iPX_image_DIB_export_size_calc(HIORRA image, int64_t* size, const PXDIBExportOptions* options);
int32_t iPX_image_DIB_export(HIORRA image, void* buffer, int64_t buffer_size, const PXDIBExportOptions* options);
// The block's header, colour table and rows are checked against block_size before anything is
// read past the header; a block that does not hold what its header claims is refused with -401.
int32_t iPX_image_DIB_import(const void* block, int64_t block_size, HIORRA* image);
