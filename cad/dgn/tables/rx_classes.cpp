// The runtime members of the table, record and collection classes, from the DGN class table.
// The DGN module registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "tables/collection.h"
#include "tables/table.h"

#define DGN_DEFINE_IN_TBL(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
