// The runtime members of the references area's classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "references/reference_classes.h"
#include "references/reference_dwg.h"

#define DGN_DEFINE_IN_REF(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
