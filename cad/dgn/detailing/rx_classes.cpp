// The runtime members of the detailing area's classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "detailing/section_clip.h"

#define DGN_DEFINE_IN_DET(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
