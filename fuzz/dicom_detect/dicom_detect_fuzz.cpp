// DICOM detection on outside bytes. The first byte picks LOAD_SYNTAX (automatic, each forced
// encoding, part-10 only) and LOAD_DETECTSKIPDIMSE; the rest is the stream, given as header bytes
// or read by the detector itself. What must hold: nothing crashes or reads out of bounds, the
// stream is left at its start, and an accepted stream has a kind and, when an encoding was forced,
// that encoding.
#include <pxcore/pxcomponent.h>

#include <cstdint>
#include <cstdlib>

#include "detection.h"
#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

#include "dicom_component.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    dicom_fuzz::start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A memory stream needs a byte (an empty block makes no memory stream).
    if (size < 2) return 0;
    static constexpr int32_t kSyntaxes[] = {9998, 2, 3, 4, 9997};
    const int32_t syntax = kSyntaxes[data[0] % 5];
    const uint32_t skip = (data[0] >> 3) & 1u;
    const bool give_header = (data[0] >> 4) & 1u;
    KR_error_clear();
    ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, 48, "LOAD_SYNTAX", static_cast<uint64_t>(syntax), 4);
    ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, 48, "LOAD_DETECTSKIPDIMSE", skip, 4);
    IO_context_scope io;
    IO_mem_IO_set(io.get(), const_cast<uint8_t*>(data + 1), static_cast<int64_t>(size - 1),
                  static_cast<int64_t>(size - 1));
    med::dcm_detect_info info{};
    const int32_t accepted =
        med::DCM_detect(io.get(), give_header ? data + 1 : nullptr, static_cast<uint32_t>(size - 1), &info);
    if (accepted && std::getenv("DICOM_FUZZ_TRACE"))
        std::fprintf(stderr, "%d %d %d %d %d\n", info.vr_mode, info.byte_order, info.ts_id, info.kind, info.preamble);
    if (accepted) {
        if (info.kind != med::DCM_KIND_PART10 && info.kind != med::DCM_KIND_RAW) std::abort();
        if (syntax == 2 && (info.vr_mode != 1 || info.byte_order != 1)) std::abort();
        if (syntax == 3 && (info.vr_mode != 2 || info.byte_order != 1)) std::abort();
        if (syntax == 4 && (info.vr_mode != 2 || info.byte_order != 2)) std::abort();
        if (syntax == 9997 && info.preamble != 1) std::abort();
    }
    if (IO_tell(io.get()) != 0) std::abort();
    KR_error_clear();
    return 0;
}
