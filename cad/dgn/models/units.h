#pragma once
// Unit definitions of a model: the master unit, the sub-unit and the storage unit, each tied to
// the metre by numerator / denominator units per metre, and the standard units by number.

#include "cadkit/wide_string.h"

namespace dgn {

struct UnitDefinition {
    OdInt32 base = 1;    // 1 = tied to the metre, 0 none
    OdInt32 system = 2;  // 0 custom, 1 English, 2 metric
    double numerator = 1.0;
    double denominator = 1.0;
    OdString name;
};

// Working-unit levels: the unit in which a model's stored coordinates are expressed.
enum WorkingUnitLevel : OdInt32 { kUors = 0, kStorageUnits = 1, kMetres = 2, kMasterUnits = 3, kSubUnits = 4 };

// Base stored as 1 when it is 1, else 0; system as 1 or 2, else 0.
inline OdInt32 normalBase(OdInt32 base) { return base == 1 ? 1 : 0; }
inline OdInt32 normalSystem(OdInt32 system) { return system == 1 || system == 2 ? system : 0; }

// The flags word of a unit in the model header: bits 0-2 the base, bits 3-5 the system, the
// other bits of `word` kept.
inline OdUInt32 packUnitFlags(OdUInt32 word, const UnitDefinition& unit) {
    return (word & ~0x3Fu) | static_cast<OdUInt32>(normalBase(unit.base)) |
           static_cast<OdUInt32>(normalSystem(unit.system)) << 3;
}
inline void unpackUnitFlags(OdUInt32 word, UnitDefinition& unit) {
    unit.base = normalBase(static_cast<OdInt32>(word & 7));
    unit.system = normalSystem(static_cast<OdInt32>((word >> 3) & 7));
}

// Fills `unit` with standard unit `number` (1 "Mm" to 15 "ui"); any other number leaves it.
void getUnitDefinitionByIndex(int number, UnitDefinition& unit);

// The metre as the master and storage unit, the millimetre as the sub-unit.
UnitDefinition metreUnit();
UnitDefinition millimetreUnit();

}  // namespace dgn
