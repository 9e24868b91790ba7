// dgn-inspect materials: the materials of a design as a program reads them: the records of its
// material table with their maps, the palettes its material assignment file names and the
// materials they offer, the assignments by level and colour with the material each resolves to,
// and the environment images.

#include <cstdio>
#include <string>

#include "commands.h"
#include "database/materials_db.h"
#include "dgn/dgn.h"
#include "tables/table.h"

namespace dgn::inspect {
namespace {

// Reads a design into a database and prints its materials and what refers to them. printTable goes
// through a material table and passes each record to printMaterial, which prints the maps through
// printMap; it serves the design's table and the palette table alike. The order of the sections
// matters: resolving the names of the level assignments can load palettes, so the palette table's
// records are listed after the assignments. Reals share one fixed format, so equal values print
// alike.
OdStaticRxObject<OdDgHostAppServices> gMaterialServices;

std::string u8(const OdString& s) { return s.toUtf8(); }
std::string real(double v) { return dgn::formatFixed(v, 6); }
// The pointer must lead to at least three doubles, such as the colour arrays of a record.
std::string triple(const double* v) { return real(v[0]) + "," + real(v[1]) + "," + real(v[2]); }

void printMap(const OdDgMaterialPattern& m) {
    // Only the number of lines is given here, while each layer gets a line of its own below.
    std::printf(
        "  map type=%d file=\"%s\" on=%d projection=%d units=%d angle=%s scale=%s,%s offset=%s,%s "
        "weight=%s bump_scale=%s layers=%u lines=%zu\n",
        m.type, u8(m.fileName).c_str(), m.on ? 1 : 0, m.projection, m.units, real(m.angle).c_str(),
        real(m.scale[0]).c_str(), real(m.scale[1]).c_str(), real(m.offset[0]).c_str(), real(m.offset[1]).c_str(),
        real(m.weight).c_str(), real(m.bumpScale).c_str(), m.getLayerCount(), m.lines.size());
    for (const OdDgMaterialLayerPatternPtr& l : m.layers)
        std::printf("    layer type=%d name=\"%s\" on=%d\n", l->getType(), u8(l->name).c_str(), l->isOn() ? 1 : 0);
}

void printMaterial(const char* where, const OdDgElementId& id, const OdDgMaterialTableRecordImpl& m) {
    // The handle is printed in the same hex form as found= in the assignment lines, so an
    // assignment can be matched to its material by text.
    std::printf(
        "material %s h=%llX entry=%u name=\"%s\" flags=0x%X color=%s specular_color=%s diffuse=%s "
        "specular=%s finish=%s transmit=%s glow=%s user_data=%u maps=%u\n",
        where, static_cast<unsigned long long>(OdUInt64(id.getHandle())), m.getEntryId(), u8(m.name).c_str(),
        m.materialFlags, triple(m.color).c_str(), triple(m.specularColor).c_str(), real(m.diffuse).c_str(),
        real(m.specular).c_str(), real(m.finishExponent).c_str(), real(m.transmit).c_str(), real(m.glow).c_str(),
        m.userData.getUserDataCount(), m.getMapCount());
    for (const OdDgMaterialPatternPtr& map : m.maps)
        if (map) printMap(*map);
}

void printTable(const char* where, const OdDgMaterialTablePtr& table) {
    // A missing table prints nothing, so callers need not test for it.
    if (!table) return;
    for (OdDbStub* member : table->recordIds()) {
        const OdDgElementId id(member);
        // Erased members are dropped by their id, before anything is opened.
        if (id.isErased()) continue;
        forElement(id, "listing", [&] {
            const OdDgElementPtr record = id.openElement(OdDg::kForRead);
            // The fields are read from the implementation object. A member that does not open, or
            // whose implementation is of another class, gives null and is left out.
            const auto* m = record ? dynamic_cast<const OdDgMaterialTableRecordImpl*>(record->impl()) : nullptr;
            if (m) printMaterial(where, id, *m);
        });
    }
}

}  // namespace

int materials(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    // A status other than 0 ends the command and is returned as it is.
    if (const int code = readDesign(args[0], gMaterialServices, db)) return code;
    printTable("design", db->getMaterialTable());
    OdDgMaterialTablePtr palettes = db->getPaletteMaterialTable();
    const auto* pt = palettes ? dynamic_cast<const OdDgMaterialTableImpl*>(palettes->impl()) : nullptr;
    if (pt) {
        // These two lists show the palettes as they stand before the names below are resolved.
        for (const auto& p : pt->paletteFiles) std::printf("palette file=\"%s\"\n", u8(p.path).c_str());
        for (const auto& p : pt->paletteMaterials)
            std::printf("palette material name=\"%s\" file=\"%s\"\n", u8(p.name).c_str(), u8(p.path).c_str());
    }
    // Each level's assignments, and the material each name resolves to (loading its palette).
    if (OdDgLevelTablePtr levels = db->getLevelTable())
        for (OdDbStub* member : levels->recordIds()) {
            const OdDgLevelTableRecordPtr level =
                OdDgLevelTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get());
            if (!level) continue;
            for (OdUInt32 i = 0; i < level->getItemCount(); ++i) {
                const LevelMaterialAssignment a = level->getItem(i);
                // The lookup goes by name alone and is made anew for each assignment, so a name
                // used on two levels is resolved twice.
                const OdDgElementId found = findMaterialByName(db.get(), a.materialName);
                std::printf("assignment level=\"%s\" color=%d material=\"%s\"", u8(level->getName()).c_str(),
                            a.assignmentNumber, u8(a.materialName).c_str());
                // A null id means that no material of that name was found; the assignment is still
                // listed.
                if (found.isNull())
                    std::printf(" found=none\n");
                else
                    std::printf(" found=%llX\n", static_cast<unsigned long long>(OdUInt64(found.getHandle())));
            }
        }
    // The table is fetched again here, after the lookups.
    printTable("palette", db->getPaletteMaterialTable());
    OdString images[6];
    getEnvironmentImages(db->getMaterialTable().get(), images);
    // The names run parallel to images, so their order must match the order in which
    // getEnvironmentImages fills the six slots: images[2] prints as front.
    static const char* const kSides[] = {"top", "bottom", "front", "back", "left", "right"};
    for (int i = 0; i < 6; ++i)
        if (!images[i].isEmpty()) std::printf("environment %s=\"%s\"\n", kSides[i], u8(images[i]).c_str());
    return readStatus(db.get());
}

}  // namespace dgn::inspect
