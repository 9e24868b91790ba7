// The PTOCA rows of the format load test (imaging/formats/loadtest): no peer reads presentation
// text, so only hostile documents: control sequences longer than their field, pages a few bytes
// describe as gigabytes, fields that run past the end. (Documents that load despite their hostile
// content, such as strings repeated without end, are timed in the family's own tests.)
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "ptoca_bytes_testing.h"

namespace {

using namespace load_test;
namespace pt = ptoca_testing;

bool made(bytes& f, const bytes& content) {
    f = content;
    return true;
}

// A text field whose last control sequence claims more bytes than the field holds.
bytes longer_control() {
    bytes text = pt::join({pt::move_to(1440, 1440), pt::transparent("abc")});
    text[text.size() - 5] = 0xF0;
    return pt::document({text});
}

const damaged_row kDamaged[] = {
    {"control-past-field.pto", nullptr, [](bytes& f) { return made(f, longer_control()); }, -2061, 0, "", ""},
    {"huge-page.pto", nullptr, [](bytes& f) { return made(f, pt::document({pt::transparent("a")}, 491505, 491505)); },
     -2051, 0, "", ""},
    {"wider-than-cap.pto", nullptr,
     [](bytes& f) { return made(f, pt::document({pt::transparent("a")}, 0xFFFFFF, 1440)); }, -3320, 0, "", ""},
    {"field-past-end.pto", nullptr,
     [](bytes& f) {
         f = pt::document({pt::transparent("abcdef")});
         f.resize(f.size() - 30);
         return true;
     },
     -2005, 0, "", ""},
};

const rows_registration kRegistration{{"ptoca", nullptr, table_rows<kDamaged>}};

}  // namespace
