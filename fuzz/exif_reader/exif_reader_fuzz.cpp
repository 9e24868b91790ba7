// The EXIF reader of pxcore on outside bytes, reached as an application reaches it: a file loaded
// through the load export with a metadata callback (an EXIF-JPEG file goes through the JFIF reader
// with its APP1 EXIF, APP2 FlashPix and APP13 Photoshop segments, an EXIF-TIFF file through the
// TIFF reader with its EXIF IFDs), the header read of both EXIF filters against what loads, and
// the thumbnail export. What must hold: every metadata item holds the bytes its count says, a page
// that loads has the size its header read described, and nothing crashes or hangs.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <pxcore/pxcore.h>

#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/load_roads.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "page_load_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    if (PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, item_read) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KR_error_clear();
    const int fd = ::memfd_create("exif-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        HIORRA image = nullptr;
        if (PX_load_file(path.c_str(), &image) == 0 && image) PX_image_delete(image);
        KR_error_clear();
        image = nullptr;
        if (PX_load_thumbnail(path.c_str(), &image, 0) == 0 && image) PX_image_delete(image);
        KR_error_clear();
    }
    ::close(fd);
    // Both EXIF filters whatever the detection says: the header read, then the load.
    std::vector<uint8_t> copy(data, data + size);
    for (uint32_t format : {FMT_EXIF_JPEG, FMT_EXIF_TIFF}) {
        PXDIB* described = nullptr;
        {
            IO_context_scope io;
            IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(size), static_cast<int64_t>(size));
            int32_t compression = 0;
            ORb_fltrm_HEADERREAD_call(FLTRM_KIND_FORMAT, format, io.get(), &described, &compression, 1, nullptr);
        }
        const bool header_ok = KR_error_check() == 0 && described;
        KR_error_clear();
        check_load_matches_header(format, data, size, 1, described, header_ok);
    }
    KR_error_clear();
    return 0;
}
