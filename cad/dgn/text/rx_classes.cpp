// The runtime members of the font table, its records, the resource font, the text elements and the text nodes, from the
// DGN class table. The DGN module registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "text/font_table.h"
#include "text/rsc_font.h"
#include "text/text_element.h"
#include "text/text_nodes.h"
#include "text/text_style.h"

#define DGN_DEFINE_IN_TXT(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
