// The runtime members of the linkage and X-attribute family classes, from the DGN class table.
// The DGN module registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "linkages/bin_xml_xattribute.h"
#include "linkages/linkage_classes.h"
#include "linkages/typed_xattributes.h"
#include "linkages/xml_xattributes.h"

#define DGN_DEFINE_IN_LNK(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
