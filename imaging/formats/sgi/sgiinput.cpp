// SGI reading: detection, the header step (header, tags, metadata), the page description and the
// rows of verbatim planes or of run-length rows found through the offset and length tables.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/raster_limits.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "sgi_pvt.h"

namespace {

// Turns an SGI file into page rows, through two entry points that share their first steps:
// header_step parses and reports the header, and describe either makes a page description from it
// or refuses it. SGI_header_read ends there, while SGI_read goes on to check the size budget,
// create the page and pass a row_job to read_rle or read_verbatim. The file keeps each channel as
// its own plane with the bottom row first, so both readers gather one row from each plane,
// interleave them and deliver the result at height - 1 - r. Impossible headers and tables are
// errors; pixel data that ends early gives zeros and a warning.
constexpr const char* kOwner = "SGI";

// Measures the bytes read by how far the buffer position moved, so a short read shows as a count
// below n and the caller decides whether that is an error.
int64_t read_some(IOb_buffer* b, void* out, int64_t n) {
    const int64_t before = IOb_tell64(b);
    IOb_read(b, out, static_cast<uint32_t>(n));
    return IOb_tell64(b) - before;
}

// Each call takes its own memory tag and frees it before returning, so nothing the exchange
// allocates under it outlives the report.
void metad_report(IO_context* io, const char* name, int32_t number, int32_t kind, const void* value, int32_t type,
                  int32_t count, int32_t read_only) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, name, number, kind, value, type, count, read_only);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// The same numbers, 1400 to 1412, identify a field both as a tag and as a metadata item, and the
// writer's offer calls use them too. Tags are set just when a tag set exists; the metadata items
// go out regardless.
void header_report(IO_context* io, const SgiHeader& h) {
    if (IO_tag_set_exists(io)) {
        IO_tag_word_set(io, 1400, h.magic);
        IO_tag_byte_set(io, 1401, h.storage);
        IO_tag_byte_set(io, 1402, h.bpc);
        IO_tag_word_set(io, 1403, h.dimension);
        IO_tag_word_set(io, 1404, h.x_size);
        IO_tag_word_set(io, 1405, h.y_size);
        IO_tag_word_set(io, 1406, h.z_size);
        IO_tag_dword_set(io, 1407, h.pix_min);
        IO_tag_dword_set(io, 1408, h.pix_max);
        IO_tag_set(io, 1409, 0, h.dummy1, SGI_DUMMY1_SIZE);
        IO_tag_set(io, 1410, 0, h.image_name, SGI_IMAGE_NAME_SIZE);
        IO_tag_dword_set(io, 1411, h.color_map);
        IO_tag_set(io, 1412, 0, h.dummy2, SGI_DUMMY2_SIZE);
    }
    metad_report(io, "Magic", 1400, 2, &h.magic, METAD_UINT16, 1, 1);
    metad_report(io, "Storage", 1401, 2, &h.storage, METAD_UINT8, 1, 1);
    metad_report(io, "BPC", 1402, 2, &h.bpc, METAD_UINT8, 1, 1);
    metad_report(io, "Dimension", 1403, 2, &h.dimension, METAD_UINT16, 1, 1);
    metad_report(io, "xSize", 1404, 2, &h.x_size, METAD_UINT16, 1, 1);
    metad_report(io, "ySize", 1405, 2, &h.y_size, METAD_UINT16, 1, 1);
    metad_report(io, "zSize", 1406, 2, &h.z_size, METAD_UINT16, 1, 1);
    // The last argument marks a field read-only. It is 0 for fields that do not affect how the
    // pixels are laid out, and the writer lets the application replace these same fields.
    metad_report(io, "PixMin", 1407, 2, &h.pix_min, METAD_UINT32, 1, 0);
    metad_report(io, "PixMax", 1408, 2, &h.pix_max, METAD_UINT32, 1, 0);
    metad_report(io, "Dummy1", 1409, 2, h.dummy1, METAD_UNDEFINED, SGI_DUMMY1_SIZE, 0);
    metad_report(io, "ImageName", 1410, 2, h.image_name, METAD_ASCII, SGI_IMAGE_NAME_SIZE, 0);
    metad_report(io, "ColorMap", 1411, 2, &h.color_map, METAD_UINT32, 1, 1);
    metad_report(io, "Dummy2", 1412, 2, h.dummy2, METAD_UNDEFINED, SGI_DUMMY2_SIZE, 0);
}

// The header step. The error count.
int32_t header_step(IO_context* io, IOb_buffer* b, SgiHeader* h) {
    // Opens the group of header items; the matching call with kind 3 below closes it. Both stand
    // outside the branches, so the group is closed even when the header is short or refused.
    metad_report(io, kOwner, static_cast<int32_t>(FMT_SGI), 1, nullptr, 0, 0, 1);
    uint8_t raw[SGI_HEADER_SIZE];
    const int64_t got = read_some(b, raw, SGI_HEADER_SIZE);
    if (got != SGI_HEADER_SIZE) {
        KR_ERR(KR_E_CANT_READ_HEADER, SGI_HEADER_SIZE, got);
    } else {
        // Fields are picked from the raw bytes at fixed offsets and as big-endian numbers, so
        // neither the padding of SgiHeader nor the byte order of the host matters.
        h->magic = load_be16(raw);
        h->storage = raw[2];
        h->bpc = raw[3];
        h->dimension = load_be16(raw + 4);
        h->x_size = load_be16(raw + 6);
        h->y_size = load_be16(raw + 8);
        h->z_size = load_be16(raw + 10);
        h->pix_min = load_be32(raw + 12);
        h->pix_max = load_be32(raw + 16);
        std::memcpy(h->dummy1, raw + 20, SGI_DUMMY1_SIZE);
        std::memcpy(h->image_name, raw + 24, SGI_IMAGE_NAME_SIZE);
        h->color_map = load_be32(raw + 104);
        std::memcpy(h->dummy2, raw + 108, SGI_DUMMY2_SIZE);
        // A wrong magic number is recorded but does not stop the step: the fields are still
        // reported, and the error count returned at the end is what stops the callers.
        if (h->magic != SGI_MAGIC) KR_ERR(KR_E_INVALID_FILE_TYPE, h->magic, SGI_MAGIC);
        if (h->color_map == SGI_COLORMAP_FILE) {
            KR_ERR(KR_E_INVALID_FILE_TYPE, SGI_COLORMAP_FILE, 0);
        } else {
            header_report(io, *h);
        }
    }
    metad_report(io, kOwner, static_cast<int32_t>(FMT_SGI), 3, nullptr, 0, 0, 1);
    return KR_error_check();
}

// The page's channels. Dimension 2 is one grey plane, or grey with alpha from two planes; for
// Dimension 3 zSize names the channels: 1 grey, 2 grey with alpha, 3 RGB, 4 or more RGBA (planes
// beyond the fourth are not read).
int64_t page_channels(const SgiHeader& h) {
    // The result is also the page's bytes per pixel. Dimension 3 with zSize 0 would give 0 here,
    // but describe refuses such a header before it asks.
    if (h.dimension == 2) return h.z_size >= 2 ? 2 : 1;
    return std::min<int64_t>(h.z_size, 4);
}

// The planes the file holds.
int64_t file_planes(const SgiHeader& h) { return h.dimension == 2 && h.z_size == 0 ? 1 : h.z_size; }

// Returns a new description that the caller must release, or null with an error recorded. The row
// readers rely on the checks made here: one byte a sample, sizes above zero and at least one
// channel.
PXDIB* describe(const SgiHeader& h) {
    // One byte a sample; two-byte samples are not read as bytes. A one-dimensional image is no
    // page, and Dimension 3 without planes has no channels; dimensions beyond 3 are not defined.
    if (h.bpc == 2) {
        KR_ERR_TEXT(KR_E_INVALID_FILE_HEADER, h.bpc, h.dimension, "SGI files of two bytes a sample are not read");
        return nullptr;
    }
    // Refusing storage values above SGI_STORAGE_RLE lets SGI_read treat whatever is not run-length
    // as verbatim.
    if (h.bpc != 1 || h.dimension < 2 || h.dimension > 3 || h.storage > SGI_STORAGE_RLE ||
        (h.dimension == 3 && h.z_size == 0)) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.bpc, h.dimension);
        return nullptr;
    }
    // A single screen-map channel and undefined map kinds are no page (a colour map file is
    // refused by the header step already).
    if (h.color_map == SGI_COLORMAP_SCREEN || h.color_map > SGI_COLORMAP_FILE) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.color_map, 0);
        return nullptr;
    }
    if (h.x_size == 0 || h.y_size == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.x_size, h.y_size);
        return nullptr;
    }
    const int64_t channels = page_channels(h);
    PXDIB* info = nullptr;
    int32_t status = 0;
    // Three channels become an ordinary 24-bit description; the other counts need a colour space
    // that names grey or alpha, with 8 bits for each channel.
    if (channels == 3) {
        status = DIB_info_create_cnvt_res(&info, h.x_size, h.y_size, 24, 0, nullptr);
    } else {
        const int32_t cs = channels == 1   ? PX_COLORSPACE_GY
                           : channels == 2 ? (PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA)
                                           : (PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA);
        status = DIB_info_create_equal_channels(&info, h.x_size, h.y_size, cs, channels, 8);
    }
    if (status != 0 || !info) {
        // Adds an error just when the creation left none, so a null result comes with a recorded
        // reason and a more exact one is not buried.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.x_size, h.y_size);
        DIB_info_delete(info);
        return nullptr;
    }
    // The header has no resolution field, so the page gets this fixed value; SGI_read records the
    // same one as the page attribute.
    const PXResolution none{0, 1, 0, 1, 1};
    DIB_resolution_set(info, &none);
    return info;
}

// Decodes one stored row into row (n samples, zeroed by the caller); the samples made.
int64_t rle_decode(const uint8_t* in, int64_t length, uint8_t* row, int64_t n) {
    // i counts samples made and j bytes used. With n = 5, the codes 0x83 A B C 0x02 C 0 give a
    // literal of three and a run of two; i is then 5 and the loop ends without reading the end
    // code, so a row that lacks one still decodes.
    int64_t i = 0, j = 0;
    while (i < n && j < length) {
        const uint8_t code = in[j++];
        const int64_t count = code & 0x7F;
        // A count of 0 is the end code. A count larger than the room left is dropped whole before
        // anything is written, which keeps the writes inside row.
        if (count == 0 || count > n - i) break;
        if (code & SGI_RLE_LITERAL) {
            // A literal cut off by the end of the input still gives the bytes that are there; the
            // short result tells the caller that the row is incomplete.
            const int64_t k = std::min(count, length - j);
            std::memcpy(row + i, in + j, static_cast<size_t>(k));
            i += k;
            j += k;
            if (k < count) break;
        } else {
            // A run code as the last byte has no value to repeat, so it makes no samples.
            if (j >= length) break;
            std::memset(row + i, in[j++], static_cast<size_t>(count));
            i += count;
        }
    }
    return i;
}

// Sample x of plane c to byte x x channels + c of the page row.
void interleave(const uint8_t* plane, int64_t n, int64_t channels, int64_t c, uint8_t* out) {
    // With one channel the plane is already the page row. Otherwise samples are spread out: with 3
    // channels, sample 2 of plane 1 goes to byte 2 x 3 + 1 = 7.
    if (channels == 1) {
        std::memcpy(out, plane, static_cast<size_t>(n));
        return;
    }
    for (int64_t x = 0; x < n; ++x) out[x * channels + c] = plane[x];
}

// What a row reader needs, borrowed from SGI_read and not owned. h is a reference to a local
// there, so a job must not outlive that call.
struct row_job {
    IO_context* io;
    IOb_buffer* b;
    KR_memm_tag tag;
    const SgiHeader& h;
    const PXDIB* info;
};

// One block buffer for each plane read, so that each reads its own plane forward and the planes
// do not take turns refilling one window.
class plane_buffers {
public:
    plane_buffers(const row_job& job, int64_t planes) {
        for (int64_t c = 0; c < planes; ++c) {
            buffers_.emplace_back(job.io, job.tag, kWindow, IOB_MODE_READ);
            // A later success does not clear an earlier failure, so one status check after
            // construction covers all the buffers; the readers make it before they use any of
            // them.
            if (buffers_.back().status() != 0) status_ = buffers_.back().status();
        }
    }
    int32_t status() const { return status_; }
    IOb_buffer* operator[](int64_t c) { return buffers_[static_cast<size_t>(c)].get(); }

private:
    static constexpr uint32_t kWindow = 1 << 16;
    // A deque builds each scope in place and does not move the existing ones when it grows, as a
    // vector would.
    std::deque<IOb_scope> buffers_;
    int32_t status_ = 0;
};

int32_t read_verbatim(const row_job& job) {
    const int64_t w = job.h.x_size, height = job.h.y_size;
    const int64_t channels = page_channels(job.h);
    const int64_t used = std::min(channels, file_planes(job.h));
    const int64_t out_size = IO_raster_size_get(job.info);
    plane_buffers planes(job, used);
    if (planes.status() != 0) return KR_error_check();
    // One seek for each plane is enough, as its rows are then read in file order. For a page of 70
    // x 46, plane 2 starts 2 x 46 x 70 = 6440 bytes after the header.
    for (int64_t c = 0; c < used; ++c) IOb_seek64(planes[c], SGI_HEADER_SIZE + c * height * w, OS_SEEK_BEGIN);
    std::vector<uint8_t> plane(static_cast<size_t>(w), 0);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    bool ended = false;
    for (int64_t r = 0; r < height; ++r) {
        for (int64_t c = 0; c < used; ++c) {
            // The position the row should have in the file. Once it reaches the end, no read is
            // tried and the row counts as empty.
            const int64_t at = SGI_HEADER_SIZE + (c * height + r) * w;
            const int64_t got = at < job.b->end ? read_some(planes[c], plane.data(), w) : 0;
            if (got < w) {
                // plane still holds samples of the row read before, so the part not filled must be
                // cleared or old pixels would show in it.
                std::memset(plane.data() + got, 0, static_cast<size_t>(w - got));
                if (!ended) KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, c, r, "Unexpected end of the pixel data");
                ended = true;
            }
            interleave(plane.data(), w, channels, c, out.data());
        }
        // Row r counts from the bottom of the image: with height 46, r = 0 is delivered as page
        // row 45. If a row cannot be delivered, the rest are not read.
        if (IO_raster_set(job.io, out.data(), height - 1 - r, out_size) != 0) break;
    }
    return KR_error_check();
}

int32_t read_rle(const row_job& job) {
    const int64_t w = job.h.x_size, height = job.h.y_size;
    const int64_t planes = file_planes(job.h);
    const int64_t channels = page_channels(job.h);
    const int64_t used = std::min(channels, planes);
    const int64_t end = job.b->end;
    // Both tables must be in the file before they are allocated.
    const int64_t entries = height * planes;
    // Four bytes of offset and four of length for each stored row, counting planes that will not
    // be read. With the largest 16-bit sizes this is over 34 GB, hence the test against the file's
    // length before the vector is made.
    const int64_t table_bytes = 8 * entries;
    if (SGI_HEADER_SIZE + table_bytes > end) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, table_bytes, end);
    std::vector<uint8_t> tables(static_cast<size_t>(table_bytes));
    if (read_some(job.b, tables.data(), table_bytes) != table_bytes)
        return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, table_bytes, end);
    // A stored row longer than any row of xSize samples can be is no row of this image. Rows whose
    // bytes lie past the end of the file are the data ending early: they give zeros below.
    const int64_t longest = SGI_rle_row_max(w);
    // The lengths follow all the offsets, so entry i of the second table is at entries + i.
    // Checking them before any decoding means that a buffer of longest bytes holds any row read
    // below. Planes that are not used are not checked.
    for (int64_t i = 0; i < height * used; ++i) {
        const int64_t length = load_be32(tables.data() + 4 * (entries + i));
        if (length > longest) return KR_FAIL(KR_E_INVALID_FILE_HEADER, load_be32(tables.data() + 4 * i), length);
    }
    const int64_t out_size = IO_raster_size_get(job.info);
    plane_buffers buffers(job, used);
    if (buffers.status() != 0) return KR_error_check();
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    std::vector<uint8_t> stored(static_cast<size_t>(longest));
    std::vector<uint8_t> plane(static_cast<size_t>(w));
    bool warned = false;
    for (int64_t r = 0; r < height; ++r) {
        for (int64_t c = 0; c < used; ++c) {
            // Entries run plane by plane: for height 46, row 5 of plane 2 is entry 97. With three
            // planes its offset is at byte 388 of the tables and its length at 4 x (138 + 97) =
            // 940.
            const int64_t i = r + c * height;
            const int64_t start = load_be32(tables.data() + 4 * i);
            const int64_t length = load_be32(tables.data() + 4 * (entries + i));
            int64_t got = 0;
            // The tables may place rows anywhere and in any order, so each row needs its own seek.
            // An empty row, or one that starts past the end, leaves got at 0, and a row that
            // crosses the end is cut there.
            if (length > 0 && start < end) {
                IOb_seek64(buffers[c], start, OS_SEEK_BEGIN);
                got = read_some(buffers[c], stored.data(), std::min(length, end - start));
            }
            // rle_decode writes just the samples its codes make and relies on the row being zero
            // beforehand.
            std::memset(plane.data(), 0, static_cast<size_t>(w));
            // The first incomplete row is reported and later ones are silent; decoding goes on, so
            // one damaged row does not cost the rest of the page.
            if (rle_decode(stored.data(), got, plane.data(), w) < w && !warned) {
                // The rest of a row its codes do not complete, or whose bytes the file does not
                // hold, stays zero.
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, r, c,
                        got < length ? "Unexpected end of the pixel data" : "A stored row ends before the row is full");
                warned = true;
            }
            interleave(plane.data(), w, channels, c, out.data());
        }
        if (IO_raster_set(job.io, out.data(), height - 1 - r, out_size) != 0) break;
    }
    return KR_error_check();
}

}  // namespace

// Looks at the first two bytes alone, so a file accepted here can still be refused by header_step
// or describe.
int32_t SGI_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    return bytes && count >= 2 && load_be16(bytes) == SGI_MAGIC ? 1 : 0;
}

int32_t SGI_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return fltr_header_read(io, info, 4096, [&](IOb_buffer* b) -> PXDIB* {
        SgiHeader h{};
        const bool ok = header_step(io, b, &h) == 0;
        // Set even when the header step failed. h starts zeroed, so a header too short to parse
        // does not leave this reading an undefined storage value.
        if (compression) *compression = h.storage == SGI_STORAGE_RLE ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
        return ok ? describe(h) : nullptr;
    });
}

// Reads the header again by itself and does not depend on an earlier SGI_header_read. The tag
// scope is declared before the buffer that uses its tag, so it is destroyed after it.
int32_t SGI_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    SgiHeader h{};
    IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    if (header_step(io, b.get(), &h) != 0) return KR_error_check();
    fltr_info_scope info{describe(h)};
    if (!info.info) return KR_error_check();
    // The budget check must come before the page is created, so that a small file claiming a huge
    // size is refused first. Run-length data needs its own factor because it expands: two stored
    // bytes can stand for 127 samples.
    const int64_t per_byte = h.storage == SGI_STORAGE_RLE ? SGI_RASTER_BYTES_PER_STREAM_BYTE : 4;
    if (IO_raster_budget_check(info.info, b.get()->end, per_byte) != 0) return KR_error_check();
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    const PXResolution none{0, 1, 0, 1, 1};
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &none);
    const row_job job{io, b.get(), t.tag, h, info.info};
    return h.storage == SGI_STORAGE_RLE ? read_rle(job) : read_verbatim(job);
}
