// The JFIF format filter (format 21): info callback, detection, read and write entries.
#pragma once

#include <cstdint>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "jfif_calls.h"
#include "jfif_controls.h"

class PXRasterFormatConverter;

int32_t JPG_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t JPG_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t JPG_fltr_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                             fltrm_file_state* state);
int32_t JPG_fltr_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
// The thumbnail entry (JPG_thumbnail_read) and the metadata update (JPG_metad_update) are the
// EXIF-JPEG filter's too: the metadata layer's jfif_calls.h declares them.
// The writer (jpgoutput.cpp): compression argument 17 selects progressive coding.
int32_t JPG_fltr_write(IO_context* io, void* controls, int32_t page, int32_t count, int32_t argument,
                       fltrm_file_state* state);
int32_t JPG_write_layouts(const PXDIB* source, void* controls, int32_t argument, IO_context* io,
                          PXRasterFormatConverter** out);

// Query 33: the defaults with a new scan-script buffer under a tag of the block's own (the buffer
// pointer stays null when it cannot be allocated). Query 34 frees it.
void JPG_controls_block_init(JfifControlBlock* block);
void JPG_controls_block_release(JfifControlBlock* block);

// The block an entry works with: the caller's, or, without one, a fresh block with the defaults
// (the scan script included) that lives as long as this object.
class JPG_controls_or_defaults {
public:
    explicit JPG_controls_or_defaults(void* given) : block_(given ? static_cast<JfifControlBlock*>(given) : &own_) {
        if (!given) JPG_controls_block_init(&own_);
    }
    ~JPG_controls_or_defaults() {
        if (block_ == &own_) JPG_controls_block_release(&own_);
    }
    JPG_controls_or_defaults(const JPG_controls_or_defaults&) = delete;
    JPG_controls_or_defaults& operator=(const JPG_controls_or_defaults&) = delete;
    JfifControlBlock& operator*() const { return *block_; }

private:
    JfifControlBlock own_{};
    JfifControlBlock* block_;
};
