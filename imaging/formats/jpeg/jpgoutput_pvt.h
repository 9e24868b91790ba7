// The JFIF writer's context and the metadata it carries into the segments after SOI, shared by the
// writer (jpgoutput.cpp), the metadata collection (jpg_metadata_write.cpp) and the metadata update
// (jpg_metad_update.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <pxcore/pxio.h>

#include "jfif_controls.h"
#include "jpeg_encoder.h"
#include "runtime/kr_memm.h"

class PXDIB;
struct IO_context;

// A segment body is at most 65533 bytes: its length word counts itself.
constexpr int64_t JPG_SEGMENT_BODY_MAX = 65533;
// The identifier that opens an XMP APP1 body, its zero byte included.
constexpr const char JPG_XMP_NAMESPACE[] = "http://ns.adobe.com/xap/1.0/";
constexpr size_t JPG_XMP_HEADER_SIZE = sizeof JPG_XMP_NAMESPACE;  // 29

// What the application's metadata items gave for the segments; every body is handed out once.
struct JpgWriteMetadata {
    // JFIF values, present only when the items carried a "JFIF_HEADER"; each field stands for the
    // computed one only when the items carried it (a version or density of 0 makes an invalid APP0).
    bool jfif = false;
    bool has_version = false, has_units = false, has_x_density = false, has_y_density = false;
    uint32_t version = 0, units = 0, x_density = 0, y_density = 0;
    std::vector<uint8_t> exif;  // EXIF APP1 body (format 71)
    bool exif_tried = false;    // an EXIF build ran (a failed one writes nothing)
    std::vector<uint8_t> photoshop;
    bool has_comment = false;
    std::string comment;
    // Raw bodies of APP0 to APP15, each at most 65533 bytes.
    std::deque<std::vector<uint8_t>> raw[16];
    std::vector<uint8_t> xmp;  // identifier, zero byte, packet
    std::vector<std::vector<uint8_t>> flashpix;
    size_t flashpix_next = 0;
};

struct JpgWriteContext {
    KR_memm_tag tag = 0;
    IO_context* io = nullptr;
    const PXDIB* info = nullptr;  // null for a metadata update (no image)
    JfifControlBlock* controls = nullptr;
    int32_t colorspace = 0;
    int32_t channels = 0;
    int32_t depth = 0;
    int64_t width = 0, height = 0;
    // ICC profile: bytes, size, chunk count and chunks written.
    const uint8_t* icc = nullptr;
    int64_t icc_size = 0;
    int32_t icc_chunks = 0, icc_written = 0;
    // The encoder's own row buffers, kept while its rows point at the page's rows instead.
    std::vector<uint8_t*> own_rows;
    std::vector<uint16_t> schedule;
    size_t next = 0;  // schedule index
    bool schedule_built = false;
    JpgWriteMetadata metadata;
    // A metadata update keeps the source's Adobe segment and its ICC chunks unless replaced.
    std::vector<uint8_t> kept_adobe;
    std::deque<std::vector<uint8_t>> kept_icc;
    // A metadata update copies an image it does not decode: the source's JFIF APP0 body gives the
    // values (density, raw thumbnail) the items leave out, and its JFXX thumbnail is kept as it is.
    bool update = false;
    // An EXIF APP1 only from the application's items, none made from the image alone.
    bool exif_from_items_only = false;
    std::vector<uint8_t> kept_jfif;
    std::vector<uint8_t> kept_jfxx;
};

// Collects the application's items for the segments into w->metadata. 0 or the error count.
int32_t JPG_write_metadata_collect(IO_context* io, JpgWriteContext* w);
// One APPn or COM group (its begin taken already). *stop is set when the format group ended.
int32_t JPG_write_segment_collect(IO_context* io, KR_memm_tag tag, uint16_t marker, JpgWriteContext* w, int32_t* more,
                                  bool* stop);
// The EXIF APP1 body (format 71): current is the item the writer stands at, or null to build it
// from the image alone.
int32_t JPG_write_exif_build(IO_context* io, KR_memm_tag tag, JpgWriteContext* w, const IO_metad_item* current,
                             int32_t* more);

// The segment schedule and the encoder's marker callback that hands its bodies out.
int32_t JPG_write_schedule(IO_context* io, JpgWriteContext* w);
int32_t JPG_write_marker_callback(void* user, uint16_t marker, const uint8_t* payload, int32_t length, JpegEncoder* e,
                                  uint16_t* out_marker, uint8_t** out_payload, int32_t* out_length);

// The metadata update's image copy (JPG_metad_update is in jfif_filter.h).
int32_t JPG_metad_copy_image(IO_context* source, JpegEncoder* e);
