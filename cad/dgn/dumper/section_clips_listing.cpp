// The section clips of a design, one a line: handle, model, name, origin, rotation (row by row),
// distances 1 to 4, x length and the seven flags (flag 0 first). Numbers in the shortest form
// that reads back the same, without the locale.

#include <charconv>
#include <cstdio>
#include <string>

#include "commands.h"
#include "detailing/section_clip.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// The shortest text that reads back as the same double needs at most 24 characters, as in
// -1.2345678901234567e-308, so 32 hold any value and the result of to_chars needs no check. The
// form is fixed or scientific, whichever is shorter: 0.1 stays 0.1, while 100000 becomes 1e+05.
std::string number(double v) {
    char buffer[32];
    // to_chars writes no terminating null, so the string must be built from the end pointer.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
    return std::string(buffer, end);
}

// Joined by commas without spaces, so a list stays one field of the line: 0, 0.5 and 2 give
// 0,0.5,2.
std::string numbers(std::initializer_list<double> values) {
    std::string out;
    for (double v : values) out += (out.empty() ? "" : ",") + number(v);
    return out;
}

void printClip(const OdDgSectionClip& clip, OdUInt32 modelNumber) {
    const OdGePoint3d o = clip.getOrigin();
    const OdGeMatrix3d m = clip.getRotation();
    const bool flags[7] = {clip.getFlag0(), clip.getFlag1(), clip.getFlag2(), clip.getFlag3(),
                           clip.getFlag4(), clip.getFlag5(), clip.getFlag6()};
    std::string bits;
    // Appending in array order puts flag 0 leftmost; a clip with only flag 0 set prints 1000000.
    for (bool f : flags) bits += f ? '1' : '0';
    std::printf("section clip h=%llX model=%u name=\"%s\" origin=%s rotation=%s distances=%s length=%s flags=%s\n",
                static_cast<unsigned long long>(OdUInt64(clip.elementId().getHandle())), modelNumber,
                clip.getName().toUtf8().c_str(), numbers({o.x, o.y, o.z}).c_str(),
                numbers({m.entry[0][0], m.entry[0][1], m.entry[0][2], m.entry[1][0], m.entry[1][1], m.entry[1][2],
                         m.entry[2][0], m.entry[2][1], m.entry[2][2]})
                    .c_str(),
                numbers({clip.getDistance1(), clip.getDistance2(), clip.getDistance3(), clip.getDistance4()}).c_str(),
                number(clip.getXLength()).c_str(), bits.c_str());
}

}  // namespace

// Returns the number of clips printed over all models. Only graphics elements are looked at, and
// the database must stay open for the whole call.
int printSectionClips(OdDgDatabase* db) {
    int count = 0;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        for (OdDgElementIteratorPtr e = model->createGraphicsElementIterator(); !e->isDone(); e->advance()) {
            const OdDgElementId id = e->currentId();
            forElement(id, "section clip", [&] {
                const OdDgSectionClipPtr clip = OdDgSectionClip::queryPtr(id.openElement(OdDg::kForRead).get());
                // Most element kinds end here: the query gives null for anything but a section
                // clip, and the return leaves only the lambda, so the loop goes on.
                if (!clip) return;
                printClip(*clip, model->getModelNumber());
                // Counted after the printing, so a clip whose printing throws is not in the total.
                ++count;
            });
        }
    }
    return count;
}

}  // namespace dgn::inspect
