// The TXT family's row of the format load test (imaging/formats/loadtest): a text file made at
// test time is not taken by a plain load, since TXT detection is off unless a caller asks for it
// (PX_ascii_import, or the format named), and no other format claims text.
#include "load_rows.h"

namespace {

using namespace load_test;

const damaged_row kDamaged[] = {
    {"plain.txt", "printf 'A text file\\twith a tab\\r\\nand two lines\\n' > {OUT}", [](bytes&) { return true; }, -2010,
     0, "file {OUT}", "text"},
};

const rows_registration kRegistration{{"txt", nullptr, table_rows<kDamaged>}};

}  // namespace
