// One link-node X-attribute's XML: the exact text of a file link, numbers read as a 64-bit
// conversion taken as 32 bits, texts cut without underflow, fresh reads, the cap, and the
// equality and copy rules the trees rely on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cadkit/path_policy.h"
#include "detailing/link_xml.h"
#include "testing/dgn_test_host.h"

namespace {

[[maybe_unused]] auto* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

OdString w(const char* utf8) { return OdString::fromUtf8(utf8); }

OdString nodeXml(const std::string& nodeData, const std::string& handlerData = "") {
    return w(("<DgnLinkNode><NodeData>" + nodeData + "</NodeData><HandlerData>" + handlerData +
              "</HandlerData></DgnLinkNode>")
                 .c_str());
}

OdDgXAttributePtr attributeOf(const OdString& text) {
    OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
    x->setXmlString(text);
    return OdDgXAttributePtr(x.get());
}

// The text a reader elsewhere expects for a file link, to the byte.
TEST(LinkXml, FileLinkTextIsExact) {
    OdDgLinkNodeRecord r;
    r.node = createLinkNode(OdDgLinkNode::kFile);
    r.node->setName(w("Plans"));
    static_cast<OdDgFileLinkNode*>(r.node.get())->setFileName(w("a.dgn"));
    static_cast<OdDgFileLinkNode*>(r.node.get())->setFullPath(w("C:\\x\\a.dgn"));
    r.parentId = 3;
    const OdDgXAttributePtr x = dgn::links::makeLinkNodeAttribute(4, r);
    EXPECT_EQ(x->getHandlerId(), 0x56F50000u);
    EXPECT_EQ(x->getXAttrId(), 4u);
    EXPECT_EQ(static_cast<OdDgXmlXAttribute*>(x.get())->getXmlString().toUtf8(),
              "<DgnLinkNode><NodeData><Name>Plans</Name><NodeType>Leaf</NodeType><Handler>FileLink</Handler>"
              "<ParentAttrID>3</ParentAttrID><ValidFlag>true</ValidFlag></NodeData><HandlerData>"
              "<FileLink xmlns=\"BentleyDesignLinksPersistence.01.00\"><Moniker>&lt;MSDocMoniker&gt;&lt;FileName&gt;"
              "a.dgn&lt;/FileName&gt;&lt;FullPath&gt;C:\\x\\a.dgn&lt;/FullPath&gt;&lt;/MSDocMoniker&gt;</Moniker>"
              "</FileLink></HandlerData></DgnLinkNode>\r\n");
    OdDgLinkNodeRecord back;
    ASSERT_TRUE(dgn::links::readLinkNodeAttribute(x.get(), back));
    EXPECT_TRUE(back.node->isEqual(r.node));
    EXPECT_EQ(back.parentId, 3);
}

// Names that hold the moniker's own markup or an entity: written with entities, read back as they
// were; a plain name with a bare "&" is written and read as it stands.
TEST(LinkXml, MonikerNamesWithMarkupRoundTrip) {
    const struct {
        const char* fileName;
        const char* fullPath;
    } rows[] = {
        {"a</FileName>b.dgn", "C:\\x</FullPath>\\a.dgn"},
        {"<FullPath>", "</MSDocMoniker>"},
        {"R&D &amp; plans.dgn", "p&q"},
        {"x&lt;y", "a & b"},
        {"plain.dgn", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileName);
        OdDgLinkNodeRecord r;
        r.node = createLinkNode(OdDgLinkNode::kFile);
        r.node->setName(w("Plans"));
        static_cast<OdDgFileLinkNode*>(r.node.get())->setFileName(w(row.fileName));
        static_cast<OdDgFileLinkNode*>(r.node.get())->setFullPath(w(row.fullPath));
        const OdDgXAttributePtr x = dgn::links::makeLinkNodeAttribute(4, r);
        OdDgLinkNodeRecord back;
        ASSERT_TRUE(dgn::links::readLinkNodeAttribute(x.get(), back));
        const auto* f = static_cast<const OdDgFileLinkNode*>(back.node.get());
        EXPECT_EQ(f->getFileName().toUtf8(), row.fileName);
        EXPECT_EQ(f->getFullPath().toUtf8(), row.fullPath);
    }
    // As another writer stores it: the inner text escaped once more inside the element.
    OdDgLinkNodeRecord r;
    ASSERT_TRUE(dgn::links::readLinkNodeAttribute(
        attributeOf(nodeXml("<Name>n</Name><ParentAttrID>1</ParentAttrID><Handler>FileLink</Handler>",
                            "<FileLink><Moniker>&lt;MSDocMoniker&gt;&lt;FileName&gt;a&amp;amp;b&lt;/FileName&gt;"
                            "&lt;FullPath&gt;R&amp;D&lt;/FullPath&gt;&lt;/MSDocMoniker&gt;</Moniker></FileLink>"))
            .get(),
        r));
    EXPECT_EQ(static_cast<const OdDgFileLinkNode*>(r.node.get())->getFileName().toUtf8(), "a&b");
    EXPECT_EQ(static_cast<const OdDgFileLinkNode*>(r.node.get())->getFullPath().toUtf8(), "R&D");
}

// Ids and numbers: white space and a sign, digits up to the first other character, a value past
// 64 bits saturating, and the low 32 bits taken.
TEST(LinkXml, NumbersReadAsSixtyFourBitsTakenAsThirtyTwo) {
    const struct {
        const char* text;
        OdInt32 parent;
        OdUInt32 child;
    } rows[] = {
        {" \t 12x", 12, 12},
        {"+7", 7, 7},
        {"", 0, 0},
        {"junk", 0, 0},
        {"-1", -1, 0xFFFFFFFFu},
        {"2147483648", -2147483647 - 1, 0x80000000u},
        {"4294967297", 1, 1},
        {"99999999999999999999999", -1, 0xFFFFFFFFu},  // saturates at 2^63 - 1
        {"-99999999999999999999999", 0, 0},            // saturates at -2^63
        {"-9223372036854775808", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        OdDgLinkNodeRecord r;
        ASSERT_TRUE(dgn::links::readLinkNodeAttribute(
            attributeOf(nodeXml(std::string("<Name>n</Name><Handler>LinkFolder</Handler><ParentAttrID>") + row.text +
                                "</ParentAttrID><ChildList><AttrID>" + row.text + "</AttrID></ChildList>"))
                .get(),
            r));
        EXPECT_EQ(r.parentId, row.parent);
        EXPECT_EQ(r.childIds, std::vector<OdUInt32>{row.child});
    }
}

// Moniker texts of every length around the two cuts: nothing underflows (ASan watches), a text
// without the file name's end tag gives no file.
TEST(LinkXml, MonikerCutsClampToEmpty) {
    const struct {
        std::string moniker;
        const char* fileName;
        const char* fullPath;
    } rows[] = {
        {std::string(30, 'x'), "", ""},
        {"<MSDocMoniker><FileName></FileName>", "", ""},  // 35 characters: the tail cut takes all
        {std::string(24, '-') + "a</FileName>" + std::string(9, '.') + std::string(26, '-'), "a", ""},
        {std::string(24, '-') + "a</FileName>" + std::string(10, '.') + "p" + std::string(26, '-'), "a", "p"},
        {"short</FileName>", "short", ""},
        {"", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.moniker);
        std::string escaped;
        for (char c : row.moniker) escaped += c == '<' ? std::string("&lt;") : std::string(1, c);
        OdDgLinkNodeRecord r;
        ASSERT_TRUE(dgn::links::readLinkNodeAttribute(
            attributeOf(nodeXml("<Name>n</Name><ParentAttrID>1</ParentAttrID><Handler>FileLink</Handler>",
                                "<FileLink><Moniker>" + escaped + "</Moniker></FileLink>"))
                .get(),
            r));
        const auto* f = static_cast<const OdDgFileLinkNode*>(r.node.get());
        EXPECT_EQ(f->getFileName().toUtf8(), row.fileName);
        EXPECT_EQ(f->getFullPath().toUtf8(), row.fullPath);
    }
}

// Reading is fresh: a second read of one text gives the same record, not doubled child ids; a
// text that is no XML, or is past the cap (with a warning), gives nothing.
TEST(LinkXml, ReadsAreFreshAndCapped) {
    const OdString folder = nodeXml(
        "<Name>f</Name><ParentAttrID>0</ParentAttrID><Handler>LinkFolder</Handler><ChildList><AttrID>5</AttrID>"
        "<AttrID>6</AttrID></ChildList>");
    OdDgLinkNodeRecord r;
    dgn::parseLinkNodeXml(folder, r);
    dgn::parseLinkNodeXml(folder, r);
    EXPECT_EQ(r.childIds, (std::vector<OdUInt32>{5, 6}));
    ASSERT_TRUE(dgn::links::readLinkNodeAttribute(attributeOf(folder).get(), r));
    ASSERT_TRUE(dgn::links::readLinkNodeAttribute(attributeOf(folder).get(), r));
    EXPECT_EQ(r.childIds, (std::vector<OdUInt32>{5, 6}));

    EXPECT_FALSE(dgn::links::readLinkNodeAttribute(attributeOf(w("<DgnLinkNode><NodeData>")).get(), r));
    EXPECT_FALSE(r.node);
    EXPECT_FALSE(
        dgn::links::readLinkNodeAttribute(attributeOf(nodeXml("<Name>n</Name><Handler>URLLink</Handler>")).get(), r))
        << "no parent id: no node";
    std::vector<std::string> told;
    cadkit::setWarningSink([&](const OdString& text) { told.push_back(text.toUtf8()); });
    const std::string big =
        "<Name>" + std::string(1u << 20, 'n') + "</Name><ParentAttrID>1</ParentAttrID><Handler>URLLink</Handler>";
    EXPECT_FALSE(dgn::links::readLinkNodeAttribute(attributeOf(nodeXml(big)).get(), r));
    cadkit::setWarningSink(nullptr);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("too long"), std::string::npos);
    // Another class under the handler's id is passed over.
    OdDgXAttributePtr other(OdDgMaterialXAttribute::createObject().get());
    EXPECT_FALSE(dgn::links::readLinkNodeAttribute(other.get(), r));
}

// Equality compares the kind's own fields; a type number of 1 or 2 stands for its word.
TEST(LinkXml, EqualityAndCopies) {
    auto modelNode = [](OdInt32 type, const char* text) {
        OdDgLinkNodePtr n = createLinkNode(OdDgLinkNode::kModel);
        auto* m = static_cast<OdDgModelLinkNode*>(n.get());
        m->setModelName(w("Main"));
        m->setModelType(type);
        m->setModelTypeName(w(text));
        return n;
    };
    auto pdfNode = [](std::vector<const char*> names) {
        OdDgLinkNodePtr n = createLinkNode(OdDgLinkNode::kPdfRegion);
        for (const char* name : names) {
            OdDgPdfRegionInfo r;
            r.setRegionName(w(name));
            static_cast<OdDgPdfRegionLinkNode*>(n.get())->addRegion(r);
        }
        return n;
    };
    OdDgLinkNodePtr fileNode = createLinkNode(OdDgLinkNode::kFile), urlNode = createLinkNode(OdDgLinkNode::kURL);
    static_cast<OdDgURLLinkNode*>(urlNode.get())->setUrl(w("a"));
    static_cast<OdDgFileLinkNode*>(fileNode.get())->setFileName(w("a"));
    OdDgLinkNodePtr emptyA = createLinkNode(1), emptyB = createLinkNode(1);
    const struct {
        const char* what;
        OdDgLinkNodePtr a, b;
        bool equal;
    } rows[] = {
        {"model type 1, texts differ", modelNode(1, "Design"), modelNode(1, "design"), true},
        {"model type 0, texts differ", modelNode(0, "Drawing"), modelNode(0, "drawing"), false},
        {"model types differ", modelNode(1, "x"), modelNode(2, "x"), false},
        {"file and model of the same file", createLinkNode(OdDgLinkNode::kFile), createLinkNode(OdDgLinkNode::kModel),
         false},
        {"URL and file with the same text", urlNode, fileNode, false},
        {"PDF regions in another order", pdfNode({"a", "b"}), pdfNode({"b", "a"}), false},
        {"PDF regions in the same order", pdfNode({"a", "b"}), pdfNode({"a", "b"}), true},
        {"empty folders", emptyA, emptyB, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.a->isEqual(row.b), row.equal);
        EXPECT_EQ(row.b->isEqual(row.a), row.equal);
        OdDgLinkNodePtr copy;
        EXPECT_TRUE(row.a->clone(copy));
        EXPECT_NE(copy.get(), row.a.get());
        EXPECT_TRUE(copy->isEqual(row.a));
    }
    const OdDgLinkNodePtr one = pdfNode({"a"});
    EXPECT_EQ(static_cast<const OdDgPdfRegionLinkNode*>(one.get())->getRegion(1), OdDgPdfRegionInfo())
        << "past the end: the defaults";
    // The misspelt word is the one stored: the correct spelling is another text.
    OdDgLinkNodeRecord region;
    ASSERT_TRUE(dgn::links::readLinkNodeAttribute(
        attributeOf(nodeXml("<Name>r</Name><ParentAttrID>1</ParentAttrID><Handler>RegionLink</Handler>",
                            "<RegionLink><RegionType>Refernce</RegionType></RegionLink>"))
            .get(),
        region));
    EXPECT_EQ(static_cast<OdDgRegionLinkNode*>(region.node.get())->getRegionType(), 1);
}

}  // namespace
