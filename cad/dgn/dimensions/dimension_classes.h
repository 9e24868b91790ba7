#pragma once
// The public classes of the dimensions area: declared here from their rows of the class table and
// defined in rx_classes.cpp.

#include "dim_options.h"
#include "dimension.h"
#include "dim_style.h"
