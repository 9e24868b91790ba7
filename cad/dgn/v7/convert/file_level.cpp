/*
 * Sets up what a V7 design holds outside its graphics: units and global origin, the 63 levels,
 * views, tag sets, line styles and the colour table. convertFileLevel drives the steps, with units
 * coming from the design settings, levels and colours from the record list. A working unit goes
 * from its name to a code and from the code to a fraction of a metre. Bad units or missing
 * settings throw an OdError, while an absent colour map or level symbology only skips its step.
 */
#include <cmath>
#include <cstring>

#include "tables/color_table.h"
#include "tables/level.h"
#include "v7/convert/associations.h"
#include "v7/convert/converter.h"
#include "v7/convert/tags.h"

namespace {

// Row 12, for example, gives 3048 / 10000 = 0.3048 metres.
struct UnitRow {
    int code;
    OdInt32 system;
    double numerator, denominator;
};
// A unit of numerator N and denominator D measures D / N metres.
constexpr UnitRow kUnits[] = {
    {2, 2, 1, 1000},      {4, 2, 10, 1},
    {5, 2, 100, 1},       {6, 2, 1000, 1},
    {7, 2, 1000000, 1},   {10, 1, 10000, 16093440},
    {11, 1, 10000, 9144}, {12, 1, 10000, 3048},
    {13, 1, 10000, 254},  {15, 1, 10000000000.0, 254},
};

void check(OdResult result, const char* what) {
    if (result != eOk) throw OdError(eInvalidInput, OdString(u"V7 design units: ") + OdString::fromUtf8(what));
}

void convertUnits(I_dgSettings& settings, OdDgModel* model) {
    DG_WORKING_UNITS units;
    settings.getWorkingUnits(units);
    // Defaults go in before the unit code is looked up. A design with no names and zero counts
    // gets 10 x 1000 = 10000 units of resolution per master unit and, as mu matches no known name,
    // is measured in metres.
    if (units.masterUnitName.isEmpty()) units.masterUnitName = OdString(u"mu");
    if (units.subUnitName.isEmpty()) units.subUnitName = OdString(u"su");
    if (units.subUnitsPerMaster == 0) units.subUnitsPerMaster = 10;
    if (units.uorsPerSubUnit == 0) units.uorsPerSubUnit = 1000;
    // A count no model can take is refused before anything is set.
    if (units.subUnitsPerMaster < 0 || units.uorsPerSubUnit < 0) {
        OdString text;
        text.format(u"V7 design units: %d sub units per master unit and %d units of resolution per sub unit",
                    units.subUnitsPerMaster, units.uorsPerSubUnit);
        throw OdError(eInvalidInput, text);
    }
    const dgn::UnitDefinition base = unitOfCode(unitCodeFromName(units));
    // Multiplied as doubles, since the product of two large counts could overflow an int.
    const double uorsPerMaster = double(units.subUnitsPerMaster) * double(units.uorsPerSubUnit);
    dgn::UnitDefinition storage = base;
    storage.name = units.masterUnitName;
    check(model->setStorageUnit(storage, uorsPerMaster), "the storage unit");
    dgn::UnitDefinition master = base;
    master.name = units.masterUnitName;
    check(model->setMasterUnit(master), "the master unit");
    dgn::UnitDefinition sub = base;
    // The numerator divides, so it grows as the unit shrinks: feet at 3048 / 10000 with 12 sub
    // units give 3048 / 120000 = 0.0254 metres.
    sub.numerator = base.numerator * units.subUnitsPerMaster;
    sub.name = units.subUnitName;
    check(model->setSubUnit(sub), "the sub unit");
    check(model->setWorkingUnitLevel(dgn::kUors), "the working unit");

    const OdGePoint3d origin = settings.getGlobalOrigin();
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z))
        throw OdError(eInvalidInput, OdString(u"V7 design settings: the global origin is no number"));
    // The working unit is units of resolution now: the origin goes in as it is stored.
    model->setOriginPoint(origin);
}

void convertLevels(Dgn7Converter& context, OdDgDatabase* database) {
    OdDgLevelTablePtr table = database->getLevelTable(OdDg::kForWrite);
    if (!table) throw OdError(eInvalidInput, OdString(u"the database has no level table"));
    OdString names[63], descriptions[63];
    if (I_dgNamedLevel* named = findNamedLevels(context.records))
        for (int i = 0; i < named->getLevelCount(); ++i) {
            const int n = named->getLevelNumber(i);
            // Numbers outside 1 to 63 have no slot in the arrays; a number listed twice keeps its
            // last name.
            if (n < 1 || n > 63) continue;
            names[n - 1] = named->getLevelName(i);
            descriptions[n - 1] = named->getLevelDescription(i);
        }
    auto* symbology = context.records
                          ? static_cast<I_dgLevelSymbology*>(context.records->getLevelSymbology()->getTypeInterface())
                          : nullptr;
    for (int n = 1; n <= 63; ++n) {
        OdString name = names[n - 1];
        if (name.isEmpty()) name.format(u"Level %d", n);
        OdString unique = name;
        // Each level is added before the next is named, so the lookup also catches duplicates
        // within the design: three levels named WALL become WALL, WALL-0 and WALL-1.
        for (int counter = 0; table->getAt(unique).isNotNull(); ++counter)
            unique.format(u"%ls-%d", name.c_str(), counter);
        OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::createObject();
        level->setName(unique);
        level->setDescription(descriptions[n - 1]);
        level->setIsDisplayedFlag(true);
        if (symbology) {
            level->setUseOverrideColorFlag(symbology->getFlagBit18());
            level->setUseOverrideLineStyleFlag(symbology->getInverseFlagBit16());
            level->setUseOverrideLineWeightFlag(symbology->getFlagBit17());
            OdUInt16 word = 0;
            symbology->getSymbology(word, n);
            // Colour is the high byte, weight bits 3 to 7 and style bits 0 to 2: 0x0533 gives
            // colour 5, weight 6 and style 3.
            level->setOverrideColorIndex(word >> 8);
            level->setOverrideLineStyleEntryId(word & 7);
            level->setOverrideLineWeight((word >> 3) & 0x1F);
        }
        level->setIsPlotFlag(true);
        level->setIsFrozenFlag(false);
        level->setFlagBit10(false);
        table->add(level.get());
    }
    // The seed's default level takes the level symbology and shows.
    const OdDgElementId zero = table->getAtNumber(0);
    if (zero.isNull()) return;
    OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::cast(zero.openElement(OdDg::kForWrite).get());
    if (!level) return;
    // Only the flags are switched on; the override values of this level are not set here.
    level->setUseOverrideColorFlag(true);
    level->setUseOverrideLineStyleFlag(true);
    level->setUseOverrideLineWeightFlag(true);
    level->setIsPlotFlag(true);
    level->setIsFrozenFlag(false);
    level->setFlagBit10(false);
}

void convertColorTable(Dgn7Converter& context, OdDgDatabase* database) {
    I_dgRecHeader* record = context.records ? context.records->getColorMap() : nullptr;
    auto* map = record ? static_cast<I_dgColorMap*>(record->getTypeInterface()) : nullptr;
    if (!map) return;
    OdDgColorTablePtr table = database->getColorTable(OdDg::kForWrite);
    if (!table) return;
    // V7 colour 0 is the background, which the V8 table keeps last.
    const OdUInt8* c = map->getColors();
    OdArray<OdUInt32> palette;
    palette.resize(256);
    for (int i = 0; i < 256; ++i) {
        // Index 0 takes triple 1 (bytes 3 to 5) and index 255 wraps round to triple 0. The first
        // byte of a triple lands in the low byte of the palette value.
        const OdUInt8* t = c + 3 * ((i + 1) % 256);
        palette[i] = OdUInt32(t[0]) | OdUInt32(t[1]) << 8 | OdUInt32(t[2]) << 16;
    }
    table->setPalette(palette);
}

}  // namespace

// The whole name must match, in either case, so MM gives 6. An unmatched name with 12 sub units
// per master counts as feet; otherwise the result is 0, which unitOfCode turns into the metre.
int unitCodeFromName(const DG_WORKING_UNITS& units) {
    static const struct {
        const char16_t* name;
        int code;
    } kNames[] = {{u"cm", 5},  {u"ft", 12}, {u"km", 2},  {u"m", 3},  {u"mi", 10}, {u"mm", 6},
                  {u"ui", 15}, {u"um", 7},  {u"yd", 11}, {u"dm", 4}, {u"in", 13}};
    OdString name = units.masterUnitName;
    name.makeLower();
    for (const auto& n : kNames)
        if (name == OdString(n.name)) return n.code;
    return units.subUnitsPerMaster == 12 ? 12 : 0;
}

// Starts from one metre, which code 3 and any other code without a row in kUnits keep.
dgn::UnitDefinition unitOfCode(int code) {
    dgn::UnitDefinition unit;
    unit.base = 1;
    unit.system = 2;
    unit.numerator = 1;
    unit.denominator = 1;
    for (const UnitRow& row : kUnits)
        if (row.code == code) {
            unit.system = row.system;
            unit.numerator = row.numerator;
            unit.denominator = row.denominator;
        }
    return unit;
}

// Returns the first type 66 record on level 6 whose class is CIsffNamedLevel, or null when there
// is none. A null entry met on the way throws.
I_dgNamedLevel* findNamedLevels(I_dgRecordsList* list) {
    if (!list) return nullptr;
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* r = list->getAt(i);
        if (!r) throw OdError(eInvalidInput);
        if (r->getType() == 66 && r->getLevel() == 6)
            if (auto* named = dynamic_cast<CIsffNamedLevel*>(r)) return named;
    }
    return nullptr;
}

void convertFileLevel(Dgn7Converter& context, OdDgDatabase* database, OdDgModel* model) {
    // Checked before the model is changed, because the units and views below dereference the
    // settings.
    if (!context.designSettings) throw OdError(eInvalidInput, OdString(u"the design has no settings"));
    model->setName(OdString(u"Default"));
    model->setModelType(2);
    convertUnits(*context.designSettings, model);
    convertLevels(context, database);
    // After the levels: the views' level masks index the levels by name.
    convertViews(database, context.records, *context.designSettings);
    dgn7::convertTagSets(context, context.records, database);
    convertCustomLineStyles(context, database);
    dgn7::collectAssociatedRecords(context);
    convertColorTable(context, database);
}
