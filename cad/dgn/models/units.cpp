/*
 * Fills unit definitions from one fixed table of ratios to the metre. metreUnit and millimetreUnit
 * use the same numbered lookup as other callers, so the table's row order decides what they
 * return.
 */
#include "units.h"

namespace dgn {
namespace {

struct StandardUnit {
    const char* name;
    OdInt32 system;
    double numerator;
    double denominator;
};

// A unit's number is its row index plus one, so rows must keep their order. Number 13 is the inch:
// 10000 / 254, about 39.37 per metre.
constexpr StandardUnit kStandardUnits[] = {
    {"Mm", 2, 1.0, 1000000.0}, {"km", 2, 1.0, 1000.0},         {"m", 2, 1.0, 1.0},         {"dm", 2, 10.0, 1.0},
    {"cm", 2, 100.0, 1.0},     {"mm", 2, 1000.0, 1.0},         {"um", 2, 1000000.0, 1.0},  {"nm", 2, 1e9, 1.0},
    {"pm", 2, 1e12, 1.0},      {"mi", 1, 10000.0, 16093440.0}, {"yd", 1, 10000.0, 9144.0}, {"ft", 1, 10000.0, 3048.0},
    {"in", 1, 10000.0, 254.0}, {"mil", 1, 10000000.0, 254.0},  {"ui", 1, 1e10, 254.0},
};

}  // namespace

void getUnitDefinitionByIndex(int number, UnitDefinition& unit) {
    if (number < 1 || number > static_cast<int>(std::size(kStandardUnits))) return;
    const StandardUnit& s = kStandardUnits[number - 1];
    unit.base = 1;
    unit.system = s.system;
    unit.numerator = s.numerator;
    unit.denominator = s.denominator;
    unit.name = OdString::fromUtf8(s.name);
}

UnitDefinition metreUnit() {
    UnitDefinition u;
    getUnitDefinitionByIndex(3, u);
    return u;
}

UnitDefinition millimetreUnit() {
    UnitDefinition u;
    getUnitDefinitionByIndex(6, u);
    return u;
}

}  // namespace dgn
