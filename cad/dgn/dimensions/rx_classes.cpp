// The runtime members of the dimensions area's classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "dimensions/dimension_classes.h"

#define DGN_DEFINE_IN_DIM(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
