// Material palette text on outside bytes: read into materials (versions 0 and 1, any line ends),
// each written back as palette text and as XML, the palette written and read again, and the
// material names listed. What must hold: no crash, no allocation the bytes do not account for; a
// palette we wrote reads back to the same number of materials and writes the same text again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dgn_module.h"
#include "tables/table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    cadkit::setWarningSink(nullptr);
    return 0;
}

namespace {
std::string paletteOf(const std::vector<OdDgMaterialTableRecordPtr>& records) {
    std::vector<const OdDgMaterialTableRecordImpl*> list;
    for (const auto& r : records) list.push_back(r->material());
    return dgn::writePalette(list);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<OdString> names;
    dgn::listPaletteMaterialNames(text, names);
    try {
        const auto read = dgn::readPalette(text, OdString(u"fuzz"));
        for (const auto& r : read) {
            const OdString xml = r->material()->toXmlText();
            OdDgMaterialTableRecordPtr again = OdDgMaterialTableRecord::createObject();
            again->material()->fromXmlText(xml);
            if (again->material()->xmlText != xml) std::abort();
        }
        const std::string first = paletteOf(read);
        const auto reread = dgn::readPalette(first, OdString(u"fuzz"));
        if (reread.size() != read.size()) std::abort();
        const std::string second = paletteOf(reread);
        if (paletteOf(dgn::readPalette(second, OdString(u"fuzz"))) != second) std::abort();
    } catch (const OdError&) {
    }
    return 0;
}
