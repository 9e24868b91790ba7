// The runtime members of the element base classes, from the DGN class table. The DGN module
// registers and removes them with the other DGN classes.

#include "elements/text_node.h"
#include "cadkit/rx_dictionary.h"
#include "runtime/class_table.h"

#define DGN_DEFINE_IN_ELT(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#define DGN_DEFINE_IN_TBL(N, P, I, K, T, S)
#define DGN_DEFINE_IN_DB(N, P, I, K, T, S)
#define DGN_DEFINE_IN_FILE(N, P, I, K, T, S)
#define DGN_DEFINE_IN_RT(N, P, I, K, T, S)
#define DGN_DEFINE_IN_HAND(N, P, I, K, T, S)
#define DGN_DEFINE_IN_WAIT(N, P, I, K, T, S)
#define DGN_DEFINE_IN_V7(N, P, I, K, T, S)
#define DGN_DEFINE_ROW(N, P, I, K, H, T, S, STEP) DGN_DEFINE_IN_##H(N, P, I, K, T, S)
DGN_CLASS_TABLE(DGN_DEFINE_ROW)
