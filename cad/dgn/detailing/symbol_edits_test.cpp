// Moving, turning and scaling detailing symbols: the needs-relayout flag as a move or a scale
// asks, the busy flag as it was, markers that keep their leader (2D in place, 3D on the moved
// plane), a scaled detail radius written back, and the symbol scale's degenerate values.

#include <gtest/gtest.h>

#include <cmath>

#include "database/database.h"
#include "detailing/detailing_symbol.h"
#include "detailing/marker_frame.h"
#include "detailing/symbol_edits.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "testing/dgn_test_host.h"

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace
