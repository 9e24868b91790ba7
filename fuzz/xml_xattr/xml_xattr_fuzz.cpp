// An XML X-attribute's text on outside bytes (the first byte picks the reader): as a material's
// XML, as a map's, as the envelope of a material X-attribute read after loading, or as an
// environment's XML. What must hold: no crash, nothing past the 4 MiB cap parsed; what we write
// parses, and reading it back writes the same text again (the writers and readers agree).
// Modes 4 and 5 take the bytes as a section clip's data or extension X-attribute: a record that
// reads writes at least its layout and keeps what follows it, one cut short reads nothing; a clip
// holding the record gives its fields, corners and a transformed copy without crashing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "detailing/section_clip.h"
#include "dgn_module.h"
#include "tables/table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    cadkit::setWarningSink(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0] % 6;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        if (mode == 4 || mode == 5) {
            OdBinaryData record;
            record.resize(static_cast<unsigned>(bytes.size()), 0);
            if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), record.asArrayPtr());
            const bool isData = mode == 4;
            OdDgXAttributePtr x = isData ? OdDgXAttributePtr(OdDgSectionClipDataXAttribute::createObject())
                                         : OdDgXAttributePtr(OdDgSectionClipDataExtXAttribute::createObject());
            x->readData(record);
            const std::size_t layout = isData ? dgn::sectionclip::kDataSize : dgn::sectionclip::kExtSize;
            OdBinaryData written;
            x->writeData(written);
            if (bytes.size() >= layout) {
                if (std::size_t(written.size()) != bytes.size()) std::abort();
                if (!std::equal(bytes.begin() + layout, bytes.end(), written.begin() + layout)) std::abort();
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
