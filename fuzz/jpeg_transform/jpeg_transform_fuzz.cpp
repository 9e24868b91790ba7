// The lossless JPEG transforms on outside bytes: the first byte picks the transform code (low
// four bits, 0 to 8), trimming (bit 4) and the destination format (bit 5: EXIF-JPEG, else JFIF);
// the rest is the source file, handed over as a memory file. What must hold: a conversion that
// reports no error leaves a destination whose frame is the source's turned (trimmed no larger);
// one that reports an error leaves no destination; nothing crashes, over-reads or hangs. The
// destination lives in a private folder of /dev/shm (memory), removed at exit.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/format_ids.h"
#include "io/page_queries.h"
#include "jpg_convert.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

std::string g_folder;

[[noreturn]] void fail(int line) {
    const std::string m = "jpeg_transform: check at line " + std::to_string(line) + " failed\n";
    (void)!::write(2, m.data(), m.size());
    std::abort();
}

void remove_folder() {
    std::error_code ec;
    if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ec);
}

// Width and height of a file's first page (0, 0 when it cannot be described).
void size_of(const std::string& path, int64_t* w, int64_t* h) {
    *w = *h = 0;
    PXDIB* info = nullptr;
    uint32_t format = 0;
    int32_t compression = 0;
    if (iPX_info_get_param(0, path.c_str(), 1, nullptr, &format, &compression, &info, nullptr) == 0 && info) {
        *w = DIB_width_get(info);
        *h = DIB_height_get(info);
    }
    if (info) DIB_info_delete(info);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    std::string pattern = "/dev/shm/jpeg_transform_XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    std::atexit(remove_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t code = data[0] & 15;
    if (code > 8) return 0;
    const int32_t options = (data[0] >> 4) & 1;
    const int32_t format = data[0] & 32 ? FMT_EXIF_JPEG : FMT_JPG;
    const int fd = memfd_create("jpeg_transform_source", 0);
    if (fd < 0) std::abort();
    if (size > 1 && ::write(fd, data + 1, size - 1) != static_cast<ssize_t>(size - 1)) std::abort();
    const std::string source = "/proc/self/fd/" + std::to_string(fd);
    const std::string destination = g_folder + "/out.jpg";
    std::filesystem::remove(destination);

    KR_error_clear();
    const int32_t errors = JPG_convert_file(source.c_str(), destination.c_str(), format, code, options);
    const bool written = std::filesystem::exists(destination);
    if (errors != 0) {
        if (written) fail(__LINE__);
    } else {
        if (!written) fail(__LINE__);
        KR_error_clear();
        int64_t sw = 0, sh = 0, dw = 0, dh = 0;
        size_of(source, &sw, &sh);
        size_of(destination, &dw, &dh);
        if (JPG_transform_transposes(code)) std::swap(sw, sh);
        if (dw <= 0 || dh <= 0 || dw > sw || dh > sh) fail(__LINE__);
        if (!options && (dw != sw || dh != sh)) fail(__LINE__);
    }
    KR_error_clear();
    std::filesystem::remove(destination);
    ::close(fd);
    return 0;
}
