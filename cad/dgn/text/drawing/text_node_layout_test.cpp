// Text node layout: the texts' origins for every justification code 0 to 14, with tabs, line
// and paragraph breaks, indents and tab stops, against the positions a Python script works out
// from DejaVu Sans's own metrics (fontTools); the tab rule; hostile nodes (an interval of 0,
// 10,000 tabs in a line, a stop list past its bytes) give finite positions in bounded time.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "cadkit/gi_recorder.h"
#include "cadkit/testing.h"
#include "draw/context.h"
#include "views/view.h"
#include "linkages/linkage_records_test.h"
#include "models/model_classes.h"
#include "testing/generated_designs.h"
#include "text/drawing/text_drawing.h"
#include "text/drawing/text_node_layout.h"
#include "text/text_testing.h"

namespace {

dgn::testing::DgnEnvironment* const kEnv = &dgn::testing::textEnvironment();
using dgn::testing::Bytes;
using dgn::testing::le;
using dgn::testing::real;
using dgn::testing::operator+;

struct Piece {
    std::u16string text;
    std::string codes;  // t, n, p
    bool endOfLine = false;
};

Bytes whiteSpace(const std::string& codes) {
    Bytes packed((codes.size() + 3) / 4, 0);
    for (std::size_t i = 0; i < codes.size(); ++i)
        packed[i / 4] |= OdUInt8((codes[i] == 't' ? 0 : codes[i] == 'p' ? 1 : 2) << (2 * (i % 4)));
    const std::size_t words = (packed.size() + 1) / 2;
    packed.resize(2 * words, 0);
    const Bytes data = le(6, 4) + le(2 * codes.size(), 4) + le(words, 4) + packed;
    if (data.size() < 400) return dgn::testing::linkage(22227, data);
    // A long linkage states its size in 32-byte units.
    const OdUInt32 size = (4 + OdUInt32(data.size()) + 31) / 32 * 32;
    Bytes b = le((size / 32) | 0x5000u | (4u << 8) | (22227u << 16), 4) + data;
    b.resize(size, 0);
    return b;
}

Bytes indentation(double first, double second, const std::vector<double>& stops) {
    Bytes data = le(0, 4) + real(first) + real(second) + le(stops.size(), 4) + le(0, 4);
    for (double t : stops) data = data + real(t);
    if (stops.empty()) data = data + real(1.0);
    return dgn::testing::linkage(22544, data);
}

void addLinkage(OdDgElement* e, const Bytes& b) {
    static_cast<CDGElementGeneral*>(e->impl())->linkageMap().insertRaw(b.data(), OdUInt32(b.size()));
}

struct Case {
    const char* what;
    double L, H, spacing;
    double first, second;
    std::vector<double> stops;
    std::string nodeCodes;
    std::vector<Piece> texts;
};

class TextNodeLayout : public ::testing::Test {
protected:
    void SetUp() override {
        dgn::testing::buildProcessMap();
        db = dgn::testing::textServices().createDatabase();
        model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
        font = dgn::testing::addTrueTypeFont(db.get());
    }

    OdDgTextNode2dPtr node(const Case& c, OdGePoint2d origin) {
        OdDgTextNode2dPtr n = OdDgTextNode2d::createObject();
        model->addElement(n.get());
        n->setLengthMultiplier(c.L);
        n->setHeightMultiplier(c.H);
        n->setLineSpacing(c.spacing);
        n->setOrigin(origin);
        if (c.first != 0 || c.second != 0 || !c.stops.empty())
            addLinkage(n.get(), indentation(c.first, c.second, c.stops));
        if (!c.nodeCodes.empty()) addLinkage(n.get(), whiteSpace(c.nodeCodes));
        for (const Piece& p : c.texts) {
            OdDgText2dPtr t = OdDgText2d::createObject();
            t->impl()->setDatabase(db.get());
            t->setFontEntryId(font);
            t->setText(OdString(p.text.c_str()));
            t->setLengthMultiplier(c.L);
            t->setHeightMultiplier(c.H);
            if (p.endOfLine) t->setAuxByteB(1);
            if (!p.codes.empty()) addLinkage(t.get(), whiteSpace(p.codes));
            n->add(t.get());
        }
        return n;
    }

    std::vector<OdGePoint3d> origins(const OdDgElement* n) {
        std::vector<OdGePoint3d> out;
        auto* impl = static_cast<ETextNodeBase*>(n->impl());
        for (OdDgElementIteratorPtr it = impl->newComponentIterator(); !it->isDone(); it->advance())
            out.push_back(static_cast<ETextBase*>(it->currentId().openElement()->impl())->origin);
        return out;
    }

    OdDgDatabasePtr db;
    OdDgModelPtr model;
    OdUInt32 font = 0;
};

std::string json(const Case& c, int code, OdGePoint2d origin, double factor) {
    std::ostringstream o;
    o.precision(17);
    o << "{\"L\":" << c.L << ",\"H\":" << c.H << ",\"spacing\":" << c.spacing << ",\"code\":" << code << ",\"origin\":["
      << origin.x << "," << origin.y << "],\"first\":" << c.first * factor << ",\"second\":" << c.second * factor
      << ",\"stops\":[";
    for (std::size_t i = 0; i < c.stops.size(); ++i) o << (i ? "," : "") << c.stops[i] * factor;
    o << "],\"node_codes\":\"" << c.nodeCodes << "\",\"texts\":[";
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
        o << (i ? "," : "") << "[\"" << OdString(c.texts[i].text.c_str()).toUtf8() << "\",\"" << c.texts[i].codes
          << "\"," << (c.texts[i].endOfLine ? 1 : 0) << "]";
    }
    o << "]}";
    return o.str();
}

std::vector<std::string> runOracle(const std::string& input) {
    const std::string file = ::testing::TempDir() + "/node_layout_cases.json";
    std::ofstream(file) << input;
    const std::string cmd = std::string("/usr/bin/python3 ") + DGN_TEXT_DIR +
                            "/text_node_layout_oracle.py /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf < " + file;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(TextNodeLayout, OriginsMatchTheFaceMetricsForEveryCode) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    if (!std::ifstream("/usr/bin/ttx")) GTEST_SKIP() << "ttx (fonttools) is missing";
    const Case cases[] = {
        {"tabs, a line break, an end of line, tab stops and a first indent",
         0.8,
         1.0,
         0.3,
         1.5,
         0.5,
         {7.0, 3.0},
         "",
         {{u"Name", "t", false},
          {u"Value", "n", false},
          {u"Wide line", "", true},
          {u"x", "tt", false},
          {u"end", "", false}}},
        {"a paragraph break: the smaller indent is the base, the first line indented past it",
         1.2,
         1.5,
         0.0,
         2.0,
         0.5,
         {},
         "t",
         {{u"First", "p", false}, {u"Tail ", "t", false}, {u"fin", "nn", false}, {u"last", "", false}}},
    };
    const double factor = model->convertUorsToWorkingUnits(1.0);
    std::string input = "[";
    std::vector<std::vector<OdGePoint3d>> got;
    for (const Case& c : cases)
        for (int code = 0; code <= 14; ++code) {
            const OdGePoint2d origin(10.0 * code, -20.0);
            OdDgTextNode2dPtr n = node(c, origin);
            dgn::text::layoutTextNode(n.get(), code);
            got.push_back(origins(n.get()));
            input += (input.size() > 1 ? "," : "") + json(c, code, origin, factor);
        }
    const std::vector<std::string> expected = runOracle(input + "]");
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(cases[i / 15].what + std::string(", code ") + std::to_string(i % 15));
        std::istringstream in(expected[i]);
        std::size_t k = 0;
        for (std::string p; in >> p; ++k) {
            ASSERT_LT(k, got[i].size());
            double x = 0, y = 0;
            ASSERT_EQ(std::sscanf(p.c_str(), "%lf,%lf", &x, &y), 2);
            EXPECT_NEAR(got[i][k].x, x, 1e-9) << "text " << k;
            EXPECT_NEAR(got[i][k].y, y, 1e-9) << "text " << k;
        }
        EXPECT_EQ(k, got[i].size());
    }
}

TEST(TextNodeTabs, NextTabStop) {
    struct Row {
        double x, interval;
        std::vector<double> stops;
        double want;
    };
    const Row rows[] = {
        {0, 10, {}, 10},       {10, 10, {}, 20},      {23.5, 10, {}, 30},    {3, 10, {5, 12}, 5},
        {12, 10, {5, 12}, 20}, {4.9, 10, {5, 12}, 5}, {-15, 10, {}, 0},      {-5, 10, {}, 10},
        {7, 0, {}, 7},         {7, 1e-11, {}, 7},     {1e300, 1, {}, 1e300},
    };
    for (const Row& r : rows) EXPECT_EQ(dgn::text::nextTabStop(r.x, r.interval, r.stops), r.want) << r.x;
}

TEST_F(TextNodeLayout, MeasuresAndBlocksWithoutTexts) {
    // No texts: 0, 0, 0 and nothing changes.
    Case empty{"empty", 1, 1, 0.5, 0, 0, {}, "", {}};
    OdDgTextNode2dPtr n = node(empty, {0, 0});
    const dgn::text::TextNodeSize s = dgn::text::measureTextNode(n.get());
    EXPECT_EQ(s.width, 0.0);
    EXPECT_EQ(s.height, 0.0);
    EXPECT_EQ(s.largestTextHeight, 0.0);
    // One line: the block is as high as its text (the last line takes the height, not the line
    // height).
    Case one{"one", 1, 2, 0.5, 0, 0, {}, "", {{u"Ab", "", false}}};
    const dgn::text::TextNodeSize t = dgn::text::measureTextNode(node(one, {0, 0}).get());
    EXPECT_DOUBLE_EQ(t.height, 2.0);
    EXPECT_DOUBLE_EQ(t.largestTextHeight, 2.0);
    EXPECT_GT(t.width, 0.0);
    // An end of line followed by a line break changes the line once.
    Case eol{"eol", 1, 1, 0, 0, 0, {}, "", {{u"a", "n", true}, {u"b", "", false}}};
    EXPECT_EQ(dgn::text::textNodeLines(node(eol, {0, 0}).get()).size(), 2u);
    const dgn::text::TextNodeParagraphSettings p = dgn::text::getTextNodeParagraphSettings(node(eol, {0, 0}).get());
    EXPECT_DOUBLE_EQ(p.tabInterval, 4.0);
    EXPECT_FALSE(p.hasParagraphBreak);
}

TEST_F(TextNodeLayout, HostileNodesStayFiniteAndBounded) {
    const auto finite = [](const std::vector<OdGePoint3d>& points) {
        for (const OdGePoint3d& p : points)
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
        return true;
    };
    // A node of height 0: a tab interval of 0.
    Case flat{"flat", 1, 1, 0, 0, 0, {}, "", {{u"a", "tt", false}, {u"b", "", false}}};
    OdDgTextNode2dPtr n = node(flat, {0, 0});
    static_cast<ETextNodeBase*>(n->impl())->heightMultiplier = 0;
    dgn::text::layoutTextNode(n.get(), 7);
    EXPECT_TRUE(finite(origins(n.get())));
    // 10,000 tabs in one line.
    Case many{"many", 1, 1, 0, 0, 0, {}, "", {{u"a", std::string(10000, 't'), false}, {u"b", "", false}}};
    const auto start = std::chrono::steady_clock::now();
    OdDgTextNode2dPtr m = node(many, {0, 0});
    dgn::text::layoutTextNode(m.get(), 14);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const std::vector<OdGePoint3d> o = origins(m.get());
    EXPECT_TRUE(finite(o));
    EXPECT_GT(o[1].x - o[0].x, 4.0 * 9999);
    // An indentation linkage whose stop count overstates its bytes reads only the stops there.
    const Bytes cut = indentation(1, 2, {3, 4});
    Bytes claimed = cut;
    claimed[24] = 0xFF;
    claimed[25] = 0xFF;
    dgn::text::TextIndentation out;
    ASSERT_TRUE(dgn::text::readTextIndentation(claimed.data(), OdUInt32(claimed.size()), out));
    EXPECT_EQ(out.tabStops, (std::vector<double>{3, 4}));
    EXPECT_FALSE(dgn::text::readTextIndentation(cut.data(), 20, out));
}

// The node's marker (cross and number) shows only in a view that shows text nodes and only
// without a note linkage; its texts draw in every case, under the node's colour.
TEST_F(TextNodeLayout, GoldenOfMarkerAndNestedTexts) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    Case c{"drawn", 2, 3, 1, 0, 0, {}, "", {{u"Top", "n", false}, {u"Bottom", "", false}}};
    OdDgTextNode2dPtr n = node(c, {5, 5});
    static_cast<CDGElementGeneral*>(n->impl())->header().createDisplayData();
    n->setJustification(7);
    n->setTextNodeNumber(42);
    n->setColorIndex(4);
    dgn::text::layoutTextNode(n.get(), 7);
    // The second line takes its colour by cell: the node's.
    {
        OdDgElementIteratorPtr it = static_cast<ETextNodeBase*>(n->impl())->newComponentIterator();
        it->advance();
        OdDgElementPtr bottom = it->currentId().openElement(OdDg::kForWrite);
        static_cast<CDGElementGeneral*>(bottom->impl())->header().createDisplayData();
        static_cast<CDGElementGeneral*>(bottom->impl())->setColorIndex(0xFFFFFFFEu);
    }
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    const auto draw = [&]() {
        cadkit::record::GiRecorder recorder(&context);
        recorder.draw(n.get());
        return recorder.log().toText();
    };
    OdDgViewPtr shows = OdDgView::createObject();
    shows->setTextNodesFlag(true);
    OdDgViewPtr hides = OdDgView::createObject();
    hides->setTextNodesFlag(false);
    context.setView(shows.get());
    const std::string marked = draw();
    context.setView(hides.get());
    const std::string plain = draw();
    context.setView(nullptr);
    const std::string noView = draw();
    context.setView(shows.get());
    addLinkage(n.get(), dgn::testing::linkage(22062, le(4, 4)));
    const std::string noted = draw();
    // In plot generation each text is handed on as a drawable of its own (its own attribute
    // step, where plot styles act); the by-cell one still takes the node's colour.
    context.setView(hides.get());
    context.setPlotGeneration(true);
    const std::string plotted = draw();
    context.setPlotGeneration(false);
    context.setView(nullptr);
    context.setDatabase(nullptr);
    const auto count = [](const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count(plain, "draw OdDgText2d"), 0u) << plain;
    EXPECT_EQ(count(plotted, "  draw OdDgText2d"), 2u) << plotted;
    const std::size_t bottom = plotted.rfind("  draw OdDgText2d");
    EXPECT_NE(plotted.find("set trueColor C7:4", bottom), std::string::npos) << plotted;
    EXPECT_LT(plotted.find("\"Top\""), plotted.find("\"Bottom\""));
    CADKIT_EXPECT_GOLDEN("view shows text nodes\n" + marked + "view hides text nodes\n" + plain,
                         "text_node_marker.gilog");
    EXPECT_NE(marked, plain);
    EXPECT_NE(marked.find("\"42\""), std::string::npos);
    EXPECT_EQ(plain.find("\"42\""), std::string::npos);
    EXPECT_EQ(plain, noView);
    EXPECT_EQ(plain, noted);
    EXPECT_NE(plain.find("\"Top\""), std::string::npos);
    EXPECT_LT(plain.find("\"Top\""), plain.find("\"Bottom\""));
}

// Extents: the marker cross (2D) or box (3D) only where text nodes show, with the texts.
TEST_F(TextNodeLayout, ExtentsOfTheMarkerAndTheTexts) {
    OdDgTextNode2dPtr n2 = OdDgTextNode2d::createObject();
    n2->setLengthMultiplier(4);
    n2->setHeightMultiplier(2);
    OdGeExtents3d e;
    ASSERT_EQ(n2->computeExtents(e), eOk);
    EXPECT_EQ(e.minPoint(), OdGePoint3d(-2, -1, 0));
    EXPECT_EQ(e.maxPoint(), OdGePoint3d(2, 1, 0));
    OdDgTextNode3dPtr n3 = OdDgTextNode3d::createObject();
    n3->setLengthMultiplier(4);
    n3->setHeightMultiplier(2);
    n3->setTextNodeNumber(123);
    ASSERT_EQ(n3->computeExtents(e), eOk);
    EXPECT_EQ(e.minPoint(), OdGePoint3d(-12, -2, 0));
    EXPECT_EQ(e.maxPoint(), OdGePoint3d(12, 2, 0));
    // In a view that hides text nodes an empty node has no extents.
    OdDgViewPtr hides = OdDgView::createObject();
    hides->setTextNodesFlag(false);
    model->addElement(hides.get());
    model->addElement(n2.get());
    ASSERT_EQ(n2->computeViewExtents(hides->elementId(), e), eOk);
    EXPECT_GT(e.minPoint().x, e.maxPoint().x);
    OdGeExtents3d geom;
    EXPECT_EQ(n2->getGeomExtents(geom), eOk);
    // A view-independent 3D node turns its marker box back by the view's rotation.
    OdDgViewPtr turned = OdDgView::createObject();
    turned->setTextNodesFlag(true);
    turned->setRotation(OdGeMatrix3d::rotation(M_PI / 2, OdGeVector3d::kZAxis));
    model->addElement(turned.get());
    static_cast<CDGElementGeneral*>(n3->impl())->header().createDisplayData();
    n3->setPropertiesBit12(true);
    ASSERT_EQ(n3->computeViewExtents(turned->elementId(), e), eOk);
    EXPECT_NEAR(e.minPoint().x, -2, 1e-9);
    EXPECT_NEAR(e.maxPoint().x, 2, 1e-9);
    EXPECT_NEAR(e.minPoint().y, -12, 1e-9);
    EXPECT_NEAR(e.maxPoint().y, 12, 1e-9);
}

// A style applied to a node: its values scaled to the model, its lengths inherited from its
// parent, the copied properties' override flags cleared; the style itself unchanged.
TEST_F(TextNodeLayout, ApplyingAStyleToANode) {
    const auto addStyle = [&](const char16_t* name, OdUInt32 parent) {
        OdDgTextStyleTableRecordPtr s = OdDgTextStyleTableRecord::createObject();
        s->setName(OdString(name));
        db->getTextStyleTable(OdDg::kForWrite)->add(s.get(), false);
        if (parent) dgn::textStyleImpl(s.get())->data.ParentTextStyleId = parent;
        return s;
    };
    OdDgTextStyleTableRecordPtr parent = addStyle(u"parent", 0);
    parent->setWidth(4);
    parent->setHeight(6);
    OdDgTextStyleTableRecordPtr style = addStyle(u"child", parent->getEntryId());
    style->setHeight(8);
    style->setJustification(7);
    style->setLineSpacing(0.5);
    style->setOverlineFlag(true);
    Case c{"styled", 3, 2, 1, 0, 0, {}, "", {}};
    OdDgTextNode2dPtr n = node(c, {0, 0});
    ASSERT_TRUE(n->getHeightOverride());
    ASSERT_TRUE(n->applyTextStyle(style->elementId()));
    const double u = model->convertWorkingUnitsToUors(1.0);
    EXPECT_DOUBLE_EQ(n->getHeightMultiplier(), 8 * u);
    EXPECT_DOUBLE_EQ(n->getLengthMultiplier(), 4 * u);
    EXPECT_DOUBLE_EQ(n->getLineSpacing(), 0.5 * u);
    EXPECT_EQ(n->getJustification(), 7);
    EXPECT_EQ(n->getTextStyleId(), style->getEntryId());
    EXPECT_FALSE(n->getHeightOverride());
    EXPECT_FALSE(n->getWidthOverride());
    EXPECT_FALSE(n->getOverrideFlag5());
    EXPECT_FALSE(n->getJustificationOverride());
    EXPECT_TRUE(n->getOverlineFlag());
    EXPECT_FALSE(n->getUnderlineFlag());
    EXPECT_DOUBLE_EQ(style->getHeight(), 8);
    EXPECT_FALSE(n->applyTextStyle(OdDgElementId()));
    // A node in no model of a database without one stays as it was, past its style id.
    OdDgTextNode2dPtr loose = OdDgTextNode2d::createObject();
    EXPECT_FALSE(loose->applyTextStyle(style->elementId()));
}

// A 3D node whose quaternion is all zeros lays out along the identity directions: its texts stand
// where the 2D node's do, at the node's depth.
TEST_F(TextNodeLayout, ThreeDimensionalNodeWithoutRotation) {
    Case c{"3d", 1, 1.5, 0.5, 0, 0, {}, "", {{u"alpha", "t", false}, {u"beta", "n", false}, {u"gamma", "", false}}};
    OdDgTextNode2dPtr flat = node(c, {1, 2});
    dgn::text::layoutTextNode(flat.get(), 13);
    OdDgTextNode3dPtr deep = OdDgTextNode3d::createObject();
    model->addElement(deep.get());
    deep->setLengthMultiplier(c.L);
    deep->setHeightMultiplier(c.H);
    deep->setLineSpacing(c.spacing);
    deep->setOrigin(OdGePoint3d(1, 2, 7));
    deep->setRotation(OdDgQuaternion{0, 0, 0, 0});
    for (const Piece& p : c.texts) {
        OdDgText3dPtr t = OdDgText3d::createObject();
        t->impl()->setDatabase(db.get());
        t->setFontEntryId(font);
        t->setText(OdString(p.text.c_str()));
        t->setLengthMultiplier(c.L);
        t->setHeightMultiplier(c.H);
        if (!p.codes.empty()) addLinkage(t.get(), whiteSpace(p.codes));
        deep->add(t.get());
    }
    dgn::text::layoutTextNode(deep.get(), 13);
    const std::vector<OdGePoint3d> a = origins(flat.get()), b = origins(deep.get());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, 1e-9);
        EXPECT_NEAR(a[i].y, b[i].y, 1e-9);
        EXPECT_EQ(b[i].z, 7.0);
    }
}

// The generator's text_nodes.dgn stores its texts where the layout puts them (its positions come
// from the same fontTools metrics): laying the nodes out again after a read moves nothing.
TEST(TextNodeFile, StoredPositionsAreTheLayoutsOwn) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    dgn::testing::buildProcessMap();
    const std::string dir = kEnv->host().root() + "/nodes_generated";
    ASSERT_TRUE(dgn::testing::writeV8Designs(dir));
    OdDgDatabasePtr db = dgn::testing::textServices().readFile(OdString::fromUtf8(dir + "/text_nodes.dgn"));
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement().get());
    int nodes = 0;
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForWrite);
        auto* n = dynamic_cast<ETextNodeBase*>(e->impl());
        if (!n) continue;
        ++nodes;
        std::vector<OdGePoint3d> stored;
        for (OdDgElementIteratorPtr c = n->newComponentIterator(); !c->isDone(); c->advance())
            stored.push_back(static_cast<ETextBase*>(c->currentId().openElement()->impl())->origin);
        dgn::text::layoutTextNode(e.get(), n->justification);
        std::size_t k = 0;
        for (OdDgElementIteratorPtr c = n->newComponentIterator(); !c->isDone(); c->advance(), ++k) {
            const OdGePoint3d p = static_cast<ETextBase*>(c->currentId().openElement()->impl())->origin;
            EXPECT_NEAR(p.distanceTo(stored[k]), 0.0, 1e-6) << "node " << nodes << " text " << k;
        }
    }
    EXPECT_EQ(nodes, 3);
}

// Exploding gives a copy of each text in order; a copy of the node carries copies of its texts.
TEST_F(TextNodeLayout, ExplodeAndClone) {
    Case c{"parts", 1, 1, 0, 0, 0, {}, "", {{u"one", "", true}, {u"two", "", false}}};
    OdDgTextNode2dPtr n = node(c, {0, 0});
    OdRxObjectPtrArray parts;
    ASSERT_EQ(n->explodeToElements(parts), eOk);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(std::u16string(OdDgText2d::cast(parts[0].get())->getText().c_str()), u"one");
    EXPECT_EQ(std::u16string(OdDgText2d::cast(parts[1].get())->getText().c_str()), u"two");
    EXPECT_TRUE(OdDgText2d::cast(parts[0].get())->elementId().isNull());
    OdDgTextNode2dPtr copy = OdDgTextNode2d::cast(n->clone().get());
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->elementId().isNull());
    EXPECT_EQ(dgn::text::textNodeLines(copy.get()), dgn::text::textNodeLines(n.get()));
    EXPECT_EQ(static_cast<ETextNodeBase*>(copy->impl())->getComponentCount(), 2u);
}

}  // namespace

// What the layouts of a thread keep between nodes (the active style, the font records by
// number, the face) holds only for the database and settings it was found under: a font record
// changed to another font, or a node of another design whose font of the same number is another
// font, is laid out in its own font. A one-text node is as wide as its text measured on its own,
// with nothing kept.
TEST_F(TextNodeLayout, KeptFontAnswersFollowAChangedRecordAndAnotherDesign) {
    const Case wide{"wide", 1, 1, 0, 0, 0, {}, "", {{u"iiiiWWWW", "", false}}};
    const auto alone = [](const OdDgElement* n) {
        auto* impl = static_cast<const ETextNodeBase*>(n->impl());
        OdDgElementIteratorPtr it = impl->newComponentIterator();
        return dgn::text::measureTextRun(it->currentId().openElement().get()).width;
    };
    // The monospaced face as a file of the host's root, named by the record.
    std::ifstream monoFile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    if (!monoFile) GTEST_SKIP() << "DejaVu Sans Mono is missing";
    const std::string monoBytes((std::istreambuf_iterator<char>(monoFile)), std::istreambuf_iterator<char>());
    kEnv->host().writeFile("DejaVuSansMono.ttf", monoBytes);
    const auto toOtherFont = [](OdDgFontTableRecord* record) { record->setName(OdString(u"DejaVuSansMono.ttf")); };
    OdDgTextNode2dPtr sans = node(wide, {0, 0});
    const double sansWidth = dgn::text::layoutTextNode(sans.get(), 0).width;
    EXPECT_DOUBLE_EQ(sansWidth, alone(sans.get()));

    // Another design: the same font number names the monospaced face there.
    OdDgDatabasePtr other = dgn::testing::textServices().createDatabase();
    OdDgModelPtr otherModel = OdDgModel::cast(other->getDefaultModelId().openElement(OdDg::kForWrite).get());
    OdDgFontTableRecordPtr mono = OdDgFontTableRecord::createObject();
    toOtherFont(mono.get());
    mono->setType(dgn::kFontTypeTrueType);
    other->getFontTable(OdDg::kForWrite)->add(mono.get());
    ASSERT_EQ(mono->getNumber(), font);
    mono = nullptr;
    std::swap(db, other);
    std::swap(model, otherModel);
    OdDgTextNode2dPtr inOther = node(wide, {0, 0});
    std::swap(db, other);
    std::swap(model, otherModel);
    const double monoWidth = dgn::text::layoutTextNode(inOther.get(), 0).width;
    EXPECT_DOUBLE_EQ(monoWidth, alone(inOther.get()));
    EXPECT_GT(std::fabs(monoWidth - sansWidth), 0.1) << "the two fonts give the same width " << sansWidth;
    EXPECT_DOUBLE_EQ(dgn::text::layoutTextNode(sans.get(), 0).width, sansWidth);

    // The record of the first design renamed to the monospaced face: its next layout takes it.
    {
        OdDgFontTablePtr table = db->getFontTable(OdDg::kForRead);
        OdDgFontTableRecordPtr record =
            OdDgFontTableRecord::cast(table->getAt(font).openElement(OdDg::kForWrite).get());
        ASSERT_TRUE(record);
        toOtherFont(record.get());
    }
    EXPECT_DOUBLE_EQ(dgn::text::layoutTextNode(sans.get(), 0).width, monoWidth);
    EXPECT_DOUBLE_EQ(dgn::text::layoutTextNode(sans.get(), 0).width, alone(sans.get()));
}
