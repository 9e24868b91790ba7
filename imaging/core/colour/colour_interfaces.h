// The colour interface tables that extension components look up by name in the core's name
// table: fixed sequences of routines that a component calls by position.
#pragma once

#include <pxcore/pxcomponent.h>

#include <cstddef>

extern const comm_direct_fn colour_interface_colorspace[8];
extern const comm_direct_fn colour_interface_extrachannels[19];
extern const comm_direct_fn colour_interface_colorbooks[29];
extern const comm_direct_fn colour_interface_conversion[14];
extern const comm_direct_fn colour_interface_icc[15];
