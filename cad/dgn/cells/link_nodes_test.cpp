// Design-link nodes: each kind written to its XML and read back equal, the written text read by
// xmllint and Python's minidom, the texts a hostile file can hold, and link-set trees joined from
// node records, cycles included.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "cells/link_nodes.h"
#include "testing/run_tool.h"

namespace {

using dgn::testing::runTool;

// Gives a node of the kind with values in the fields that kind is expected to store, so that a
// field lost on the way through the XML shows up as an inequality. The kind must not be the folder
// (1): the cast below holds for leaf kinds, and a folder has no field record to fill.
OdDgLinkNodePtr leaf(OdUInt32 kind, const char* name) {
    OdDgLinkNodePtr n = createLinkNode(kind);
    n->setName(OdString::fromUtf8(name));
    auto& f = static_cast<OdDgLeafLinkNode*>(n.get())->fields();
    // The range leans on the enum's order: 2 to 8 are the kinds derived from the file node, while
    // the unknown kind (0) and the web address (9) fall outside and get no file name. The bare
    // ampersand makes the writer escape.
    if (kind >= OdDgLinkNode::kFile && kind <= OdDgLinkNode::kWordRegion) {
        f.fileName = OdString::fromUtf8("a & b.dgn");
        f.fullPath = OdString::fromUtf8("C:\\x\\a & b.dgn");
    }
    // Number and text are set to agree, 2 with "Sheet", because the number decides which word is
    // written and the word decides which number is read back.
    if (kind == OdDgLinkNode::kModel) f.modelName = OdString(u"Level 1"), f.modelType = 2;
    if (kind == OdDgLinkNode::kModel) f.modelTypeText = OdString(u"Sheet");
    if (kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kExcelSheet) f.modelName = OdString(u"Sheet1");
    if (kind == OdDgLinkNode::kRegion || kind == OdDgLinkNode::kWordRegion) {
        f.regionName = OdString(u"Intro");
        f.regionType = 2;
        f.regionTypeText = OdString(kind == OdDgLinkNode::kRegion ? u"View" : u"Heading");
    }
    if (kind == OdDgLinkNode::kURL) f.url = OdString(u"http://example.org/?a=1&b=<2>");
    // The first record has a known type, the second type 0, where the text "Other" is all that
    // tells the type and must itself survive. The sequence number -7 checks that the sign is kept.
    if (kind == OdDgLinkNode::kPdfRegion)
        f.regions = {{1, OdString(u"Bm"), OdString(u"Bookmark"), 3}, {0, OdString(u"Odd"), OdString(u"Other"), -7}};
    if (kind == OdDgLinkNode::kWordHeading) f.headings = {{2, OdString(u"H"), OdString(u"Heading"), 4, 9}};
    if (kind == OdDgLinkNode::kUnknown) {
        f.handlerName = OdString(u"Custom");
        // The markup includes the handler's own element, not just its content, since it is written
        // whole between the "HandlerData" tags.
        f.handlerData = OdString(u"<Custom a=\"1\"><X>y</X></Custom>");
    }
    // The file kind alone is marked invalid, so one row carries a false flag through the XML and
    // the other leaf kinds a true one.
    f.valid = kind != OdDgLinkNode::kFile;
    return n;
}

// Every kind: written, read by xmllint, read back into an equal node with the same ids, and
// written again to the same text; the handler element is the kind's.
TEST(LinkNodes, EachKindRoundTripsThroughItsXml) {
    // Kinds 4, 6 and 8 all store a "RegionLink" element, so the handler text is what tells them
    // apart on reading. The handler for kind 0 is the one leaf sets, and the folder's empty
    // element name turns the element check off.
    const struct {
        OdUInt32 kind;
        const char* handler;
        const char* element;
    } rows[] = {{0, "Custom", "Custom"},         {1, "LinkFolder", ""},
                {2, "FileLink", "FileLink"},     {3, "ModelLink", "ModelLink"},
                {4, "RegionLink", "RegionLink"}, {5, "PDFRegion", "PDFRegionLink"},
                {6, "ExcelSheet", "RegionLink"}, {7, "WordHeading", "WordHeadingLink"},
                {8, "WordRegion", "RegionLink"}, {9, "URLLink", "URLLink"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        OdDgLinkNodeRecord in;
        in.node = row.kind == 1 ? createLinkNode(1) : leaf(row.kind, "N <1>");
        // The second child id, 0x80000000, is one above the largest signed 32-bit value, so it
        // comes back unchanged only if ids are treated as unsigned. The parent id, by contrast, is
        // signed.
        if (row.kind == 1) in.node->setName(OdString(u"Folder")), in.childIds = {5, 0x80000000u};
        in.parentId = 3;
        const std::string text = dgn::linkNodeToXml(in).toUtf8();
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        // The first line feed being the last character proves that there is none earlier in the
        // text.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
        EXPECT_NE(text.find("<Handler>" + std::string(row.handler) + "</Handler>"), std::string::npos) << text;
        // Kind 0 is left out because its element is the node's own markup, which opens with an
        // attribute and not with the namespace.
        if (*row.element && row.kind != 0) {
            EXPECT_NE(text.find("<" + std::string(row.element) + " xmlns=\"BentleyDesignLinksPersistence.01.00\">"),
                      std::string::npos)
                << text;
        }
        const std::string path = testing::TempDir() + "/node" + std::to_string(row.kind) + ".xml";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before xmllint opens it. A named stream would have to be closed
        // first.
        std::ofstream(path, std::ios::binary) << text;
        // The fixed namespace value is no absolute URI: xmllint warns about it but reads the text.
        EXPECT_EQ(runTool("xmllint --noout '" + path + "' 2>/dev/null"), "rc=0");

        // Reading starts from an empty record, so whatever matches below came from the text.
        OdDgLinkNodeRecord out;
        ASSERT_TRUE(dgn::parseLinkNodeXml(OdString::fromUtf8(text.c_str()), out));
        ASSERT_TRUE(out.node);
        EXPECT_EQ(out.node->getType(), row.kind);
        EXPECT_TRUE(out.node->isEqual(in.node)) << text;
        EXPECT_EQ(out.parentId, 3);
        EXPECT_EQ(out.childIds, in.childIds);
        // The second writing also covers what isEqual cannot see, as the parent and child ids
        // belong to the record and not to the node.
        EXPECT_EQ(dgn::linkNodeToXml(out).toUtf8(), text);
        OdDgLinkNodePtr copy;
        EXPECT_TRUE(out.node->clone(copy));
        EXPECT_NE(copy.get(), out.node.get());
        EXPECT_TRUE(copy->isEqual(out.node));
    }
}

// An outside reader: the file link's moniker is character data, read back whole by minidom.
TEST(LinkNodes, MonikerIsCharacterDataForAnOutsideReader) {
    OdDgLinkNodeRecord in;
    in.node = leaf(OdDgLinkNode::kFile, "Plans");
    const std::string path = testing::TempDir() + "/moniker.xml";
    std::ofstream(path, std::ios::binary) << dgn::linkNodeToXml(in).toUtf8();
    // One child node means that the moniker's inner tags were stored as text, not as elements. The
    // ampersand comes out bare after a single decoding, so it was escaped once and not twice. The
    // expected string is the tool's output followed by its exit status.
    EXPECT_EQ(runTool("python3 -c \"import sys, xml.dom.minidom as d; m = d.parse(sys.argv[1])"
                      ".getElementsByTagName('Moniker')[0]; print(len(m.childNodes), m.firstChild.data)\" '" +
                      path + "'"),
              "1 <MSDocMoniker><FileName>a & b.dgn</FileName><FullPath>C:\\x\\a & b.dgn</FullPath></MSDocMoniker>\n"
              "rc=0");
}

// Wraps the two parts in the root element without escaping them, so callers pass finished markup.
// The "HandlerData" element is present even when its content is empty.
OdString nodeXml(const std::string& nodeData, const std::string& handlerData = "") {
    return OdString::fromUtf8(("<DgnLinkNode><NodeData>" + nodeData + "</NodeData><HandlerData>" + handlerData +
                               "</HandlerData></DgnLinkNode>")
                                  .c_str());
}

// Texts a file can hold: what is read, what is kept, and where reading stops.
TEST(LinkNodes, HostileAndOddTexts) {
    // A name and a parent id, which leaves the handler as the one thing still needed for the node
    // to be replaced.
    const std::string named = "<Name>n</Name><ParentAttrID>4</ParentAttrID>";
    // Numbers are read up to the first character that does not fit: "  -12x" gives -12. An
    // "AttrID" without digits still counts as an entry, hence two children in that row. "True"
    // with a capital reads as false, while a missing flag leaves the node valid. "filelink" gives
    // the unknown kind 0, not 2, because handler names are compared exactly. The last text holds
    // 2097152 spaces and is refused for its length although it is well formed.
    const struct {
        const char* what;
        OdString text;
        bool wellFormed;
        int kind;  // -1: the node stays the one the record had
        OdInt32 parent;
        size_t children;
        bool valid;
    } rows[] = {
        {"no XML", OdString(u"<DgnLinkNode><NodeData>"), false, -1, 0, 0, true},
        {"other root", OdString(u"<Other/>"), true, -1, 0, 0, true},
        {"no handler: ids read, node kept", nodeXml(named + "<ChildList><AttrID>7</AttrID></ChildList>"), true, -1, 4,
         1, true},
        {"no name", nodeXml("<ParentAttrID>2</ParentAttrID><Handler>FileLink</Handler>"), true, -1, 2, 0, true},
        {"capital valid flag", nodeXml(named + "<Handler>URLLink</Handler><ValidFlag>True</ValidFlag>"), true, 9, 4, 0,
         false},
        {"handler case differs", nodeXml(named + "<Handler>filelink</Handler>"), true, 0, 4, 0, true},
        {"numbers: spaces, sign, junk",
         nodeXml("<Name>n</Name><ParentAttrID>  -12x</ParentAttrID><Handler>LinkFolder"
                 "</Handler><ChildList><AttrID>9z</AttrID><AttrID/></ChildList>"),
         true, 1, -12, 2, true},
        {"oversized child list",
         nodeXml(named + "<Handler>LinkFolder</Handler><ChildList>" +
                 [] {
                     std::string s;
                     // 70000 entries against an expected count of 65536: the reader stops at its
                     // limit and keeps what it has, and the text still counts as read.
                     for (int i = 0; i < 70000; ++i) s += "<AttrID/>";
                     return s;
                 }() +
                 "</ChildList>"),
         true, 1, 4, 65536, true},
        {"text too long", OdString::fromUtf8(("<DgnLinkNode>" + std::string(2u << 20, ' ') + "</DgnLinkNode>").c_str()),
         false, -1, 0, 0, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row needs its own record, because ids from an earlier text would otherwise remain
        // where the next one sets none.
        OdDgLinkNodeRecord r;
        r.node = createLinkNode(OdDgLinkNode::kURL);
        // The address identifies the starting node: a row with kind -1 must leave this very object
        // in place, not an equal one. Rows that replace the node never use the pointer.
        const OdDgLinkNode* before = r.node.get();
        EXPECT_EQ(dgn::parseLinkNodeXml(row.text, r), row.wellFormed);
        if (row.kind < 0)
            EXPECT_EQ(r.node.get(), before);
        else
            EXPECT_EQ(static_cast<int>(r.node->getType()), row.kind);
        EXPECT_EQ(r.parentId, row.parent);
        EXPECT_EQ(r.childIds.size(), row.children);
        EXPECT_EQ(r.node->isValid(), row.valid);
    }
}

// Fields as read: a misspelt type word keeps its text, a short moniker gives no file, an unknown
// handler keeps its markup for writing back.
TEST(LinkNodes, FieldsAsRead) {
    OdDgLinkNodeRecord r;
    // The stored word for type 1 is "Refernce", so the usual spelling matches no known word and
    // gives 0. With 0 the text as read is written back, which the last check on this record
    // confirms.
    ASSERT_TRUE(dgn::parseLinkNodeXml(
        nodeXml("<Name>r</Name><ParentAttrID>1</ParentAttrID><Handler>RegionLink</Handler>",
                "<RegionLink><Moniker>short</Moniker><RegionType>Reference</RegionType></RegionLink>"),
        r));
    const auto& f = static_cast<OdDgLeafLinkNode*>(r.node.get())->fields();
    EXPECT_EQ(f.regionType, 0);
    EXPECT_EQ(f.regionTypeText, OdString(u"Reference"));
    EXPECT_TRUE(f.fileName.isEmpty());
    EXPECT_TRUE(f.fullPath.isEmpty());
    EXPECT_NE(dgn::linkNodeToXml(r).toUtf8().find("<RegionType>Reference</RegionType>"), std::string::npos);

    OdDgLinkNodeRecord u;
    const std::string markup = "<Any x=\"1\"><Deep>t</Deep></Any>";
    ASSERT_TRUE(dgn::parseLinkNodeXml(
        nodeXml("<Name>u</Name><ParentAttrID>1</ParentAttrID><Handler>Mine</Handler>", markup), u));
    EXPECT_EQ(u.node->getType(), 0u);
    // The written order is fixed: the handler now precedes the parent id, though the input had
    // them the other way round, and the flag missing from the input is written as "true".
    EXPECT_NE(dgn::linkNodeToXml(u).toUtf8().find("<Handler>Mine</Handler><ParentAttrID>1</ParentAttrID><ValidFlag>"
                                                  "true</ValidFlag></NodeData><HandlerData>" +
                                                  markup + "</HandlerData>"),
              std::string::npos);
    // Read twice into one record, the child list is replaced, not appended to.
    OdDgLinkNodeRecord twice;
    const OdString folder = nodeXml(
        "<Name>f</Name><ParentAttrID>0</ParentAttrID><Handler>LinkFolder</Handler><ChildList><AttrID>5</AttrID>"
        "<AttrID>6</AttrID></ChildList>");
    dgn::parseLinkNodeXml(folder, twice);
    dgn::parseLinkNodeXml(folder, twice);
    // Appending would have given 5, 6, 5, 6.
    EXPECT_EQ(twice.childIds, (std::vector<OdUInt32>{5, 6}));
}

// Builds one stored record as the join expects it, linked by ids alone with no child attached. The
// name is "n" and the attribute id, so a printed tree shows which record landed where.
OdDgLinkNodeEntry entry(OdUInt32 id, OdInt32 parent, OdUInt32 kind, std::vector<OdUInt32> children = {}) {
    OdDgLinkNodeEntry e;
    e.attributeId = id;
    e.record.parentId = parent;
    e.record.node = createLinkNode(kind);
    e.record.node->setName(OdString::fromUtf8(("n" + std::to_string(id)).c_str()));
    e.record.childIds = std::move(children);
    return e;
}

// The shape of a joined tree, written as name(children...).
std::string shape(const OdDgLinkNodePtr& n) {
    std::string s = n->getName().toUtf8();
    // The brackets are written even for a folder without children, so "n2()" is an empty folder
    // and "n2" a leaf. The function recurses once per level, so it suits the small trees of the
    // table and not the long chain further down.
    if (const auto* f = dynamic_cast<const OdDgFolderLinkNode*>(n.get())) {
        s += "(";
        for (OdUInt32 i = 0; i < f->getChildCount(); ++i) s += (i ? " " : "") + shape(f->getChild(i));
        s += ")";
    }
    return s;
}

TEST(LinkNodes, LinkSetTreesJoinOnceThroughCycles) {
    // The root counts as attached from the start: in "root listing itself", id 1 is skipped in
    // both lists and folder 2 skips itself, which leaves "n1: n2()". In the mutual case 2 hangs
    // under 1 and 3 under 2, so 3's mention of 2 adds nothing. In the last row the smallest parent
    // id is 10000, which is not below the limit, so no root is found.
    const struct {
        const char* what;
        std::vector<OdDgLinkNodeEntry> entries;
        bool loaded;
        const char* expected;
    } rows[] = {
        {"root, link, folder with a link",
         {entry(1, 0, 1, {2, 3}), entry(2, 1, 2), entry(3, 1, 1, {4}), entry(4, 3, 9)},
         true,
         "n1: n2 n3(n4)"},
        {"missing child skipped", {entry(1, 0, 1, {9, 2}), entry(2, 1, 2)}, true, "n1: n2"},
        {"two roots: the first wins", {entry(1, 0, 1, {3}), entry(2, 0, 1, {3}), entry(3, 1, 2)}, true, "n1: n3"},
        {"root listing itself", {entry(1, 0, 1, {1, 2}), entry(2, 1, 1, {2, 1})}, true, "n1: n2()"},
        {"folders listing each other",
         {entry(1, 0, 1, {2}), entry(2, 1, 1, {3}), entry(3, 2, 1, {2})},
         true,
         "n1: n2(n3())"},
        {"root parent 10000", {entry(1, 10000, 1, {2}), entry(2, 10001, 2)}, false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const OdDgLinkSetTree t = dgn::joinLinkSet(row.entries);
        EXPECT_EQ(t.loaded, row.loaded);
        if (!t.loaded) continue;
        std::string s = t.name.toUtf8() + ":";
        for (const OdDgLinkNodePtr& n : t.nodes) s += " " + shape(n);
        EXPECT_EQ(s, row.expected);
        for (const OdDgLinkNodePtr& n : t.nodes) {
            OdDgLinkNodePtr copy;
            n->clone(copy);
            EXPECT_TRUE(copy->isEqual(n));
        }
    }
    // A chain of 20000 folders, the last listing the first, joins without deep recursion.
    std::vector<OdDgLinkNodeEntry> chain{entry(1, 0, 1, {2})};
    // Folder i names i-1 as its parent and lists i+1; folder 20001 lists 2 and closes the cycle.
    for (OdUInt32 i = 2; i <= 20001; ++i)
        chain.push_back(entry(i, static_cast<OdInt32>(i - 1), 1, {i < 20001 ? i + 1 : 2}));
    // The root lists folder 2 alone, so one top-level node is expected however deep the join went.
    // The tree is a temporary, so this statement also destroys the joined chain.
    EXPECT_EQ(dgn::joinLinkSet(chain).nodes.size(), 1u);
}

// Equality tells kinds and values apart; a folder compares its children.
TEST(LinkNodes, EqualityByKindAndValues) {
    // Both nodes get the same name and the same value "a", so the kind is what sets them apart.
    OdDgLinkNodePtr url = createLinkNode(OdDgLinkNode::kURL), file = createLinkNode(OdDgLinkNode::kFile);
    url->setName(OdString(u"x"));
    file->setName(OdString(u"x"));
    static_cast<OdDgURLLinkNode*>(url.get())->setUrl(OdString(u"a"));
    static_cast<OdDgFileLinkNode*>(file.get())->setFileName(OdString(u"a"));
    EXPECT_FALSE(url->isEqual(file));
    OdDgLinkNodePtr a = createLinkNode(1), b = createLinkNode(1);
    static_cast<OdDgFolderLinkNode*>(a.get())->addChild(url);
    // The two folders agree in name and child count, so the comparison must look into the children
    // to find the difference.
    static_cast<OdDgFolderLinkNode*>(b.get())->addChild(file);
    EXPECT_FALSE(a->isEqual(b));
    OdDgLinkNodePtr c;
    a->clone(c);
    EXPECT_TRUE(c->isEqual(a));
    // The folder holds the same node as the local pointer, so this change reaches a's child at
    // once, while c keeps the old address "a".
    static_cast<OdDgURLLinkNode*>(url.get())->setUrl(OdString(u"b"));
    EXPECT_FALSE(c->isEqual(a)) << "the copy is deep";
}

}  // namespace
