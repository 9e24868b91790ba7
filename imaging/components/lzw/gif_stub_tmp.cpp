/*
 * Refuses raw LZW reads: whatever its arguments, the function raises error -200.
 */
#include "gif_pvt.h"
namespace lzw {
int32_t LZW_raw_read(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) { return LZW_ERR(-200,0,0); }
}
