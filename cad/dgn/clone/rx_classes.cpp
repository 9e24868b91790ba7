// The runtime members of the clone area's classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "clone/clone_filers.h"
#include "clone/id_mapping.h"

#define DGN_DEFINE_IN_CLN(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
