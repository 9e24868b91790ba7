// The engine-based camera RAW reader: a request descriptor of the camera RAW opcode made for every
// call, run through the request bridge over the library's stream and load callbacks; the file's
// own metadata read by the library after the image.
#include "kestrix_read.h"

#include <cstdio>
#include <cstring>

#include "dcraw_decode.h"
#include "dcraw_processing.h"
#include "imaging/engine/kxm.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/io_instance.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "platform/common/byte_order.h"
#include "platform/dynlib/dynlib.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "xif_calls.h"

namespace {

constexpr int32_t kEngineVersion = 20;
// Past the opcode's parameters, the reader's own bookkeeping: the call's memory tag and the
// preview copy it made (the bridge copies only the opcode's 188 bytes back and forth).
constexpr int32_t kTagSlot = KESTRIX_RAW_PARAMETERS, kCopySlot = KESTRIX_RAW_PARAMETERS + 8,
                  kParametersAllocated = KESTRIX_RAW_PARAMETERS + 16;
constexpr uint32_t kWantPreview = 0x80;
constexpr uint32_t kJpegKind = 4;

constexpr uint32_t four_cc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

int32_t record(int32_t line, int64_t code, int64_t v1 = 0, int64_t v2 = 0, const char* text = nullptr) {
    return dcraw_record(KESTRIX_READ_SOURCE, line, code, 0, v1, v2, text);
}

template <class T>
T field(const void* parameters, int32_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(parameters) + offset, sizeof value);
    return value;
}

template <class T>
void set_field(void* parameters, int32_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(parameters) + offset, &value, sizeof value);
}

// ---- the bridge's view of the library: the stream, the load callbacks, the error stack -----------

struct host_stream {
    IO_context* io;
    PXDIB* info = nullptr;  // the page description made at the first row
};

int64_t host_read(void* stream, void* buffer, uint32_t size) {
    const int32_t n = IO_read(static_cast<host_stream*>(stream)->io, buffer,
                              static_cast<int32_t>(size > INT32_MAX ? INT32_MAX : size));
    return n > 0 ? n : 0;
}

int32_t host_seek(void* stream, int64_t offset, int32_t origin) {
    return IO_seek(static_cast<host_stream*>(stream)->io, offset, origin == 2 ? OS_SEEK_END : OS_SEEK_BEGIN) < 0 ? 1
                                                                                                                 : 0;
}

int32_t host_image_create(void* stream, const KestrixDibInfo* d) {
    auto* s = static_cast<host_stream*>(stream);
    DIB_info_delete(s->info);
    s->info = nullptr;
    if (DIB_info_create_equal_channels(&s->info, d->width, d->height, PX_CS_RGB, d->channels, d->channel_bits) != 0 ||
        !s->info)
        return KR_error_check() ? KR_error_check() : record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 0);
    const PXResolution none{d->resolution_numerator_x, d->resolution_denominator_x, d->resolution_numerator_y,
                            d->resolution_denominator_y, d->resolution_unit};
    DIB_resolution_set(s->info, &none);
    const int32_t r = IO_DIB_create_ex(s->io, s->info);
    return r != 0 ? r : KR_error_check();
}

int32_t host_row_set(void* stream, int64_t row, const void* bytes, uint32_t size) {
    // The bridge hands over what is left in its queue after the last row: nothing, here.
    if (size == 0) return 0;
    auto* s = static_cast<host_stream*>(stream);
    IO_raster_set(s->io, bytes, row, size);
    return KR_error_check();
}

void host_error_record(const char* source, int32_t line, int32_t code, int64_t v1, int64_t v2) {
    dcraw_record(source, line, code, 0, v1, v2, nullptr);
}

// The stream as the bridge sees it, for one call.
struct bridge_stream {
    host_stream host_side;
    KestrixHost host{};
    KestrixStream stream{};
    explicit bridge_stream(IO_context* io) : host_side{io} {
        uint32_t chunk = 0;
        if (IO_control_item_read("IO.BUFFER_SIZE", &chunk, sizeof chunk) != 1) chunk = 0;
        host = {host_read, host_seek, host_image_create, host_row_set, host_error_record, chunk};
        stream = {&host, &host_side};
    }
    ~bridge_stream() { DIB_info_delete(host_side.info); }
    bridge_stream(const bridge_stream&) = delete;
    bridge_stream& operator=(const bridge_stream&) = delete;
    KestrixStream* get() { return &stream; }
};

// ---- control checks and metadata groups ---------------------------------------------------------

// The engine develops with the filter's defaults only: the colour controls must be at them.
int32_t controls_check(const void* controls, int32_t format, int32_t line) {
    static const char* const kNames[3] = {"RECONSTRUCT_COLORS", "APPLY_COLORSPACE_CONVERSION", "APPLY_TONE_CORRECTION"};
    int32_t defaults[3] = {};
    for (int i = 0; i < 3; ++i) {
        int32_t type = 0, size = 0;
        const int32_t r = ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, static_cast<uint32_t>(format), kNames[i], 1, &type,
                                             &size, &defaults[i], sizeof defaults[i]);
        if (r != 0) return r;
    }
    bool same = format == FMT_DCRAW || format == FMT_HLDCRAW;
    if (same && controls) {
        const auto* c = static_cast<const int32_t*>(controls);
        for (int i = 0; i < 3; ++i) same = same && c[i] == defaults[i];
    }
    if (!same)
        return record(line, KR_E_INCOMING_PARAMETER_INVALID_401, format, 0,
                      "Non-default filter control parameter values are not supported for this camera model.");
    return 0;
}

void group(IO_context* io, KR_memm_tag tag, const char* name, int32_t id, int32_t kind) {
    ORr_IO_metad_item_convert_get(io, tag, name, name, id, kind, nullptr, 0, 0, 1);
}

struct metadata_groups {
    IO_context* io;
    KR_memm_tag tag;
    metadata_groups(IO_context* i, KR_memm_tag t) : io(i), tag(t) {
        group(io, tag, DCRAW_GROUP_NAME, FMT_DCRAW, 1);
        group(io, tag, "EXIF", FMT_EXIF_TIFF, 1);
    }
    ~metadata_groups() {
        group(io, tag, "EXIF", FMT_EXIF_TIFF, 3);
        group(io, tag, DCRAW_GROUP_NAME, FMT_DCRAW, 3);
    }
    metadata_groups(const metadata_groups&) = delete;
    metadata_groups& operator=(const metadata_groups&) = delete;
};

thread_local KestrixDescriptorHook t_hook = nullptr;
thread_local void* t_hook_user = nullptr;

bool starts(const uint8_t* head, int32_t at, const char* text) {
    return std::memcmp(head + at, text, std::strlen(text)) == 0;
}

// A medical image file says so at byte 128 whatever its preamble holds; the engine, which takes
// in the whole stream before it answers, knows no such file, and a frame read from a large one
// would otherwise cost the whole file in time and memory.
bool medical_image_file(const uint8_t* bytes, int32_t length) {
    return bytes && length >= 132 && std::memcmp(bytes + 128, "DICM", 4) == 0;
}

// Pictures of the simple formats that name themselves in their first bytes: a netpbm file (P1 to
// P7, then whitespace), an SGI image (magic 474, storage 0 or 1, 1 or 2 bytes a sample), an X window
// dump (a header of at least 100 bytes, version 7, in either byte order) and a PCX file (10, a
// version of 0 to 5, encoding 0 or 1, 1, 2, 4 or 8 bits). None is a camera's container, and asking
// the engine, which takes in the whole stream to say so, would cost every load of a large picture
// a copy of the file.
bool simple_picture(const uint8_t* bytes, int32_t length) {
    if (!bytes || length < 8) return false;
    if (bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
        (bytes[2] == ' ' || (bytes[2] >= '\t' && bytes[2] <= '\r')))
        return true;
    if (bytes[0] == 0x01 && bytes[1] == 0xDA && bytes[2] <= 1 && (bytes[3] == 1 || bytes[3] == 2)) return true;
    const uint32_t be0 = load_be32(bytes), be4 = load_be32(bytes + 4), le0 = load_le32(bytes),
                   le4 = load_le32(bytes + 4);
    if ((be4 == 7 && be0 >= 100 && be0 < 65536) || (le4 == 7 && le0 >= 100 && le0 < 65536)) return true;
    return bytes[0] == 0x0A && bytes[1] <= 5 && bytes[1] != 1 && bytes[2] <= 1 &&
           (bytes[3] == 1 || bytes[3] == 2 || bytes[3] == 4 || bytes[3] == 8);
}

}  // namespace

int32_t DCRawKestrix_descriptor_make(KxmRequestDescriptor** out, IO_context* io, KR_memm_tag tag) {
    *out = nullptr;
    // The module travels in the library that holds the dispatcher, whatever that library is named.
    void* library = platform::dynlib::module_of(reinterpret_cast<const void*>(&KxmRequest));
    if (!library) return record(__LINE__, KR_E_INTERNAL_ERROR_OCCURRED, 64);
    const int status = HalvornLoadFromRes(KESTRIX_RAW_OPCODE, kEngineVersion, nullptr, library);
    if (status != 0) return record(__LINE__, KR_E_INTERNAL_ERROR_OCCURRED, status);
    auto* d = static_cast<KxmRequestDescriptor*>(KR_MEMM_ALLOC(tag, sizeof(KxmRequestDescriptor)));
    if (!d) return record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, sizeof(KxmRequestDescriptor));
    auto* p = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, kParametersAllocated));
    if (!p) return record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, KESTRIX_RAW_PARAMETERS);
    std::memset(d, 0, sizeof *d);
    std::memset(p, 0, kParametersAllocated);
    set_field<int64_t>(p, KESTRIX_STREAM_LENGTH, IO_stream_length_get(io));
    set_field<int64_t>(p, 120, 0);
    p[KESTRIX_OPTIONS] = 0x28;
    set_field<double>(p, 96, 1.0);
    set_field<double>(p, 104, 1.0);
    set_field<double>(p, 112, 1.0);
    set_field<KR_memm_tag>(p, kTagSlot, tag);
    d->opcode = KESTRIX_RAW_OPCODE;
    d->resource_module = library;
    d->flags = 2;
    d->parameters = p;
    d->parameters_size = KESTRIX_RAW_PARAMETERS;
    if (t_hook) t_hook(d, t_hook_user);
    *out = d;
    return 0;
}

void DCRawKestrix_descriptor_hook_set(KestrixDescriptorHook hook, void* user) {
    t_hook = hook;
    t_hook_user = user;
}

int32_t DCRawKestrix_engine_detect(IO_context* io, int32_t format) {
    fltr_tag_scope call;
    KxmRequestDescriptor* d = nullptr;
    if (DCRawKestrix_descriptor_make(&d, io, call.tag) != 0) return 0;
    bridge_stream stream(io);
    const int32_t r = Kestrix_header_probe(stream.get(), 0, d, nullptr);
    if (r != 0 || d->status == -7004) return 0;
    const int32_t kind = field<int32_t>(d->parameters, KESTRIX_FILE_KIND);
    return (format == FMT_DCRAW && kind == 1) || (format == FMT_HLDCRAW && kind == 2) ? 1 : 0;
}

int32_t DCRawKestrix_detect(IO_context* io, const uint8_t* bytes, int32_t length, int32_t format) {
    if (medical_image_file(bytes, length) || (format == FMT_DCRAW && simple_picture(bytes, length))) return 0;
    IO_seek(io, length, OS_SEEK_BEGIN);
    if (ORb_fltrm_DETECT_call(FLTRM_KIND_FORMAT, FMT_DNG, io, bytes, length) == 1) return 0;
    IO_seek(io, 0, OS_SEEK_BEGIN);
    return DCRawKestrix_engine_detect(io, format);
}

int32_t DCRawKestrix_header_read(IO_context* io, PXDIB** info, const void* controls, int32_t format, int64_t start) {
    if (info) *info = nullptr;
    if (const int32_t r = controls_check(controls, format, __LINE__); r != 0) return r;
    fltr_tag_scope call;
    KxmRequestDescriptor* d = nullptr;
    if (const int32_t r = DCRawKestrix_descriptor_make(&d, io, call.tag); r != 0) return r;
    IO_seek(io, 0, OS_SEEK_BEGIN);
    KestrixDibInfo dib{};
    int32_t r = 0;
    {
        bridge_stream stream(io);
        r = Kestrix_header_read_info(stream.get(), 0, d, &dib, nullptr);
    }
    if (r != 0) return r;
    if (info) {
        if (DIB_info_create_equal_channels(info, dib.width, dib.height, PX_CS_RGB, dib.channels, dib.channel_bits) !=
                0 ||
            !*info)
            return KR_error_check() ? KR_error_check() : record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 0);
        const PXResolution none{0, 1, 0, 1, 1};
        DIB_resolution_set(*info, &none);
    }
    return DCRawKestrix_metadata_read(io, start);
}

int32_t DCRawKestrix_read(IO_context* io, const void* controls, int32_t format, int64_t start) {
    if (const int32_t r = controls_check(controls, format, __LINE__); r != 0) return r;
    fltr_tag_scope call;
    KxmRequestDescriptor* d = nullptr;
    if (const int32_t r = DCRawKestrix_descriptor_make(&d, io, call.tag); r != 0) return r;
    IO_seek(io, 0, OS_SEEK_BEGIN);
    int32_t r = 0;
    {
        bridge_stream stream(io);
        r = Kestrix_image_read(stream.get(), 0, d);
    }
    if (r != 0) return r;
    DCRaw_processing_mark_developed(io);
    return DCRawKestrix_metadata_read(io, start);
}

int32_t DCRawKestrix_preview_copy(const void* block_parameters, void* descriptor_parameters) {
    if (!block_parameters) return record(__LINE__, KR_E_INCOMING_PARAMETER_INVALID_401);
    if (!descriptor_parameters) return record(__LINE__, KR_E_INCOMING_PARAMETER_INVALID_401);
    const auto request = field<uint32_t>(block_parameters, KESTRIX_PREVIEW_REQUEST);
    const auto data = field<uint64_t>(block_parameters, KESTRIX_PREVIEW_DATA);
    const auto size = field<uint32_t>(block_parameters, KESTRIX_PREVIEW_SIZE);
    if (!(request & kWantPreview) || data == 0 || size == 0) return 0;
    const auto tag = field<KR_memm_tag>(descriptor_parameters, kTagSlot);
    void* copy = KR_MEMM_ALLOC(tag, size);
    if (!copy) return record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, size);
    std::memcpy(copy, reinterpret_cast<const void*>(data), size);
    set_field<uint64_t>(descriptor_parameters, KESTRIX_PREVIEW_DATA, reinterpret_cast<uint64_t>(copy));
    set_field<uint64_t>(descriptor_parameters, kCopySlot, reinterpret_cast<uint64_t>(copy));
    return 0;
}

int32_t DCRawKestrix_thumbnail_read(IO_context* io, int32_t /*format*/) {
    fltr_tag_scope call;
    KxmRequestDescriptor* d = nullptr;
    if (const int32_t r = DCRawKestrix_descriptor_make(&d, io, call.tag); r != 0) return r;
    set_field<uint32_t>(d->parameters, KESTRIX_PREVIEW_REQUEST,
                        field<uint32_t>(d->parameters, KESTRIX_PREVIEW_REQUEST) | kWantPreview);
    IO_seek(io, 0, OS_SEEK_BEGIN);
    int32_t r = 0;
    {
        bridge_stream stream(io);
        r = Kestrix_header_read_info(stream.get(), 0, d, nullptr, DCRawKestrix_preview_copy);
    }
    if (r != 0) return r;
    const auto copy = field<uint64_t>(d->parameters, kCopySlot);
    if (copy == 0) return record(__LINE__, KR_E_IMAGE_DOES_NOT_CONTAIN_THUMBNAIL);
    return DCRawKestrix_preview_decode(io, reinterpret_cast<const void*>(copy),
                                       field<uint32_t>(d->parameters, KESTRIX_PREVIEW_SIZE),
                                       field<uint32_t>(d->parameters, KESTRIX_PREVIEW_KIND));
}

int32_t DCRawKestrix_preview_decode(IO_context* io, const void* data, uint32_t size, uint32_t kind) {
    io_memory_redirect memory(io);
    if (!memory.from(data, size)) return record(__LINE__, KR_E_PARAMETERS_OUT_LIMITS, size);
    IO_seek(io, 0, OS_SEEK_BEGIN);
    if (kind == kJpegKind || kind == four_cc("JPEG"))
        return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 0, nullptr, nullptr);
    if (kind == four_cc("PGM ") || kind == four_cc("PPM "))
        return ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, FMT_PBM, io, 1, 0, nullptr, nullptr);
    return 0;
}

int32_t DCRawKestrix_exif_read(IO_context* io, int64_t offset) {
    if (!XIF_info_create || !XIF_read || offset < 0 || offset > UINT32_MAX) return 0;
    XIF_INFO* xif = XIF_info_create();
    if (!xif) return record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 424);
    fltr_tag_scope call;
    const int32_t r = XIF_read(io, call.tag, FMT_EXIF_TIFF, static_cast<uint32_t>(offset), xif, 0);
    XIF_info_delete(xif);
    return r;
}

namespace {

// A Nokia sensor dump names no camera of its own: its maker and its size, width by height, as
// camera RAW tools name it ("Nokia" "2592x1944"). The header's fields at 300: data offset and size
// (32 bits each), width and height (16 bits each), little-endian.
int32_t nokia_camera_report(IO_context* io, KR_memm_tag tag, const uint8_t* head) {
    const uint32_t width = load_le16(head + 308), height = load_le16(head + 310);
    char model[32] = {};
    std::snprintf(model, sizeof model, "%ux%u", width, height);
    static const char kMake[] = "Nokia";
    const metadata_groups groups(io, tag);
    int32_t sum = ORr_IO_metad_item_convert_get(io, tag, DCRAW_GROUP_NAME, "Make", 2007, 2, kMake, METAD_ASCII,
                                                static_cast<int32_t>(sizeof kMake), 0);
    sum += ORr_IO_metad_item_convert_get(io, tag, DCRAW_GROUP_NAME, "Model", 2008, 2, model, METAD_ASCII,
                                         static_cast<int32_t>(std::strlen(model) + 1), 0);
    return sum;
}

}  // namespace

int32_t DCRawKestrix_metadata_read(IO_context* io, int64_t start) {
    fltr_tag_scope call;
    if (start >= 0) {
        const metadata_groups groups(io, call.tag);
        return DCRawKestrix_exif_read(io, start);
    }
    constexpr int32_t kHead = 312;  // the first 256 bytes, and the Nokia header's fields
    auto* head = static_cast<uint8_t*>(KR_MEMM_ALLOC(call.tag, kHead));
    if (!head) return record(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, kHead);
    IO_seek(io, 0, OS_SEEK_BEGIN);
    const int32_t got = IO_read(io, head, kHead);
    if (got < 256) return record(__LINE__, KR_E_CANT_READ_HEADER, 256);
    if (starts(head, 0, "NOKIARAW")) return got == kHead ? nokia_camera_report(io, call.tag, head) : 0;
    if (starts(head, 0, "MMMMRaw") || starts(head, 0, "IIII") || starts(head, 5, "waR")) return 0;
    if (starts(head, 6, "HEAPCCDR")) {
        IO_seek(io, 0, OS_SEEK_BEGIN);
        const metadata_groups groups(io, call.tag);
        return CIFF_metad_read(io);
    }
    IO_seek(io, 0, OS_SEEK_BEGIN);
    if (ORb_fltrm_DETECT_call(FLTRM_KIND_FORMAT, FMT_TIFF, io, head, 256) == 1) {
        const metadata_groups groups(io, call.tag);
        return DCRawKestrix_exif_read(io, 0);
    }
    return 0;
}

// Identification's step 9: a file no camera row knows is offered to the engine.
int32_t DCRaw_engine_detect(IO_context* io, const uint8_t* bytes, int32_t length) {
    return DCRawKestrix_detect(io, bytes, length, FMT_DCRAW);
}
