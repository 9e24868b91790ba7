// Design links on an element: trees written as link-node X-attributes that xmllint reads, read
// back equal; the numbering a reader elsewhere expects; and the trees a hostile file can hold
// (cycles, deep chains, repeated reads) read in bounded time and memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "cells/cell_classes.h"
#include "database/database.h"
#include "detailing/link_node.h"
#include "detailing/link_tree.h"
#include "detailing/link_xml.h"
#include "elements/element_general.h"
#include "testing/dgn_test_host.h"
#include "testing/run_tool.h"

namespace {

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
[[maybe_unused]] auto* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

using dgn::links::ElementLinks;
using Links = std::vector<OdDgLinkNodePtr>;

OdString w(const char* utf8) { return OdString::fromUtf8(utf8); }

template <class N>
N* as(const OdDgLinkNodePtr& p) {
    // The cast is unchecked: N must be the class of the node's kind or a base of it. The helpers
    // below use OdDgFileLinkNode for model, region, PDF, Excel and Word nodes too.
    return static_cast<N*>(p.get());
}

// The kind must be one whose class derives from OdDgFileLinkNode, because both setters go through
// that cast.
OdDgLinkNodePtr file(OdUInt32 kind, const char* name, const char* fileName, const char* path) {
    OdDgLinkNodePtr n = createLinkNode(kind);
    n->setName(w(name));
    as<OdDgFileLinkNode>(n)->setFileName(w(fileName));
    as<OdDgFileLinkNode>(n)->setFullPath(w(path));
    return n;
}

// Children are attached in the given order and stay the caller's own nodes, not copies; the deep
// chain test relies on this when it fills a folder after attaching it.
OdDgLinkNodePtr folder(const char* name, const Links& children) {
    OdDgLinkNodePtr f = createLinkNode(OdDgLinkNode::kFolder);
    f->setName(w(name));
    for (const OdDgLinkNodePtr& c : children) as<OdDgFolderLinkNode>(f)->addChild(c);
    return f;
}

// The type number and its text are set independently, so a row can pair any number with any
// wording.
OdDgLinkNodePtr model(const char* name, OdInt32 type, const char* typeText) {
    OdDgLinkNodePtr n = file(OdDgLinkNode::kModel, name, "a.dgn", "C:\\x\\a.dgn");
    as<OdDgModelLinkNode>(n)->setModelName(w("Main"));
    as<OdDgModelLinkNode>(n)->setModelType(type);
    as<OdDgModelLinkNode>(n)->setModelTypeName(w(typeText));
    return n;
}

OdDgLinkNodePtr url(const char* name, const char* address, bool valid = true) {
    OdDgLinkNodePtr n = createLinkNode(OdDgLinkNode::kURL);
    n->setName(w(name));
    as<OdDgURLLinkNode>(n)->setUrl(w(address));
    as<OdDgURLLinkNode>(n)->setValid(valid);
    return n;
}

// One node of each leaf kind with every field set.
Links everyKind() {
    OdDgLinkNodePtr unknown = createLinkNode(OdDgLinkNode::kUnknown);
    unknown->setName(w("Odd"));
    as<OdDgUnknownLinkNode>(unknown)->setHandlerName(w("SomeoneElsesLink"));
    // Another handler's raw XML, with an attribute, nesting and an entity, must come through the
    // round trip unchanged.
    as<OdDgUnknownLinkNode>(unknown)->setHandlerData(w("<Theirs v=\"1\"><Deep>t &amp; u</Deep></Theirs>"));
    OdDgLinkNodePtr region = file(OdDgLinkNode::kRegion, "Region", "b.dgn", "D:\\b.dgn");
    as<OdDgRegionLinkNode>(region)->setModelName(w("Sheet 2"));
    as<OdDgRegionLinkNode>(region)->setRegionName(w("Front"));
    as<OdDgRegionLinkNode>(region)->setRegionType(1);
    // Must stay misspelt: this is the stored word that reads back as region type 1.
    as<OdDgRegionLinkNode>(region)->setRegionTypeName(w("Refernce"));
    OdDgLinkNodePtr pdf = file(OdDgLinkNode::kPdfRegion, "Pdf", "c.pdf", "/srv/c.pdf");
    OdDgPdfRegionInfo r1, r2;
    r1.setRegionName(w("Bm")), r1.setRegionType(1), r1.setRegionTypeName(w("Bookmark")), r1.setSequenceNumber(3);
    // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int
    // literal. The heading below carries the other end of the range, 2147483647.
    r2.setRegionName(w("Other")), r2.setRegionTypeName(w("Chapter")), r2.setSequenceNumber(-2147483647 - 1);
    as<OdDgPdfRegionLinkNode>(pdf)->addRegion(r1);
    as<OdDgPdfRegionLinkNode>(pdf)->addRegion(r2);
    OdDgLinkNodePtr sheet = file(OdDgLinkNode::kExcelSheet, "Sheet", "d.xlsx", "d.xlsx");
    as<OdDgExcelSheetLinkNode>(sheet)->setModelName(w("Costs"));
    OdDgLinkNodePtr headings = file(OdDgLinkNode::kWordHeading, "Headings", "e.docx", "e.docx");
    OdDgWordHeadingInfo h;
    h.setRegionName(w("Intro")), h.setRegionType(2), h.setRegionTypeName(w("Heading"));
    h.setSequenceNumber(2147483647), h.setHeadingStyle(-1);
    as<OdDgWordHeadingLinkNode>(headings)->addHeading(h);
    OdDgLinkNodePtr word = file(OdDgLinkNode::kWordRegion, "Word", "f.docx", "f.docx");
    as<OdDgWordRegionLinkNode>(word)->setRegionName(w("Mark"));
    as<OdDgWordRegionLinkNode>(word)->setRegionType(0);
    as<OdDgWordRegionLinkNode>(word)->setRegionTypeName(w("Custom type"));
    OdDgLinkNodePtr invalid = file(OdDgLinkNode::kFile, "Gone", "g.dgn", "g.dgn");
    // The only node in the list with its valid flag cleared, so the round trip covers false as
    // well as true.
    as<OdDgFileLinkNode>(invalid)->setValid(false);
    return {unknown,  file(OdDgLinkNode::kFile, "File", "a.dgn", "C:\\x\\a.dgn"),
            model("Model", 2, "Sheet"), region, pdf, sheet, headings, word, url("Site", "https://example.org/?a=1&b=<2>"),
            invalid};
}

struct Written {
    std::vector<std::string> texts;  // each link-node X-attribute's XML, in stored order
    std::vector<std::string> ids;    // "id<parent:children"
};

// Looks at the attributes one by one without joining them, so a test sees the ids and texts as
// stored, before any rule about roots or nesting applies.
Written storedNodes(const CDGElementGeneral& g) {
    OdDgXAttributePtrArray list;
    g.getXAttributesByHandler(dgn::links::kLinkNodeHandler, list);
    Written out;
    for (const OdDgXAttributePtr& x : list) {
        const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get());
        // An attribute of another class still adds an empty text, which keeps texts and ids in
        // step, index for index.
        out.texts.push_back(xml ? xml->getXmlString().toUtf8() : std::string());
        OdDgLinkNodeRecord r;
        // The result is ignored on purpose of the listing: a failed read resets r, so the line
        // then shows a default record.
        dgn::links::readLinkNodeAttribute(x.get(), r);
        // A folder stored as attribute 3 under parent 1 with children 5 and 6 gives "3<1: 5 6"; a
        // leaf 2 under the same parent gives "2<1:".
        std::string s = std::to_string(x->getXAttrId()) + "<" + std::to_string(r.parentId) + ":";
        for (OdUInt32 c : r.childIds) s += " " + std::to_string(c);
        out.ids.push_back(s);
    }
    return out;
}

// Dereferences without a check, so it fits only elements that have a general implementation, such
// as the cells made here.
CDGElementGeneral& general(const OdDgElementPtr& e) { return *dgn::generalImpl(e.get()); }

// Trees written onto a cell: every X-attribute's text is one line that xmllint reads, and the
// tree read back from the cell is equal to the one written, root name included.
TEST(ElementLinks, TreesWriteAsXmlAndReadBackEqual) {
    const struct {
        const char* what;
        const char* rootName;
        Links links;
    } rows[] = {
        {"every kind", "", everyKind()},
        {"nesting", "Set",
         {folder("Top", {file(2, "A", "a.dgn", "a.dgn"), folder("Mid", {folder("Low", {url("U", "x")})}), folder("Empty", {})}),
          url("After", "y")}},
        {"empty texts", "", {file(2, "", "", ""), model("", 0, ""), url("", ""), folder("", {})}},
        {"non-ASCII", "Verkn\xc3\xbcpfungen",
         {file(2, "\xe5\x9b\xb3\xe9\x9d\xa2", "pl\xc3\xa4ne.dgn", "C:\\\xc3\xbc\\pl\xc3\xa4ne.dgn"),
          url("\xf0\x9f\x94\x97", "https://example.org/\xc3\xa9")}},
        {"markup and spaces in texts", "<root> & \"q\"",
         {file(2, "  lead & trail  ", "a<b>&amp;.dgn", "<FullPath>x</FullPath>"), model("m", 0, "Design ")}},
    };
    // Counts across all rows, so each attribute's text gets a temporary file of its own.
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        OdDgElementPtr cell = OdDgCellHeader2d::createObject();
        dgn::links::writeElementLinks(general(cell), row.links, w(row.rootName));
        const Written written = storedNodes(general(cell));
        ASSERT_FALSE(written.texts.empty());
        for (const std::string& text : written.texts) {
            // Stops the test before the size() - 1 and size() - 2 below could wrap around on a
            // shorter text.
            ASSERT_GE(text.size(), 2u);
            // The first newline found must be the last character, which rules out any other
            // newline in the text.
            EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line ending in CR LF: " << text;
            EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            const std::string path = testing::TempDir() + "/links" + std::to_string(n++) + ".xml";
            std::ofstream(path, std::ios::binary) << text;
            // Runs the tool on the file just written; the temporary stream closed, and so flushed,
            // at the end of its statement.
            EXPECT_EQ(dgn::testing::runTool("xmllint --noout '" + path + "' 2>/dev/null"), "rc=0") << text;
        }
        // Reads through the OdDgElement overload while the write above used the CDGElementGeneral
        // one, so the round trip crosses both.
        const ElementLinks back = dgn::links::readElementLinks(cell.get());
        ASSERT_TRUE(back.found);
        EXPECT_EQ(back.rootName.toUtf8(), row.rootName);
        EXPECT_TRUE(dgn::links::linksEqual(back.links, row.links)) << dgn::links::linkTreeLines(back.links);
        // Comparing the listings as well means the result does not rest on isEqual alone.
        EXPECT_EQ(dgn::links::linkTreeLines(back.links), dgn::links::linkTreeLines(row.links));
    }
}

// The numbering: root 1 lists the links 2, 3, 4; the folder's children follow breadth first.
// Rewriting what was read stores the same records; an empty list stores none.
TEST(ElementLinks, NumberedFromTheRootBreadthFirst) {
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    const Links links{url("a", "x"), folder("f", {url("b", "y"), folder("g", {url("c", "z")})}), url("d", "w")};
    dgn::links::writeElementLinks(general(cell), links);
    const Written first = storedNodes(general(cell));
    // The top level a, f, d takes 2, 3, 4; then f's children b and g take 5 and 6; then g's child
    // c takes 7. So c comes after d although it is written before it above.
    EXPECT_EQ(first.ids, (std::vector<std::string>{"1<0: 2 3 4", "2<1:", "3<1: 5 6", "4<1:", "5<3:", "6<3: 7", "7<6:"}));
    // The root name is left at its default in both writes, so the root's text can match too.
    dgn::links::writeElementLinks(general(cell), dgn::links::readElementLinks(cell.get()).links);
    EXPECT_EQ(storedNodes(general(cell)).texts, first.texts);
    dgn::links::writeElementLinks(general(cell), {});
    EXPECT_TRUE(storedNodes(general(cell)).texts.empty());
    EXPECT_FALSE(dgn::links::readElementLinks(cell.get()).found);
}

// A node shared twice in memory is stored once, where it is first met.
TEST(ElementLinks, SharedNodesWriteOnce) {
    OdDgLinkNodePtr shared = url("s", "x");
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    dgn::links::writeElementLinks(general(cell), {folder("f", {shared}), shared});
    // Breadth first, the top level is met before f's children, so the shared node becomes 3 under
    // the root and f, record 2, lists no child.
    EXPECT_EQ(storedNodes(general(cell)).ids, (std::vector<std::string>{"1<0: 2 3", "2<1:", "3<1:"}));
}

// Builds one attribute with ids chosen freely, so parent and child ids may contradict each other
// in ways that writeElementLinks would not produce. In the rows below, kind 1 reads back as a
// folder and kind 9 as a leaf.
OdDgXAttributePtr stored(OdUInt32 id, OdInt32 parent, OdUInt32 kind, const char* name, std::vector<OdUInt32> children = {}) {
    OdDgLinkNodeRecord r;
    r.node = createLinkNode(kind);
    r.node->setName(w(name));
    r.parentId = parent;
    r.childIds = std::move(children);
    return dgn::links::makeLinkNodeAttribute(id, r);
}

// Prints a leaf as its name and a folder as its name with its children in parentheses, so an empty
// folder b is "b()". It recurses once per level and is meant for the small trees here, not the
// deep chain.
std::string shape(const Links& links) {
    std::string s;
    for (const OdDgLinkNodePtr& n : links) {
        s += (s.empty() ? "" : " ") + n->getName().toUtf8();
        if (const auto* f = dynamic_cast<const OdDgFolderLinkNode*>(n.get())) {
            Links children;
            for (OdUInt32 i = 0; i < f->getChildCount(); ++i) children.push_back(f->getChild(i));
            s += "(" + shape(children) + ")";
        }
    }
    return s;
}

// What a file can hold: the tree read is bounded and each node attached once.
TEST(ElementLinks, HostileTreesReadBounded) {
    // In the cyclic row, b lists 2 and 1, which are already placed, so it stays empty: "a(b())".
    // In the smallest-parent row the parent ids are 5, 9, 3 and 4; 3 wins, so record 1 is the root
    // although it is stored third, and its child 2 gives "u". In the last row, 10000 and 10001 are
    // both too large for a root.
    const struct {
        const char* what;
        std::vector<OdDgXAttributePtr> records;
        bool found;
        const char* shape;
    } rows[] = {
        {"cyclic child ids", {stored(1, 0, 1, "r", {2}), stored(2, 1, 1, "a", {3}), stored(3, 2, 1, "b", {2, 1})}, true,
         "a(b())"},
        {"a child listed twice", {stored(1, 0, 1, "r", {2, 2, 3}), stored(2, 1, 9, "u"), stored(3, 1, 9, "v")}, true, "u v"},
        {"ids above 2^31", {stored(1, 0, 1, "r", {0x80000001u}), stored(0x80000001u, 1, 9, "hi")}, true, "hi"},
        {"missing child", {stored(1, 0, 1, "r", {5, 2}), stored(2, 1, 9, "u")}, true, "u"},
        {"smallest parent id is the root", {stored(7, 5, 1, "r2", {8}), stored(8, 9, 9, "x"), stored(1, 3, 1, "r", {2}),
                                            stored(2, 4, 9, "u")}, true, "u"},
        {"root parent 10000 or more", {stored(1, 10000, 1, "r", {2}), stored(2, 10001, 9, "u")}, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        OdDgElementPtr cell = OdDgCellHeader2d::createObject();
        // Added directly, because writeElementLinks would renumber the records and lose the ids
        // under test.
        for (const OdDgXAttributePtr& x : row.records) general(cell).addXAttribute(dgn::links::kLinkNodeHandler, x.get());
        const ElementLinks links = dgn::links::readElementLinks(cell.get());
        EXPECT_EQ(links.found, row.found);
        EXPECT_EQ(shape(links.links), row.shape);
        // Reading again gives a fresh tree of its own, nothing appended to the first.
        const ElementLinks again = dgn::links::readElementLinks(cell.get());
        EXPECT_EQ(shape(again.links), row.shape);
        // The row without a root has no links, so index 0 may be used only behind this check.
        if (!links.links.empty()) {
            // Both results are still alive, so different addresses prove different nodes rather
            // than reused memory.
            EXPECT_NE(again.links[0].get(), links.links[0].get());
        }
    }
}

// A chain of folders 10^4 deep: read with its depth bounded (and a warning), and built in memory,
// copied, compared, listed and freed without deep recursion.
TEST(ElementLinks, DeepChainsAreBounded) {
    constexpr OdUInt32 kDepth = 10000;
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    // Folder id names id - 1 as parent and id + 1 as child. Record 1 is the root with parent 0,
    // and the last one names 10001, which is not stored, so the chain ends there.
    for (OdUInt32 id = 1; id <= kDepth; ++id)
        general(cell).addXAttribute(dgn::links::kLinkNodeHandler,
                                    stored(id, static_cast<OdInt32>(id - 1), 1, "f", {id + 1}).get());
    std::vector<std::string> told;
    cadkit::setWarningSink([&](const OdString& text) { told.push_back(text.toUtf8()); });
    const ElementLinks links = dgn::links::readElementLinks(cell.get());
    // Reset before the assertions, which can leave the test early: the sink refers to told, a
    // local variable.
    cadkit::setWarningSink(nullptr);
    ASSERT_EQ(links.links.size(), 1u);
    unsigned depth = 0;
    // Goes down through first children until getChild(0) gives an empty pointer; the cast holds
    // because every node in this chain is a folder.
    for (OdDgLinkNodePtr n = links.links[0]; n; n = as<OdDgFolderLinkNode>(n)->getChild(0)) ++depth;
    // One more than the limit, because the first folder beyond it is still attached and only its
    // children are dropped.
    EXPECT_EQ(depth, dgn::kMaxLinkDepth + 1);
    // One warning is expected for the whole read, however many levels were cut off.
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("nested more than"), std::string::npos) << told[0];

    OdDgLinkNodePtr top = folder("f", {});
    OdDgLinkNodePtr at = top;
    // Starts at 1 because top is already the first folder, which makes kDepth folders in all.
    for (OdUInt32 i = 1; i < kDepth; ++i) {
        OdDgLinkNodePtr next = folder("f", {});
        as<OdDgFolderLinkNode>(at)->addChild(next);
        at = next;
    }
    as<OdDgFolderLinkNode>(at)->addChild(url("end", "x"));
    // Drops the extra reference to the last folder, so the chain is held from top alone and is
    // released from there.
    at = OdDgLinkNodePtr();
    const Links copy = dgn::links::cloneLinks({top});
    EXPECT_NE(copy[0].get(), top.get());
    EXPECT_TRUE(dgn::links::linksEqual(copy, {top}));
    const std::string lines = dgn::links::linkTreeLines({top});
    // The listing marks where it gives up, while the copy, the comparison and the write below
    // cover the full chain.
    EXPECT_NE(lines.find("too deep"), std::string::npos);
    OdDgElementPtr deep = OdDgCellHeader2d::createObject();
    dgn::links::writeElementLinks(general(deep), {top});
    // kDepth folders, the URL at the end and the root record: 10000 + 1 + 1 = 10002.
    EXPECT_EQ(storedNodes(general(deep)).texts.size(), kDepth + 2);
}

// The link generator's design, written by another writer: each line's tree reads, and our writer
// gives back the generator's texts character for character, in the same numbering.
TEST(ElementLinks, GeneratedTreesRewriteAsTheOtherWriterWroteThem) {
    const std::string dir = testing::TempDir() + "/links_generated";
    // Needs /usr/bin/python3 and the script under DGN_GEN_DIR; a non-zero exit status ends the
    // test before the drawing is opened.
    ASSERT_EQ(std::system(("/usr/bin/python3 '" DGN_GEN_DIR "/links_gen.py' '" + dir + "' >/dev/null").c_str()), 0);
    cadkit::FileAccessScope scope({dir});
    // Static, so the address given to db stays valid for as long as the database lives.
    static OdStaticRxObject<OdDgHostAppServices> services;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->readFile(OdString::fromUtf8(dir + "/links/links.dgn"));
    const struct {
        OdUInt64 handle;
        // Null marks an element expected to hold no link tree; the loop then checks only found.
        const char* root;
        size_t top;
    } rows[] = {{0xC01, "Project links", 11}, {0xC02, "", 4}, {0xC03, "Verkn\xc3\xbcpfungen", 4}, {0xC04, nullptr, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.handle);
        OdDgElementPtr e = db->getElementIdForHandle(row.handle).openElement(OdDg::kForRead);
        ASSERT_TRUE(e);
        const ElementLinks links = dgn::links::readElementLinks(e.get());
        EXPECT_EQ(links.found, row.root != nullptr);
        if (!row.root) continue;
        EXPECT_EQ(links.rootName.toUtf8(), row.root);
        EXPECT_EQ(links.links.size(), row.top);
        OdDgElementPtr copy = OdDgCellHeader2d::createObject();
        // The root name must be passed on here, since the root record's text is among those
        // compared below.
        dgn::links::writeElementLinks(general(copy), links.links, links.rootName);
        const Written theirs = storedNodes(general(e)), ours = storedNodes(general(copy));
        EXPECT_EQ(ours.ids, theirs.ids);
        // Equal counts are required first, because the loop indexes both lists by the length of
        // ours.
        ASSERT_EQ(ours.texts.size(), theirs.texts.size());
        for (size_t i = 0; i < ours.texts.size(); ++i) EXPECT_EQ(ours.texts[i], theirs.texts[i]);
    }
}

}  // namespace
