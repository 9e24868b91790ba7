// The runtime members of the container's classes, from the DGN class table. The DGN module
// registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "file/blocks.h"
#include "file/filer.h"

#define DGN_DEFINE_IN_FILE(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
