// The "IO" interface of the core's name table: 119 entry points of the I/O context, the image
// exchange and the block buffer in a fixed order, null where an entry is empty or its operation is
// not part of the library yet. Components reach the table through "CORE.IO".
#pragma once

#include <cstdint>

#include <pxcore/pxcomponent.h>

constexpr int32_t IO_INTERFACE_SIZE = 119;

// The table's first entry; it holds IO_INTERFACE_SIZE entries.
const comm_direct_fn* IO_interface_table_get();
