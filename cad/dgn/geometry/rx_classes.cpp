// The runtime members of the geometry classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "geometry/meshes.h"
#include "geometry/multiline.h"

#define DGN_DEFINE_IN_GEO(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
