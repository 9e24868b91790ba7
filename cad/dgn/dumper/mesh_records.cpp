// What `records` shows of matrix and mesh records: the header's fields, each data element's
// counts, flags and every value.

#include <cstdio>
#include <string>

#include "commands.h"
#include "geometry/meshes.h"

namespace dgn::inspect {

namespace {
// The format must suit T, since each value passes through varargs: %d for the integer arrays,
// %.17g for the doubles. The values 1, -2 and 3 give "1,-2,3", and an empty array gives an empty
// string.
template <class T>
std::string valueList(const OdArray<T>& values, const char* format) {
    std::string out;
    // Holds one value at a time; the longest %.17g text, such as -1.7976931348623157e+308, has 24
    // characters.
    char buf[40];
    for (int i = 0; i < values.size(); ++i) {
        std::snprintf(buf, sizeof buf, format, values[i]);
        if (i) out += ',';
        out += buf;
    }
    return out;
}
}  // namespace

std::string matrixRecordLines(const OdDgElement* element, const std::string& indent) {
    char buf[200];
    if (const auto* m = dynamic_cast<const EMeshHeader*>(element->impl())) {
        std::snprintf(buf, sizeof buf, "%s    mesh kind=%d\n", indent.c_str(), m->meshKind);
        return buf;
    }
    if (const auto* h = dynamic_cast<const EMatrixHeader*>(element->impl())) {
        std::snprintf(buf, sizeof buf, "%s    matrix per-entry=%d per-row=%d tag=%d marker=%d indexed-by=%d\n",
                      indent.c_str(), h->valuesPerEntry, h->entriesPerRow, h->tag, h->indexMarker, h->indexedBy);
        return buf;
    }
    const auto* ints = dynamic_cast<const EMatrixIntData*>(element->impl());
    const auto* doubles = dynamic_cast<const EMatrixDoubleData*>(element->impl());
    // The cast gives both arms of the conditional one common base type. When neither cast matched,
    // d is null and the record adds no text.
    const EMatrixDataBase* d = ints ? static_cast<const EMatrixDataBase*>(ints) : doubles;
    if (!d) return std::string();
    // Counts the values held in the array; in-use prints the element's own valueCount beside it,
    // and neither is checked against the other here.
    const int n = ints ? ints->values.size() : doubles->values.size();
    std::snprintf(buf, sizeof buf, "%s    data count=%d in-use=%d flags=0x%X values=", indent.c_str(), n, d->valueCount,
                  d->dataFlags);
    return buf + (ints ? valueList(ints->values, "%d") : valueList(doubles->values, "%.17g")) + "\n";
}

}  // namespace dgn::inspect
