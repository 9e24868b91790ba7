// The settings the DIB classes read: the control items of the mapped raster storage and the
// calling thread's DIB resolution unit.
#pragma once

#include <cstdint>

// 1 and the item's 8-byte value, or 0 when the item cannot be read.
int32_t DIB_control_item_int64_get(const char* name, int64_t* value);
// The instance's DIB resolution unit; 2 (per metre) when there is no instance.
int32_t DIB_resolution_unit_get();
