#include <gtest/gtest.h>

#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_format.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"

TEST(DimText, BaseFormsOfAnEmptyText) {
    OdDgDimTextPart part;
    EXPECT_FALSE(part.getExtents().isValidExtents());
    EXPECT_TRUE(part.mainString.isEmpty());
}
