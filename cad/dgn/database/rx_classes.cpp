// The runtime members of the database classes, from the DGN class table. The DGN module
// registers and removes them with the other DGN classes.

#include "cadkit/rx_dictionary.h"
#include "database/database.h"
#include "database/design_file_header.h"
#include "database/v7_io_module.h"

#define DGN_DEFINE_IN_DB(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
