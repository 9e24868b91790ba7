#pragma once
// The public classes of the cells area: declared here from their rows of the class table and
// defined in rx_classes.cpp.

#include "cells.h"
#include "stores.h"
