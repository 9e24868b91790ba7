// The Interpress IMG rows of the format load test (imaging/formats/loadtest): no Debian tool
// reads the format, so only damaged and hostile files are here; interpress_sotest.cpp decodes
// hand-coded files to their pixels.
#include <cstdint>
#include <vector>

#include "interpress_testing.h"
#include "load_rows.h"

namespace {

using namespace load_test;
using interpress_testing::bits;
using interpress_testing::img_file;

const damaged_row kDamaged[] = {
    // Lines cut short: the rest of the page is white, with a warning.
    {"img-cut.img", nullptr,
     [](bytes& f) {
         bits b;
         for (int i = 0; i < 6; ++i) b.put(0x05, 8).put(0x02, 8);
         f = img_file(32, 40, 32, 8, 2, b.put(0x6A, 8).bytes());
         return true;
     },
     0, -2650, "", ""},
    {"img-raw-cut.img", nullptr,
     [](bytes& f) {
         f = img_file(64, 4, 64, 8, 0, bits().put(0xA5A5A5A5, 32).bytes());
         return true;
     },
     0, -2650, "", ""},
    // A run past the coded line's pixels.
    {"img-run-past-line.img", nullptr,
     [](bytes& f) {
         f = img_file(16, 2, 16, 8, 2, bits().put(0x05, 8).put(0x05, 8).put(0x05, 8).put(0x02, 8).bytes());
         return true;
     },
     -2110, 0, "", ""},
    // A line type above 3.
    {"img-line-type-7.img", nullptr,
     [](bytes& f) {
         f = img_file(16, 2, 16, 8, 7, bits().put(0x02, 8).bytes());
         return true;
     },
     -2110, 0, "", ""},
    // A block header without its mark, and one with a prediction distance of 9.
    {"img-no-mark.img", nullptr,
     [](bytes& f) {
         f = img_file(16, 2, 16, 8, 2, bits().put(0x71, 8).bytes());
         f[512] = 'q';
         return true;
     },
     -400, 0, "", ""},
    {"img-distance-9.img", nullptr,
     [](bytes& f) {
         f = img_file(16, 2, 16, 9, 2, bits().put(0x71, 8).bytes());
         return true;
     },
     -400, 0, "", ""},
    // A preamble cut before its sizes: the seek to them fails.
    {"img-short.img", nullptr,
     [](bytes& f) {
         f = img_file(16, 2, 16, 8, 2, {});
         f.resize(200);
         return true;
     },
     -2453, 0, "", ""},
    // Huge sizes in a few bytes are refused before anything is allocated.
    {"img-huge.img", nullptr,
     [](bytes& f) {
         f = img_file(65535, 65535, 65535, 8, 2, bits().put(0xFFF, 12).put(0x71, 8).bytes());
         return true;
     },
     -2051, 0, "", ""},
};

const rows_registration kRegistration{{"interpress", nullptr, table_rows<kDamaged>}};

}  // namespace
