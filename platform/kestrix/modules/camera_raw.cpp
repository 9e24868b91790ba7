// Opcode 55010: camera RAW decoding through LibRaw into 48-bit RGB rows.
//
// Request 1 pulls the whole stream (the length the client states at parameters +160 must not pass
// 1 GiB), lets LibRaw recognise the camera and reports the image: a 40-byte header of 48 bits per
// pixel, the file kind at +184 (1 when the stream starts with a container header LibRaw parses, 2
// when LibRaw knew the camera from the file's size alone) and, when bit 7 of +68 asks for it, the
// embedded preview (+168 kind "JPEG", or a made "PPM " / "PGM ", +172 size, +176 pointer; kept
// until request 4). A stream LibRaw does not identify answers -7004 (memory aside). Request 2 develops the image
// (camera white balance, sRGB, 16 bits, LibRaw's default gamma, no automatic brightening, no rotation: the orientation
// stays in the metadata) and hands it over a row at a time as little-endian R, G, B words, response 7 for each.
//
// LibRaw runs its interpolation with OpenMP; the module keeps it to the calling thread, so no pool
// thread of the OpenMP runtime outlives a request or the module.
#include <dlfcn.h>
#include <libraw/libraw.h>

#include <cstdio>
#include <new>
#include <vector>

#include "module.h"

// The two calls of LibRaw's OpenMP runtime the module makes (declared here: clang has no omp.h
// of GCC's runtime).
extern "C" int omp_get_max_threads();
extern "C" void omp_set_num_threads(int);

namespace {

using namespace kxm_module;

constexpr std::size_t kPreviewRequest = 68, kStreamLength = 160, kPreviewKind = 168, kPreviewSize = 172,
                      kPreviewData = 176, kFileKind = 184;
constexpr uint32_t kWantPreview = 0x80;
constexpr uint64_t kMaxInput = uint64_t{1} << 30;

constexpr int32_t kUnknownCamera = -7004, kNoMemory = -1007, kBadData = -1009, kReadFailed = -1006, kOther = -1005,
                  kBadRequest = -1301;

// Four characters as the little-endian word the client compares with.
constexpr uint32_t four_cc(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) | static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct instance {
    std::vector<uint8_t> data;
    std::vector<uint8_t> preview;
    int width = 0, height = 0;
};

// The OpenMP team size of the calling thread, held at one while LibRaw runs.
struct single_thread {
    int saved = omp_get_max_threads();
    single_thread() { omp_set_num_threads(1); }
    ~single_thread() { omp_set_num_threads(saved); }
    single_thread(const single_thread&) = delete;
    single_thread& operator=(const single_thread&) = delete;
};

int32_t status_of(int error) {
    switch (error) {
        case LIBRAW_FILE_UNSUPPORTED:
        case LIBRAW_REQUEST_FOR_NONEXISTENT_IMAGE: return kUnknownCamera;
        case LIBRAW_UNSUFFICIENT_MEMORY: return kNoMemory;
        case LIBRAW_DATA_ERROR: return kBadData;
        case LIBRAW_IO_ERROR: return kReadFailed;
        default: return kOther;
    }
}

// A container LibRaw parses: TIFF and its relatives, the Fuji, Canon CIFF, Minolta, Sigma, ARRI,
// RIFF and Nokia headers. Anything else LibRaw took was recognised by its size alone.
bool has_container_header(const std::vector<uint8_t>& d) {
    auto at = [&](std::size_t i, const char* text) {
        const std::size_t n = std::char_traits<char>::length(text);
        return d.size() >= i + n && std::memcmp(d.data() + i, text, n) == 0;
    };
    if (at(0, "II") || at(0, "MM")) return true;  // TIFF, ORF, RW2, the IIII and MMMM headers
    return at(0, "FUJIFILM") || at(6, "HEAPCCDR") || at(0, "\0MRM") || at(0, "FOVb") || at(0, "ARRI") ||
           at(0, "RIFF") || at(0, "NOKIARAW") || at(0, "BR") || at(0, "\xff\xd8\xff");
}

// How the image is developed; the size pass uses the same, so that it sees the sizes delivered.
void set_options(LibRaw& raw) {
    libraw_output_params_t& p = raw.imgdata.params;
    p.use_camera_wb = 1;
    p.output_color = 1;
    p.output_bps = 16;
    p.no_auto_bright = 1;
    p.user_flip = 0;
}

int32_t make_preview(LibRaw& raw, instance* inst) {
    int error = raw.unpack_thumb();
    if (error != LIBRAW_SUCCESS) return 0;  // no preview: the client finds none
    libraw_processed_image_t* image = raw.dcraw_make_mem_thumb(&error);
    if (!image) return 0;
    try {
        if (image->type == LIBRAW_IMAGE_JPEG) {
            inst->preview.assign(image->data, image->data + image->data_size);
        } else if (image->type == LIBRAW_IMAGE_BITMAP && image->bits == 8 &&
                   (image->colors == 1 || image->colors == 3)) {
            char head[64];
            const int n = std::snprintf(head, sizeof head, "P%d\n%u %u\n255\n", image->colors == 1 ? 5 : 6,
                                        image->width, image->height);
            inst->preview.assign(head, head + n);
            inst->preview.insert(inst->preview.end(), image->data, image->data + image->data_size);
        }
    } catch (const std::bad_alloc&) {
        LibRaw::dcraw_clear_mem(image);
        return kNoMemory;
    }
    const bool jpeg = image->type == LIBRAW_IMAGE_JPEG, grey = image->colors == 1;
    LibRaw::dcraw_clear_mem(image);
    return inst->preview.empty() ? 0 : (jpeg ? 1 : grey ? 2 : 3);
}

int initialise(KxmRequestBlock* block) {
    if (param<uint64_t>(block, kStreamLength) > kMaxInput) return fail(block, kNoMemory);
    auto* inst = new (std::nothrow) instance;
    if (!inst) return fail(block, kNoMemory);
    int32_t status = collect_input(block, inst->data, kMaxInput);
    int32_t preview = 0;
    if (status == 0) {
        single_thread one;
        auto* raw = new (std::nothrow) LibRaw(0);
        if (!raw) {
            status = kNoMemory;
        } else {
            set_options(*raw);
            int error =
                inst->data.empty() ? LIBRAW_FILE_UNSUPPORTED : raw->open_buffer(inst->data.data(), inst->data.size());
            if (error == LIBRAW_SUCCESS) error = raw->adjust_sizes_info_only();
            if (error != LIBRAW_SUCCESS) {
                // A stream LibRaw cannot even identify is no camera file it knows (it reports the
                // end of a file that is not camera RAW as a read error): only a shortage of memory
                // is told apart, so that a probe passes every other file unrecorded.
                status = error == LIBRAW_UNSUFFICIENT_MEMORY ? kNoMemory : kUnknownCamera;
            } else if (raw->imgdata.sizes.iwidth <= 0 || raw->imgdata.sizes.iheight <= 0) {
                status = kBadData;
            } else {
                inst->width = raw->imgdata.sizes.iwidth;
                inst->height = raw->imgdata.sizes.iheight;
                // The preview comes from a fresh open: the size pass above leaves LibRaw unable to
                // unpack anything more.
                if (param<uint32_t>(block, kPreviewRequest) & kWantPreview) {
                    raw->recycle();
                    if (raw->open_buffer(inst->data.data(), inst->data.size()) == LIBRAW_SUCCESS)
                        preview = make_preview(*raw, inst);
                    if (preview < 0) status = preview;
                }
            }
            delete raw;
        }
    }
    if (status != 0) {
        delete inst;
        return fail(block, status);
    }
    KxmImageHeader header{};
    header.size = 40;
    header.width = inst->width;
    header.height = inst->height;
    header.planes = 1;
    header.bit_count = 48;
    block->image_header = header;
    set_param<int32_t>(block, kFileKind, has_container_header(inst->data) ? 1 : 2);
    if (preview > 0) {
        set_param<uint32_t>(block, kPreviewKind,
                            preview == 1   ? four_cc("JPEG")
                            : preview == 2 ? four_cc("PGM ")
                                           : four_cc("PPM "));
        set_param<uint32_t>(block, kPreviewSize, static_cast<uint32_t>(inst->preview.size()));
        set_param<uint64_t>(block, kPreviewData, reinterpret_cast<uint64_t>(inst->preview.data()));
    }
    block->opcode_instance = reinterpret_cast<uint64_t>(inst);
    block->status = 0;
    return kxm::kComplete;
}

int32_t develop(KxmRequestBlock* block, instance* inst) {
    single_thread one;
    auto* raw = new (std::nothrow) LibRaw(0);
    if (!raw) return kNoMemory;
    set_options(*raw);
    int error = raw->open_buffer(inst->data.data(), inst->data.size());
    if (error == LIBRAW_SUCCESS) error = raw->unpack();
    if (error == LIBRAW_SUCCESS) error = raw->dcraw_process();
    libraw_processed_image_t* image = error == LIBRAW_SUCCESS ? raw->dcraw_make_mem_image(&error) : nullptr;
    int32_t status = image ? 0 : status_of(error == LIBRAW_SUCCESS ? LIBRAW_UNSUFFICIENT_MEMORY : error);
    if (image && (image->type != LIBRAW_IMAGE_BITMAP || image->bits != 16 || image->colors != 3 ||
                  image->width != inst->width || image->height != inst->height))
        status = kBadData;
    const std::size_t row = static_cast<std::size_t>(inst->width) * 6;
    for (int y = 0; status == 0 && y < inst->height; ++y) {
        if (output_room(block) < row) {
            status = kOther;
            break;
        }
        put_output(block, image->data + static_cast<std::size_t>(y) * row, row);
        if (!respond(block, kxm::kOutputReady)) status = kOther;
    }
    if (image) LibRaw::dcraw_clear_mem(image);
    delete raw;
    return status;
}

}  // namespace

// The OpenMP runtime stays mapped once a copy of the module has brought it in: it leaves a thread
// destructor in every thread that set its team size, which must still be there when such a thread
// ends after the module is gone. RTLD_NOLOAD: the copy already loaded, never a search.
KXM_MODULE_EXPORT int KxmModuleMain(void*, int reason) {
    if (reason == 1) dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 1;
}

KXM_MODULE_EXPORT int KxmModuleEntry(KxmRequestBlock* block, int request) {
    auto* inst = reinterpret_cast<instance*>(block->opcode_instance);
    switch (request) {
        case kxm::kInitialise: return initialise(block);
        case kxm::kExecute: {
            if (!inst) return fail(block, kBadRequest);
            const int32_t status = develop(block, inst);
            if (status != 0) {
                // A failed execution ends the request: nothing is left for request 4 to free.
                delete inst;
                block->opcode_instance = 0;
                return fail(block, status);
            }
            block->status = 0;
            return kxm::kComplete;
        }
        case kxm::kContinue: return kxm::kComplete;
        case kxm::kEnd:
            delete inst;
            block->opcode_instance = 0;
            return kxm::kComplete;
        default: return fail(block, kBadRequest);
    }
}
