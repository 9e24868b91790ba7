// What the PSD and PSB reader, writer and descriptors share: the control block, the header's named
// values and sizes, and the parsed document the reader builds before it delivers rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_context.h"

class PXDIB;
struct IOb_buffer;

constexpr uint8_t PSD_SIGNATURE[4] = {'8', 'B', 'P', 'S'};
constexpr uint8_t PSD_RESOURCE_SIGNATURE[4] = {'8', 'B', 'I', 'M'};
constexpr uint8_t PSD_LONG_SIGNATURE[4] = {'8', 'B', '6', '4'};
constexpr int64_t PSD_HEADER_SIZE = 26;
constexpr int32_t PSD_VERSION_PSD = 1;
constexpr int32_t PSD_VERSION_PSB = 2;
// The largest side each version describes.
constexpr int64_t PSD_SIDE_MAX = 30000;
constexpr int64_t PSB_SIDE_MAX = 300000;
constexpr int64_t PSD_CHANNELS_MAX = 56;

// Colour modes of the header.
enum psd_mode : int32_t {
    PSD_MODE_BITMAP = 0,
    PSD_MODE_GREY = 1,
    PSD_MODE_INDEXED = 2,
    PSD_MODE_RGB = 3,
    PSD_MODE_CMYK = 4,
    PSD_MODE_HLS = 5,
    PSD_MODE_HSB = 6,
    PSD_MODE_MULTICHANNEL = 7,
    PSD_MODE_DUOTONE = 8,
    PSD_MODE_LAB = 9,
};

// Channel compression codes.
constexpr int32_t PSD_RAW = 0;
constexpr int32_t PSD_PACKBITS = 1;
constexpr int32_t PSD_ZIP = 2;
constexpr int32_t PSD_ZIP_PREDICTED = 3;

// Channel ids of layer records below the colour channels.
constexpr int32_t PSD_CHANNEL_TRANSPARENCY = -1;
constexpr int32_t PSD_CHANNEL_USER_MASK = -2;
constexpr int32_t PSD_CHANNEL_REAL_USER_MASK = -3;

// Image resources the reader and writer interpret.
constexpr int32_t PSD_RES_RESOLUTION = 1005;
constexpr int32_t PSD_RES_CHANNEL_NAMES = 1006;
constexpr int32_t PSD_RES_DISPLAY_INFO = 1007;
constexpr int32_t PSD_RES_THUMBNAIL_OLD = 1033;
constexpr int32_t PSD_RES_THUMBNAIL = 1036;
constexpr int32_t PSD_RES_ICC = 1039;
constexpr int64_t PSD_THUMBNAIL_HEADER_SIZE = 28;

// The filters' controls, shared by PSD and PSB, reader and writer: eight 32-bit values.
struct PsdControlBlock {
    int32_t thumbnail_enable;   // THUMBNAIL_ENABLE: the header and read queries deliver the thumbnail
    int32_t read_layer_mask;    // READ_LAYER_MASK: with a chosen layer, its user mask instead
    int32_t save_thumbnail;     // SAVE_THUMBNAIL: the writer adds the JPEG thumbnail resource
    int32_t thumbnail_width;    // THUMBNAIL_WIDTH
    int32_t thumbnail_height;   // THUMBNAIL_HEIGHT
    int32_t read_layer_index;   // READ_LAYER_INDEX: -1 the merged image, else that layer
    int32_t first_extra_alpha;  // LOAD_FIRST_EXTRA_CHANNEL_AS_ALPHA
    int32_t read_layers;        // READ_LAYERS: a full read also builds the page's layers
};
static_assert(sizeof(PsdControlBlock) == 32);

// ---- the parsed document (psd_parse.cpp) -------------------------------------------------------

struct PsdHeader {
    int32_t version = 0;
    int64_t channels = 0, rows = 0, columns = 0;
    int32_t depth = 0, mode = 0;
};

struct PsdChannel {
    int32_t id = 0;
    int64_t length = 0;  // bytes in the channel image data, its 2-byte compression code included
    int32_t compression = PSD_RAW;
    int64_t data = 0;  // stream position behind the compression code
};

// An additional information block: its key and data.
struct PsdBlock {
    uint8_t key[4] = {};
    std::vector<uint8_t> data;
};

struct PsdLayer {
    int64_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<PsdChannel> channels;
    uint8_t blend_key[4] = {};
    uint8_t opacity = 255, clipping = 0, flags = 0;
    // The user mask's rectangle (channel -2) and, in the long mask record, the real user mask's
    // (channel -3): each mask channel holds the rows of its own rectangle, not the layer's.
    int64_t mask_top = 0, mask_left = 0, mask_bottom = 0, mask_right = 0;
    int64_t real_top = 0, real_left = 0, real_bottom = 0, real_right = 0;
    uint8_t mask_default = 0;
    bool has_mask = false, has_real_mask = false;
    std::string name;
    std::vector<PsdBlock> blocks;
    // False when a later record is damaged: the channel data, which starts behind the last
    // record, cannot be found, so the layer has no pixels to read.
    bool placed = true;
    int64_t width() const { return right > left ? right - left : 0; }
    int64_t height() const { return bottom > top ? bottom - top : 0; }
    bool empty() const { return width() == 0 || height() == 0; }
    bool hidden() const { return (flags & 2) != 0; }
    const PsdChannel* channel(int32_t id) const;
    // The columns and rows a channel of this id holds (0 for an empty or unknown rectangle).
    void channel_size(int32_t id, int64_t* columns, int64_t* rows) const;
};

struct PsdDocument {
    PsdHeader header;
    std::vector<uint8_t> colour_data;
    // Resolution from resource 1005: whole pixels per inch or centimetre, as PXResolution wants.
    bool has_resolution = false;
    int64_t x_resolution = 0, y_resolution = 0;
    int32_t resolution_unit = 3;
    int64_t thumbnail_at = -1;  // stream position of the JPEG data of resource 1036 or 1033
    int64_t thumbnail_size = 0;
    int32_t thumbnail_format = 0;
    std::vector<std::string> channel_names;  // resource 1006
    std::vector<uint8_t> display_infos;      // resource 1007, records in host order
    int32_t display_info_count = 0;
    std::vector<PsdLayer> layers;
    std::vector<PsdBlock> section_blocks;  // the layer section's own blocks but "Lr16"
    std::vector<uint8_t> global_mask;
    bool layers_parsed = false;
    bool merged_alpha = false;  // a negative layer count: the first extra channel is transparency
    bool odd_section = false;   // the layer and mask section's length is odd
    int64_t image_data = 0;     // stream position behind the merged image's compression code
    int32_t compression = PSD_RAW;
    int64_t stream_length = 0;
    int64_t wide() const { return header.version == PSD_VERSION_PSB ? 8 : 4; }
    int64_t side_max() const { return header.version == PSD_VERSION_PSB ? PSB_SIDE_MAX : PSD_SIDE_MAX; }
};

// Reads the document at the buffer's position: header, colour mode data, resources (the
// profile handed to io), the layer records when want_layers, the merged image's compression. The
// error count.
int32_t PSD_document_parse(IO_context* io, IOb_buffer* b, bool want_layers, PsdDocument* doc);

// Colour channels of a mode (1, 3 or 4).
int64_t PSD_colour_channels(int32_t mode);

// ---- the document as metadata items (psd_metadata.cpp) ----------------------------------------------

// One item of the "PSD" group (a group begins with kind 1 and ends with kind 3).
void PSD_metad_item(IO_context* io, const char* name, int32_t number, int32_t kind, const void* value = nullptr,
                    int32_t type = 0, int32_t count = 0);
// The image resources as the "PhotoshopResources" group; XMP packets as item trees while
// "XMP.Parse" is on.
void PSD_resources_metad_report(IO_context* io, const uint8_t* block, uint64_t length);
// The layer records as the "Layers" group.
void PSD_layers_metad_report(IO_context* io, const PsdDocument& doc);
// The layer section's own blocks ("AdditionalLayersInfo") and the global layer mask.
void PSD_section_metad_report(IO_context* io, const PsdDocument& doc);
// The header, colour mode data, global mask and layer count as numbered tags, when the load
// wants tags (each resource's data is tag 2110, reported with the resources).
void PSD_tags_report(IO_context* io, const PsdDocument& doc);

// ---- channel rows (psd_channels.cpp) ---------------------------------------------------------------

// Where the rows of one plane come from.
struct PsdPlane {
    int32_t compression = PSD_RAW;
    int64_t data = 0;              // first byte (behind the byte-count table for PackBits)
    int64_t length = 0;            // bytes from data to the end of the plane's data
    std::vector<uint32_t> counts;  // PackBits: the stored bytes of each row
};

class PsdPlaneReader;

// Decodes the rows of several planes side by side, each from its own buffered window.
class PsdPlanes {
public:
    PsdPlanes(IO_context* io, KR_memm_tag tag, int64_t row_bytes, int32_t sample_bytes);
    ~PsdPlanes();
    PsdPlanes(const PsdPlanes&) = delete;
    PsdPlanes& operator=(const PsdPlanes&) = delete;
    // Adds a plane; the error count.
    int32_t add(const PsdPlane& plane);
    // Row bytes of plane i into out; false when the plane's data has ended (the row is then zero
    // where it was not decoded).
    bool row(size_t i, uint8_t* out);
    // After plane i's last row: true when it is a zip stream decoded whole whose Adler-32 trailer
    // differs from the sum of its data.
    bool sum_differs(size_t i);
    size_t size() const { return readers_.size(); }

private:
    IO_context* io_;
    KR_memm_tag tag_;
    int64_t row_bytes_;
    int32_t sample_bytes_;
    std::vector<PsdPlaneReader*> readers_;
};

// The merged image's planes: PackBits byte-count tables read and checked, raw planes laid end to
// end. The error count.
int32_t PSD_merged_planes(IO_context* io, IOb_buffer* b, const PsdDocument& doc, int64_t row_bytes,
                          std::vector<PsdPlane>* planes);
// A layer channel's plane of rows rows of row_bytes; the error count.
int32_t PSD_layer_plane(IOb_buffer* b, const PsdDocument& doc, const PsdChannel& c, int64_t rows, int64_t row_bytes,
                        PsdPlane* plane);

// ---- resources a document is saved with (psd_resources_write.cpp) ---------------------------------

// Resources 1007 and 1006 describing the extra channels of the converted image (or, when it has no
// descriptions, of the page being saved); none without descriptions.
std::vector<uint8_t> PSD_channel_resources_build(KR_memm_tag tag, const PXDIB* converted, const PXDIB* page);
// Tells the application's item-set callback that the writer's "PSD" group begins (kind 1) or
// ends (kind 3).
void PSD_write_group_signal(IO_context* io, int32_t kind);
// The Photoshop resources the application's items carry, each id once; the ones the writer makes
// itself (1005, 1006, 1007, 1036) and the profile (1039) are left out.
std::vector<uint8_t> PSD_resources_collect(IO_context* io, KR_memm_tag tag, const PXDIB* info);

// ---- filter entries --------------------------------------------------------------------------------

int32_t PSD_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PSB_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PSD_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t PSD_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
int32_t PSD_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value);
int32_t PSD_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t PSB_write(IO_context* io, void* controls, int32_t page, int32_t pages, int32_t compression,
                  fltrm_file_state* state);
int32_t PSD_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t PSB_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
