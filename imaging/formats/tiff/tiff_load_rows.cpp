// The TIFF family's rows of the format load test (imaging/formats/loadtest): ImageMagick writes a
// plain file, tiffcp recompresses and relays it out.
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

const load_row kRows[] = {
    {"none.tif",
     "/usr/bin/convert {DIR}/src.ppm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c none "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"packbits.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip.tif", "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip -r 7 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"zip-predictor.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}", peer::magick, 0},
    {"zip16-predictor.tif",
     "/usr/bin/convert {DIR}/src16.ppm -depth 16 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-none.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate -r 10 "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-zip.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate -c zip "
     "-r 16 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-packbits.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate "
     "-c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey8.tif",
     "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey16.tif", "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 -compress none TIFF:{OUT}",
     peer::magick, 0},
    {"grey16-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 -endian MSB -compress none "
     "TIFF:{OUT}",
     peer::magick, 0},
    {"rgb16-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -depth 16 -endian MSB TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip:2 -B {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-g3.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c g3 -r 8 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-g3-2d.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c g3:2d:fill {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-g4.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c g4 -f lsb2msb {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"bilevel-packbits.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits -r 5 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    // Bit order 2: the control bytes of PackBits are reversed with the data by this writer.
    {"bilevel-packbits-lsb.tif",
     "/usr/bin/convert {DIR}/grey.pgm -threshold 50% -depth 1 TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits -f lsb2msb {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey-packbits-lsb.tif",
     "/usr/bin/convert {DIR}/grey.pgm -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits -f lsb2msb {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"min-is-white1.tif", "/usr/bin/pgmtopbm {DIR}/grey.pgm | /usr/bin/pnmtotiff -miniswhite > {OUT}", peer::magick, 0},
    {"min-is-white8-zip.tif",
     "/usr/bin/pnmtotiff -miniswhite {DIR}/grey.pgm > {DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"min-is-white16.tif",
     "/usr/bin/convert {DIR}/src16.ppm -colorspace Gray -depth 16 PGM:{DIR}/g16.pgm && "
     "/usr/bin/pnmtotiff -miniswhite {DIR}/g16.pgm > {OUT}",
     peer::magick, 0},
    {"palette8.tif",
     "/usr/bin/pnmquant 200 {DIR}/src.ppm | /usr/bin/convert - -type Palette TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c zip {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"palette4.tif",
     "/usr/bin/pnmquant 16 {DIR}/src.ppm | /usr/bin/convert - -type Palette -depth 4 "
     "-compress none TIFF:{OUT}",
     peer::magick, 0},
    {"rgba.tif",
     "/usr/bin/convert {DIR}/alpha.pam -compress none TIFF:{DIR}/p.tif && /usr/bin/tiffcp -c zip "
     "{DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"rgba-planar.tif",
     "/usr/bin/convert {DIR}/alpha.pam -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -p separate {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"grey2.tif", "/usr/bin/convert {DIR}/grey.pgm -depth 2 -compress none TIFF:{OUT}", peer::magick, 0},
    {"grey4-packbits.tif",
     "/usr/bin/convert {DIR}/grey.pgm -depth 4 -compress none TIFF:{DIR}/p.tif && "
     "/usr/bin/tiffcp -c packbits {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"rgb16-planar-mm.tif",
     "/usr/bin/convert {DIR}/src16.ppm -depth 16 -interlace plane -compress zip "
     "TIFF:{DIR}/p.tif && /usr/bin/tiffcp -B -c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"planar-zip-predictor.tif",
     "/usr/bin/convert {DIR}/src.ppm TIFF:{DIR}/p.tif && /usr/bin/tiffcp -p separate "
     "-c zip:2 {DIR}/p.tif {OUT}",
     peer::magick, 0},
    {"greya.tif", "/usr/bin/convert {DIR}/alpha.pam -colorspace Gray -type GrayscaleAlpha -compress none TIFF:{OUT}",
     peer::magick, 0},
};

const rows_registration kRegistration{{"tiff", table_rows<kRows>, nullptr}};

}  // namespace
