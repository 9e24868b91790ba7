// The runtime members of the solids area's classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "solids/bspline.h"
#include "solids/bspline_surface.h"
#include "solids/cone.h"
#include "solids/solid.h"
#include "solids/light.h"

#define DGN_DEFINE_IN_SOL(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
