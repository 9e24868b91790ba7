#include <gtest/gtest.h>

#include "drawing/explode.h"

TEST(Explode, Builds) { SUCCEED(); }
