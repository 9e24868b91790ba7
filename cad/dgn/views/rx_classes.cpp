// The runtime members of the view, view group, level mask and view table classes, from the DGN
// class table. The DGN module registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "views/level_mask.h"
#include "views/view_group.h"

#define DGN_DEFINE_IN_VW(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
