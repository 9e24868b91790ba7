// The model device over the recording device: its class, the active view, the update's camera,
// line-style scale and clip rounding, the shared Gs model and the database's events; and the
// database extension's named views, text styles, text iterator, times and layouts of objects.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/gs_device.h"
#include "cadkit/text_layout.h"
#include "testing/dgn_test_host.h"
#include "cells/cell_classes.h"
#include "database/database_impl.h"
#include "database/design_load.h"
#include "draw/context.h"
#include "export/database_pe_export.h"
#include "export/layout_helper.h"
#include "export/layout_settings.h"
#include "export/model_view_setup.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "linkages/linkage_classes.h"
#include "references/reference_classes.h"
#include "views/view.h"

namespace {

auto* const gEnvironment = ::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment);

struct Design : dgn::testing::MemoryDesign {
    Design() : MemoryDesign(false) {
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setEndPoint(OdGePoint2d(100, 50));
        add(line);
        modelId = model->elementId();
        context->setDatabase(db.get());
    }
    ~Design() { context->setDatabase(nullptr); }
    // A recording device of an A4 page with the design's context and `views` views.
    OdGsDevicePtr device(int views = 1) {
        OdGsDevicePtr d = cadkit::gs::createDevice(cadkit::gs::Output::log);
        d->onSize(OdGsDCRect(0, 595, 0, 842));
        d->setUserGiContext(context.get());
        for (int i = 0; i < views; ++i) {
            OdGsViewPtr v = d->createView();
            v->setView(OdGePoint3d(i, 0, 1), OdGePoint3d(i, 0, 0), OdGeVector3d::kYAxis, 720, 360);
            d->addView(v.get());
        }
        return d;
    }
    OdGiContextForDgDatabasePtr context = OdGiContextForDgDatabase::createObject();
    OdDgElementId modelId;
};

dgn::OdDgGsModelLayoutHelperImpl& helperOf(const OdGsDeviceForDgModelPtr& d) {
    return *static_cast<dgn::OdDgGsModelLayoutHelperImpl*>(d.get());
}

TEST(ModelDevice, RegisteredClassAndTheActiveView) {
    ASSERT_NE(OdGsDeviceForDgModel::desc(), nullptr);
    EXPECT_EQ(OdGsDeviceForDgModel::desc()->name(), OdString(u"OdGsDeviceForDgModel"));
    EXPECT_TRUE(OdGsDeviceForDgModel::desc()->isDerivedFrom(OdGsDevice::desc()));
    EXPECT_THROW(OdGsDeviceForDgModel::registerClass(), OdError);

    Design d;
    OdGsDevicePtr device = d.device(2);
    OdGsDeviceForDgModelPtr model = dgn::OdDgGsModelLayoutHelperImpl::create(device.get(), d.modelId);
    EXPECT_EQ(model->layoutId(), d.modelId);
    EXPECT_EQ(model->underlyingDevice(), device.get());
    EXPECT_FALSE(OdGsDeviceForDgModel::queryPtr(model.get()).isNull());
    EXPECT_TRUE(OdGsDeviceForDgModel::queryPtr(device.get()).isNull());
    EXPECT_EQ(model->numViews(), 2);
    EXPECT_EQ(model->activeView().get(), device->viewAt(0));
    model->makeViewActive(device->viewAt(1));
    EXPECT_EQ(model->activeView().get(), device->viewAt(1));

    // A view of another device is refused and the active view stays.
    OdGsDevicePtr other = d.device(1);
    try {
        model->makeViewActive(other->viewAt(0));
        ADD_FAILURE() << "a foreign view was made active";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eInvalidInput);
    }
    EXPECT_EQ(model->activeView().get(), device->viewAt(1));

    // The left half holds the point: view 0 becomes active again; a point off the page, none.
    device->viewAt(0)->setViewport(OdGePoint2d(0, 0), OdGePoint2d(0.5, 1));
    device->viewAt(1)->setViewport(OdGePoint2d(0.5, 0), OdGePoint2d(1, 1));
    EXPECT_TRUE(model->setActiveViewportByPoint(OdGePoint2d(100, 400)));
    EXPECT_EQ(model->activeView().get(), device->viewAt(0));
    EXPECT_TRUE(model->setActiveViewportByPoint(OdGePoint2d(500, 400)));
    EXPECT_EQ(model->activeView().get(), device->viewAt(1));
    EXPECT_FALSE(model->setActiveViewportByPoint(OdGePoint2d(900, 400)));
    EXPECT_EQ(model->activeView().get(), device->viewAt(1));
}

TEST(ModelDevice, RefusesADeviceWithoutADgnContext) {
    Design d;
    OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
    EXPECT_THROW(dgn::OdDgGsModelLayoutHelperImpl::create(device.get(), d.modelId), OdError_NotThatKindOfClass);
    OdStaticRxObject<OdGiDefaultContext> kitContext;
    device->setUserGiContext(&kitContext);
    EXPECT_THROW(dgn::OdDgGsModelLayoutHelperImpl::create(device.get(), d.modelId), OdError_NotThatKindOfClass);
    device->setUserGiContext(nullptr);
}

TEST(ModelDevice, UpdateGivesFurtherViewsTheFirstCameraAndEachItsLineStyleScale) {
    Design d;
    OdGsDevicePtr device = d.device(2);
    device->viewAt(0)->setMode(OdGsView::kHiddenLine);
    device->viewAt(1)->setMode(OdGsView::kFlatShaded);
    device->viewAt(1)->setViewport(OdGePoint2d(0.5, 0), OdGePoint2d(1, 1));
    OdGsDeviceForDgModelPtr model = dgn::OdDgGsModelLayoutHelperImpl::create(device.get(), d.modelId);
    model->update();
    OdGsView& first = *device->viewAt(0);
    OdGsView& second = *device->viewAt(1);
    EXPECT_EQ(second.target(), first.target());
    EXPECT_EQ(second.position(), first.position());
    EXPECT_EQ(second.mode(), OdGsView::kFlatShaded);  // its own mode kept
    // Field 720 over the whole width: 720 / 1 / 7.2; the copied viewport of the second view too.
    EXPECT_DOUBLE_EQ(first.linetypeScaleMultiplier(), 100.0);
    EXPECT_DOUBLE_EQ(second.linetypeScaleMultiplier(), 100.0);
    EXPECT_DOUBLE_EQ(first.linetypeAlternateScaleMultiplier(), 1.0);
    EXPECT_TRUE(device->isValid());

    // A device without views only passes the update on.
    OdGsDevicePtr bare = d.device(0);
    OdGsDeviceForDgModelPtr empty = dgn::OdDgGsModelLayoutHelperImpl::create(bare.get(), d.modelId);
    EXPECT_NO_THROW(empty->update());
    EXPECT_TRUE(bare->isValid());
}

TEST(ModelDevice, ClipLoopsSnapToThePixelCornersAwayFromAndTowardsTheirCentres) {
    // Boundary around (0, 0)..(10.2, 20.7): its corner (10.2, 20.7) moves out to (11, 21); the
    // mask's corner there moves in to (10, 20); the counts follow the loops.
    const std::vector<OdGePoint3d> boundary = {{0, 0, 0}, {10.2, 0, 0}, {10.2, 20.7, 0}, {0, 20.7, 0}};
    const dgn::DeviceClipRegion both = dgn::deviceClipRegion(boundary, boundary, OdGeMatrix3d::kIdentity);
    ASSERT_EQ(both.counts, (std::vector<int>{4, 4}));
    EXPECT_EQ(both.vertices[2], OdGePoint2d(11, 21));
    EXPECT_EQ(both.vertices[6], OdGePoint2d(10, 20));
    EXPECT_EQ(both.vertices[0], OdGePoint2d(0, 0));
    // Without a mask one loop; an empty boundary still counts.
    EXPECT_EQ(dgn::deviceClipRegion(boundary, {}, OdGeMatrix3d::kIdentity).counts, (std::vector<int>{4}));
    EXPECT_EQ(dgn::deviceClipRegion({}, {}, OdGeMatrix3d::kIdentity).counts, (std::vector<int>{0}));
    // The transform applies before the rounding: scaled by 2, (10.2, 20.7) is (20.4, 41.4) → (21, 42).
    OdGeMatrix3d twice;
    twice.setToScaling(2.0);
    EXPECT_EQ(dgn::deviceClipRegion(boundary, {}, twice).vertices[2], OdGePoint2d(21, 42));
}

TEST(ModelDevice, ViewClipLoopsFromTheViewsClipElements) {
    const double nan = std::nan("");
    const std::vector<OdGePoint2d> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    const struct {
        const char* name;
        std::vector<OdGePoint2d> boundary, mask;  // empty: no such clip element
        int kind;
        std::size_t boundaryPoints, maskPoints;
        bool warned;
    } cases[] = {
        {"boundary", square, {}, 1, 5, 0, false},
        {"boundary and mask", square, {{2, 2}, {4, 2}, {4, 4}, {2, 2}}, 1, 5, 4, false},
        {"mask only: the far square round it", {}, square, 1, 5, 5, false},
        {"two points", {{0, 0}, {10, 0}}, {}, 0, 0, 0, true},
        {"a point that is no number", {{0, 0}, {10, 0}, {nan, 10}, {0, 0}}, {}, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Design design;
        OdDgViewPtr view = OdDgView::createObject();
        const OdUInt16 kinds[2] = {2, 11};
        const std::vector<OdGePoint2d>* given[2] = {&c.boundary, &c.mask};
        for (int k = 0; k < 2; ++k) {
            if (given[k]->empty()) continue;
            OdDgShape2dPtr shape = OdDgShape2d::createObject();
            for (const OdGePoint2d& p : *given[k]) shape->addVertex(p);
            design.add(shape);
            OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::createObject();
            link->setAppValue(kinds[k]);
            link->addRoot(OdUInt64(shape->elementId().getHandle()));
            view->view()->addLinkage(dgn::linkageids::kDependency, link.get());
        }
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(design.db.get(), view.get(), handle);
        std::vector<std::string> warnings;
        cadkit::setWarningSink([&](const OdString& text) { warnings.push_back(text.toUtf8()); });
        const dgn::ViewClipLoops loops = dgn::viewClipLoops(*view, OdGeMatrix3d::kIdentity);
        dgn::viewClipLoops(*view, OdGeMatrix3d::kIdentity);
        OdGiClipBoundary boundary;
        const bool clipped = dgn::viewClipBoundary(*view, boundary);
        cadkit::setWarningSink(nullptr);
        EXPECT_EQ(loops.kind, c.kind);
        EXPECT_EQ(loops.boundary.size(), c.boundaryPoints);
        EXPECT_EQ(loops.mask.size(), c.maskPoints);
        // Every set-up of a request meets the element again: told once.
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.boundary.empty() && !c.mask.empty() && !loops.boundary.empty()) {
            EXPECT_EQ(loops.boundary[0].x, -1e6);
            EXPECT_EQ(loops.boundary[2].y, 1e6);
        }
        EXPECT_EQ(clipped, c.kind == 1);
        if (!clipped) continue;
        // The clip boundary is one ring taken even-odd: inside the boundary, outside the mask.
        const auto inside = [&](double x, double y) {
            bool in = false;
            const OdArray<OdGePoint2d>& r = boundary.m_Points;
            for (int i = 0, j = r.length() - 1; i < r.length(); j = i++)
                if ((r[i].y > y) != (r[j].y > y) && x < (r[j].x - r[i].x) * (y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
                    in = !in;
            return in;
        };
        const bool masked = !c.mask.empty();
        EXPECT_EQ(inside(3.5, 2.5), !masked) << "inside the mask's triangle";
        EXPECT_EQ(inside(8, 8), !(masked && c.boundary.empty())) << "inside the boundary, outside the mask";
        EXPECT_EQ(inside(20, 20), c.boundary.empty()) << "outside the boundary";
    }
}

// With only a mask, the square round it reaches past the view's model even where the model is
// larger than a million units: all of the model but the mask stays inside the clip.
TEST(ModelDevice, AMaskAloneClipsNothingOfALargeModelButItsHole) {
    Design design;
    OdDgLine2dPtr far = OdDgLine2d::createObject();
    far->setStartPoint(OdGePoint2d(-4e6, 0));
    far->setEndPoint(OdGePoint2d(5e6, 3e6));
    design.add(far);
    OdDgViewPtr view = OdDgView::createObject();
    view->view()->record.modelNumber = OdInt32(design.model->getModelNumber());
    OdDgShape2dPtr mask = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : {OdGePoint2d(0, 0), OdGePoint2d(10, 0), OdGePoint2d(10, 10), OdGePoint2d(0, 0)})
        mask->addVertex(p);
    design.add(mask);
    OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::createObject();
    link->setAppValue(11);
    link->addRoot(OdUInt64(mask->elementId().getHandle()));
    view->view()->addLinkage(dgn::linkageids::kDependency, link.get());
    OdUInt64 handle = 0;
    OdDgDatabase::addObject(design.db.get(), view.get(), handle);
    ASSERT_EQ(view->getModelId(), design.model->elementId());
    OdGiClipBoundary boundary;
    ASSERT_TRUE(dgn::viewClipBoundary(*view, boundary));
    double lo = 0, hi = 0;
    for (const OdGePoint2d& p : boundary.m_Points) lo = std::min(lo, p.x), hi = std::max(hi, p.x);
    EXPECT_LE(lo, -4e6);
    EXPECT_GE(hi, 5e6);
}

// A 2D model's attachments get views of their own over its main view: those the order puts
// first (a negative display priority here) before it, the others after, each with the main
// view's camera (also after the zoom moves it) and its own render mode; a 3D model's attachments
// get none, and lose the mark an earlier set-up left on them, so that the model draws them.
TEST(ModelViewSetup, AttachmentsOfA2dModelGetViewsOfTheirOwnInTheirOrder) {
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3D" : "2D");
        dgn::testing::MemoryDesign design(threeD);
        OdGiContextForDgDatabasePtr context = OdGiContextForDgDatabase::createObject();
        context->setDatabase(design.db.get());
        OdDgLine2dPtr line = OdDgLine2d::createObject();
        line->setEndPoint(OdGePoint2d(100, 50));
        if (!threeD) design.add(line);
        OdDgReferenceAttachmentHeaderPtr after = OdDgReferenceAttachmentHeader::createObject();
        OdDgReferenceAttachmentHeaderPtr before = OdDgReferenceAttachmentHeader::createObject();
        after->refImpl()->displayPriority = 2;
        after->refImpl()->viewValues[0][0] = 4 << 23;  // flat shaded
        before->refImpl()->displayPriority = -1;
        design.add(after);
        design.add(before);
        after->refImpl()->layoutMark = before->refImpl()->layoutMark = true;
        OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
        device->onSize(OdGsDCRect(0, 595, 0, 842));
        const dgn::ModelViewSetup setup =
            dgn::setupDeviceForModelView(design.model->elementId(), OdDgElementId(), device.get(), context.get());
        if (threeD) {
            EXPECT_EQ(device->numViews(), 1);
            EXPECT_FALSE(after->refImpl()->layoutMark);
            EXPECT_FALSE(before->refImpl()->layoutMark);
            context->setDatabase(nullptr);
            continue;
        }
        ASSERT_EQ(device->numViews(), 3);
        EXPECT_EQ(OdDgElementId(device->viewAt(0)->clientViewInfo().viewportObjectId), before->elementId());
        EXPECT_EQ(device->viewAt(1), setup.mainView.get());
        EXPECT_EQ(OdDgElementId(device->viewAt(2)->clientViewInfo().viewportObjectId), after->elementId());
        EXPECT_EQ(device->viewAt(0)->mode(), setup.mainView->mode());
        EXPECT_EQ(device->viewAt(2)->mode(), OdGsView::kFlatShaded);
        EXPECT_TRUE(after->refImpl()->layoutMark);
        EXPECT_TRUE(before->refImpl()->layoutMark);
        dgn::zoomToExtents(OdGsDCRect(0, 595, 0, 842), *device, *design.db, false);
        for (int i : {0, 2}) {
            EXPECT_EQ(device->viewAt(i)->position(), setup.mainView->position());
            EXPECT_EQ(device->viewAt(i)->fieldWidth(), setup.mainView->fieldWidth());
        }
        EXPECT_EQ(device->viewAt(2)->mode(), OdGsView::kFlatShaded);
        context->setDatabase(nullptr);
    }
}

// A reference order element that lists every attachment orders them by their place counted
// from its first null entry, whatever their display priorities: listed before the null entry,
// an attachment's view comes before the main view.
TEST(ModelViewSetup, TheReferenceOrderElementOrdersTheAttachmentsViews) {
    Design design;
    OdDgReferenceAttachmentHeaderPtr first = OdDgReferenceAttachmentHeader::createObject();
    OdDgReferenceAttachmentHeaderPtr second = OdDgReferenceAttachmentHeader::createObject();
    first->refImpl()->displayPriority = -5;
    design.add(first);
    design.add(second);
    OdDgReferenceOrderPtr order = OdDgReferenceOrder::createObject();
    order->insertReferenceAt(0, OdUInt64(second->elementId().getHandle()));
    order->insertReferenceAt(1, 0);
    order->insertReferenceAt(2, OdUInt64(first->elementId().getHandle()));
    design.add(order);
    OdGsDevicePtr device = cadkit::gs::createDevice(cadkit::gs::Output::log);
    const dgn::ModelViewSetup setup =
        dgn::setupDeviceForModelView(design.modelId, OdDgElementId(), device.get(), design.context.get());
    ASSERT_EQ(device->numViews(), 3);
    EXPECT_EQ(OdDgElementId(device->viewAt(0)->clientViewInfo().viewportObjectId), second->elementId());
    EXPECT_EQ(device->viewAt(1), setup.mainView.get());
    EXPECT_EQ(OdDgElementId(device->viewAt(2)->clientViewInfo().viewportObjectId), first->elementId());
}

TEST(ModelDevice, SharedGsModelFollowsTheDatabaseAndGoesWithItsLastUser) {
    Design d;
    d.context->setLayoutCache(true);
    OdGsDevicePtr a = d.device(), b = d.device();
    {
        OdGsDeviceForDgModelPtr first = dgn::OdDgGsModelLayoutHelperImpl::create(a.get(), d.modelId);
        OdGsModel* shared = helperOf(first).gsModel();
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(d.db->gsNode()->model(), shared);
        {
            OdGsDeviceForDgModelPtr second = dgn::OdDgGsModelLayoutHelperImpl::create(b.get(), d.modelId);
            EXPECT_EQ(helperOf(second).gsModel(), shared);
            // Each helper hears the database (told when the element closes): an added element
            // reaches the one model twice, and so does its erasure.
            OdDgElementId lineId;
            {
                OdDgLine2dPtr line = OdDgLine2d::createObject();
                d.add(line);
                lineId = line->elementId();
            }
            EXPECT_EQ(shared->numAdded(), 2);
            lineId.openElement(OdDg::kForWrite)->erase();
            EXPECT_EQ(shared->numErased(), 2);
        }
        EXPECT_EQ(d.db->gsNode()->model(), shared);  // the first still uses it
    }
    EXPECT_EQ(d.db->gsNode(), nullptr);

    // Without the layout cache there is no Gs model: a change invalidates the device.
    d.context->setLayoutCache(false);
    OdGsDeviceForDgModelPtr plain = dgn::OdDgGsModelLayoutHelperImpl::create(a.get(), d.modelId);
    EXPECT_EQ(helperOf(plain).gsModel(), nullptr);
    plain->update();
    ASSERT_TRUE(a->isValid());
    d.add(OdDgLine2d::createObject());
    EXPECT_FALSE(a->isValid());
}

TEST(ModelDevice, OutlivesItsDatabase) {
    OdGsDeviceForDgModelPtr model;
    OdGsDevicePtr device;
    {
        Design d;
        d.context->setLayoutCache(true);
        device = d.device();
        model = dgn::OdDgGsModelLayoutHelperImpl::create(device.get(), d.modelId);
        EXPECT_EQ(helperOf(model).database(), d.db.get());
    }
    // The database said goodbye: the helper holds nothing of it, and goes quietly.
    EXPECT_EQ(helperOf(model).database(), nullptr);
    EXPECT_TRUE(model->layoutId().isNull());
    EXPECT_EQ(model->underlyingDevice(), nullptr);
    EXPECT_THROW(model->update(), OdError);
    model.release();
}

// ---- the model's display order ----

// A cell stays whole in the display order: its components draw inside it, one after the other,
// under its by-cell colour, even when their own priorities would put other elements between them.
TEST(ModelDisplayOrder, CellsStayWholeWhateverTheirComponentsPriorities) {
    dgn::testing::MemoryDesign d(false);
    auto line = [&](double y, OdInt32 priority) {
        OdDgLine2dPtr l = OdDgLine2d::createObject();
        l->setStartPoint(OdGePoint2d(0, y));
        l->setEndPoint(OdGePoint2d(10, y));
        d.add(l);
        l->setPriority(priority);
        return l;
    };
    OdDgLine2dPtr high = line(0, 3), low = line(1, 2);
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    OdDgLine2dPtr first = OdDgLine2d::createObject(), second = OdDgLine2d::createObject();
    first->setEndPoint(OdGePoint2d(5, 5));
    second->setEndPoint(OdGePoint2d(5, -5));
    first->setPriority(5);
    second->setPriority(1);
    second->setColorIndex(dgn::symbology::kColorByCell);
    cell->addComponent(first.get());
    cell->addComponent(second.get());
    cell->setColorIndex(6);
    d.add(cell);
    cell->setPriority(5);

    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(d.model.get());
    context.setDatabase(nullptr);

    // The elements the model draws, in order, with the depth they are drawn at (two spaces a level).
    const std::string text = recorder.log().toText();
    auto handleOf = [](const OdDgElementPtr& e) {
        char buf[32];
        std::snprintf(buf, sizeof buf, " h=%llX ", static_cast<unsigned long long>(e->elementId().getHandle()));
        return std::string(buf);
    };
    std::vector<std::pair<int, OdDbStub*>> order;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string lineText = text.substr(at, end - at);
        at = end + 1;
        const std::size_t indent = lineText.find_first_not_of(' ');
        if (indent == std::string::npos || lineText.compare(indent, 5, "draw ") != 0) continue;
        for (const OdDgElementPtr& e : {OdDgElementPtr(high), OdDgElementPtr(low), OdDgElementPtr(cell),
                                        OdDgElementPtr(first), OdDgElementPtr(second)})
            if ((lineText + " ").find(handleOf(e)) != std::string::npos)
                order.emplace_back(static_cast<int>(indent / 2), static_cast<OdDbStub*>(e->elementId()));
    }
    const std::vector<std::pair<int, OdDbStub*>> expected = {{1, low->elementId()},
                                                             {1, high->elementId()},
                                                             {1, cell->elementId()},
                                                             {2, first->elementId()},
                                                             {2, second->elementId()}};
    EXPECT_EQ(order, expected) << text;
    // The second component takes its colour from the cell it is drawn in.
    EXPECT_NE(text.find("trueColor C7:6"), std::string::npos) << text;
}

// ---- the database extension's remaining operations ----

OdDbBaseDatabasePE& pe() { return *dgn::OdDgDatabaseExportPE::instance(); }

TEST(DatabaseExtension, NamedViewsOfTheLayoutOrOfTheActiveModel) {
    Design d;
    d.db->setActiveModelId(d.modelId);
    OdDgViewPtr near = OdDgView::createObject(), far = OdDgView::createObject();
    near->view()->setStringLinkage(1, OdString(u"near"));
    far->view()->setStringLinkage(1, OdString(u"far"));
    d.db->getNamedViewTable(OdDg::kForWrite)->add(near.get());
    d.db->getNamedViewTable(OdDg::kForWrite)->add(far.get());
    near->setExtents(OdGeExtents3d(OdGePoint3d(1, 2, 3), OdGePoint3d(4, 5, 6)));

    OdArray<OdString> names;
    OdArray<OdGePoint3d> points;
    pe().putNamedViewInfo(d.db.get(), d.modelId, names, points);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], OdString(u"near"));
    EXPECT_EQ(names[1], OdString(u"far"));
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0], OdGePoint3d(4, 5, 6));  // the maximum first
    EXPECT_EQ(points[1], OdGePoint3d(1, 2, 3));

    names.clear();
    points.clear();
    pe().putNamedViewInfo(d.db.get(), far->elementId(), names, points);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], OdString(u"far"));
    names.clear();
    pe().putNamedViewInfo(d.db.get(), nullptr, names, points);
    EXPECT_EQ(names.size(), 0u);
}

TEST(DatabaseExtension, TextStylesTimesAndTheTextIterator) {
    Design d;
    OdDgTextStyleTableRecordPtr style = OdDgTextStyleTableRecord::createObject();
    style->setName(OdString(u"tall"));
    style->setHeight(7.5);
    d.db->getTextStyleTable(OdDg::kForWrite)->add(style.get(), false);
    OdGiTextStyle kit;
    EXPECT_TRUE(pe().getTextStyleById(d.db.get(), style->elementId(), kit));
    EXPECT_DOUBLE_EQ(kit.textSize(), 7.5);
    EXPECT_FALSE(pe().getTextStyleById(d.db.get(), d.modelId, kit));

    // A new design has no summary times; a loaded one's come from its summary information.
    EXPECT_TRUE(pe().getCreationTime(d.db.get()).isZero());
    const OdTimeStamp when(3, 14, 2024, 15, 9, 26);
    d.db->impl()->summaryProperties[dgn::kPropCreated].integer = static_cast<OdInt64>(when.fileTime());
    d.db->impl()->summaryProperties[dgn::kPropLastSaved].integer = static_cast<OdInt64>(when.fileTime()) + 10000000;
    EXPECT_EQ(pe().getCreationTime(d.db.get()), when);
    EXPECT_EQ(pe().getUpdateTime(d.db.get()).millisecondsSince1970(), when.millisecondsSince1970() + 1000);

    // The DGN iterator reads the codes as the kit's own reading does.
    const OdChar text[] = u"45%%d %%p1";
    OdBaseTextIteratorPtr it = pe().createTextIterator(d.db.get(), text, -1, false, &kit);
    ASSERT_FALSE(it.isNull());
    OdMTextIterator plain(text, -1, false, kit.getCodePage(), kit.getFont(), kit.getBigFont());
    for (OdUInt32 c = 1; c != 0;) {
        c = it->nextChar();
        EXPECT_EQ(c, plain.nextChar());
    }
    EXPECT_THROW(pe().createTextIterator(d.context.get(), text, -1, false, &kit), OdError_NotThatKindOfClass);
}

TEST(DatabaseExtension, LayoutOfAReferenceIsTheModelHoldingIt) {
    Design d;
    OdDgReferenceAttachmentHeaderPtr reference = OdDgReferenceAttachmentHeader::createObject();
    d.add(reference);
    OdRxObjectPtr layout = pe().layoutOfObject(reference->elementId());
    ASSERT_FALSE(layout.isNull());
    EXPECT_EQ(OdDgModel::cast(layout.get())->elementId(), d.modelId);
    EXPECT_EQ(OdDgModel::cast(pe().layoutOfObject(d.modelId).get())->elementId(), d.modelId);
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    d.add(line);
    EXPECT_TRUE(pe().layoutOfObject(line->elementId()).isNull());
}

TEST(DatabaseExtension, PlotStyleTableOnlyInPlotGeneration) {
    Design d;
    // The base context is a DGN one; a kit default context is not.
    EXPECT_NO_THROW(pe().loadPlotStyleTableForActiveLayout(d.context.get(), d.db.get()));
    OdStaticRxObject<OdGiDefaultContext> foreign;
    EXPECT_THROW(pe().loadPlotStyleTableForActiveLayout(&foreign, d.db.get()), OdError_NotThatKindOfClass);
    // In plot generation a formatter text naming no file found loads nothing.
    OdGiContextForDgDatabaseToExportPtr exporting = OdGiContextForDgDatabaseToExport::createObject();
    exporting->setDatabase(d.db.get());
    exporting->setPlotGeneration(true);
    EXPECT_NO_THROW(pe().loadPlotStyleTableForActiveLayout(exporting.get(), d.db.get()));
    EXPECT_TRUE(exporting->getPlotStyleTable().isNull());
    exporting->setDatabase(nullptr);
}

}  // namespace
