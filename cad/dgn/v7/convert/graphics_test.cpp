// The graphic families of V7 designs against GDAL: every vertex, text origin and text that
// `ogrinfo -al` reads equals ours within one unit of resolution after the units and the global
// origin (GDAL's seeds and smalltest.dgn, designs ogr2ogr writes at test time in 2D and 3D, and
// the designs make_v7.py writes); every point GDAL strokes an arc with lies within one unit of
// resolution of our arc. Then what the families decode on their own: the sweep, the text
// encodings, cells and library cells, text nodes (one from an element buffer), and damaged elements.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

#include "cells/cell_classes.h"
#include "cells/stores.h"
#include "database/v7_io_module.h"
#include "geometry/arcs.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "models/model_classes.h"
#include "module/module.h"
#include "testing/dgn_test_host.h"
#include "text/text_element.h"
#include "text/text_nodes.h"
#include "v7/convert/graphics.h"
#include "v7/testing/v7_builder.h"
#include "testing/run_tool.h"

namespace fs = std::filesystem;

namespace {

// gtest takes ownership of the environment and destroys it after the run, so nothing here may
// delete it. The raw pointer is kept only so that tests can reach the host and its warnings.
// Registration happens during static initialisation, before the tests start.
dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));
// One services object serves each database that load() creates. Being static, it outlives the
// databases the tests hold.
OdStaticRxObject<OdDgHostAppServices> gServices;

std::string run(const std::string& command) { return dgn::testing::runOutput(command); }
// Wraps a path for the shell, so that spaces in it do not split the argument. The path itself must
// hold no single quote.
std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// ---- what ogrinfo reads ----

struct Feature {
    // A feature is appended only on its own header line and numbered at once, so -1 does not
    // survive the parse.
    long fid = -1;
    int type = 0;
    std::string text;
    // A size of -1 means that no label gave one, and compareWithOgrinfo then skips the height. The
    // angle has no such mark: without one in the label it stays 0 and is still compared in 2D.
    double size = -1, angle = 0;
    std::vector<std::vector<OdGePoint3d>> parts;  // the geometry's rings or strings
};

// Reads the coordinates in one pass over the characters: a space ends a number, a comma ends a
// point, a closing parenthesis ends a point and its part. "POLYGON ((0 0,5 0,5 5,0 0))" gives one
// part of four points, "MULTILINESTRING ((0 0,1 1),(2 2,3 3))" two parts of two.
std::vector<std::vector<OdGePoint3d>> parseWkt(const std::string& wkt) {
    std::vector<std::vector<OdGePoint3d>> parts;
    const bool z = wkt.find(" Z ") != std::string::npos || wkt.find(" Z(") != std::string::npos;
    // The geometry keyword is cut off here, since its letters would otherwise be gathered as a
    // number and make std::stod throw. The caller's pattern guarantees that there is a parenthesis
    // to find.
    std::string inner = wkt.substr(wkt.find('('));
    // Points into `parts`, whose elements may move when it grows. That is sound because a new part
    // is appended only while this is null, and each closing parenthesis sets it back to null.
    std::vector<OdGePoint3d>* current = nullptr;
    std::string number;
    std::vector<double> values;
    const auto endPoint = [&] {
        if (!number.empty()) values.push_back(std::stod(number)), number.clear();
        // No values are pending at the second parenthesis of "))" or at the comma of "),(", so
        // those characters must not produce a point.
        if (values.empty()) return;
        if (!current) parts.emplace_back(), current = &parts.back();
        current->push_back(
            OdGePoint3d(values[0], values.size() > 1 ? values[1] : 0, z && values.size() > 2 ? values[2] : 0));
        values.clear();
    };
    int depth = 0;
    for (char c : inner) {
        if (c == '(') {
            ++depth;
            continue;
        }
        if (c == ')') {
            endPoint();
            current = nullptr;
            --depth;
            continue;
        }
        if (c == ',') {
            endPoint();
            continue;
        }
        if (c == ' ') {
            if (!number.empty()) values.push_back(std::stod(number)), number.clear();
            continue;
        }
        number.push_back(c);
        // A part begins with the first character of a number rather than with a parenthesis. In
        // "((0 0" the two parentheses therefore open one part and leave no empty one before it.
        if (!current && depth > 0) {
            parts.emplace_back();
            current = &parts.back();
        }
    }
    return parts;
}

// Works line by line, and what follows a feature's header line belongs to the last feature
// appended. Output without such a line gives an empty list, which the caller sees as a difference
// in the counts.
std::vector<Feature> gdalFeatures(const fs::path& file) {
    std::vector<Feature> out;
    std::istringstream lines(run("ogrinfo -ro -al -q " + quoted(file) + " 2>/dev/null"));
    const std::regex fid(R"(^OGRFeature\(\w+\):(\d+))");
    // Matches an indented attribute line such as "  Type (Integer) = 17", with the name in the
    // first group and the rest of the line in the second. An empty value still matches.
    const std::regex field(R"(^  (\w+) \(\w+\) = (.*)$)");
    // Takes the number between "s:" and the ground unit "g" of the style's label, so "s:0.300g"
    // gives 0.300.
    const std::regex label(R"(LABEL\(.*s:([-0-9.e]+)g)");
    const std::regex angle(R"(LABEL\(.*,a:([-0-9.e]+))");
    const std::regex geometry(
        R"(^  (POINT|LINESTRING|POLYGON|MULTILINESTRING|MULTIPOLYGON|GEOMETRYCOLLECTION)( Z)? ?\()");
    std::string line;
    std::smatch m;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, m, fid)) {
            out.emplace_back();
            out.back().fid = std::stol(m[1]);
            continue;
        }
        // Skips whatever is printed ahead of the first feature, and keeps out.back() below from
        // being called on an empty vector.
        if (out.empty()) continue;
        Feature& f = out.back();
        if (std::regex_match(line, m, field)) {
            if (m[1] == "Type") f.type = std::stoi(m[2]);
            if (m[1] == "Text") f.text = m[2];
        }
        if (std::regex_search(line, m, label)) f.size = std::stod(m[1]);
        if (std::regex_search(line, m, angle)) f.angle = std::stod(m[1]);
        if (std::regex_search(line, geometry)) f.parts = parseWkt(line);
    }
    return out;
}

// ---- ours ----

// One piece of an element's geometry: a vertex list, or a curve over a parameter range.
struct Piece {
    // Used only while `curve` is empty; distanceToPiece ignores the vertices of a piece that has a
    // curve.
    std::vector<OdGePoint3d> vertices;
    std::function<OdGePoint3d(double)> curve;
    // The range may run downwards, as it does when an arc's end angle is below its start angle, so
    // code that needs bounds has to order the two first.
    double from = 0, to = 0;
};

// A text fills the text, height, angle and origin and leaves the pieces empty; other elements fill
// the pieces alone. The angle is in radians and is turned into degrees only for the comparison.
struct Item {
    int type = 0;
    std::vector<Piece> pieces;
    std::string text;
    double height = 0, angle = 0;
    OdGePoint3d origin;
};

// The lambda holds its own copy of the arc, because the element it was read from may be closed
// long before the piece is evaluated.
Piece arcPiece(const OdGeEllipArc3d& arc) {
    Piece p;
    p.curve = [arc](double t) { return arc.evalPoint(t); };
    p.from = arc.startAng(), p.to = arc.endAng();
    return p;
}
// Lifts the plane arc to z 0, so that 2D and 3D designs go through the same distance code.
Piece arcPiece(const OdGeEllipArc2d& arc) {
    Piece p;
    p.curve = [arc](double t) {
        const OdGePoint2d q = arc.evalPoint(t);
        return OdGePoint3d(q.x, q.y, 0);
    };
    p.from = arc.startAng(), p.to = arc.endAng();
    return p;
}

OdGePoint3d flat(const OdGePoint2d& p) { return OdGePoint3d(p.x, p.y, 0); }

// Appends the geometry of one element and answers false for a kind it does not handle, which makes
// itemsOf leave the element out. It appends rather than assigns, so that the links of a chain can
// gather in one list.
bool piecesOf(OdDgElement* e, std::vector<Piece>& out) {
    if (auto l = OdDgLine2d::queryPtr(e)) {
        // The empty braces leave the curve unset, and that is what marks the piece as a vertex
        // list.
        out.push_back({{flat(l->getStartPoint()), flat(l->getEndPoint())}, {}, 0, 0});
    } else if (auto l3 = OdDgLine3d::queryPtr(e)) {
        out.push_back({{l3->getStartPoint(), l3->getEndPoint()}, {}, 0, 0});
    } else if (auto v = OdDgMultiVertex2d::queryPtr(e)) {
        Piece p;
        for (OdUInt32 i = 0; i < v->getVerticesCount(); ++i) p.vertices.push_back(flat(v->getVertexAt(i)));
        out.push_back(p);
    } else if (auto v3 = OdDgMultiVertex3d::queryPtr(e)) {
        Piece p;
        for (OdUInt32 i = 0; i < v3->getVerticesCount(); ++i) p.vertices.push_back(v3->getVertexAt(i));
        out.push_back(p);
    } else if (auto a = OdDgArc2d::queryPtr(e)) {
        out.push_back(arcPiece(a->getEllipticalArc()));
    } else if (auto a3 = OdDgArc3d::queryPtr(e)) {
        out.push_back(arcPiece(a3->getEllipticalArc()));
    } else if (auto s = OdDgEllipse2d::queryPtr(e)) {
        out.push_back(arcPiece(s->getEllipticalArc()));
    } else if (auto s3 = OdDgEllipse3d::queryPtr(e)) {
        out.push_back(arcPiece(s3->getEllipticalArc()));
    } else if (auto c = OdDgComplexString::queryPtr(e)) {
        // The links go through this same function into the same list, in chain order: a chain of a
        // line and an arc yields two pieces. The answer for a link is not looked at, so a link of
        // an unhandled kind adds nothing and the chain still counts as geometry.
        for (OdDgElementIteratorPtr it = c->createIterator(); !it->isDone(); it->advance())
            piecesOf(it->currentId().openElement(OdDg::kForRead).get(), out);
    } else if (auto cs = OdDgComplexShape::queryPtr(e)) {
        for (OdDgElementIteratorPtr it = cs->createIterator(); !it->isDone(); it->advance())
            piecesOf(it->currentId().openElement(OdDg::kForRead).get(), out);
    } else {
        return false;
    }
    return true;
}

// The model's graphics in file order as GDAL lists them: cells and text nodes by their
// components, chains as one item.
void itemsOf(OdDgElement* e, std::vector<Item>& out) {
    // A header makes no item of its own; its components are flattened into the list, nested cells
    // included. This pairs with compareWithOgrinfo, which drops GDAL's features of types 2 and 7.
    // Keeping the headers on one side only would shift every later pair.
    const auto components = [&out](OdDgElementIteratorPtr it) {
        for (; !it->isDone(); it->advance()) itemsOf(it->currentId().openElement(OdDg::kForRead).get(), out);
    };
    if (auto cell = OdDgCellHeader2d::queryPtr(e)) return components(cell->createIterator());
    if (auto cell3 = OdDgCellHeader3d::queryPtr(e)) return components(cell3->createIterator());
    if (auto node = OdDgTextNode2d::queryPtr(e)) return components(node->createIterator());
    if (auto node3 = OdDgTextNode3d::queryPtr(e)) return components(node3->createIterator());
    Item item;
    // Kept as a plain number because it is compared directly with the Type attribute ogrinfo
    // prints.
    item.type = int(e->getElementType());
    if (auto t = OdDgText2d::queryPtr(e)) {
        item.text = t->getText().toUtf8();
        item.origin = flat(t->getOrigin());
        item.height = t->getHeightMultiplier();
        item.angle = t->getRotation();
    } else if (auto t3 = OdDgText3d::queryPtr(e)) {
        item.text = t3->getText().toUtf8();
        item.origin = t3->getOrigin();
        item.height = t3->getHeightMultiplier();
        const OdDgQuaternion q = t3->getRotation();
        // Gives the turn about the z axis. For 90 degrees w and z are both 0.7071, atan2 answers
        // 45 degrees, and doubling restores 90. For a rotation about another axis this is not the
        // whole rotation; the comparison uses no angle in 3D.
        item.angle = 2 * std::atan2(q.z, q.w);
    } else if (!piecesOf(e, item.pieces)) {
        return;
    }
    out.push_back(item);
}

// The shortest distance from a point to the piece as a whole, not just to its vertices. A piece
// with neither curve nor vertices answers 1e300, so that it fails any tolerance.
double distanceToPiece(const Piece& p, const OdGePoint3d& q) {
    double best = 1e300;
    if (!p.curve) {
        for (std::size_t i = 0; i < p.vertices.size(); ++i) {
            // Each vertex is measured by itself as well, so a list of one vertex, or of coinciding
            // ones, still gets a true distance.
            best = std::min(best, p.vertices[i].distanceTo(q));
            if (i + 1 == p.vertices.size()) break;
            const OdGeVector3d d = p.vertices[i + 1] - p.vertices[i];
            const double len2 = d.dotProduct(d);
            // A repeated vertex makes a segment of no length, and the division below would then
            // give no usable parameter.
            if (len2 == 0) continue;
            // Clamping keeps the foot of the perpendicular on the segment. For (0,0) to (10,0) and
            // the point (13,4) the raw parameter is 1.3; clamped to 1 it gives the end point and a
            // distance of 5, not the 4 to the endless line.
            const double t = std::clamp((q - p.vertices[i]).dotProduct(d) / len2, 0.0, 1.0);
            best = std::min(best, (p.vertices[i] + d * t).distanceTo(q));
        }
        return best;
    }
    // The nearest of 4000 samples, refined by thirds around it.
    const int n = 4000;
    // Negative when the range runs downwards and 0 for an arc without sweep. The sampling loop
    // works with either, since it counts steps and does not compare parameters.
    const double step = (p.to - p.from) / n;
    double at = p.from;
    for (int i = 0; i <= n; ++i) {
        const double t = p.from + step * i;
        const double d = p.curve(t).distanceTo(q);
        if (d < best) best = d, at = t;
    }
    // The bracket reaches one step to each side of the best sample and is clipped to the piece's
    // own range. Without the clipping, a point beyond the end of an arc would be measured to the
    // part of the ellipse that was not drawn.
    double lo = std::max(std::min(p.from, p.to), at - std::fabs(step)),
           hi = std::min(std::max(p.from, p.to), at + std::fabs(step));
    // Each pass discards the third that cannot hold the minimum, taking the distance to have a
    // single low point within the bracket. A hundred passes leave (2/3)^100, about 2.5e-18, of its
    // width, far below what a double resolves here.
    for (int i = 0; i < 100; ++i) {
        const double a = lo + (hi - lo) / 3, b = hi - (hi - lo) / 3;
        if (p.curve(a).distanceTo(q) < p.curve(b).distanceTo(q))
            hi = b;
        else
            lo = a;
    }
    // The best sample stays in the running, so refining can never make the answer worse.
    return std::min(best, p.curve((lo + hi) / 2).distanceTo(q));
}

class V7Graphics : public ::testing::Test {
protected:
    // Runs before each test, so each one gets its own folder and freshly generated designs. A
    // failed ASSERT here keeps the test body from running, which spares the tests from checking
    // for the tools or the generated files themselves.
    void SetUp() override {
        ASSERT_EQ(::system("command -v ogrinfo >/dev/null && command -v ogr2ogr >/dev/null"), 0)
            << "gdal-bin is needed (scripts/debian-packages.txt)";
        // The process id and the test's name keep the folders of runs going on side by side apart,
        // so that TearDown of one does not remove another's files.
        dir_ = fs::temp_directory_path() / ("dgn_v7_graphics_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        const std::string cmd = "/usr/bin/python3 " + quoted(DGN_V7_GENERATOR) + " " + quoted(dir_ / "gen");
        ASSERT_EQ(::system(cmd.c_str()), 0) << cmd;
        // The host is shared by the whole process, so warnings left by an earlier test would
        // otherwise be taken for this one's.
        gEnv->host().clearWarnings();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Reads a design and always hands back a database. A read error is recorded as a failure but
    // does not stop the test, so callers may meet a design read only in part and should check what
    // they take from it.
    OdDgDatabasePtr load(const fs::path& file) {
        // The access scope has to stay alive until readFile is done, hence a named local and not a
        // temporary.
        cadkit::FileAccessScope scope({file.parent_path().string()});
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        try {
            db->readFile(OdString::fromUtf8(file.string()));
        } catch (const OdError& e) {
            ADD_FAILURE() << file << ": " << e.description().toUtf8();
        }
        return db;
    }
    // Without a name this answers the design's own model; the models made from library cells are
    // found under the cell's name, trailing blanks included. Callers test the pointer before
    // relying on it.
    static OdDgModelPtr modelOf(OdDgDatabase* db, const OdString& name = OdString(u"Default")) {
        OdDgModelTablePtr table = db->getModelTable();
        return OdDgModel::cast(table->getAt(name).openElement(OdDg::kForRead).get());
    }
    // Flattens the model through itemsOf, so the number of items can exceed the number of
    // top-level elements: a text node of three lines counts three.
    static std::vector<Item> items(OdDgModel* model) {
        std::vector<Item> out;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
            itemsOf(it->currentId().openElement(OdDg::kForRead).get(), out);
        return out;
    }

    // Every feature ogrinfo reads against our item in the same place; answers the features
    // compared. `uor` is one unit of resolution in master units.
    int compareWithOgrinfo(const fs::path& file) {
        OdDgDatabasePtr db = load(file);
        OdDgModelPtr model = modelOf(db.get());
        EXPECT_TRUE(model);
        if (!model) return 0;
        // The reciprocal of the units per master unit: a design of 10 sub-units with 1000 units
        // each has 10000 of them, which makes the tolerance 1e-4.
        const double uor = 1.0 / model->getUorsPerStorageUnit();
        const OdGePoint3d origin = model->getOriginPoint();
        const bool threeD = model->isThreeDimensional();
        // Brings a point printed by ogrinfo into our model's coordinates. Only GDAL's points are
        // moved, never ours.
        const auto gdal = [&](OdGePoint3d p) {
            // GDAL's coordinates are from the global origin; a 2D design has z 0.
            return OdGePoint3d(p.x + origin.x, p.y + origin.y, threeD ? p.z + origin.z : 0);
        };
        std::vector<Feature> theirs = gdalFeatures(file);
        // GDAL lists cell headers and text nodes without a geometry: their components follow.
        theirs.erase(
            std::remove_if(theirs.begin(), theirs.end(), [](const Feature& f) { return f.type == 2 || f.type == 7; }),
            theirs.end());
        const std::vector<Item> ours = items(model.get());
        EXPECT_EQ(ours.size(), theirs.size());
        // A difference in the counts has already been reported; the common length keeps the loop
        // within both lists. When an element is missing in the middle, the pairs after it are out
        // of step, so the count failure is the one to read first.
        const std::size_t n = std::min(ours.size(), theirs.size());
        for (std::size_t i = 0; i < n; ++i) {
            const Feature& f = theirs[i];
            const Item& o = ours[i];
            SCOPED_TRACE("feature " + std::to_string(f.fid) + " type " + std::to_string(f.type));
            EXPECT_EQ(o.type, f.type);
            if (f.type == 17) {
                EXPECT_EQ(o.text, f.text);
                if (f.parts.size() != 1u) {
                    ADD_FAILURE() << "the counts differ";
                    // Leaves only this feature, so the rest of the design is still compared. The
                    // checks below do the same for each condition that later indexing depends on.
                    continue;
                }
                EXPECT_LE(o.origin.distanceTo(gdal(f.parts[0][0])), uor);
                // GDAL gives the size to three decimals and the angle in whole degrees or so.
                if (f.size >= 0) {
                    // Rounding to three decimals moves a size by at most 0.0005: 0.1234 is printed
                    // as 0.123. One unit of resolution is added for the stored height itself.
                    EXPECT_NEAR(o.height, f.size, 0.0005 + uor);
                }
                // GDAL gives no angle to 3D texts.
                if (!threeD) {
                    EXPECT_NEAR(o.angle * 180 / 3.141592653589793, f.angle, 1e-3);
                }
                continue;
            }
            // Reached by a chain none of whose links had a known geometry, since itemsOf lists no
            // other element without pieces.
            if (o.pieces.empty()) {
                ADD_FAILURE() << "no geometry";
                continue;
            }
            // These types are matched index by index with equal counts, because a nearest-point
            // test would accept vertices in the wrong order or a vertex too few. For the other
            // types GDAL chooses the stroked points, so there are no indices to match.
            const bool vertexList = f.type == 3 || f.type == 4 || f.type == 6 || f.type == 11;
            if (vertexList) {
                // Vertex by vertex.
                if (f.parts.size() != 1u) {
                    ADD_FAILURE() << "the counts differ";
                    continue;
                }
                if (o.pieces.size() != 1u) {
                    ADD_FAILURE() << "the counts differ";
                    continue;
                }
                const auto& v = o.pieces[0].vertices;
                if (v.size() != f.parts[0].size()) {
                    ADD_FAILURE() << "the counts differ";
                    continue;
                }
                for (std::size_t k = 0; k < v.size(); ++k) EXPECT_LE(v[k].distanceTo(gdal(f.parts[0][k])), uor) << k;
                continue;
            }
            // Arcs, ellipses and chains: each point GDAL strokes on one of our pieces.
            double worst = 0;
            // The check goes from GDAL's points to our exact curves, so it does not depend on how
            // finely GDAL strokes. Only the worst distance is kept, which gives one failure for an
            // element and not one for each point.
            for (const auto& part : f.parts)
                for (const OdGePoint3d& q : part) {
                    double best = 1e300;
                    // A stroked chain does not say which link a point came from, so the nearest of
                    // all our pieces counts.
                    for (const Piece& p : o.pieces) best = std::min(best, distanceToPiece(p, gdal(q)));
                    worst = std::max(worst, best);
                }
            EXPECT_LE(worst, uor);
        }
        // The number of pairs visited, failed ones included. The caller uses it only to make sure
        // that enough was compared.
        return int(n);
    }

    // Has GDAL itself write a design from a CSV file. Each of the 12 rounds adds three geometries,
    // and this is where the 36 expected by the caller comes from. The path is returned even when
    // ogr2ogr fails; the caller asserts that the file exists.
    fs::path ogrDesign(const std::string& name, const std::string& options, bool threeD) {
        std::ofstream csv(dir_ / (name + ".csv"));
        // GDAL's CSV driver takes a column named WKT as the geometry, so the header must keep this
        // name.
        csv << "WKT,id\n";
        const char* z = threeD ? " 7" : "";
        for (int i = 0; i < 12; ++i) {
            // All coordinates are multiples of 0.125, which is 1500 units at 12 × 1000 a master
            // unit and 125 at 100 × 10, so they fall exactly on the grid of both designs. They
            // also fit the stream's default six digits, as 552.625 does.
            const double x = i * 123.25 - 400, y = i * 47.5 + 10;
            csv << "\"LINESTRING (" << x << ' ' << y << z << ',' << x + 10.5 << ' ' << y + 20.125 << z << ',' << x + 3
                << ' ' << y - 7 << z << ")\"," << i << '\n';
            // The ring repeats its first point at the end, as WKT requires of a polygon.
            csv << "\"POLYGON ((" << x << ' ' << y << z << ',' << x + 5 << ' ' << y << z << ',' << x + 5 << ' ' << y + 5
                << z << ',' << x << ' ' << y << z << "))\"," << i << '\n';
            csv << "\"LINESTRING (" << x << ' ' << y << z << ',' << x + 0.5 << ' ' << y + 0.25 << z << ")\"," << i
                << '\n';
        }
        // The file must be closed before ogr2ogr runs; rows still in the stream's buffer would be
        // missing from the design.
        csv.close();
        const fs::path out = dir_ / (name + ".dgn");
        const std::string cmd =
            "ogr2ogr -f DGN " + options + " " + quoted(out) + " " + quoted(dir_ / (name + ".csv")) + " 2>/dev/null";
        EXPECT_EQ(::system(cmd.c_str()), 0) << cmd;
        return out;
    }

    fs::path dir_;
};

// ---- against ogrinfo ----

TEST_F(V7Graphics, VerticesArcsAndTextsEqualOgrinfo) {
    struct Case {
        fs::path file;
        int atLeast;  // features compared
    };
    // The minimum guards against an empty success, since two empty lists agree as well. The seeds
    // ask for 0 and so only have to match whatever ogrinfo lists. The two ogr2ogr designs are
    // written while this list is being built.
    std::vector<Case> cases = {
        {"/usr/share/gdal/seed_2d.dgn", 0},
        {"/usr/share/gdal/seed_3d.dgn", 0},
        {fs::path(DGN_SHARED_TESTDATA) / "dgn/smalltest.dgn", 4},
        {ogrDesign("ogr2d",
                   "-dsco SEED=/usr/share/gdal/seed_2d.dgn -dsco SUB_UNITS_PER_MASTER_UNIT=12 "
                   "-dsco UOR_PER_SUB_UNIT=1000 -dsco ORIGIN=-1000,500,0",
                   false),
         36},
        {ogrDesign("ogr3d",
                   "-dsco 3D=YES -dsco SEED=/usr/share/gdal/seed_3d.dgn -dsco SUB_UNITS_PER_MASTER_UNIT=100 "
                   "-dsco UOR_PER_SUB_UNIT=10 -dsco ORIGIN=-1000,500,-20",
                   true),
         36},
        {dir_ / "gen/graphics2d.dgn", 16},
        {dir_ / "gen/graphics3d.dgn", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string());
        ASSERT_TRUE(fs::exists(c.file)) << c.file;
        EXPECT_GE(compareWithOgrinfo(c.file), c.atLeast);
    }
}

// ---- what the families decode ----

TEST_F(V7Graphics, SweepIsSignAndMagnitudeWithItsSmallestValue) {
    // One stored unit is a 360000th of a degree, here in radians, about 4.85e-8. The raw value 25
    // × 360000 = 9000000 is thus 25 degrees.
    const double unit = 3.141592653589793 / 180 / 360000;
    // The top bit is the sign and the other 31 bits are the magnitude, not two's complement. A
    // magnitude of 1 would be 4.85e-8 and is raised to 1e-7 with its sign kept, while a magnitude
    // of zero stays 0 with either sign.
    struct Case {
        OdUInt32 raw;
        double sweep;
    } cases[] = {
        {25u * 360000u, 25 * 3.141592653589793 / 180},
        {0x80000000u | 25u * 360000u, -25 * 3.141592653589793 / 180},
        {0, 0},
        {0x80000000u, 0},
        {1, 1e-7},
        {0x80000001u, -1e-7},
        {3, 3 * unit},  // 1.45e-7: above the smallest value, kept
        {0x7FFFFFFFu, 0x7FFFFFFF * unit},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(dgn7::arcSweepAngle(c.raw), c.sweep) << std::hex << c.raw;
}

// Two leading bytes choose the decoding. 0xFF 0xFE starts little-endian UTF-16, so 0xAC 0x20 is
// U+20AC; after 0xFF 0xFD each pair of 8-bit characters is swapped, so "BADC" reads "ABCD".
// Anything else is 8-bit text through the font's code page. A mark needs text behind it: the two
// bytes 0xFF 0xFE alone are two ordinary characters.
TEST_F(V7Graphics, TextEncodings) {
    struct Case {
        std::string name;
        std::vector<OdUInt8> bytes;
        OdUInt32 font;
        const char* codePage;  // registered for the font, or none
        std::u16string text;
    } cases[] = {
        {"UTF-16", {0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, 3, nullptr, u"AB"},
        {"UTF-16 odd unit cut", {0xFF, 0xFE, 0x41, 0x00, 0xAC, 0x20, 0x42}, 3, nullptr, u"A\u20AC"},
        {"UTF-16 beyond Latin", {0xFF, 0xFE, 0xA9, 0x03, 0xAC, 0x20}, 3, nullptr, u"\u03A9\u20AC"},
        {"0xFF 0xFD swapped pairs", {0xFF, 0xFD, 'B', 'A', 'D', 'C'}, 3, nullptr, u"ABCD"},
        {"0xFF 0xFD through CP1252", {0xFF, 0xFD, 0x80, 'x'}, 5, "1252", u"x\u20AC"},
        {"CP1252 through the font's page", {'c', 'a', 'f', 0xE9, ' ', 0x80}, 5, "CP1252", u"caf\u00E9 \u20AC"},
        {"CP1251 for another font", {0xC4, 0xE0}, 6, "1251", u"\u0414\u0430"},
        {"a lossy character kept", {'a', 0x81, 'b'}, 5, "1252", u"a\u0081b"},
        {"0xFF then another mark: 8-bit", {0xFF, 0x41, 0x42}, 5, "1252", u"\u00FFAB"},
        {"two bytes only: 8-bit", {0xFF, 0xFE}, 5, "1252", u"\u00FF\u00FE"},
        {"empty", {}, 3, nullptr, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registration is kept by font number beyond this call, so it is made before decoding
        // and taken back at the end of the round. Otherwise the page of one case would reach the
        // next case with the same font.
        dgn7::setFontCodePageName(c.font, c.codePage ? OdString::fromUtf8(c.codePage) : OdString());
        const OdString got = dgn7::decodeV7Text(c.bytes.data(), OdUInt32(c.bytes.size()), c.font, nullptr);
        // Compares UTF-16 units with an explicit length, so that a stray character or terminator
        // at the end shows.
        EXPECT_EQ(std::u16string(got.c_str(), std::size_t(got.getLength())), c.text);
        dgn7::setFontCodePageName(c.font, OdString());
    }
    // A swapped text of an odd length cannot be put back in pairs.
    const OdUInt8 odd[] = {0xFF, 0xFD, 'B', 'A', 'C'};
    // After the two-byte mark three bytes remain, so the last has no partner. The UTF-16 case
    // above drops its odd byte instead; here the decoder has to throw.
    EXPECT_THROW(dgn7::decodeV7Text(odd, 5, 3, nullptr), OdError);
}

// The texts of make_v7.py's texts.dgn through the whole road, the enter-data fields with them.
TEST_F(V7Graphics, TextTableThroughTheConversion) {
    // The page is registered only around the load and gone before the texts are read back. The
    // expected characters can therefore come out only if decoding happened during the conversion.
    dgn7::setFontCodePageName(3, OdString(u"1252"));
    OdDgDatabasePtr db = load(dir_ / "gen/texts.dgn");
    dgn7::setFontCodePageName(3, OdString());
    const std::vector<Item> ours = items(modelOf(db.get()).get());
    const std::u16string expected[] = {
        u"PLAIN", u"Gr\u00FC\u00DFe \u20AC\u03A9", u"AB\u20ACC", u"caf\u00E9 \u20AC", u"lossy\u0081", u"NAME: ____"};
    ASSERT_EQ(ours.size(), std::size(expected));
    for (std::size_t i = 0; i < ours.size(); ++i) {
        const OdString want(expected[i].c_str(), int(expected[i].size()));
        EXPECT_EQ(ours[i].text, want.toUtf8()) << i;
        EXPECT_NEAR(ours[i].height, 0.1, 1e-6) << i;  // 1000 units of resolution of 10000
    }
    OdDgModelPtr model = modelOf(db.get());
    OdDgElementIteratorPtr it = model->createGraphicsElementIterator();
    OdDgText2dPtr last;
    // Overwritten on every round, so it ends up holding the last element, or null if that one is
    // not a text.
    for (; !it->isDone(); it->advance()) last = OdDgText2d::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
    ASSERT_TRUE(last);
    ASSERT_EQ(last->getEnterDataFieldCount(), 2u);
    EXPECT_EQ(last->getEnterDataField(0), (EnterDataField{7, 4, 0}));
    EXPECT_EQ(last->getEnterDataField(1), (EnterDataField{1, 2, 9}));
}

// The options linkage's slant arrives as half its degrees (the unit no sample confirms yet).
TEST_F(V7Graphics, TextOptionsGiveSlantUnderlineAndSpacing) {
    OdDgDatabasePtr db = load(dir_ / "gen/options.dgn");
    std::vector<OdDgText2dPtr> texts;
    for (OdDgElementIteratorPtr it = modelOf(db.get())->createGraphicsElementIterator(); !it->isDone(); it->advance())
        if (auto t = OdDgText2d::queryPtr(it->currentId().openElement(OdDg::kForRead).get())) texts.push_back(t);
    ASSERT_EQ(texts.size(), 2u);
    // A twelfth of pi is 15 degrees.
    EXPECT_NEAR(texts[0]->getSlantAngle(), 3.141592653589793 / 12, 1e-9);
    EXPECT_TRUE(texts[0]->getSlantFlag());
    EXPECT_TRUE(texts[0]->getUnderlineFlag());
    // Starts at a value the call is not expected to give, so a mode that was never written cannot
    // pass as 1.
    int mode = -1;
    EXPECT_GT(texts[0]->getCharacterSpacing(mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(texts[1]->getSlantAngle(), 0);
    EXPECT_FALSE(texts[1]->getSlantFlag());
    EXPECT_FALSE(texts[1]->getUnderlineFlag());
    // `mode` still holds the 1 of the first text, so finding 0 afterwards shows that this call
    // wrote it. The spacing itself is not checked here.
    texts[1]->getCharacterSpacing(mode);
    EXPECT_EQ(mode, 0);
}

TEST_F(V7Graphics, CellsKeepRadix50NamesAndPlacements) {
    for (const char* name : {"graphics2d.dgn", "graphics3d.dgn"}) {
        SCOPED_TRACE(name);
        OdDgDatabasePtr db = load(dir_ / "gen" / name);
        OdDgModelPtr model = modelOf(db.get());
        int cells = 0;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            // The smart pointer keeps the element open while the queries below work on its raw
            // pointer.
            OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            if (auto c = OdDgCellHeader2d::queryPtr(e.get())) {
                ++cells;
                EXPECT_EQ(c->getName(), OdString(u"AB1   "));
                EXPECT_NEAR(c->getOrigin().x, 6.0, 1e-12);
                EXPECT_NEAR(c->getOrigin().y, 5.5, 1e-12);
                const OdGeMatrix2d m = c->getTransformation();
                // The quotient is about 0.9999983. At a tolerance of 1e-12 it is clearly distinct
                // from 1, so a scale rounded to 1 on the way would fail.
                EXPECT_NEAR(m[0][0], 214748 / 214748.36475, 1e-12);  // just under 1
                EXPECT_NEAR(m[0][1], 0.0, 1e-12);
            } else if (auto c3 = OdDgCellHeader3d::queryPtr(e.get())) {
                ++cells;
                EXPECT_EQ(c3->getName(), OdString(u"AB1   "));
                EXPECT_NEAR(c3->getOrigin().z, 0.05, 1e-12);
                EXPECT_NEAR(c3->getTransformation()[2][2], 214748 / 214748.36475, 1e-12);
            }
        }
        // Also proves that the checks in the loop ran at all: without a cell none of them would
        // have been reached.
        EXPECT_EQ(cells, 1);
    }
}

// A cell's DgnStore component goes into the V8 cell as a store component with its data.
TEST_F(V7Graphics, CellHoldsItsStoreComponent) {
    OdDgDatabasePtr db = load(dir_ / "gen/store_cell.dgn");
    OdDgCellHeader2dPtr cell;
    for (OdDgElementIteratorPtr it = modelOf(db.get())->createGraphicsElementIterator(); !it->isDone(); it->advance())
        if (auto c = OdDgCellHeader2d::queryPtr(it->currentId().openElement(OdDg::kForRead).get())) cell = c;
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->getName(), OdString(u"STORE "));
    std::vector<OdDgElementPtr> parts;
    for (OdDgElementIteratorPtr it = cell->createIterator(); !it->isDone(); it->advance())
        parts.push_back(it->currentId().openElement(OdDg::kForRead));
    ASSERT_EQ(parts.size(), 2u);
    // Looks at the implementation class to reach the raw data. The pointer belongs to the element,
    // which `parts` keeps open to the end of the test.
    const auto* store = dynamic_cast<EDgnStoreComponent*>(parts[1]->impl());
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->data.size(), 100u);
    // Each byte holds its own index, so a lost, doubled or shifted byte shows from the first wrong
    // place on.
    for (int i = 0; i < 100; ++i) EXPECT_EQ(store->data[i], OdUInt8(i)) << i;
}

TEST_F(V7Graphics, LibraryCellsBecomeModelsInTheDesignsUnits) {
    OdDgDatabasePtr db = load(dir_ / "gen/library.cel");
    OdDgModelPtr design = modelOf(db.get());
    ASSERT_TRUE(design);
    struct Want {
        const char16_t* name;
        const char16_t* description;
        std::size_t components;
        // The largest x among the vertices of the cell's components, which shows that the
        // coordinates were scaled by the design's units and not left in units of resolution.
        double farX;  // master units
    } wants[] = {{u"DOOR  ", u"A DOOR SWING", 2, 1.0}, {u"WIN   ", u"WINDOW", 1, 0.8}};
    for (const Want& w : wants) {
        SCOPED_TRACE(OdString(w.name).toUtf8());
        OdDgModelPtr model = modelOf(db.get(), OdString(w.name));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->getDescription(), OdString(w.description));
        EXPECT_EQ(model->getWorkingUnitLevel(), dgn::kMasterUnits);
        EXPECT_EQ(model->getUorsPerStorageUnit(), design->getUorsPerStorageUnit());
        EXPECT_EQ(model->getMasterUnit().name, design->getMasterUnit().name);
        EXPECT_EQ(model->getSubUnit().name, design->getSubUnit().name);
        EXPECT_NEAR(model->getOriginPoint().x, design->getOriginPoint().x, 1e-12);
        const std::vector<Item> parts = items(model.get());
        ASSERT_EQ(parts.size(), w.components);
        // Only vertex lists take part: an arc's piece has no vertices and adds nothing to the
        // extent.
        double farX = 0;
        for (const Item& it : parts)
            for (const Piece& p : it.pieces)
                for (const OdGePoint3d& v : p.vertices) farX = std::max(farX, v.x);
        EXPECT_NEAR(farX, w.farX, 1e-12);
    }
    // The last one converted is the active model; the design's own model still went to master units.
    EXPECT_EQ(OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get())->getName(),
              OdString(u"WIN   "));
    EXPECT_EQ(design->getWorkingUnitLevel(), dgn::kMasterUnits);
}

TEST_F(V7Graphics, ThreeLineTextNodeKeepsItsLineSpacingInMasterUnits) {
    for (const char* name : {"graphics2d.dgn", "graphics3d.dgn"}) {
        SCOPED_TRACE(name);
        OdDgDatabasePtr db = load(dir_ / "gen" / name);
        OdDgModelPtr model = modelOf(db.get());
        int nodes = 0;
        for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
            OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
            // A generic lambda, because the 2D and 3D nodes arrive as different pointer types
            // though the calls on them are the same.
            const auto check = [&](auto node) {
                ++nodes;
                // 3000 units of resolution of 10 × 1000 a master unit.
                EXPECT_NEAR(node->getLineSpacing(), 0.3, 1e-12);
                EXPECT_EQ(node->getTextNodeNumber(), 1u);
                int texts = 0;
                for (OdDgElementIteratorPtr c = node->createIterator(); !c->isDone(); c->advance()) ++texts;
                EXPECT_EQ(texts, 3);
            };
            if (auto n2 = OdDgTextNode2d::queryPtr(e.get())) check(n2);
            if (auto n3 = OdDgTextNode3d::queryPtr(e.get())) check(n3);
        }
        EXPECT_EQ(nodes, 1);
    }
}

// Converted from an element buffer there are no design settings and no rescale to follow: the
// node's line spacing stays as stored, in units of resolution. The model has 1000 of them a
// storage unit, so that a division by the model's units would show.
TEST(V7TextNode, LineSpacingOfAnElementBufferStaysAsStored) {
    using namespace dgn7::testing;
    dgn::testing::MemoryDesign design(false);
    // With 1000 units a storage unit, a wrongly applied division would turn the spacing of 100
    // into 0.1. With a factor of 1 both results would look alike.
    ASSERT_EQ(design.model->setStorageUnit(design.model->getStorageUnit(), 1000.0), eOk);
    OdDgn7IOModulePtr v7 = OdDgn7IOModule::cast(cadkit::dynamicLinker().getModule(OdString(dgn::kV7ModuleName)).get());
    ASSERT_TRUE(v7);
    Display node;
    node.type = 7;
    node.body = textNode2d(3, 0, 0);  // a line spacing of 100
    std::vector<Bytes> lines;
    for (const char* line : {"ONE", "TWO", "THREE"}) {
        Display t;
        // Marks the line as a component of the complex element before it, here the node, and not
        // as a text standing alone.
        t.type = 17, t.complex = true;
        t.body = text2d(line, 0, 0);
        lines.push_back(displayElement(t));
    }
    OdBinaryData data;
    // The buffer holds the node's header followed by its three lines, since one call to
    // convertElementData has to receive the whole complex element.
    for (std::uint8_t b : textNode(node, lines)) data.push_back(b);
    v7->convertElementData(design.model.get(), data);
    int nodes = 0;
    for (OdDgElementIteratorPtr it = design.model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgTextNode2dPtr n = OdDgTextNode2d::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
        if (!n) continue;
        ++nodes;
        // An exact comparison is right here, because the value should pass through without any
        // arithmetic.
        EXPECT_EQ(n->getLineSpacing(), 100.0);
        int texts = 0;
        for (OdDgElementIteratorPtr c = n->createIterator(); !c->isDone(); c->advance()) ++texts;
        EXPECT_EQ(texts, 3);
    }
    EXPECT_EQ(nodes, 1);
}

TEST_F(V7Graphics, PointStringOrientationsStayPlainIntegers) {
    OdDgDatabasePtr db2 = load(dir_ / "gen/points2d.dgn");
    OdDgPointString2dPtr p2;
    for (OdDgElementIteratorPtr it = modelOf(db2.get())->createGraphicsElementIterator(); !it->isDone(); it->advance())
        p2 = OdDgPointString2d::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
    ASSERT_TRUE(p2);
    ASSERT_EQ(p2->getVerticesCount(), 2u);
    // Read at index 1, so the test also covers the step from one vertex's orientation to the next.
    const OdGeMatrix2d m = p2->getVertexRotation(1);
    EXPECT_EQ(m[0][0], 5);
    EXPECT_EQ(m[0][1], -6);
    EXPECT_EQ(m[1][0], 7);
    EXPECT_EQ(m[1][1], -8);
    OdDgDatabasePtr db3 = load(dir_ / "gen/points3d.dgn");
    OdDgPointString3dPtr p3;
    for (OdDgElementIteratorPtr it = modelOf(db3.get())->createGraphicsElementIterator(); !it->isDone(); it->advance())
        p3 = OdDgPointString3d::queryPtr(it->currentId().openElement(OdDg::kForRead).get());
    ASSERT_TRUE(p3);
    // (1, 2, 3, 4) in file order reach the element reversed.
    const OdDgRotationQuaternion q = p3->getVertexRotation(0);
    EXPECT_EQ(q.w, 4);
    EXPECT_EQ(q.x, 3);
    EXPECT_EQ(q.y, 2);
    EXPECT_EQ(q.z, 1);
    // The coordinates of the same element are still converted to master units; only the
    // orientations pass unscaled.
    EXPECT_NEAR(p3->getVertexAt(1).x, 0.5, 1e-12);
}

// The vertex linkage refines the vertices when it counts as many as the element holds.
TEST_F(V7Graphics, VertexFractionsOnlyWhenTheCountsMatch) {
    OdDgDatabasePtr db = load(dir_ / "gen/fractions.dgn");
    const std::vector<Item> ours = items(modelOf(db.get()).get());
    ASSERT_EQ(ours.size(), 2u);
    const double uor = 1e-4;  // master units
    const auto& line = ours[0].pieces.at(0).vertices;
    ASSERT_EQ(line.size(), 2u);
    // A fraction is a count of 32767ths of a unit of resolution: 16384 of them are 0.500015, so x
    // becomes 1000.500015 × 1e-4. The next checks cover a negative fraction, a full 32767, which
    // adds exactly one unit, and none at all.
    EXPECT_NEAR(line[0].x, (1000 + 16384 / 32767.0) * uor, 1e-12);
    EXPECT_NEAR(line[0].y, (2000 - 16384 / 32767.0) * uor, 1e-12);
    EXPECT_NEAR(line[1].x, (3000 + 1.0) * uor, 1e-12);
    EXPECT_NEAR(line[1].y, 4000 * uor, 1e-12);
    const auto& string = ours[1].pieces.at(0).vertices;
    ASSERT_EQ(string.size(), 3u);
    // The tolerance of 1e-12 is far below the 5e-5 that half a unit would add, so a fraction
    // applied by mistake cannot hide.
    EXPECT_NEAR(string[1].x, 100 * uor, 1e-12);  // half a unit of resolution off were they added
    EXPECT_NEAR(string[1].y, 100 * uor, 1e-12);
}

// Damaged elements: each bounded, the design read with a warning and counted as repaired.
TEST_F(V7Graphics, HostileCountsAreBoundedWithARepair) {
    // Each file is a damaged design that must still load: load() reports a failure if reading
    // throws. The item count pins down what survives after flattening.
    struct Case {
        const char* file;
        std::size_t items;    // what the model holds, flattened
        const char* warning;  // a piece of the first warning
    } cases[] = {
        {"counts.dgn", 3, "a negative vertex count"},
        {"chain65535.dgn", 2, "claims more components than follow"},
        {"nested_cells.dgn", 2, "nests complex elements too deep"},  // the inner line read again below the limit
        {"texts_cut.dgn", 3, "200 text byte claimed, the element holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Cleared for each file, since the search below would otherwise find the warning of an
        // earlier one.
        gEnv->host().clearWarnings();
        OdDgDatabasePtr db = load(dir_ / "gen" / c.file);
        EXPECT_GT(db->recordsRepaired(), 0u);
        const std::vector<Item> ours = items(modelOf(db.get()).get());
        EXPECT_EQ(ours.size(), c.items);
        bool said = false;
        // Looks through all the warnings for a fragment, so other warnings and changing details
        // such as counts do not matter.
        for (const std::string& w : gEnv->host().warningTexts()) said = said || w.find(c.warning) != std::string::npos;
        EXPECT_TRUE(said) << c.warning;
        // The line each design ends with came through whole.
        ASSERT_FALSE(ours.empty());
        // These checks come before the indexing below. They also require the last item to carry
        // geometry, so reading must have found its way back to the element after the damaged one.
        ASSERT_FALSE(ours.back().pieces.empty());
        const auto& v = ours.back().pieces[0].vertices;
        ASSERT_EQ(v.size(), 2u);
        EXPECT_NEAR(v[1].x, 0.1, 1e-12);
    }
}

}  // namespace
