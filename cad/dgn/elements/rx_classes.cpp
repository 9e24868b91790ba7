// The runtime members of the element base classes, from the DGN class table. The DGN module
// registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "elements/linkages.h"
#include "elements/proxy.h"
#include "elements/text_node.h"
#include "elements/xattributes.h"

#define DGN_DEFINE_IN_ELT(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
