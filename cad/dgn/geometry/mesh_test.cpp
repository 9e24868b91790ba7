// Matrices and meshes: the matrix records, each mesh kind's arrays stored into matrix data sets
// and read back from their records (splits at the component capacities), the load that fails,
// the face records, drawing through the recorder (goldens), a quad grid's drawn faces against
// shapely, explode, transforms and the 2D copy, hostile arrays.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "geometry/meshes.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "testing/dgn_test_host.h"

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::mesh::Rows;
using dgn::testing::errorCode;

OdStaticRxObject<OdDgHostAppServices> gServices;

struct Design {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    Design() {
        db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->initialize();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        model->setThreeDimensional(true);
    }
    template <class E>
    OdSmartPtr<E> add(OdSmartPtr<E> e, OdUInt32 color = 3) {
        e->setColorIndex(color);
        e->setLineWeight(1);
        model->addElement(e.get());
        return e;
    }
};

// The element's record and its components' records, read back into new elements as a design
// file's reader builds them.
OdDgElementPtr reread(const OdDgElement* e) {
    const OdBinaryData record = dgn::writeElementRecord(e);
    OdDgElementPtr copy = dgn::loadElementRecord(record.getPtr(), record.size());
    if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(e->impl())) {
        auto* to = dynamic_cast<CDGComplexGeneral*>(copy->impl());
        for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
            to->addComponent(reread(it->currentId().openElement().get()).get());
    }
    return copy;
}

// The tags of the live matrices of the mesh, each with the value counts of its data components.
std::vector<std::pair<OdInt32, std::vector<OdInt32>>> sets(const OdDgMesh* mesh) {
    std::vector<std::pair<OdInt32, std::vector<OdInt32>>> out;
    for (OdDgElementIteratorPtr it = mesh->meshImpl()->newComponentIterator(); !it->isDone(); it->advance()) {
        OdDgMatrixHeaderPtr m = OdDgMatrixHeader::cast(it->currentId().openElement().get());
        std::vector<OdInt32> counts;
        for (OdDgElementIteratorPtr d = m->createIterator(); !d->isDone(); d->advance()) {
            OdDgElementPtr e = d->currentId().openElement();
            if (auto i = OdDgMatrixIntegerData::queryPtr(e.get())) counts.push_back(i->getValueCount());
            if (auto f = OdDgMatrixDoubleData::queryPtr(e.get())) counts.push_back(f->getValueCount());
        }
        out.emplace_back(m->getTag(), counts);
    }
    return out;
}

std::vector<OdInt32> countsOf(const OdDgMesh* mesh, OdInt32 tag) {
    for (const auto& [t, counts] : sets(mesh))
        if (t == tag) return counts;
    return {};
}

OdDgMeshFaceLoops::VertexData face(std::initializer_list<OdInt32> signedPositions) {
    OdDgMeshFaceLoops::VertexData out;
    for (OdInt32 v : signedPositions) {
        OdDgMeshFaceVertex r;
        r.vertexIndex = std::abs(v) - 1;
        r.visible = v > 0;
        out.push_back(r);
    }
    return out;
}

OdGePoint3dArray line(int n, double z = 0) {
    OdGePoint3dArray out;
    for (int i = 0; i < n; ++i) out.append(OdGePoint3d(i, i % 7, z + i % 3));
    return out;
}

Rows grid(int rows, int columns, double step = 1.0, double wave = 0.0) {
    Rows out(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            out[std::size_t(r)].emplace_back(c * step + 0.25 * r, r * step, wave * std::sin(r + c));
    return out;
}

}  // namespace

// ---- matrices ----

TEST(Matrix, NewHeaderRecordAndRefusedZeros) {
    OdDgMatrixHeaderPtr h = OdDgMatrixHeader::createObject();
    const OdBinaryData record = dgn::writeElementRecord(h.get());
    // After the 36-byte header and the element count: 92 bytes of its own.
    ASSERT_EQ(record.size(), 36u + 4 + 92);
    const OdUInt8* own = record.getPtr() + 40;
    EXPECT_EQ(std::vector<OdUInt8>(own, own + 72), std::vector<OdUInt8>(72, 0));
    const OdInt32 expected[5] = {1, 1, 1, 0, 0};
    EXPECT_EQ(std::memcmp(own + 72, expected, sizeof expected), 0);
    for (auto set :
         {&OdDgMatrixHeader::setTag, &OdDgMatrixHeader::setValuesPerEntry, &OdDgMatrixHeader::setEntriesPerRow}) {
        (h.get()->*set)(7);
        EXPECT_EQ(errorCode([&] { (h.get()->*set)(0); }), eInvalidInput);
    }
    EXPECT_EQ(h->getTag(), 7);
    EXPECT_EQ(h->getValuesPerEntry(), 7);
    EXPECT_EQ(h->getEntriesPerRow(), 7);
}

TEST(Matrix, DataLimitsFlagsAndTransform) {
    OdDgMatrixIntegerDataPtr ints = OdDgMatrixIntegerData::createObject();
    ints->dataForWrite().resize(32518);
    EXPECT_EQ(dgn::writeElementRecord(ints.get()).size(), 36u + 88 + 4 * 32518);
    ints->dataForWrite().resize(32519);
    EXPECT_EQ(errorCode([&] { dgn::writeElementRecord(ints.get()); }), eInvalidInput);
    OdDgMatrixDoubleDataPtr doubles = OdDgMatrixDoubleData::createObject();
    doubles->dataForWrite().resize(16260);
    EXPECT_EQ(errorCode([&] { dgn::writeElementRecord(doubles.get()); }), eInvalidInput);

    ints->setClassCode(0x12);
    ints->setWidthCode(3);
    ints->setSecondaryCode(0xF1);
    ints->setMarkerBit(0x100);  // the low byte is 0
    EXPECT_EQ(ints->getDataFlags(), 0x132u);
    ints->setMarkerBit(1);
    EXPECT_EQ(ints->getDataFlags(), 0x1132u);

    // Whole triples move as points; what is left after them does not.
    const OdGeMatrix3d move = OdGeMatrix3d::translation(OdGeVector3d(10, 20, 30));
    struct Case {
        std::vector<double> in, out;
    } cases[] = {{{1, 2, 3, 4}, {11, 22, 33, 4}},
                 {{1, 2}, {1, 2}},
                 {{}, {}},
                 {{0, 0, 0, 1, 1, 1, 5}, {10, 20, 30, 11, 21, 31, 5}}};
    for (const Case& c : cases) {
        OdDgMatrixDoubleDataPtr d = OdDgMatrixDoubleData::createObject();
        d->dataForWrite().assign(c.in.begin(), c.in.end());
        EXPECT_EQ(d->transformBy(move), eOk);
        EXPECT_EQ(std::vector<double>(d->getData().begin(), d->getData().end()), c.out);
    }
}

TEST(Matrix, ReservedFieldsAndCountsTravelWithTheRecord) {
    OdDgMatrixDoubleDataPtr d = OdDgMatrixDoubleData::createObject();
    d->data()->reservedWord = -2;
    for (int i = 0; i < 70; ++i) d->data()->reservedBytes[i] = OdUInt8(i * 3 + 1);
    d->data()->reservedValue = 77;
    d->dataForWrite().append(1.5);
    d->dataForWrite().append(-2.25);
    d->setValueCount(9);
    const OdBinaryData a = dgn::writeElementRecord(d.get());
    OdDgElementPtr back = dgn::loadElementRecord(a.getPtr(), a.size());
    ASSERT_TRUE(OdDgMatrixDoubleData::queryPtr(back.get()));
    EXPECT_EQ(dgn::firstDifference(a, dgn::writeElementRecord(back.get())), -1);
    EXPECT_EQ(OdDgMatrixDoubleData::cast(back)->getValueCount(), 9);

    // A stated count past the values the record holds is refused before anything is sized; a
    // proxy keeps the record.
    OdBinaryData cut = a;
    const OdUInt32 huge = 0xFFFFFFFFu;
    std::memcpy(cut.asArrayPtr() + 36 + 72, &huge, 4);
    OdDgElementPtr proxy = dgn::loadElementRecord(cut.getPtr(), cut.size());
    EXPECT_FALSE(OdDgMatrixDoubleData::queryPtr(proxy.get()));
    EXPECT_EQ(dgn::firstDifference(cut, dgn::writeElementRecord(proxy.get())), -1);
}

// ---- arrays into data sets and back ----

namespace {
template <class E>
OdSmartPtr<E> storedAndReread(const OdSmartPtr<E>& mesh) {
    mesh->storeArrays();
    OdDgElementPtr back = reread(mesh.get());
    EXPECT_EQ(back->isA(), mesh->isA());
    return OdSmartPtr<E>(E::cast(back));
}
}  // namespace

TEST(MeshSets, EachKindRoundTripsWithSplitsAtCapacity) {
    {
        auto cloud = OdDgMeshPointCloud::createObject();
        cloud->setPoints(line(10839));
        auto back = storedAndReread(cloud);
        EXPECT_EQ(countsOf(cloud.get(), 2), (std::vector<OdInt32>{16257, 16257, 3}));
        EXPECT_EQ(back->cloud()->points, cloud->cloud()->points);
        cloud->setPoints(line(5419));
        cloud->storeArrays();
        // The set shrinks in place: one component stays, the other two are erased.
        EXPECT_EQ(countsOf(cloud.get(), 2), (std::vector<OdInt32>{16257}));
        EXPECT_EQ(storedAndReread(cloud)->getCount(), 5419u);
    }
    {
        auto list = OdDgMeshTriangleList::createObject();
        const OdGePoint3dArray p = line(5421);
        for (int i = 0; i < 5421; i += 3) {
            const OdGePoint3d t[3] = {p[i], p[i + 1], p[i + 2]};
            list->addTriangle(t);
        }
        auto back = storedAndReread(list);
        EXPECT_EQ(countsOf(list.get(), 2), (std::vector<OdInt32>{16257, 6}));
        EXPECT_EQ(back->list()->cells, list->list()->cells);
    }
    {
        auto quads = OdDgMeshQuadList::createObject();
        const OdGePoint3d q[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}};
        quads->addQuad(q);
        quads->addQuad(q);
        EXPECT_EQ(storedAndReread(quads)->list()->cells, quads->list()->cells);
        EXPECT_EQ(OdDgMatrixHeader::cast(quads->meshImpl()->findSet(2))->getEntriesPerRow(), 4);
    }
    for (bool quad : {false, true}) {
        OdDgMeshGrid* g;
        OdDgElementPtr holder;
        if (quad) {
            auto e = OdDgMeshQuadGrid::createObject();
            holder = OdDgElementPtr(e.get());
            g = e.get();
        } else {
            auto e = OdDgMeshTriangleGrid::createObject();
            holder = OdDgElementPtr(e.get());
            g = e.get();
        }
        g->setRows(grid(4, 5));
        g->storeArrays();
        OdDgElementPtr back = reread(g);
        auto* b = static_cast<OdDgMeshGrid*>(back.get());
        EXPECT_EQ(b->grid()->rows, g->grid()->rows);
        EXPECT_EQ(b->getColumnCount(), 5u);
        EXPECT_EQ(b->getGridPoint(3, 4), g->getGridPoint(3, 4));
        EXPECT_EQ(errorCode([&] { b->getGridPoint(4, 0); }), eInvalidInput);
    }
}

TEST(MeshSets, FaceLoopsWithNormalsRoundTripAndSplit) {
    auto mesh = OdDgMeshFaceLoops::createObject();
    for (int i = 0; i < 16259; ++i) mesh->addPoint(OdGePoint3d(i % 130, i / 130, 0));
    for (int i = 0; i < 10000; ++i) mesh->addFace(face({i + 1, -(i + 2), i + 131}));
    mesh->setUseNormals(true);
    auto back = storedAndReread(mesh);
    EXPECT_EQ(countsOf(mesh.get(), 1), (std::vector<OdInt32>{32518, 7482}));
    EXPECT_EQ(countsOf(mesh.get(), 4), (std::vector<OdInt32>{16257, 16257, 16257, 6}));
    const EMeshHeader_FaceLoops *a = mesh->loops(), *b = back->loops();
    EXPECT_EQ(b->points, a->points);
    EXPECT_EQ(b->vertexLoops, a->vertexLoops);
    EXPECT_EQ(b->normalIndexLoops, a->normalIndexLoops);
    EXPECT_EQ(b->normals.size(), 16259u);
    EXPECT_TRUE(back->getUseNormals());
    OdDgMeshFaceLoops::VertexData f;
    back->getFace(7, f);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[1].vertexIndex, 8);
    EXPECT_FALSE(f[1].visible);
}

// A data set that becomes empty takes its matrix with it: after its records are written and
// read back, the data does not return.
TEST(MeshSets, EmptiedSetIsGoneAfterReread) {
    auto mesh = OdDgMeshFaceLoops::createObject();
    for (int i = 0; i < 4; ++i) mesh->addPoint(OdGePoint3d(i, i * i, 0));
    mesh->addFace(face({1, 2, 3}));
    mesh->setUseNormals(true);
    mesh->setUseColorTable(true);
    mesh->storeArrays();
    std::vector<OdInt32> tags;
    for (const auto& s : sets(mesh.get())) tags.push_back(s.first);
    EXPECT_EQ(tags, (std::vector<OdInt32>{1, 2, 11, 12, 3, 4}));
    mesh->setUseNormals(false);
    mesh->setUseColorTable(false);
    auto back = storedAndReread(mesh);
    tags.clear();
    for (const auto& s : sets(back.get())) tags.push_back(s.first);
    EXPECT_EQ(tags, (std::vector<OdInt32>{1, 2}));
    EXPECT_FALSE(back->getUseNormals());
    EXPECT_FALSE(back->getUseColorTable());

    auto cloud = OdDgMeshPointCloud::createObject();
    cloud->setPoints(line(3));
    cloud->storeArrays();
    cloud->setPoints(OdGePoint3dArray());
    auto empty = storedAndReread(cloud);
    EXPECT_TRUE(sets(empty.get()).empty());
    empty->meshImpl()->arraysLoaded = false;
    EXPECT_EQ(empty->meshImpl()->ensureLoaded(), eOk);
    EXPECT_EQ(empty->getCount(), 0u);
}

// A load that fails leaves the mesh empty, whatever it had read before the failure, and the
// first open of the element fails; the next open finds the empty mesh.
TEST(MeshSets, FailedLoadLeavesTheMeshEmpty) {
    Design d;
    auto mesh = OdDgMeshFaceLoops::createObject();
    for (int i = 0; i < 3; ++i) mesh->addPoint(OdGePoint3d(i, 1, 0));
    mesh->addFace(face({1, 2, 3}));
    mesh->storeArrays();
    // A colour table with neither its index loops nor a per-face list.
    mesh->meshImpl()->writeIntegers({12, 1, 1, true, 0, 11, 2, 2, 1, 1}, {5});
    OdDgElementPtr back = reread(mesh.get());
    auto* m = static_cast<EMeshHeader*>(back->impl());
    EXPECT_EQ(m->ensureLoaded(), dgn::mesh::kNotThisMesh);
    EXPECT_EQ(OdDgMeshFaceLoops::cast(back)->getPointsNumber(), 0u);
    EXPECT_EQ(OdDgMeshFaceLoops::cast(back)->getNumFaces(), 0u);

    back = reread(mesh.get());
    d.model->addElement(back.get());
    static_cast<EMeshHeader*>(back->impl())->arraysLoaded = false;
    const OdDgElementId id = back->elementId();
    back = nullptr;
    EXPECT_TRUE(id.openElement(OdDg::kForRead).isNull());
    OdDgMeshFaceLoopsPtr second = OdDgMeshFaceLoops::cast(id.openElement(OdDg::kForRead));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->getNumFaces(), 0u);
}

// The generated designs load through the database: every mesh opens with the arrays its
// records hold.
TEST(MeshSets, GeneratedDesignsLoad) {
    const std::string dir = kEnv->host().root() + "/meshgen";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/mesh_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()), 0);
    cadkit::FileAccessScope scope({dir});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(dir + "/mesh_splits.dgn"));
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    std::vector<OdUInt32> counts;
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgMeshPtr mesh = OdDgMesh::cast(it->currentId().openElement(OdDg::kForRead));
        ASSERT_TRUE(mesh);
        counts.push_back(mesh->getCount());
        if (auto loops = OdDgMeshFaceLoops::queryPtr(mesh.get()); loops && loops->getNumFaces() == 10000) {
            EXPECT_EQ(loops->loops()->params.size(), 16259u);
            EXPECT_EQ(loops->loops()->paramIndexLoops.size(), 10000u);
        }
    }
    EXPECT_EQ(counts, (std::vector<OdUInt32>{10839, 5419, 10000, 6504, 1807}));
}

// ---- drawing ----

namespace {

std::string drawn(Design& d, const std::vector<const OdGiDrawable*>& drawables,
                  OdGiRegenType regen = kOdGiStandardDisplay) {
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    options.regenType = regen;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    for (const OdGiDrawable* e : drawables) recorder.drawCatching(e);
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

// Four faces over a 3 x 3 block of points: quads, a quad with its second edge hidden and two
// triangles sharing a hidden diagonal.
OdDgMeshFaceLoopsPtr block(Design& d, OdUInt32 color = 3) {
    auto m = OdDgMeshFaceLoops::createObject();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) m->addPoint(OdGePoint3d(x, y, 0));
    d.add(m, color);
    m->addFace(face({1, 2, 5, 4}));
    m->addFace(face({2, -3, 6, 5}));
    m->addFace(face({4, 5, -8, 7}));
    m->addFace(face({-5, 6, 9}));
    m->addFace(face({5, -9, 8}));
    return m;
}

std::vector<OdDgMeshFaceVertex> colored(OdDgMeshFaceLoops::VertexData face, OdUInt32 index, OdGePoint3d rgb) {
    for (auto& v : face) {
        v.colorIndex = index;
        v.doubleColor = rgb;
    }
    return face;
}

}  // namespace

TEST(MeshGolden, HiddenEdges) {
    Design d;
    OdDgMeshFaceLoopsPtr m = block(d);
    CADKIT_EXPECT_GOLDEN(drawn(d, {m.get()}), "mesh_hidden_edges.gilog");
}

// Colour-table faces through the drawing context; double colours clamped; the no-colour entry
// takes the element's colour.
TEST(MeshGolden, FaceColors) {
    Design d;
    OdDgMeshFaceLoopsPtr table = block(d);
    table->setUseColorTable(true);
    const OdUInt32 indexes[] = {1, 2, 4, 1, 6};
    for (OdUInt32 f = 0; f < 5; ++f) {
        OdDgMeshFaceLoops::VertexData v;
        table->getFace(f, v);
        table->setFace(f, colored(v, indexes[f], {}));
    }
    OdDgMeshFaceLoopsPtr doubles = block(d, 5);
    doubles->setUseDoubleColors(true);
    const OdGePoint3d rgb[] = {{1, 0.5, 0}, {0.2, 0.4, 0.6}, {1.5, 0, 0}, {0, 1, 1}, {-1, -1, -1}};
    for (OdUInt32 f = 0; f < 5; ++f) {
        OdDgMeshFaceLoops::VertexData v;
        doubles->getFace(f, v);
        doubles->setFace(f, colored(v, 0, rgb[f]));
    }
    // (1.5, 0, 0) is no colour to a face record: it takes the element's, as (-1, -1, -1) does. A
    // stored double colour past 1 is clamped when drawn.
    doubles->loops()->doubleColors.push_back(OdGePoint3d(2.0, -0.5, 0.5));
    doubles->loops()->doubleColorIndexLoops[3].assign(3, static_cast<OdInt32>(doubles->loops()->doubleColors.size()));
    CADKIT_EXPECT_GOLDEN(drawn(d, {table.get(), doubles.get()}), "mesh_face_colors.gilog");
}

TEST(MeshGolden, TrianglesQuadsGridsAndAnEmptyCloud) {
    Design d;
    auto tris = d.add(OdDgMeshTriangleList::createObject(), 1);
    const OdGePoint3d t[3] = {{0, 0, 0}, {1, 2, 0}, {0, 1, 5}};
    tris->addTriangle(t);
    const OdGePoint3d t2[3] = {{2, 0, 0}, {3, 0, 0}, {2.5, 1, 1}};
    tris->addTriangle(t2);
    auto quads = d.add(OdDgMeshQuadList::createObject(), 2);
    const OdGePoint3d q[4] = {{0, 3, 0}, {1, 3, 0}, {1, 4, 0}, {0, 4, 1}};
    quads->addQuad(q);
    auto tgrid = d.add(OdDgMeshTriangleGrid::createObject(), 4);
    tgrid->setRows(grid(3, 2));
    auto qgrid = d.add(OdDgMeshQuadGrid::createObject(), 6);
    qgrid->setRows(grid(2, 3));
    auto cloud = d.add(OdDgMeshPointCloud::createObject(), 7);
    cloud->setPoints(line(4));
    auto empty = d.add(OdDgMeshPointCloud::createObject(), 7);
    CADKIT_EXPECT_GOLDEN(drawn(d, {tris.get(), quads.get()}), "mesh_triangles_quads.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(d, {tgrid.get()}), "mesh_triangle_grid.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(d, {qgrid.get()}), "mesh_quad_grid.gilog");
    CADKIT_EXPECT_GOLDEN(drawn(d, {cloud.get(), empty.get()}), "mesh_empty_point_cloud.gilog");
}

// A quad grid's drawn faces, projected on z = 0, cover what its quads do (shapely's union area).
TEST(MeshDrawing, QuadGridAreaAgainstShapely) {
    Design d;
    auto g = d.add(OdDgMeshQuadGrid::createObject());
    Rows rows = grid(7, 9, 10.0, 3.0);
    rows[3][4].x += 4.0;  // a bent cell
    g->setRows(rows);
    const std::string path = kEnv->host().root() + "/quad_grid.txt";
    {
        std::ofstream out(path);
        out.precision(17);
        for (const auto& r : rows) {
            out << "row";
            for (const OdGePoint3d& p : r) out << ' ' << p.x << ' ' << p.y;
            out << '\n';
        }
        out << drawn(d, {g.get()});
    }
    EXPECT_EQ(std::system(("/usr/bin/python3 '" DGN_GEOMETRY_DIR "/mesh_area_check.py' '" + path + "'").c_str()), 0);
}

// A face naming a vertex past the points, or with a vertex that is no finite number, is left
// out with one warning; the good faces draw.
TEST(MeshDrawing, BadFacesAreDroppedWithOneWarning) {
    Design d;
    auto m = OdDgMeshFaceLoops::createObject();
    for (int i = 0; i < 4; ++i) m->addPoint(OdGePoint3d(i, i % 2, 0));
    m->addPoint(OdGePoint3d(std::numeric_limits<double>::quiet_NaN(), 0, 0));
    d.add(m);
    m->addFace(face({1, 2, 3}));
    m->addFace(face({1, 2, 99}));
    m->addFace(face({2, 3, 4}));
    m->addFace(face({1, 2, 5}));
    m->loops()->vertexLoops.push_back({1, -2147483647, 3});
    kEnv->host().clearWarnings();
    const std::string log = drawn(d, {m.get()});
    EXPECT_NE(log.find("faces=(3,0,1,2,3,1,2,3)"), std::string::npos) << log;
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
    OdGeExtents3d box;
    EXPECT_EQ(m->getGeomExtents(box), eOk);
    EXPECT_EQ(box.maxPoint(), OdGePoint3d(3, 1, 0));
}

// Sixty faces sharing three colour-table entries: each entry is asked of the drawing context
// once, and every face carries its entry's colour.
TEST(MeshDrawing, FaceColorsResolvedOncePerTableEntry) {
    struct Counting : OdGiContextForDgDatabase {
        std::map<OdUInt32, int> asked;
        bool getColor(OdUInt32 color, OdCmEntityColor& out, OdDgLevelTableRecordPtr level,
                      bool useLevelOverrides) override {
            ++asked[color];
            return OdGiContextForDgDatabase::getColor(color, out, level, useLevelOverrides);
        }
    };
    Design d;
    auto m = OdDgMeshFaceLoops::createObject();
    for (int i = 0; i < 62; ++i) m->addPoint(OdGePoint3d(i / 2, i % 2, 0));
    d.add(m, 3);
    for (OdInt32 f = 0; f < 60; ++f) m->addFace(face({f + 1, f + 2, f + 3}));
    m->setUseColorTable(true);
    m->loops()->colorTable = {4, 5, 6};
    std::string expected;
    for (std::size_t f = 0; f < 60; ++f) {
        m->loops()->colorIndexLoops[f].assign(3, OdInt32(f % 3 + 1));
        expected += std::string(f ? "," : "") + "C7:" + std::to_string(4 + f % 3);
    }
    OdStaticRxObject<Counting> context;
    context.setDatabase(d.db.get());
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.drawCatching(m.get());
    context.setDatabase(nullptr);
    const std::string log = recorder.log().toText();
    EXPECT_NE(log.find("faceTrueColors=[" + expected + "]"), std::string::npos) << log;
    for (OdUInt32 color : {4u, 5u, 6u}) EXPECT_EQ(context.asked[color], 1) << color;
}

// ---- explode, transforms and copies ----

namespace {

// An overrule of 3D lines drawing, for the lines it was given, what the test says instead.
class DrawInstead : public OdGiDrawableOverrule {
public:
    bool isApplicable(const OdRxObject* subject) const override { return draws.count(subject) != 0; }
    bool worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* wd) override {
        draws.at(subject)(wd);
        return true;
    }
    std::map<const OdRxObject*, std::function<void(OdGiWorldDraw*)>> draws;
};

class MeshExplode : public ::testing::Test {
protected:
    void SetUp() override {
        OdRxOverrule::addOverrule(OdDgLine3d::desc(), &overrule_);
        OdRxOverrule::setIsOverruling(true);
    }
    void TearDown() override {
        OdRxOverrule::setIsOverruling(false);
        OdRxOverrule::removeOverrule(OdDgLine3d::desc(), &overrule_);
    }
    OdDgElementPtr element(std::function<void(OdGiWorldDraw*)> draw) {
        OdDgLine3dPtr line = design_.add(OdDgLine3d::createObject(), 4);
        overrule_.draws[line.get()] = std::move(draw);
        return OdDgElementPtr(line.get());
    }
    // The log's geometry: handles and the drawn class left out, each triangle of a shell's face
    // list starting at its lowest vertex (a triangulation may start a face elsewhere).
    std::string geometry(const std::vector<const OdGiDrawable*>& drawables) {
        std::string log = std::regex_replace(drawn(design_, drawables), std::regex("draw \\S+ h=\\S+"), "draw *");
        std::smatch m;
        if (!std::regex_search(log, m, std::regex("faces=\\(([0-9,]+)\\)"))) return log;
        std::vector<int> v;
        std::stringstream in(m[1].str());
        for (std::string item; std::getline(in, item, ',');) v.push_back(std::stoi(item));
        std::string faces;
        for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
            std::rotate(v.begin() + long(i) + 1, std::min_element(v.begin() + long(i) + 1, v.begin() + long(i) + 4),
                        v.begin() + long(i) + 4);
            for (int k = 0; k < 4; ++k) faces += std::to_string(v[i + std::size_t(k)]) + ",";
        }
        return m.prefix().str() + "faces=(" + faces + ")" + m.suffix().str();
    }
    Design design_;
    OdStaticRxObject<DrawInstead> overrule_;
};

}  // namespace

// What an element drew as a shell its explode's mesh elements draw again, their faces filled.
TEST_F(MeshExplode, ExplodedMeshesDrawWhatTheElementDrew) {
    const OdGePoint3d v[5] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 1}, {0, 3, 0}, {2, 5, 2}};
    const OdInt32 faces[] = {3, 0, 1, 2, 3, 0, 2, 3, 3, 3, 2, 4};
    const OdUInt8 visible[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const OdDgElementPtr e = element([&](OdGiWorldDraw* wd) {
        OdGiEdgeData edges;
        edges.setVisibility(visible);
        wd->geometry().shell(5, v, 12, faces, &edges);
    });
    OdRxObjectPtrArray parts;
    ASSERT_EQ(e->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 1);
    OdDgMeshFaceLoopsPtr mesh = OdDgMeshFaceLoops::cast(parts[0]);
    ASSERT_TRUE(mesh);
    mesh->impl()->setDatabase(design_.db.get());
    const std::string filled = std::regex_replace(geometry({e.get()}), std::regex("(  shell [^\n]*\n)"),
                                                  "  set fillType 1\n$1  set fillType 2\n");
    EXPECT_EQ(geometry({mesh.get()}), filled);
    // What it stored into its matrices comes back from its records.
    OdDgMeshFaceLoopsPtr back = OdDgMeshFaceLoops::cast(reread(mesh.get()));
    EXPECT_EQ(back->loops()->vertexLoops, mesh->loops()->vertexLoops);
    EXPECT_EQ(back->loops()->points, mesh->loops()->points);
}

// A shell of 40,000 vertices explodes into mesh elements no larger than a mesh holds, with
// every face.
TEST_F(MeshExplode, ShellOf40000VerticesExplodesIntoMeshes) {
    std::vector<OdGePoint3d> v;
    for (int i = 0; i < 40000; ++i) v.emplace_back(i / 2, i % 2, (i / 2) % 5);
    std::vector<OdInt32> faces;
    for (int i = 0; i + 2 < 40000; ++i) faces.insert(faces.end(), {3, i, i + 1, i + 2});
    const OdDgElementPtr e =
        element([&](OdGiWorldDraw* wd) { wd->geometry().shell(40000, v.data(), OdInt32(faces.size()), faces.data()); });
    OdRxObjectPtrArray parts;
    ASSERT_EQ(e->explodeToElements(parts), eOk);
    ASSERT_GE(parts.size(), 2);
    OdUInt32 total = 0;
    for (const OdRxObjectPtr& p : parts) {
        OdDgMeshFaceLoopsPtr m = OdDgMeshFaceLoops::cast(p);
        ASSERT_TRUE(m);
        EXPECT_LE(m->getPointsNumber(), 32766u);
        total += m->getNumFaces();
        // Stored whole: the coordinates are as many values as the points have.
        OdInt32 values = 0;
        for (OdInt32 c : countsOf(m.get(), 2)) values += c;
        EXPECT_EQ(OdUInt32(values), 3 * m->getPointsNumber());
    }
    EXPECT_EQ(total, 39998u);
}

TEST(MeshKinds, OwnExplodeIntoShapes) {
    Design d;
    auto g = d.add(OdDgMeshTriangleGrid::createObject());
    g->setRows(grid(2, 2));
    OdRxObjectPtrArray parts;
    ASSERT_EQ(g->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 2);
    auto s = OdDgShape3d::cast(parts[0]);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->getVerticesCount(), 4u);
    EXPECT_EQ(s->getVertexAt(1), g->getGridPoint(0, 1));
    EXPECT_EQ(s->getColorIndex(), 3u);

    auto cloud = d.add(OdDgMeshPointCloud::createObject());
    cloud->setPoints(line(3));
    parts.clear();
    EXPECT_EQ(cloud->explodeToElements(parts), eCannotExplodeEntity);
    auto empty = d.add(OdDgMeshQuadGrid::createObject());
    EXPECT_EQ(empty->explodeToElements(parts), eCannotExplodeEntity);
    EXPECT_EQ(parts.size(), 0);

    auto loops = d.add(OdDgMeshFaceLoops::createObject());
    for (int i = 0; i < 3; ++i) loops->addPoint(OdGePoint3d(i, i * i, 0));
    loops->addFace(face({1, 2, 3, 1}));
    loops->addFace(face({1, 2, 3}));
    loops->addFace(face({1, 2}));
    ASSERT_EQ(loops->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(OdDgShape3d::cast(parts[0])->getVerticesCount(), 4u);
    EXPECT_EQ(OdDgShape3d::cast(parts[1])->getVerticesCount(), 4u);
}

// Transforms move the arrays and the stored coordinates alike; other data sets stay.
TEST(MeshKinds, TransformsMoveArraysAndComponents) {
    auto list = OdDgMeshQuadList::createObject();
    const OdGePoint3d q[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 2}};
    list->addQuad(q);
    list->storeArrays();
    ASSERT_EQ(list->transformBy(OdGeMatrix3d::translation(OdGeVector3d(10, 0, 0))), eOk);
    OdGePoint3d got[4];
    list->getQuad(0, got);
    EXPECT_EQ(got[3], OdGePoint3d(10, 1, 2));
    OdDgMeshQuadListPtr back = OdDgMeshQuadList::cast(reread(list.get()));
    back->getQuad(0, got);
    EXPECT_EQ(got[3], OdGePoint3d(10, 1, 2));

    auto mesh = OdDgMeshFaceLoops::createObject();
    for (int i = 0; i < 3; ++i) mesh->addPoint(OdGePoint3d(i, 1, 0));
    mesh->addFace(face({1, 2, 3}));
    mesh->setUseNormals(true);
    mesh->storeArrays();
    mesh->meshImpl()->scaleBy(2.0);
    EXPECT_EQ(mesh->getPoint(2), OdGePoint3d(4, 2, 0));
    OdDgMeshFaceLoopsPtr scaled = OdDgMeshFaceLoops::cast(reread(mesh.get()));
    EXPECT_EQ(scaled->getPoint(2), OdGePoint3d(4, 2, 0));
    EXPECT_EQ(scaled->loops()->normals[2], OdGeVector3d(0, 0, 1));
}

// The 2D copy of a mesh open for read takes flattened coordinates of its own; the mesh and its
// matrices stay as they were.
TEST(MeshKinds, CopyIn2dLeavesTheSourceAlone) {
    Design d;
    auto tris = d.add(OdDgMeshTriangleList::createObject());
    const OdGePoint3d t[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    tris->addTriangle(t);
    tris->storeArrays();
    const OdDgElementId id = tris->elementId();
    tris = nullptr;
    OdDgMeshTriangleListPtr source = OdDgMeshTriangleList::cast(id.openElement(OdDg::kForRead));
    ASSERT_TRUE(source);
    std::vector<OdBinaryData> before;
    auto records = [&](const OdDgMesh* m) {
        std::vector<OdBinaryData> out;
        for (OdDgElementIteratorPtr it = m->meshImpl()->newComponentIterator(); !it->isDone(); it->advance()) {
            OdDgMatrixHeaderPtr h = OdDgMatrixHeader::cast(it->currentId().openElement().get());
            for (OdDgElementIteratorPtr c = h->createIterator(); !c->isDone(); c->advance())
                out.push_back(dgn::writeElementRecord(c->currentId().openElement().get()));
        }
        return out;
    };
    before = records(source.get());
    OdDgMeshTriangleListPtr flat = OdDgMeshTriangleList::cast(source->convertTo2d());
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->meshImpl()->is3d());
    OdGePoint3d got[3];
    flat->getTriangle(0, got);
    EXPECT_EQ(got[0], OdGePoint3d(1, 2, 0));
    OdDgMeshTriangleListPtr flatBack = OdDgMeshTriangleList::cast(reread(flat.get()));
    flatBack->getTriangle(0, got);
    EXPECT_EQ(got[2], OdGePoint3d(7, 8, 0));
    EXPECT_EQ(records(source.get()), before);
    source->getTriangle(0, got);
    EXPECT_EQ(got[0], OdGePoint3d(1, 2, 3));
    EXPECT_EQ(source->convertTo3d().get(), source.get());
}

// ---- hostile input ----

// The hostile design: a data count of 2^32 - 1, a grid of rows of no points and one of no rows,
// NaN coordinates, faces naming vertices past the points or at 2^31 - 1, a colour table without
// its loops. Every mesh opens (or fails to, with 40), draws, finds its extents and explodes
// without a crash, bounded by what the records hold.
TEST(MeshHostile, DesignOpensDrawsAndExplodes) {
    const std::string dir = kEnv->host().root() + "/meshhostile";
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/mesh_gen.py' '" + dir + "' >/dev/null 2>&1").c_str()), 0);
    cadkit::FileAccessScope scope({dir});
    Design d;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    db->readFile(OdString::fromUtf8(dir + "/mesh_hostile.dgn"));
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    std::vector<std::string> kinds;
    std::vector<OdUInt32> counts;
    int refused = 0;
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (!e) {
            ++refused;
            e = it->currentId().openElement(OdDg::kForRead);
        }
        ASSERT_TRUE(e);
        kinds.push_back(e->isA()->name().toUtf8());
        counts.push_back(OdDgMesh::cast(e)->getCount());
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db.get());
        cadkit::record::RecorderOptions options;
        options.resolveResources = false;
        cadkit::record::GiRecorder recorder(&context, options);
        EXPECT_NO_THROW(recorder.drawCatching(e.get()));
        OdGeExtents3d box;
        EXPECT_EQ(e->getGeomExtents(box), eOk);
        OdRxObjectPtrArray parts;
        try {
            e->explodeToElements(parts);
        } catch (const OdError& error) {
            // A face past the points: the explode of face loops stops there.
            EXPECT_EQ(error.code(), eInvalidInput);
        }
        context.setDatabase(nullptr);
    }
    EXPECT_EQ(refused, 0) << "the design's read loaded them";
    EXPECT_EQ(kinds, (std::vector<std::string>{"OdDgMeshPointCloud", "OdDgMeshTriangleGrid", "OdDgMeshQuadGrid",
                                               "OdDgMeshQuadGrid", "OdDgMeshFaceLoops", "OdDgMeshFaceLoops",
                                               "OdDgMeshFaceLoops"}));
    // What failed to load is empty: the cloud whose data a proxy kept, the grid of rows of no
    // points, the face loops with a colour table but no colour loops.
    EXPECT_EQ(counts, (std::vector<OdUInt32>{0, 0, 0, 3, 2, 4, 0}));
}

// Arrays given through the interface: a grid of 0 x N, rows of different lengths, NaN points.
TEST(MeshHostile, ArraysThroughTheInterface) {
    Design d;
    auto g = d.add(OdDgMeshQuadGrid::createObject());
    g->setRows(Rows(5));
    EXPECT_EQ(g->getColumnCount(), 0u);
    EXPECT_EQ(drawn(d, {g.get()}).find("mesh rows"), std::string::npos);
    Rows ragged = grid(3, 3);
    ragged[1].pop_back();
    EXPECT_EQ(errorCode([&] { g->setRows(ragged); }), eInvalidInput);
    Rows holed = grid(3, 3);
    holed[1][1].x = std::numeric_limits<double>::quiet_NaN();
    g->setRows(holed);
    kEnv->host().clearWarnings();
    // No cell touches a finite corner only around the NaN: every cell has it as a corner.
    const std::string log = drawn(d, {g.get()});
    EXPECT_EQ(log.find("mesh rows"), std::string::npos) << log;
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
    g->storeArrays();
    OdDgMeshQuadGridPtr back = OdDgMeshQuadGrid::cast(reread(g.get()));
    EXPECT_EQ(back->getColumnCount(), 3u);
}

// ---- face records ----

TEST(MeshFaces, RecordsColoursAndCompaction) {
    Design d;
    auto m = d.add(OdDgMeshFaceLoops::createObject(), 9);
    for (int i = 0; i < 4; ++i) m->addPoint(OdGePoint3d(i, 0, 0));
    m->addFace(face({1, -2, 3}));
    m->addFace(face({1, 2, 3, 4}));
    OdDgMeshFaceLoops::VertexData v;
    m->getFace(0, v);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ((std::vector<bool>{v[0].visible, v[1].visible, v[2].visible}), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(v[1].vertexIndex, 1);
    EXPECT_EQ(errorCode([&] { m->getFace(2, v); }), eInvalidInput);

    // The colour table starts as the element's colour; a record without a colour takes it,
    // appended once; only the entries in use are stored.
    m->setUseColorTable(true);
    EXPECT_EQ(m->loops()->colorTable, (std::vector<OdUInt32>{9}));
    EXPECT_EQ(m->loops()->colorIndexLoops, (dgn::mesh::Loops{{1, 1, 1}, {1, 1, 1, 1}}));
    m->loops()->colorTable = {4, 5, 6};
    m->loops()->colorIndexLoops = {{3, 3, 3}, {3, 3, 3, 3}};
    m->getFace(1, v);
    EXPECT_EQ(v[0].colorIndex, 6u);
    v[2].colorIndex = 0xFFFFFFFFu;
    v[3].colorIndex = 0xFFFFFFFFu;
    m->setFace(1, v);
    EXPECT_EQ(m->loops()->colorTable, (std::vector<OdUInt32>{4, 5, 6, 9}));
    m->loops()->compactColorTable();
    EXPECT_EQ(m->loops()->colorTable, (std::vector<OdUInt32>{6, 9}));
    EXPECT_EQ(m->loops()->colorIndexLoops, (dgn::mesh::Loops{{1, 1, 1}, {1, 1, 2, 2}}));

    // Double colours match within 1e-10.
    EXPECT_EQ(m->loops()->findDoubleColor({0.5, 0.5, 0.5}), -1);
    m->loops()->doubleColors = {{0.5 + 5e-11, 0.5, 0.5}, {0.5 + 2e-10, 0.5, 0.5}};
    EXPECT_EQ(m->loops()->findDoubleColor({0.5, 0.5, 0.5}), 0);
    EXPECT_EQ(m->loops()->findDoubleColor({0.5 + 2.5e-10, 0.5, 0.5}), 1);

    // Normals in use: a new point gets (0, 0, 1); a new face gets a normal loop.
    m->setUseNormals(true);
    EXPECT_EQ(m->loops()->normalIndexLoops[0], (std::vector<OdInt32>{1, 2, 3}));
    EXPECT_EQ(m->addPoint(OdGePoint3d(9, 9, 9)), 4u);
    EXPECT_EQ(m->loops()->normals.size(), 5u);
    EXPECT_EQ(m->addFace(face({5, 1, 2})), 2u);
    EXPECT_EQ(m->loops()->normalIndexLoops.size(), 3u);
    EXPECT_EQ(m->loops()->normalIndexLoops[2], (std::vector<OdInt32>{5, 1, 2}));
    // A reversed normal reads negated.
    m->loops()->normalIndexLoops[0][1] = -2;
    m->loops()->normals[1] = OdGeVector3d(0, 1, 0);
    m->getFace(0, v);
    EXPECT_EQ(v[1].normal, OdGeVector3d(0, -1, 0));

    // A loop value outside its table is an index error, for the face and for the compaction.
    m->loops()->colorIndexLoops[0][0] = 7;
    EXPECT_EQ(errorCode([&] { m->getFace(0, v); }), eInvalidIndex);
    EXPECT_EQ(errorCode([&] { m->loops()->compactColorTable(); }), eInvalidIndex);
    // A close that cannot store says so and keeps the element's matrices as they were.
    kEnv->host().clearWarnings();
    const OdDgElementId id = m->elementId();
    m = nullptr;
    EXPECT_EQ(kEnv->host().warningTexts().size(), 1u);
    EXPECT_TRUE(id.openElement(OdDg::kForRead));
}
