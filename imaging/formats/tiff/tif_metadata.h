// The TIFF family's page metadata: the page's report, its extra channels from Photoshop display
// infos, and the writer's metadata steps. IFD reports and Photoshop resource blocks come from the
// metadata layer (tif_ifd_metadata.h).
#pragma once

#include <cstdint>

#include "tif_ifd_metadata.h"
#include "tiff_pvt.h"

// Reports the page: the root group ("TIFF" 40, or "EXIF" 74 for that caller), the header's byte
// order mark, group "IFD" 0 with the page's tags; then every tag through the tag-set callback.
int32_t TIF_metad_report(IO_context* io, KR_memm_tag tag, const TiffControlBlock* controls, TIF_INFO* info);

// ---- the writer's metadata (tif_metadata_write.cpp) ---------------------------------------------

// The metadata steps of a page being written, after its computed tags: the extra channels as
// Photoshop resources, the computed tags offered to the caller (a changed value applies unless
// the tag is read-only), the ICC profile, then the caller's items.
int32_t TIF_metadata_tags_set(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls);
// The caller's items into IFD 0: 1 when they held a "TIFF" (40) or "EXIF" (74) group, else 0.
int32_t TIF_metad_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, int32_t flag);
int32_t TIF_metad_IFD_write(IO_context* io, KR_memm_tag tag, TIF_INFO* info, TIF_IFD** ifd, int32_t ifd_id,
                            int32_t* more);
// TIF_metad_item_to_tag, TIF_tag_metad_apply and TIF_IPTC_save_check: the EXIF writer's too
// (the metadata layer's tif_page_calls.h).
// The chosen page of a metadata update: its computed tags offered to the caller, a profile the
// caller hands over, then the caller's items replacing the page's values of the same tags.
int32_t TIF_metadata_tags_set_update(IO_context* io, KR_memm_tag tag, TIF_INFO* info, const TiffControlBlock* controls);
// Copies the source file page by page into the destination (the source's byte order, strips byte
// for byte), the chosen page (1-based) with the caller's metadata. JPEG and tiled pages are
// refused; tags holding places in the source file are left out with a warning.
int32_t TIF_metadata_update(IO_context* source, IO_context* destination, void* controls, int32_t page);
// The caller's own tags (the user-tag callbacks), when its items held no "TIFF" group: each
// replaces the page's tag of that number unless the writer computes it; none is written twice.
int32_t TIF_user_tags_apply(IO_context* io, KR_memm_tag tag, TIF_INFO* info);
