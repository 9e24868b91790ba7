// Stored linkages or an X-attribute on outside bytes. The first byte picks the road: 2, the rest is
// one text attribute linkage (32980); 4, the next byte picks a code page and the one after a font
// kind, and the rest is a text element's text bytes; any other even byte, the rest is a raw
// linkage area split as an element splits it, each linkage (header word first) for the creator of
// its primary id; odd, the next four bytes are a handler id and the rest the X-attribute's data
// for its class. A text attribute linkage that reads writes the same bytes on every later round;
// text bytes decoded, encoded for the font and decoded again give the same text; 6, the rest is
// one linkage given to a text node and its first text (white space codes, an indentation), the
// node then measured and laid out: every text origin finite.
// What must hold: no crash, no read outside the record, no allocation past what it holds (or the
// 64 MiB cap of compressed text); a linkage once written reads again as the same class and writes
// the same bytes, an X-attribute as soon as it is read.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn_module.h"
#include "dgn/dgn.h"
#include "elements/element_general.h"
#include "text/text_element.h"
#include "text/drawing/text_node_layout.h"
#include "platform/common/byte_order.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

namespace {

// The block an element stores for the object, added under its own primary id.
OdBinaryData storedFor(OdDgAttributeLinkage* linkage) {
    OdDgElementPtr element = OdDgLine2d::createObject();
    element->addLinkage(linkage->getPrimaryId(), linkage);
    return dgn::generalImpl(element)->linkageMap().entries().at(0).bytes;
}

// The object made from a block, stored again; null when the element refuses the block its header
// asks for (a proxy of fewer than 4 bytes).
struct Round {
    OdDgAttributeLinkagePtr object;
    OdBinaryData stored;
};
bool round(const OdUInt8* block, OdUInt32 length, OdUInt16 key, Round* out) {
    out->object = dgn::makeLinkage(key, block, length);
    try {
        out->stored = storedFor(out->object);
    } catch (const OdError&) {
        return false;
    }
    return true;
}

// A block the element did not write itself may be shorter than the size its header rounds to (a
// scaled size of 0 takes the rest of the area); once written, it is in the form every later write
// gives: the same class and the same bytes.
void linkage(const OdUInt8* block, OdUInt32 length, OdUInt16 key) {
    Round first, second, third;
    if (!round(block, length, key, &first)) return;
    std::vector<uint8_t> copy(first.stored.begin(), first.stored.end());
    if (!round(copy.data(), static_cast<OdUInt32>(copy.size()), LinkageMap::keyOf(load_le32(copy.data())), &second))
        std::abort();
    copy.assign(second.stored.begin(), second.stored.end());
    if (!round(copy.data(), static_cast<OdUInt32>(copy.size()), LinkageMap::keyOf(load_le32(copy.data())), &third))
        std::abort();
    if (third.object->isA() != second.object->isA()) std::abort();
    if (dgn::firstDifference(second.stored, third.stored) >= 0) std::abort();
}

// The linkages of a raw linkage area as an element keeps them: each one whole, as long as its
// header word says; each on an exact-size copy, so that a read past it is one past the allocation.
void linkageArea(const std::vector<uint8_t>& area) {
    LinkageMap map;
    map.setRawData(area.data(), area.size());
    for (const LinkageMap::Entry& e : map.entries()) {
        std::vector<uint8_t> block(e.bytes.begin(), e.bytes.end());
        linkage(block.data(), static_cast<OdUInt32>(block.size()), e.key);
    }
}

void xattribute(OdUInt32 handler, const std::vector<uint8_t>& data) {
    OdDgXAttributeSet::Record record;
    record.handlerId = handler;
    record.xAttrData.resize(static_cast<int>(data.size()));
    for (size_t i = 0; i < data.size(); ++i) record.xAttrData[static_cast<int>(i)] = data[i];
    OdDgXAttributePtr first = dgn::makeXAttribute(record);
    record.xAttrData = first->getData();
    OdDgXAttributePtr again = dgn::makeXAttribute(record);
    if (again->isA() != first->isA()) std::abort();
    if (dgn::firstDifference(record.xAttrData, again->getData()) >= 0) std::abort();
}

void textAttributes(const std::vector<uint8_t>& block) {
    CDGAttribText first;
    if (first.readBody(block.data(), static_cast<OdUInt32>(block.size())) != eOk) return;
    const OdBinaryData form = first.linkageForm();
    const std::vector<uint8_t> copy(form.begin(), form.end());
    CDGAttribText second;
    if (second.readBody(copy.data(), static_cast<OdUInt32>(copy.size())) != eOk) std::abort();
    if (dgn::firstDifference(form, second.linkageForm()) >= 0) std::abort();
}

void textBytes(uint8_t page, uint8_t font, const std::vector<uint8_t>& bytes) {
    static const OdCodePageId kPages[] = {CP_UNDEFINED, CP_ANSI_1252, CP_ANSI_932,  CP_ANSI_936,  CP_ANSI_949,
                                          CP_ANSI_950,  CP_ANSI_1361, CP_ANSI_874,  CP_ANSI_1250, CP_ANSI_1251,
                                          CP_ANSI_1253, CP_ANSI_1254, CP_ANSI_1255, CP_ANSI_1256, CP_ANSI_1257};
    const OdCodePageId id = kPages[page % (sizeof kPages / sizeof kPages[0])];
    const OdUInt32 fontNumber = (font & 1) ? 1024 : 3;
    const OdString text = dgn::decodeTextBytes(bytes.data(), static_cast<OdUInt32>(bytes.size()), id);
    const OdBinaryData encoded = dgn::encodeTextBytes(text, fontNumber, id);
    const std::vector<uint8_t> copy(encoded.begin(), encoded.end());
    // UTF-16 text that begins with U+0001 reads as the marked 8-bit form: the stored form cannot
    // tell them apart, so only such a text may come back otherwise.
    if (copy.size() >= 4 && copy[0] == 0xFF && copy[2] == 0x01 && copy[3] == 0x00) return;
    if (dgn::decodeTextBytes(copy.data(), static_cast<OdUInt32>(copy.size()), id) != text) std::abort();
}

// A node of two texts (in no database, so measured by their character sizes) with the linkage on
// the node and on its first text, measured and laid out for every justification code.
void textNodeLayout(const std::vector<uint8_t>& block) {
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    node->setLengthMultiplier(1.5);
    node->setHeightMultiplier(2);
    node->setLineSpacing(0.5);
    OdDgText2dPtr texts[2] = {OdDgText2d::createObject(), OdDgText2d::createObject()};
    try {
        auto* n = static_cast<CDGElementGeneral*>(node->impl());
        n->linkageMap().insertRaw(block.data(), static_cast<OdUInt32>(block.size()));
        static_cast<CDGElementGeneral*>(texts[0]->impl())
            ->linkageMap()
            .insertRaw(block.data(), static_cast<OdUInt32>(block.size()));
    } catch (const OdError&) {
        return;
    }
    for (OdDgText2dPtr& t : texts) {
        t->setText(OdString(u"ab "));
        t->setLengthMultiplier(1);
        t->setHeightMultiplier(2);
        node->add(t.get());
    }
    dgn::text::TextIndentation indentation;
    dgn::text::readTextIndentation(block.data(), static_cast<OdUInt32>(block.size()), indentation);
    const dgn::text::TextNodeSize size = dgn::text::measureTextNode(node.get());
    if (!std::isfinite(size.width) || !std::isfinite(size.height)) std::abort();
    for (int code = 0; code <= 14; ++code) {
        dgn::text::layoutTextNode(node.get(), code);
        for (const OdDgText2dPtr& t : texts)
            if (!std::isfinite(t->getOrigin().x) || !std::isfinite(t->getOrigin().y)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] == 2) {
        textAttributes(std::vector<uint8_t>(data + 1, data + size));
        return 0;
    }
    if (data[0] == 4) {
        if (size < 3) return 0;
        textBytes(data[1], data[2], std::vector<uint8_t>(data + 3, data + size));
        return 0;
    }
    if (data[0] == 6) {
        textNodeLayout(std::vector<uint8_t>(data + 1, data + size));
        return 0;
    }
    if ((data[0] & 1) == 0) {
        linkageArea(std::vector<uint8_t>(data + 1, data + size));
        return 0;
    }
    if (size < 5) return 0;
    xattribute(load_le32(data + 1), std::vector<uint8_t>(data + 5, data + size));
    return 0;
}
