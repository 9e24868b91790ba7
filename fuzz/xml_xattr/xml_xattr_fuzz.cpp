// An XML X-attribute's text on outside bytes (the first byte picks the reader): as a material's
// XML, as a map's, as the envelope of a material X-attribute read after loading, as an
// environment's XML, as one design-link node's XML, or as the link-node X-attributes of one
// element (records of a 32-bit id, a 32-bit length and an envelope) joined into a tree, or (mode 8)
// as a detailing symbol's binary records (the same framing). What must
// hold: no crash, nothing past the caps parsed; what we write parses, and reading it back writes
// the same text again (the writers and readers agree).
// Modes 6 and 7 take the bytes as a section clip's data or extension X-attribute: a record that
// reads writes at least its layout and keeps what follows it, one cut short reads nothing; a clip
// holding the record gives its fields, corners and a transformed copy without crashing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cells/cell_classes.h"
#include "detailing/detailing_symbol.h"
#include "detailing/link_node.h"
#include "detailing/link_tree.h"
#include "detailing/link_xml.h"
#include "detailing/section_clip.h"
#include "dgn_module.h"
#include "elements/element_general.h"
#include "tables/table.h"

namespace {

// Every link-node X-attribute's text of an element, in stored order.
std::vector<std::string> linkTexts(const CDGElementGeneral& element) {
    OdDgXAttributePtrArray list;
    element.getXAttributesByHandler(dgn::links::kLinkNodeHandler, list);
    std::vector<std::string> out;
    for (const OdDgXAttributePtr& x : list)
        if (const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get()))
            out.push_back(xml->getXmlString().toUtf8());
    return out;
}

void linkNodeText(const std::string& bytes) {
    OdDgLinkNodeRecord record;
    if (!dgn::parseLinkNodeXml(OdString::fromUtf8(bytes), record) || !record.node) return;
    const OdString written = dgn::linkNodeToXml(record);
    OdDgLinkNodeRecord again;
    if (!dgn::parseLinkNodeXml(written, again) || !again.node) std::abort();
    if (dgn::linkNodeToXml(again) != written) std::abort();
    // Child ids are stored for folders only.
    const bool folder = record.node->getType() == OdDgLinkNode::kFolder;
    if (!again.node->isEqual(record.node) || again.parentId != record.parentId ||
        (folder && again.childIds != record.childIds))
        std::abort();
}

// Records framed as one element holds them: a 32-bit id, a 32-bit length and that many bytes (cut
// at the input's end).
template <class Take>
void forEachRecord(const std::string& bytes, Take&& take) {
    size_t at = 0;
    while (bytes.size() - at >= 8) {
        OdUInt32 id, size;
        std::memcpy(&id, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8;
        const size_t n = std::min<size_t>(size, bytes.size() - at);
        OdBinaryData data;
        data.resize(static_cast<unsigned>(n), 0);
        if (n) std::memcpy(data.asArrayPtr(), bytes.data() + at, n);
        at += n;
        take(id, data);
    }
}

void elementLinks(const std::string& bytes) {
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    CDGElementGeneral& general = *dgn::generalImpl(cell.get());
    forEachRecord(bytes, [&](OdUInt32 id, const OdBinaryData& envelope) {
        OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
        x->setXAttrId(id);
        x->readData(envelope);
        general.addXAttribute(dgn::links::kLinkNodeHandler, x.get());
    });
    const dgn::links::ElementLinks links = dgn::links::readElementLinks(general);
    static_cast<void>(dgn::links::linkTreeLines(links.links));
    if (!dgn::links::linksEqual(dgn::links::cloneLinks(links.links), links.links)) std::abort();
    // Written and read back, then written again: the same records.
    OdDgElementPtr second = OdDgCellHeader2d::createObject();
    dgn::links::writeElementLinks(*dgn::generalImpl(second.get()), links.links, links.rootName);
    const dgn::links::ElementLinks back = dgn::links::readElementLinks(*dgn::generalImpl(second.get()));
    if (!links.links.empty() && !back.found) std::abort();
    OdDgElementPtr third = OdDgCellHeader2d::createObject();
    dgn::links::writeElementLinks(*dgn::generalImpl(third.get()), back.links, back.rootName);
    if (linkTexts(*dgn::generalImpl(second.get())) != linkTexts(*dgn::generalImpl(third.get()))) std::abort();
}

// A detailing symbol's records (each a 32-bit id, a 32-bit length and the data, handler
// 0x57000000) on a detail marker: every record unchanged writes back the bytes it was read from;
// the symbol's properties, changed and written back, read again the same from a new symbol.
void symbolRecords(const std::string& bytes) {
    OdDgElementPtr marker = OdDgDetailMarker2d::createObject();
    CDGElementGeneral& general = *dgn::generalImpl(marker.get());
    std::vector<OdBinaryData> stored;
    forEachRecord(bytes, [&](OdUInt32 id, const OdBinaryData& data) {
        OdDgDetailingSymbolXAttributePtr x = OdDgDetailingSymbolXAttribute::createObject();
        x->setXAttrId(id);
        x->readData(data);
        general.addXAttribute(dgn::xattrids::kDetailingSymbol, x.get());
        stored.push_back(data);
    });
    OdDgXAttributePtrArray list;
    general.getXAttributesByHandler(dgn::xattrids::kDetailingSymbol, list);
    if (list.size() != static_cast<int>(stored.size())) std::abort();
    for (int i = 0; i < list.size(); ++i) {
        OdBinaryData out;
        list[i]->writeData(out);
        if (out != stored[static_cast<size_t>(i)]) std::abort();
    }
    OdDgDetailingSymbolImpl& s = *dgn::detailing::symbolOf(marker.get());
    s.refreshAfterCopy();
    s.setDetailRadius(s.getDetailRadius() + 1.0);
    s.setSizeFactor(s.getSizeFactor() + 1.0);
    s.setUseSymbolScale(!s.getUseSymbolScale());
    s.writeBackSymbolData();
    OdDgElementPtr again = OdDgDetailMarker2d::createObject();
    OdDgXAttributePtrArray written;
    marker->getXAttributes(written);
    for (const OdDgXAttributePtr& x : written) {
        OdDgXAttributePtr copy = OdDgXAttribute::cast(x->isA()->create().get());
        copy->setHandlerId(x->getHandlerId());
        copy->setXAttrId(x->getXAttrId());
        OdBinaryData data;
        x->writeData(data);
        copy->readData(data);
        again->addXAttribute(x->getHandlerId(), copy.get());
    }
    OdDgDetailingSymbolImpl& t = *dgn::detailing::symbolOf(again.get());
    t.refreshAfterCopy();
    const auto near = [](double a, double b) {
        return a == b || std::fabs(a - b) <= 1e-10 * std::max(1.0, std::fabs(a));
    };
    if (!near(t.getDetailRadius(), s.getDetailRadius()) || !near(t.getSizeFactor(), s.getSizeFactor()) ||
        t.getUseSymbolScale() != s.getUseSymbolScale() || t.getFlip() != s.getFlip())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    cadkit::setWarningSink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] % 9;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (mode == 8) {
            symbolRecords(bytes);
        } else if (mode == 4) {
            linkNodeText(bytes);
        } else if (mode == 5) {
            elementLinks(bytes);
        } else if (mode == 6 || mode == 7) {
            OdBinaryData record;
            record.resize(static_cast<unsigned>(bytes.size()), 0);
            if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), record.asArrayPtr());
            const bool isData = mode == 6;
            OdDgXAttributePtr x = isData ? OdDgXAttributePtr(OdDgSectionClipDataXAttribute::createObject())
                                         : OdDgXAttributePtr(OdDgSectionClipDataExtXAttribute::createObject());
            x->readData(record);
            const std::size_t layout = isData ? dgn::sectionclip::kDataSize : dgn::sectionclip::kExtSize;
            OdBinaryData written;
            x->writeData(written);
            if (bytes.size() >= layout) {
                if (std::size_t(written.size()) != bytes.size()) std::abort();
                // As bytes: a char past 0x7F is negative and would never equal the stored byte.
                const auto* in = reinterpret_cast<const OdUInt8*>(bytes.data());
                if (!std::equal(in + layout, in + bytes.size(), written.begin() + layout)) std::abort();
            } else if (std::size_t(written.size()) != layout) {
                std::abort();
            }
            OdDgSectionClipPtr clip = OdDgSectionClip::createObject();
            dgn::generalImpl(clip.get())->removeXAttributes(x->getHandlerId());
            dgn::generalImpl(clip.get())->addXAttribute(x->getHandlerId(), x.get());
            static_cast<OdDgSectionClipImpl*>(clip->impl())->loadFromXAttributes();
            OdGePoint3dArray corners;
            clip->getCornerPoints(corners);
            if (corners.size() != 8) std::abort();
            clip->transformBy(OdGeMatrix3d::rotation(0.5, OdGeVector3d(1, 2, 3)));
            OdGeExtents3d extents;
            clip->getGeomExtents(extents);
        } else if (mode == 3) {
            OdDgEnvironmentMapEntry entry;
            if (dgn::environment::entryFromXml(OdString::fromUtf8(bytes), entry)) {
                const OdString written = dgn::environment::entryToXml(entry);
                OdDgEnvironmentMapEntry again;
                if (!dgn::environment::entryFromXml(written, again)) std::abort();
                if (dgn::environment::entryToXml(again) != written) std::abort();
            }
        } else if (mode == 0 || mode == 2) {
            OdDgMaterialTableRecordPtr r = OdDgMaterialTableRecord::createObject();
            if (mode == 0) {
                r->material()->fromXmlText(OdString::fromUtf8(bytes));
            } else {
                OdBinaryData envelope;
                envelope.resize(static_cast<unsigned>(bytes.size()), 0);
                if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), envelope.asArrayPtr());
                OdDgMaterialXAttributePtr x = OdDgMaterialXAttribute::createObject();
                x->readData(envelope);
                r->material()->addXAttribute(0x57080000u, x.get());
                r->material()->afterRead();
            }
            const OdString written = r->material()->toXmlText();
            OdDgMaterialTableRecordPtr again = OdDgMaterialTableRecord::createObject();
            again->material()->fromXmlText(written);
            if (again->material()->xmlText != written) std::abort();
            std::string palette;
            r->material()->writePaletteText(palette);
            r->material()->beforeWrite();
        } else {
            OdDgMaterialPatternPtr map = OdDgMaterialPattern::createObject();
            if (map->fromXmlText(OdString::fromUtf8(bytes))) {
                const OdString written = map->getXmlText();
                OdDgMaterialPatternPtr again = OdDgMaterialPattern::createObject();
                if (!again->fromXmlText(written)) std::abort();
                dgn::writeMapSection(*map);
            }
        }
    } catch (const OdError&) {
    }
    return 0;
}
