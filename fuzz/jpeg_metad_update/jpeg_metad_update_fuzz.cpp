// The JFIF filter's metadata update on outside bytes: the source is copied into a memory stream
// with the segments a few fixed metadata items give. What must hold: a successful update is a
// JPEG stream (SOI, whole segments up to the first scan, EOI at the end) holding the items'
// segments and no more scan data than the source has; a failed one records an error; nothing
// crashes, over-reads or hangs. The EXIF-JPEG filter's update (which keeps the source's EXIF
// thumbnail) runs on the same bytes: its result must agree with the error stack and be a whole
// JPEG stream.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>
#include <unistd.h>

#include <pxcore/pxcore.h>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

struct given_item {
    const char* name;
    int32_t id, kind;
    const char* text;
};

// A comment and a raw APP7 segment inside the outer group, as an application hands them over.
const given_item kItems[] = {
    {"JFIF", 21, 1, nullptr},     {"COM", 0xFFFE, 1, nullptr},  {"Comment", 0xFFFE, 2, "fuzzed"},
    {"COM", 0xFFFE, 3, nullptr},  {"APP7", 0xFFE7, 1, nullptr}, {"DATA", 0xFFE7, 2, "seven"},
    {"APP7", 0xFFE7, 3, nullptr}, {"JFIF", 21, 3, nullptr},
};
size_t next_item = 0;

int32_t item_add(void*, IO_metad_item* out) {
    if (next_item >= std::size(kItems)) return 0;
    const given_item& g = kItems[next_item++];
    out->name = g.name;
    out->id = g.id;
    out->level = g.kind;
    out->value = g.text;
    out->type = g.text ? (g.id == 0xFFFE ? PX_METAD_ASCII : PX_METAD_UNDEFINED) : 0;
    out->count = g.text ? static_cast<int32_t>(std::strlen(g.text)) : 0;
    out->flag = 1;
    return 1;
}

size_t find(const std::vector<uint8_t>& d, const std::string& what) {
    const auto at = std::search(d.begin(), d.end(), what.begin(), what.end(),
                                [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
    return at == d.end() ? std::string::npos : static_cast<size_t>(at - d.begin());
}

[[noreturn]] void fail(int line) {
    const std::string m = "jpeg_metad_update: check at line " + std::to_string(line) + " failed\n";
    (void)!::write(2, m.data(), m.size());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    if (PX_fltr_metad_callback_set(nullptr, nullptr, item_add, nullptr) != 0) std::abort();
    return 0;
}

// One update of the source by a filter into a buffer of room bytes: its status, and the output.
int32_t update(uint32_t format, const std::vector<uint8_t>& source, size_t room, std::vector<uint8_t>* out) {
    out->assign(room, 0);
    next_item = 0;
    int64_t length = 0;
    int32_t status = 0;
    {
        IO_context_scope from, to;
        IO_mem_IO_set(from.get(), const_cast<uint8_t*>(source.data()), static_cast<int64_t>(source.size()),
                      static_cast<int64_t>(source.size()));
        IO_mem_IO_set(to.get(), out->data(), static_cast<int64_t>(out->size()), 0);
        status = ORb_fltrm_METADUPDATE_call(FLTRM_KIND_FORMAT, format, from.get(), to.get(), 0);
        length = IO_mem_file_size_get(to.get());
    }
    if (length < 0 || length >= static_cast<int64_t>(room)) length = static_cast<int64_t>(room);
    out->resize(static_cast<size_t>(length));
    return status;
}

// The EXIF-JPEG update adds an EXIF block (at most one APP1 segment) and may keep the thumbnail.
void exif_update_check(const std::vector<uint8_t>& source) {
    KR_error_clear();
    std::vector<uint8_t> out;
    const size_t room = 2 * source.size() + 4 * 65536;
    const int32_t status = update(FMT_EXIF_JPEG, source, room, &out);
    const bool failed = KR_error_check() != 0;
    if ((status != 0) != failed) fail(__LINE__);
    KR_error_clear();
    if (failed) return;
    if (out.size() < 4 || out.size() >= room) fail(__LINE__);
    if (out[0] != 0xFF || out[1] != 0xD8 || out[out.size() - 2] != 0xFF || out[out.size() - 1] != 0xD9) fail(__LINE__);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exif_update_check(std::vector<uint8_t>(data, data + size));
    KR_error_clear();
    next_item = 0;
    std::vector<uint8_t> source(data, data + size);
    // Memory writes stop at the buffer's end: it is made far larger than any sound output (the
    // source and the items' few segments), so an output that reached the end was cut off.
    std::vector<uint8_t> out(2 * size + 65536);
    int64_t length = 0;
    int32_t status = 0;
    {
        IO_context_scope from, to;
        IO_mem_IO_set(from.get(), source.data(), static_cast<int64_t>(size), static_cast<int64_t>(size));
        IO_mem_IO_set(to.get(), out.data(), static_cast<int64_t>(out.size()), 0);
        status = ORb_fltrm_METADUPDATE_call(FLTRM_KIND_FORMAT, FMT_JPG, from.get(), to.get(), 0);
        length = IO_mem_file_size_get(to.get());
    }
    const bool failed = KR_error_check() != 0;
    if ((status != 0) != failed) fail(__LINE__);
    KR_error_clear();
    if (failed) return 0;
    if (length < 4 || length >= static_cast<int64_t>(out.size())) fail(__LINE__);
    out.resize(static_cast<size_t>(length));
    if (out[0] != 0xFF || out[1] != 0xD8 || out[out.size() - 2] != 0xFF || out[out.size() - 1] != 0xD9) fail(__LINE__);
    // Whole segments up to the first scan, the items' segments among them.
    size_t p = 2;
    bool scan = false;
    while (p + 4 <= out.size() && out[p] == 0xFF) {
        const size_t n = static_cast<size_t>(out[p + 2] << 8 | out[p + 3]);
        if (n < 2 || p + 2 + n > out.size()) fail(__LINE__);
        if (out[p + 1] == 0xDA) {
            scan = true;
            break;
        }
        p += 2 + n;
    }
    if (!scan) fail(__LINE__);
    if (find(out, std::string("\xFF\xFE\x00\x08"
                              "fuzzed",
                              10)) == std::string::npos)
        fail(__LINE__);
    if (find(out, std::string("\xFF\xE7\x00\x07"
                              "seven",
                              9)) == std::string::npos)
        fail(__LINE__);
    // Nothing but the source's segments and scan data besides the new segments and EOI.
    if (out.size() > size + 14 + 18 + 64 + 2) fail(__LINE__);
    return 0;
}
