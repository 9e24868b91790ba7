// The runtime members of the cells area's classes, from their rows of the class table.

#include "cadkit/rx_dictionary.h"
#include "cells/brep.h"
#include "cells/cell_classes.h"
#include "cells/shared_cells.h"
#include "cells/tags.h"
#include "cells/templates.h"

#define DGN_DEFINE_IN_CEL(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"
