// The colour interface tables that extension components look up by name in the core's name
// table: fixed sequences of routines that a component calls by position.
#pragma once

#include <pxcore/pxcomponent.h>

#include <cstddef>

#include "runtime/px_optional.h"

PX_OPTIONAL extern const comm_direct_fn colour_interface_colorspace[8];
PX_OPTIONAL extern const comm_direct_fn colour_interface_extrachannels[19];
PX_OPTIONAL extern const comm_direct_fn colour_interface_colorbooks[29];
PX_OPTIONAL extern const comm_direct_fn colour_interface_conversion[14];
PX_OPTIONAL extern const comm_direct_fn colour_interface_icc[15];
PX_OPTIONAL extern const comm_direct_fn colour_interface_dcraw[9];
