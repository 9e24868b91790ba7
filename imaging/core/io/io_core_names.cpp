// The CORE name-table rows of image I/O that components reach by "CORE.<name>": the byte and
// block readers and writers of a stream, streams of their own, the load and save roads with a
// filter's own controls, the image a load is filling, and the filter manager's calls, controls and
// switches.
#include "fltrm_manager.h"
#include "io_block.h"
#include "io_context.h"
#include "io_exchange.h"
#include "io_streams.h"
#include "load_callbacks.h"
#include "load_roads.h"
#include "runtime/core_names.h"
#include "save_roads.h"

namespace {

template <class F>
comm_direct_fn entry(F* function) {
    return reinterpret_cast<comm_direct_fn>(function);
}

#define PX_ROW(name) {#name, entry(name)},
// clang-format off
#define PX_IO_NAMES(X)                                                                                          \
    X(IO_create) X(IO_inst_lookup) X(IO_inst_cleanup) X(IO_get_file_name) X(IO_dword_read) X(IO_dword_write)   \
    X(IO_raster_plane_set) X(IO_byte_plane_set) X(IO_empty_DIB_create) X(IO_DIB_is_empty) X(IO_DIB_has_alpha)   \
    X(IO_inst_metad_callback_get) X(IO_inst_metad_callback_set)                                                 \
    X(IOb_init) X(IOb_done) X(IOb_tell) X(IOb_seek) X(IOb_read) X(IOb_write) X(IOb_byte_read) X(IOb_byte_write) \
    X(IOb_word_write) X(IOb_dword_write)                                                                        \
    X(iPX_ios_create) X(iPX_ios_destroy) X(iPX_ios_create_mem) X(iPX_ios_destroy_mem)                           \
    X(iPX_ios_save_size_calc_get) X(iPX_load_file_param) X(iPX_load_FD_param) X(iPX_save_file_param)            \
    X(iPX_save_FD_param) X(iPX_fltr_formatlist_get)                                                             \
    X(ORb_fltrm_ctrl_get) X(ORb_fltrm_ctrl_set) X(ORb_fltrm_local_ctrl_create) X(ORb_fltrm_local_ctrl_delete)   \
    X(ORb_fltrm_local_ctrl_set) X(ORb_fltrm_local_ctrl_get) X(ORb_fltrm_filter_detect_get)                      \
    X(ORb_fltrm_filter_detect_set) X(ORb_fltrm_READ_call) X(ORb_fltrm_WRITE_call) X(ORb_fltrm_READ_call_param)  \
    X(ORb_fltrm_WRITE_call_param) X(ORb_fltrm_PAGECOUNT_call_param) X(ORb_fltrm_HEADERREAD_call_param)          \
    X(_Orr_fltrm_HDibI_from_params_get_ex) X(IO_load_image_get)
// clang-format on

const core_name kNames[] = {PX_IO_NAMES(PX_ROW)};

}  // namespace

const core_name* io_core_names(int32_t* count) {
    *count = static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]));
    return kNames;
}
