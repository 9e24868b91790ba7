// The X-attribute families as an element hands them out: the class of each handler id, the
// proxy that keeps what it does not know, the XML envelope (read in both formats, written as
// format 3, checked with zlib itself), damaged and hostile envelopes, and the class map.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <string>

#include "elements/element_general.h"
#include "elements/linkage_bytes_test.h"
#include "platform/common/byte_order.h"
#include "module/classes.h"
#include "module/module.h"
#include "testing/dgn_test_host.h"

namespace {

using dgn::testing::errorCode;
using namespace dgn::testing;

// One host per test here: the warnings of each are its own.
class XAttributeFamilies : public ::testing::Test {
protected:
    DgnTestHost host;
};

Bytes le(OdUInt64 v, int n) {
    Bytes b;
    put(b, v, n);
    return b;
}
Bytes utf16(const std::u16string& text) {
    Bytes b;
    for (char16_t c : text) put(b, c, 2);
    return b;
}
OdBinaryData binary(const Bytes& b) {
    OdBinaryData d;
    for (OdUInt8 x : b) d.append(x);
    return d;
}
Bytes compressed(const Bytes& plain, int level = Z_DEFAULT_COMPRESSION) {
    uLongf n = compressBound(plain.size());
    Bytes out(n);
    EXPECT_EQ(compress2(out.data(), &n, plain.data(), plain.size(), level), Z_OK);
    out.resize(n);
    return out;
}
Bytes inflatedByZlib(const Bytes& stream, std::size_t expected) {
    Bytes out(expected + 16);
    uLongf n = out.size();
    EXPECT_EQ(uncompress(out.data(), &n, stream.data(), stream.size()), Z_OK);
    out.resize(n);
    return out;
}
std::u16string text(const OdString& s) { return std::u16string(s.c_str(), static_cast<size_t>(s.getLength())); }

// The objects an element gives for its records, and what it stores when they are added back.
OdDgXAttributePtrArray objectsFor(const std::vector<OdDgXAttributeSet::Record>& records) {
    OdDgElementPtr element = OdDgLine2d::createObject();
    OdDgXAttributeSetPtr set = OdDgXAttributeSet::createObject();
    for (const auto& r : records) set->records.append(r);
    dgn::generalImpl(element)->setXAttributeSet(set);
    OdDgXAttributePtrArray list;
    element->getXAttributes(list);
    return list;
}
OdDgXAttributeSet::Record record(OdUInt32 handler, OdUInt32 id, const Bytes& data) {
    OdDgXAttributeSet::Record r;
    r.handlerId = handler;
    r.xAttrId = id;
    r.xAttrData = binary(data);
    return r;
}
OdDgXAttributeSet::Record storedBack(const OdDgXAttribute* x) {
    OdDgElementPtr element = OdDgLine2d::createObject();
    element->addXAttribute(x->getHandlerId(), const_cast<OdDgXAttribute*>(x));
    return dgn::generalImpl(element)->xAttributeSet()->records[0];
}
std::string className(const OdRxObject* o) { return o->isA()->name().toUtf8(); }

TEST_F(XAttributeFamilies, EachHandlerIdGivesItsClassAndAProxyKeepsEveryByte) {
    const Bytes odd = {1, 2, 3, 4, 5, 0xFF};
    struct Case {
        OdUInt32 handler;
        const char* cls;
    };
    const Case cases[] = {
        {0x58750000, "OdDgLuxologySetupXAttribute"}, {0x58750001, "OdDgEnvironmentMapXAttribute"},
        {0x570B0000, "OdDgRasterClipXAttribute"},    {0x570B0001, "OdDgProxyXAttribute"},
        {0x57050000, "OdDgTextFieldXAttribute"},     {0x12345678, "OdDgProxyXAttribute"},
        {0x57090000, "OdDgTrueColorXAttribute"},     {0x58660000, "OdDgDisplayStyleXAttribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        OdDgXAttributePtrArray list = objectsFor({record(c.handler, 9, odd)});
        ASSERT_EQ(list.size(), 1);
        EXPECT_EQ(className(list[0]), c.cls);
        EXPECT_EQ(list[0]->getHandlerId(), c.handler);
        const OdDgXAttributeSet::Record back = storedBack(list[0]);
        EXPECT_EQ(back.handlerId, c.handler);
        EXPECT_EQ(back.xAttrId, 9u);
        // Proxies, raw-kept classes and an XML envelope that does not decode: the same bytes.
        EXPECT_EQ(bytesOf(back.xAttrData), odd);
    }
}

TEST_F(XAttributeFamilies, XmlEnvelopesReadInBothFormatsAndWriteFormat3) {
    const std::u16string xml = u"<a b=\"\u00e9\"/>";
    const Bytes units = utf16(xml);
    const Bytes withZero = units + Bytes{0, 0};
    struct Case {
        const char* what;
        Bytes data;
        std::u16string text;
        bool warns;
    };
    const Case cases[] = {
        {"format 2", le(2, 4) + le(units.size(), 4) + units, xml, false},
        {"format 3", le(3, 4) + le(withZero.size(), 4) + compressed(withZero), xml, false},
        {"format 3 stored length 2^32 - 1: inflates up to 64 MiB", le(3, 4) + le(0xFFFFFFFF, 4) + compressed(withZero),
         xml, false},
        {"format 2 with a length one short: taken as compressed, does not inflate",
         le(2, 4) + le(units.size() - 1, 4) + units, u"", true},
        {"format 3 stored length shorter than the text", le(3, 4) + le(6, 4) + compressed(withZero), u"", true},
        {"format 3, a cut stream", le(3, 4) + le(withZero.size(), 4) + Bytes{0x78, 0x9C, 0x01}, u"", true},
        {"stored length 0: the empty text", le(3, 4) + le(0, 4) + Bytes{1, 2, 3}, u"", false},
        {"shorter than the envelope", Bytes{3, 0, 0}, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.clearWarnings();
        OdDgXAttributePtrArray list = objectsFor({record(0x57080000, 1, c.data)});
        OdDgXmlXAttributePtr x = OdDgXmlXAttribute::cast(list[0]);
        EXPECT_EQ(className(x), "OdDgMaterialXAttribute");
        EXPECT_EQ(text(x->getXmlString()), c.text);
        EXPECT_EQ(host.warnings().size(), c.warns ? 1u : 0u);
        const Bytes back = bytesOf(storedBack(x).xAttrData);
        if (c.warns) {
            EXPECT_EQ(back, c.data);  // kept as read: nothing of a damaged record is lost
            continue;
        }
        // Written as format 3: the inflated length and a zlib stream of the text and a zero unit.
        ASSERT_GE(back.size(), 8u);
        const Bytes plain = utf16(c.text) + Bytes{0, 0};
        EXPECT_EQ(load_le32(back.data()), 3u);
        EXPECT_EQ(load_le32(back.data() + 4), plain.size());
        EXPECT_EQ(inflatedByZlib(Bytes(back.begin() + 8, back.end()), plain.size()), plain);
    }
    // A new text replaces a record kept as read.
    OdDgXmlXAttributePtr damaged = OdDgXmlXAttribute::cast(objectsFor({record(0x57080000, 1, Bytes{3, 0, 0})})[0]);
    damaged->setXmlString(OdString(u"<x/>"));
    EXPECT_EQ(load_le32(storedBack(damaged).xAttrData.getPtr()), 3u);
    // An empty text: format 3, length 2 and the stream of two zero bytes.
    OdDgMaterialXAttributePtr empty = OdDgMaterialXAttribute::createObject();
    const Bytes back = bytesOf(storedBack(empty).xAttrData);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 8), le(3, 4) + le(2, 4));
    EXPECT_EQ(inflatedByZlib(Bytes(back.begin() + 8, back.end()), 2), (Bytes{0, 0}));
}

// A stream of a few dozen kilobytes that inflates past 64 MiB stops at the cap with a warning, in
// bounded time and memory (measured in a child, whose peak is its own).
TEST_F(XAttributeFamilies, AnInflationBombStopsAtTheCap) {
    const Bytes bomb = le(3, 4) + le(0xFFFFFFFF, 4) + compressed(Bytes(65u << 20, 0), 9);
    EXPECT_LT(bomb.size(), 100u << 10);
    const OdDgXAttributeSet::Record r = record(0x57080000, 1, bomb);
    const pid_t pid = fork();
    if (pid == 0) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        OdDgXmlXAttributePtr x = OdDgXmlXAttribute::cast(objectsFor({r})[0]);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        const long grownKib = after.ru_maxrss - before.ru_maxrss;
        // One buffer of the cap at a time and a little room; the address sanitizer keeps freed
        // buffers in quarantine, so its peak holds each guess the buffer grew through.
#if defined(__SANITIZE_ADDRESS__)
        const long mostKib = 200 << 10;
#else
        const long mostKib = 80 << 10;
#endif
        const bool ok =
            x->getXmlString().isEmpty() && host.warnings().size() == 1 && seconds < 10 && grownKib < mostKib;
        if (!ok) std::fprintf(stderr, "seconds %.2f, grown %ld KiB\n", seconds, grownKib);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(XAttributeFamilies, TheClassMapAnswersWhatItReplaced) {
    const OdUInt32 id = 0x57050000;
    OdRxClassPtr first = dgn::xAttributeHandler(id);
    EXPECT_EQ(first.get(), OdDgTextFieldXAttribute::desc());
    EXPECT_EQ(dgn::setXAttributeHandler(id, OdDgMaterialXAttribute::desc()).get(), first.get());
    EXPECT_EQ(dgn::setXAttributeHandler(id, first).get(), OdDgMaterialXAttribute::desc());
    // A linkage class is no handler: 63 and the map unchanged.
    EXPECT_EQ(errorCode([&] { dgn::setXAttributeHandler(id, OdDgNoteLinkage::desc()); }), eNotThatKindOfClass);
    EXPECT_EQ(dgn::xAttributeHandler(id), first.get());
    // Removing an id without a class answers null and changes nothing.
    const std::size_t count = dgn::xAttributeHandlerCount();
    EXPECT_TRUE(dgn::setXAttributeHandler(0x77770000, nullptr).isNull());
    EXPECT_EQ(dgn::xAttributeHandlerCount(), count);

    // The same through the module object.
    auto* module = static_cast<OdDgnModule*>(cadkit::dynamicLinker().getModule(OdString(dgn::kModuleName)).get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->registerXAttributeClass(id, OdDgMaterialXAttribute::desc()).get(), first.get());
    EXPECT_EQ(module->registerXAttributeClass(id, first).get(), OdDgMaterialXAttribute::desc());
    const OdDgXAttributePtr x = module->createXAttribute(0x58750000, 3, binary(Bytes{1, 2}));
    EXPECT_EQ(className(x), "OdDgLuxologySetupXAttribute");
    EXPECT_EQ(x->getXAttrId(), 3u);
}

}  // namespace
