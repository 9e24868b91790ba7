// A line style resource file on outside bytes: read into a resource map (or refused with what
// came before the damage), each definition's resource written and read back, and the names
// looked up; the point symbols built into glyphs and the map's shape font; then the same bytes as
// the body of a line style definition record, read and written.
// What must hold: no crash, no read outside the bytes, no allocation the bytes do not account
// for; a block written is read back to the same size; a name found leads to a definition; glyph
// codes are distinct and every shape glyph is a character of the font.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cadkit/stream_buf.h"
#include "database/database.h"
#include "dgn_module.h"
#include "elements/element_record.h"
#include "file/filer.h"
#include "symbols/rsc_symbol_font.h"
#include "tables/line_style_rsc_map.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

namespace {

OdStaticRxObject<OdDgHostAppServices> gServices;

void buildSymbols(OdDgLineStyleDefRscMap& map) {
    try {
        dgn::buildRscSymbolFont(map, &gServices);
    } catch (const OdError&) {
        return;
    }
    std::vector<OdUInt16> codes;
    for (const OdDgLineStyleDefTableRecordPtr& def : map.definitions) {
        const auto* symbol = dynamic_cast<const OdDgPointSymbolResource*>(def->getResource().get());
        if (!symbol || !symbol->glyph || !(symbol->glyph->flags & 0x4)) continue;
        for (OdUInt16 c : codes)
            if (c == symbol->glyph->code) std::abort();
        codes.push_back(symbol->glyph->code);
        const auto* font = dynamic_cast<OdFont*>(map.symbolFont.get());
        if (!font || !font->containsCharacter(symbol->glyph->code)) std::abort();
    }
}

void roundTrip(const OdDgLineStyleResource& resource) {
    OdStreamBufPtr out = OdMemoryStream::createNew();
    OdDgFileFilerPtr writer = OdDgFileFiler::createFor(out.get());
    resource.writeResource(writer.get());
    const OdUInt64 size = out->length();
    if (size != resource.getResourceSize() && resource.getResourceType() <= 4) std::abort();
    std::vector<OdUInt8> bytes(static_cast<std::size_t>(size));
    out->rewind();
    if (size) out->getBytes(bytes.data(), static_cast<OdUInt32>(size));
    OdStreamBufPtr in = OdFlatMemStream::createNew(bytes.data(), bytes.size());
    OdDgFileFilerPtr reader = OdDgFileFiler::createFor(in.get());
    OdDgLineStyleResourcePtr again = dgn::createResourceOfType(resource.getResourceType());
    if (!again) return;
    again->readResource(reader.get(), static_cast<OdUInt32>(size));
    if (again->getResourceSize() != resource.getResourceSize()) std::abort();
}

void asDefinitionRecord(const uint8_t* data, size_t size) {
    if (size > 60000) return;
    std::vector<OdUInt8> record(36, 0);
    record.insert(record.end(), data, data + size);
    if (record.size() % 2) record.push_back(0);
    const auto words = static_cast<OdUInt32>((record.size() - 4) / 2);
    record[4] = 95;
    record[7] = 0x40;
    for (int i = 0; i < 4; ++i) {
        record[8 + i] = static_cast<OdUInt8>(words >> (8 * i));
        record[12 + i] = static_cast<OdUInt8>(words >> (8 * i));
    }
    record[16] = 8;
    OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createObject();
    try {
        dgn::readElementRecord(def.get(), record.data(), record.size());
        dgn::writeElementRecord(def.get());
    } catch (const OdError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OdDgLineStyleDefRscMap map;
    map.loadRscBytes(u"fuzz.rsc", data, size);
    for (const OdDgLineStyleDefTableRecordPtr& def : map.definitions) {
        if (!def->getResource()) std::abort();
        roundTrip(*def->getResource());
    }
    for (OdUInt32 i = 0; i < map.nameCount(); ++i) {
        const OdString name = map.nameAt(i);
        const OdInt64 at = map.positionOf(name);
        if (at >= 0 && !map.findDefinitionByName(name)) std::abort();
    }
    buildSymbols(map);
    asDefinitionRecord(data, size);
    return 0;
}
