// The lossless transform's conversion, its context and metadata callbacks.
#include "jpg_convert.h"

#include <cstring>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_exchange.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

constexpr int32_t kKindGroup = 1, kKindItem = 2, kKindGroupEnd = 3;
constexpr int32_t kIdLossless = 0xFFC3;
constexpr int32_t kIdLines = 213, kIdSamplesPerLine = 214;
constexpr int32_t kIdThumbWidth = 205, kIdThumbHeight = 206;
constexpr int32_t kIdIfdWidth = 256, kIdIfdHeight = 257;
constexpr int32_t kIdInterchange = 513, kIdInterchangeLength = 514;
constexpr int32_t kIdStripBytes = 299;
constexpr int32_t kIdInterchangeData = 64999;
// The JFIF reader numbers a component's items from these ids on; the writer asks with 0 to 3.
constexpr int32_t kIdReaderHV = 219, kIdReaderQuantNumber = 225, kIdPrecision = 212;
// The EXIF reader's group of the thumbnail's directory (the first directory is group 0).
constexpr int32_t kExifThumbnailGroup = 1;

bool named(const IO_metad_item* item, const char* name) {
    return item->name && std::strcmp(item->name, name) == 0;
}

// The item's value in binary form: the item's own bytes, or a block converted from text under the
// context's tag (*converted, freed by the caller).
const uint8_t* binary_value(JpgConvertContext* c, const IO_metad_item* item, void** converted, uint32_t* size) {
    *converted = nullptr;
    *size = 0;
    if (!item->value || item->count <= 0) return nullptr;
    if (ORr_IO_metad_format_is_binary()) {
        const int32_t n = metad_value_size(item->type);
        *size = static_cast<uint32_t>(n > 0 ? n : 1) * static_cast<uint32_t>(item->count);
        return static_cast<const uint8_t*>(item->value);
    }
    if (ORr_IO_metad_text_to_value(c->tag, 0, static_cast<uint32_t>(item->id),
                                   static_cast<const char*>(item->value), static_cast<uint32_t>(item->count),
                                   item->type, converted, size) != 0)
        return nullptr;
    return static_cast<const uint8_t*>(*converted);
}

void capture(JpgConvertContext* c, const IO_metad_item* item) {
    if (item->level == kKindGroup || item->level == kKindGroupEnd) {
        const bool open = item->level == kKindGroup;
        if (open && item->id == kIdLossless) c->lossless_source = 1;
        if (named(item, "IFD")) {
            c->in_first_ifd = open && item->id == 0;
            c->in_thumbnail_ifd = open && item->id == kExifThumbnailGroup;
        }
        return;
    }
    if (item->level != kKindItem) return;
    void* converted = nullptr;
    uint32_t size = 0;
    const uint8_t* v = binary_value(c, item, &converted, &size);
    if (!v || size == 0) {
        if (converted) KR_MEMM_FREE(c->tag, converted);
        return;
    }
    const int32_t id = item->id;
    // Ids 256 and 257 are the thumbnail's size only outside the first directory (where they
    // would describe the main image).
    const bool ifd_size = (id == kIdIfdWidth || id == kIdIfdHeight) && !c->in_first_ifd;
    if (id == kIdThumbWidth || id == kIdThumbHeight || ifd_size) {
        c->has_thumbnail = 1;
        if (!c->thumbnail_compressed_seen) c->thumbnail_compressed = 0;
        if (id == kIdThumbWidth || id == kIdIfdWidth)
            c->thumbnail_width = v[0];
        else
            c->thumbnail_height = v[0];
    } else if (id == kIdInterchange && named(item, "JPEGInterchangeFormat")) {
        c->has_thumbnail = 1;
        c->thumbnail_compressed = 1;
        c->thumbnail_compressed_seen = 1;
    } else if (id == kIdInterchangeLength && size >= 4) {
        uint32_t n;
        std::memcpy(&n, v, 4);
        c->thumbnail_source_size = n;
    } else if (named(item, "MCU_HV")) {
        const int32_t i = id >= kIdReaderHV ? id - kIdReaderHV : id;
        if (i >= 0 && i < 4) c->sampling[i] = v[0];
    } else if (named(item, "QuantizationNumber") && id >= kIdReaderQuantNumber && id < kIdReaderQuantNumber + 4) {
        c->quant_number[id - kIdReaderQuantNumber] = v[0];
    } else if (named(item, "Precision") && id == kIdPrecision) {
        c->precision = v[0];
    } else if (named(item, "QuantizationTable") && id >= 0 && id < 4 && item->count == 64) {
        if (item->type == METAD_UINT8 && size >= 64) {
            std::memcpy(c->quant_all[id], v, 64);
            c->quant_all_seen[id] = 1;
            if (id < 2) {
                std::memcpy(c->quant[id], v, 64);
                c->quant_seen[id] = 1;
            }
        } else {
            c->quant_wide = 1;  // 16-bit entries: the writer's tables cannot carry them
        }
    }
    if (converted) KR_MEMM_FREE(c->tag, converted);
}

// The context's own answer to a writer's question; false when it has none.
bool context_answer(JpgConvertContext* c, const IO_metad_item* item, const void** value, int32_t* type,
                    int32_t* count) {
    static thread_local uint8_t byte_answer;
    static thread_local uint16_t word_answer;
    if (item->level != kKindItem) return false;
    const int32_t id = item->id;
    if (named(item, "MCU_HV") && id >= 0 && id < 4) {
        if (!c->sampling[id]) return false;
        byte_answer = c->sampling[id];
        *value = &byte_answer, *type = METAD_UINT8, *count = 1;
        return true;
    }
    if (named(item, "QuantizationTable") && id >= 0 && id < 2 && item->count == 64) {
        if (!c->quant_seen[id]) return false;
        *value = c->quant[id], *type = METAD_UINT8, *count = 64;
        return true;
    }
    if (id == kIdThumbWidth || id == kIdThumbHeight) {
        const uint8_t b = id == kIdThumbWidth ? c->thumbnail_width : c->thumbnail_height;
        if (!c->thumbnail_data || !b) return false;
        byte_answer = b;
        *value = &byte_answer, *type = METAD_UINT8, *count = 1;
        return true;
    }
    if (id == kIdLines || id == kIdSamplesPerLine) {
        const uint16_t w = id == kIdLines ? c->new_height : c->new_width;
        if (!w) return false;
        word_answer = w;
        *value = &word_answer, *type = METAD_UINT16, *count = 1;
        return true;
    }
    const bool data = id == kIdInterchangeData ||
                      (id == kIdStripBytes && item->count > 0 && static_cast<uint32_t>(item->count) == c->thumbnail_size);
    if (data) {
        if (!c->thumbnail_data || !c->thumbnail_size) return false;
        *value = c->thumbnail_data, *type = METAD_UNDEFINED, *count = static_cast<int32_t>(c->thumbnail_size);
        return true;
    }
    return false;
}

}  // namespace

int32_t JPG_convert_context_create(JpgConvertContext** out) {
    if (!out) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    *out = nullptr;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* c = static_cast<JpgConvertContext*>(KR_MEMM_ALLOC(tag, sizeof(JpgConvertContext)));
    if (!c) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return static_cast<int32_t>(KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 0,
                                                      tag, sizeof(JpgConvertContext), nullptr));
    }
    std::memset(c, 0, sizeof *c);
    c->tag = tag;
    *out = c;
    return 0;
}

void JPG_convert_context_delete(JpgConvertContext* context) {
    if (!context) return;
    const KR_memm_tag tag = context->tag;
    if (context->thumbnail_data) KR_MEMM_FREE(tag, context->thumbnail_data);
    if (context->value_buffer) KR_MEMM_FREE(tag, context->value_buffer);
    KR_MEMM_FREE(tag, context);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

int64_t JPG_convert_DIB_buffer_create(HIORRA image, JpgConvertContext* context) {
    if (!image || !context) return KR_FAIL(KR_E_INVALID_POINTER, 0, 0);
    context->thumbnail_compressed = 0;
    int64_t size = 0;
    if (iPX_image_DIB_export_size_calc(image, &size, nullptr) != 0 || size <= 0)
        return KR_error_check() ? KR_E_INTERNAL_ERROR_OCCURRED : KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, size, 0);
    if (size > UINT32_MAX)
        return KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 0, context->tag, size,
                                 nullptr);
    auto* block = static_cast<uint8_t*>(KR_MEMM_ALLOC(context->tag, static_cast<uint64_t>(size)));
    if (!block)
        return KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 0, context->tag, size,
                                 nullptr);
    if (iPX_image_DIB_export(image, block, size, nullptr) != 0) {
        KR_MEMM_FREE(context->tag, block);
        return KR_error_check() ? KR_E_INTERNAL_ERROR_OCCURRED : KR_FAIL(KR_E_INTERNAL_ERROR_OCCURRED, size, 1);
    }
    if (context->thumbnail_data) KR_MEMM_FREE(context->tag, context->thumbnail_data);
    context->thumbnail_data = block;
    context->thumbnail_size = static_cast<uint32_t>(size);
    return size;
}

int32_t JPG_convert_metad_query(void* user, IO_metad_item* item) {
    auto* c = static_cast<JpgConvertContext*>(user);
    if (!c || !item) return 0;
    // The caller is asked first; its answer stands where the context has none.
    IO_metad_item asked = *item;
    const int32_t caller = !c->forwarding_off && c->saved_set ? c->saved_set(c->saved_user, &asked) : 0;
    const void* value = nullptr;
    int32_t type = 0, count = 0;
    if (!context_answer(c, item, &value, &type, &count)) {
        if (caller) *item = asked;
        return caller;
    }
    if (type != METAD_UNDEFINED && !ORr_IO_metad_format_is_binary()) {
        // Bytes travel as they are in either form; numbers as text.
        char* text = nullptr;
        if (ORr_IO_metad_value_to_text(c->tag, 0, static_cast<uint32_t>(item->id), value,
                                       static_cast<uint32_t>(count), type, &text, nullptr) != 0 ||
            !text) {
            if (caller) *item = asked;
            return caller;
        }
        if (c->value_buffer) KR_MEMM_FREE(c->tag, c->value_buffer);
        c->value_buffer = text;
        value = text;
    }
    item->value = value;
    item->type = type;
    item->count = count;
    return 1;
}

int32_t JPG_convert_metad_forward(void* user, IO_metad_item* item) {
    auto* c = static_cast<JpgConvertContext*>(user);
    if (!c || c->forwarding_off || !c->saved_add) return 0;
    return c->saved_add(c->saved_user, item);
}

int32_t JPG_convert_metad_report(void* user, IO_metad_item* item) {
    auto* c = static_cast<JpgConvertContext*>(user);
    if (!c || !item) return 0;
    capture(c, item);
    if (!c->forwarding_off && c->saved_get) return c->saved_get(c->saved_user, item);
    return 0;
}

int32_t JPG_convert_file(const char*, const char*, int32_t, int32_t, int32_t) {
    KR_err_record_set(JPG_CONVERT_SOURCE, __LINE__, KR_E_NOT_IMPLEMENTED, 0, 0, 0, nullptr);
    return KR_error_check();
}
