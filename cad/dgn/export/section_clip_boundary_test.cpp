// The clipping a view's section clip hands the view: the rectangle from the crop flags and values,
// the reach of the sides not cropped, the depths, the transformation into clip space; and a view
// given the boundary draws inside it only (the recording device pushes it around the view).

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/gs_device.h"
#include "export/section_clip_boundary.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

OdDgSectionClipPtr clip(int flags) {
    OdDgSectionClipPtr c = OdDgSectionClip::createObject();
    c->setOrigin(OdGePoint3d(10, 20, 30));
    c->setRotation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis));
    c->setXLength(8), c->setDistance1(5), c->setDistance2(-1), c->setDistance3(2), c->setDistance4(7);
    c->setFlag0(flags & 1), c->setFlag1(flags & 2), c->setFlag2(flags & 4);
    c->setFlag3(flags & 8), c->setFlag4(flags & 16), c->setFlag5(flags & 32), c->setFlag6(flags & 64);
    return c;
}

TEST(SectionClipBoundary, RectangleFromTheCropFlags) {
    // Extents of diagonal 5: the sides not cropped reach 10.
    const OdGeExtents3d extents(OdGePoint3d(0, 0, 0), OdGePoint3d(3, 4, 0));
    using namespace dgn::cropflags;
    struct Case {
        const char* what;
        int flags;
        bool clips;
        double left, bottom, right, top;
    };
    const int all = 1 << kTop | 1 << kBottom | 1 << kLeft | 1 << kRight;
    const Case cases[] = {
        {"no crop flag (flag 6 is none)", 1 << 6, false, 0, 0, 0, 0},
        {"all four sides", all, true, 0, -1, 8, 5},
        {"top only", 1 << kTop, true, -10, -10, 10, 5},
        {"left and bottom", 1 << kLeft | 1 << kBottom, true, 0, -1, 10, 10},
        {"right only", 1 << kRight, true, -10, -10, 8, 10},
        {"front only", 1 << kFront, true, -10, -10, 10, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OdGiClipBoundary b;
        b.m_Points.append(OdGePoint2d(99, 99));
        ASSERT_EQ(dgn::sectionClipBoundary(*clip(k.flags), extents, b), k.clips);
        if (!k.clips) {
            EXPECT_EQ(b.m_Points.size(), 1);  // untouched
            continue;
        }
        ASSERT_EQ(b.m_Points.size(), 4);
        const OdGePoint2d want[4] = {{k.left, k.top}, {k.left, k.bottom}, {k.right, k.bottom}, {k.right, k.top}};
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(b.m_Points[i].isEqualTo(want[i])) << i;
        EXPECT_FALSE(b.m_bDrawBoundary);
        EXPECT_TRUE(b.m_xInverseBlockRefXForm.isEqualTo(OdGeMatrix3d()));
    }

    // Depths and the plane: the clip's z axis and origin; a model point at the origin plus 3 along
    // the clip's x axis (world y here) lands at (3, 0, 0) in clip space.
    OdGiClipBoundary b;
    ASSERT_TRUE(dgn::sectionClipBoundary(*clip(1 << kFront | 1 << kBack), extents, b));
    EXPECT_TRUE(b.m_bClippingFront && b.m_bClippingBack);
    EXPECT_EQ(b.m_dFrontClipZ, -2.0);
    EXPECT_EQ(b.m_dBackClipZ, -7.0);
    EXPECT_TRUE(b.m_vNormal.isEqualTo(OdGeVector3d::kZAxis));
    EXPECT_EQ(b.m_ptPoint, OdGePoint3d(10, 20, 30));
    EXPECT_TRUE((b.m_xToClipSpace * OdGePoint3d(10, 23, 30)).isEqualTo(OdGePoint3d(3, 0, 0)));

    // All four sides cropped reach nothing further, so empty extents change nothing; with a side
    // open and no extents it reaches 0.
    ASSERT_TRUE(dgn::sectionClipBoundary(*clip(1 << kTop), OdGeExtents3d(), b));
    EXPECT_TRUE(b.m_Points[0].isEqualTo(OdGePoint2d(0, 5)));
    EXPECT_TRUE(b.m_Points[2].isEqualTo(OdGePoint2d(0, 0)));
}

// A recording device's view with the boundary: its drawing sits between a pushed clip, in model
// coordinates, and its pop; without the 3D clipping switched on, nothing is pushed.
TEST(SectionClipBoundary, ViewDrawsInsideItsBoundary) {
    dgn::testing::MemoryDesign design(true);
    OdGiClipBoundary b;
    ASSERT_TRUE(dgn::sectionClipBoundary(*clip(1 << dgn::cropflags::kTop | 1 << dgn::cropflags::kBottom |
                                               1 << dgn::cropflags::kLeft | 1 << dgn::cropflags::kRight),
                                         OdGeExtents3d(), b));
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
        device->onSize(OdGsDCRect(0, 600, 0, 400));
        OdGiContextForDgDatabasePtr context = OdGiContextForDgDatabase::createObject();
        context->setDatabase(design.db.get());
        device->setUserGiContext(context.get());
        OdGsViewPtr view = device->createView();
        view->setView(OdGePoint3d(0, 0, 100), OdGePoint3d(0, 0, 0), OdGeVector3d::kYAxis, 60, 40);
        view->add(design.model.get(), device->createModel().get());
        view->setViewport3dClipping(on);
        view->setViewport3dClipBoundary(&b);
        device->addView(view.get());
        ASSERT_NE(view->viewport3dClipBoundary(), nullptr);
        // Handed on with the view's other parameters.
        OdGsViewPtr other = device->createView();
        view->viewParameters(other.get());
        ASSERT_NE(other->viewport3dClipBoundary(), nullptr);
        EXPECT_EQ(other->viewport3dClipBoundary()->m_Points.size(), 4);
        device->update();
        const std::string log = dynamic_cast<cadkit::gs::Device*>(device.get())->result();
        const auto push = log.find("pushClip");
        EXPECT_EQ(push != std::string::npos, on) << log;
        if (on) {
            EXPECT_NE(log.find("popClip", push), std::string::npos);
            // Clip space back to the model: the rotation's inverse undone, then the origin.
            const auto inverse = log.find("inverse=(", push);
            ASSERT_NE(inverse, std::string::npos);
            const std::string m = log.substr(inverse, log.find(')', inverse) - inverse);
            EXPECT_NE(m.find(",-1,0,10,1,"), std::string::npos) << m;
            EXPECT_NE(m.find(",0,20,0,0,1,30,0,0,0,1"), std::string::npos) << m;
        }
        context->setDatabase(nullptr);
    }
    OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
    OdGsViewPtr view = device->createView();
    view->setViewport3dClipBoundary(nullptr);
    EXPECT_EQ(view->viewport3dClipBoundary(), nullptr);
}

}  // namespace
