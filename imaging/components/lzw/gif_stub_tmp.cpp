#include "gif_pvt.h"
namespace lzw {
namespace { struct stub_source final : CPXMultSource {
  int32_t detect(IO_context*) override { return 0; }
  int32_t format_id() override { return 14; }
  CPXMultInstance* open(IO_context*) override { return nullptr; }
  void close(CPXMultInstance*) override {}
} g_src; bool g_reg = false; }
CPXMultSource& gif_mult_source() { return g_src; }
bool gif_mult_source_registered() { return g_reg; }
void gif_mult_source_registered_set(bool r) { g_reg = r; }
int32_t LZW_raw_read(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) { return LZW_ERR(-200,0,0); }
}
