// The metadata of an IFD as items (a TIFF page's, an EXIF block's): tags named from a dictionary,
// sub-IFDs as groups, and the values of another format handed to their readers; the Photoshop image
// resources both ways (the JFIF reader's APP13 too) and the helpers that split their channel names
// and display infos.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tif_ifd.h"

class PXExtraChannelInfo;

constexpr int32_t TIF_CALLER_EXIF_TIFF = 74;
// The owner the metadata items of a caller's group carry: "JFIF" for the JFIF filter (21),
// "EXIF" for EXIF-JPEG (71) and EXIF-TIFF (74), "DCRAW" for camera RAW (104), "CIFF" for the
// CIFF heap (107), "TIFF" for the rest.
const char* TIF_metad_owner(int32_t group);
// A Photoshop display-info record: colour space, four components, opacity (16-bit each), kind, spare.
constexpr uint32_t TIF_DISPLAY_INFO_SIZE = 14;

// The entries of an IFD, sub-IFDs as groups, Photoshop resources, IPTC, XMP and ICC values handed
// to their readers. -1005 for a null IFD; otherwise the result of the last item.
int32_t TIF_IFD_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, TIF_IFD* ifd,
                             const TIF_TAG_NAME* dictionary, int32_t rows, TIF_INFO* info);
int32_t TIF_SubIFD_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, const TIF_ENTRY* entry,
                                const char* name, const TIF_TAG_NAME* dictionary, int32_t rows, TIF_INFO* info);
// Plain items only: no value is interpreted and no sub-IFD entered.
int32_t TIF_IFD_plain_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, TIF_IFD* ifd,
                                   const TIF_TAG_NAME* dictionary, int32_t rows);
// The "8BIM" resources of a block as "PhotoshopImageResource" groups; the walk ends at the first
// record that is not "8BIM" or does not fit in the block. With a page description, resources 1006
// and 1007 fill its channel names and display infos. The sum of the item results.
int32_t TIF_PSIR_metad_report(IO_context* io, KR_memm_tag tag, int32_t format, const uint8_t* block, uint64_t length,
                              int64_t offset, TIF_INFO* info);
char** TIF_pascal_strings_split(KR_memm_tag tag, const uint8_t* data, uint64_t length, int32_t* count);
uint8_t* TIF_display_info_swap(KR_memm_tag tag, const uint8_t* data, uint64_t length, int32_t* count);
// Descriptions of the extra channels from display-info records as TIF_display_info_swap gives them
// (from record 1 when skip_first), record i named by name i; at most capacity. Returns how many
// were made (the caller deletes them).
int32_t TIF_extra_channel_infos_create(char** names, int32_t name_count, const uint8_t* records, int32_t record_count,
                                       int32_t skip_first, PXExtraChannelInfo** out, int32_t capacity);
void TIF_pixel_HSB_to_RGB(uint16_t hue, uint16_t saturation, uint16_t brightness, uint16_t rgb[3]);
// The dictionary row of a tag (row given: that row; 65535: row 0; else the first with the tag, or
// row 0); null without a dictionary.
const TIF_TAG_NAME* TIF_tag_name_find(const TIF_TAG_NAME* dictionary, int32_t rows, int32_t row, uint16_t tag);
void TIF_metad_type_get(uint32_t field_type, int32_t* value_type, int32_t* second);
// The tag-set road: each entry of the IFD as a numbered tag (numbers below 10000 moved up by 10000
// so they do not meet the library's own tag numbers).
void TIF_IFD_tags_set(IO_context* io, TIF_IFD* ifd);

// ---- Photoshop resource blocks written (tif_psir_write.cpp) ---------------------------------------

// One "8BIM" record appended: id, the name padded to even, size, the data padded to even.
void TIF_PSIR_record_append(std::vector<uint8_t>* out, uint16_t id, const std::string& name, const uint8_t* data,
                            uint32_t size);
// A Photoshop resource block from the caller's metadata items, fetched until the group end with
// end_id (or none is left), starting with the item the caller has fetched (a group begin named
// current_name with current_id) when current_name is given: each "PhotoshopImageResource" group
// with its "Comment" (the record's name) and "DATA", an "IPTC" group built by IPTC_block_create,
// an "XMP" group as resource 1060; ICC profiles (1039) and empty records are left out. group is
// the caller's format (40 TIFF, 74 EXIF, 21 JFIF). *block (under tag) and *size: none when no
// record was made. The size is 32-bit: a TIFF tag holds more than a JPEG segment.
int32_t TIF_PSIR_block_create(IO_context* io, KR_memm_tag tag, int32_t group, int32_t end_id, int32_t current_id,
                              const char* current_name, uint8_t** block, uint32_t* size, int32_t* more);
// Resource 1006: the channels' names (after "Transparency" with alpha), each a length byte and
// its characters (cut at 255), padded to even.
uint8_t* TIF_channel_names_block_create(KR_memm_tag tag, PXExtraChannelInfo* const* channels, int32_t count,
                                        uint32_t* size, int32_t alpha);
// Resource 1007: (count + alpha) records of 14 bytes, big-endian.
uint8_t* TIF_display_info_block_create(KR_memm_tag tag, PXExtraChannelInfo* const* channels, int32_t count,
                                       int32_t alpha);
// The PhotoshopResources value describing a page's extra channels: record 1007, then 1006.
int32_t TIF_PSIR_channels_block_create(KR_memm_tag tag, PXExtraChannelInfo* const* channels, int32_t count,
                                       int32_t alpha, uint8_t** block, uint32_t* size);
// The IFD's IPTC-NAA entries (33723) beyond the first `allowed` ones: the first such entry is a
// warning, "Repeated IPTC NAA tag found in the IFD." with its 1-based index, and true is
// returned. *first, when given, receives the first IPTC entry.
bool TIF_IPTC_repeat_warn(TIF_IFD* ifd, uint32_t allowed, TIF_ENTRY** first);
// Puts IPTC bytes into the first non-empty IPTC record (1028) of a PhotoshopResources entry; a
// block without one is left as it is.
int32_t TIF_PSIR_IPTC_replace(KR_memm_tag tag, TIF_ENTRY* entry, const uint8_t* iptc, uint32_t length);
// Folds the IFD's one IPTC-NAA entry (33723) into its PhotoshopResources entry (34377) with
// TIF_PSIR_IPTC_replace, so that readers of either find the same records; a repeated IPTC-NAA entry
// is a warning and changes nothing. The entries' values are owned under tag; an IPTC entry of
// SHORT or LONG values is taken as the stream a block of byte_order (IO_BYTE_ORDER_*) holds.
int32_t TIF_IPTC_to_PSIR_sync(KR_memm_tag tag, TIF_IFD* ifd, uint32_t byte_order = 0);
