// The runtime members of the drawing contexts and the graphics element extension, from the DGN class table. The DGN
// module registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "draw/context.h"
#include "draw/graphics_extension.h"
#include "draw/plot_style.h"

#define DGN_DEFINE_IN_DRW(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
