// The DICOM rows of the format load test: the component "MED" attached from beside the library,
// the files python3-pydicom ships and palette-colour files it writes, compared with pydicom's own
// stored samples (pydicom_picture.py); its RLE and JPEG files and encapsulated files made here
// against dcmtk's decode; every page of the 15-frame 32-bit dose file against pydicom's frames;
// hostile headers, fragments and RLE headers made with pydicom.
#include <gtest/gtest.h>

#include <pxcore/pxcomponent.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

#define PYDICOM "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/loadtest/pydicom_picture.py "
#define SHIPPED(name) PYDICOM "copy " name " {OUT}"
#define MADE(kind) PYDICOM "make " kind " {OUT}"
#define PEER PYDICOM "pam {OUT}"
// Compressed files against dcmtk's decode (dcmdrle, dcmdjpeg), and files dcmtk's dcmcjpeg makes.
#define DCMTK PYDICOM "dcmtk {OUT}"
#define DCMTK_PAGE2 PYDICOM "dcmtk {OUT} 2"
#define DCMCJPEG(source, options) PYDICOM "dcmcjpeg {OUT} " source " " options
// Files rewritten by dcmtk's dcmconv, against the pixels of their source.
#define DCMCONV(source, options) PYDICOM "dcmconv {OUT} " source " " options
#define SOURCE(source) PYDICOM "source_pam " source
// A fixture with its first frame cut short: the last fragment of frame 1 keeps the share given.
#define CUT(make, keep) make " && " PYDICOM "cut_frame {OUT} " keep
// A fixture with a fragment of its first frame cut in its middle: fragment INDEX (from 1) loses
// its bytes from the share START to END of its length; the frame still ends with its EOI.
#define CUT_FRAGMENT(make, index, start, end) make " && " PYDICOM "cut_fragment {OUT} " index " " start " " end
#define FAULT(name) "cp " QVX_TESTDATA_DIR "/faults/" name " {OUT}"
#define DCMDJPEG_SAYS "/usr/bin/dcmdjpeg {OUT} /dev/null 2>&1"
#define DCMDRLE_SAYS "/usr/bin/dcmdrle {OUT} /dev/null 2>&1"
// Sample files other Debian packages ship, fetched at test time (the row is skipped without them).
#define DEB(package, member) PYDICOM "debsample " package " " member " {OUT}"
#define OCTAVE(name) DEB("octave-dicom", "usr/share/octave/packages/dicom-0.5.1/imdata/" name)
#define NIBABEL(name) DEB("python3-nibabel", "usr/lib/python3/dist-packages/nibabel/" name)
#define HEUDICONV(name) DEB("heudiconv", "usr/lib/python3/dist-packages/heudiconv/tests/data/" name)

void attach() {
    static const bool attached = PX_comm_comp_attach("MED") == 0;
    (void)attached;
}

const load_row kRows[] = {
    // Signed 16-bit CT and MR: the stored words equal pydicom's (as 16-bit patterns).
    {"CT_small.dcm", SHIPPED("CT_small.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"MR_small.dcm", SHIPPED("MR_small.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"MR_small_implicit.dcm", SHIPPED("MR_small_implicit.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"MR_small_bigendian.dcm", SHIPPED("MR_small_bigendian.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"MR_small_padded.dcm", SHIPPED("MR_small_padded.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    // YBR 4:2:2 turned into RGB; rounding of the conversion within two steps.
    {"SC_ybr_full_422_uncompressed.dcm", SHIPPED("SC_ybr_full_422_uncompressed.dcm"), peer::command, 2, -1, 0, false, 1,
     PEER},
    {"SC_rgb_small_odd.dcm", SHIPPED("SC_rgb_small_odd.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    // YBR 4:2:2 of an odd width whose pixel pairs run on from one row into the next.
    {"ybr422_odd.dcm", MADE("ybr422_odd"), peer::command, 2, -1, 0, false, 1, PEER},
    // The same picture with each row in groups of its own, the last pixel of a row alone.
    {"ybr422_rows.dcm", MADE("ybr422_rows"), peer::command, 2, -1, 0, false, 1, PYDICOM "ybr_rows {OUT}"},
    // Palette colour: the 16-bit tables as an 8-bit palette, within one step.
    {"palette.dcm", MADE("palette"), peer::command, 1, -1, 0, false, 1, PEER},
    {"palette_segmented.dcm", MADE("palette_segmented"), peer::command, 1, -1, 0, false, 1, PEER},
    // 12-bit indices into 4,096-entry tables: an RGB page.
    {"palette16.dcm", MADE("palette16"), peer::command, 1, -1, 0, false, 1, PEER},
    // One-bit samples, bit 0 first, running on through the frame; in both byte orders.
    {"liver_1frame.dcm", SHIPPED("liver_1frame.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"liver_expb_1frame.dcm", SHIPPED("liver_expb_1frame.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    // 8-bit samples that dcmconv writes as OW words in explicit big endian: RGB whose rows hold an
    // odd number of bytes, grey and palette colour, against their little-endian sources.
    {"rgb_odd_big_endian.dcm", DCMCONV("SC_rgb_small_odd.dcm", "+tb"), peer::command, 0, -1, 0, false, 1,
     SOURCE("SC_rgb_small_odd.dcm")},
    {"grey8_big_endian.dcm", DCMCONV("grey8_ow", "+tb"), peer::command, 0, -1, 0, false, 1, SOURCE("grey8")},
    {"palette_big_endian.dcm", DCMCONV("palette_ow", "+tb"), peer::command, 1, -1, 0, false, 1, SOURCE("palette")},

    // RLE Lossless: exactly dcmdrle's samples; 16-bit grey, RGB, a second frame.
    {"MR_small_RLE.dcm", SHIPPED("MR_small_RLE.dcm"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"SC_rgb_rle.dcm", SHIPPED("SC_rgb_rle.dcm"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"SC_rgb_rle_2frame.dcm", SHIPPED("SC_rgb_rle_2frame.dcm"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"SC_rgb_rle_2frame-page2.dcm", SHIPPED("SC_rgb_rle_2frame.dcm"), peer::command, 0, -1, 0, false, 2, DCMTK_PAGE2},
    // Segments made here: copy, no-op and repeat packets; packets running on over row ends (found
    // and decoded whole); YBR_FULL planes turned into RGB.
    // (dcmdrle takes the no-op byte for a repeat packet: pydicom's own RLE decoder is the peer.)
    {"rle_packets.dcm", MADE("rle_packets"), peer::command, 0, -1, 0, false, 1, PEER},
    {"rle_grey16.dcm", MADE("rle_grey16"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"rle_continuous.dcm", MADE("rle_continuous"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"rle_ybr.dcm", MADE("rle_ybr"), peer::command, 1, -1, 0, false, 1, DCMTK},
    // Every segment whole at its offset: the sound twin of a segment that ends before its rows do.
    {"rle_segment_short_twin.dcm", MADE("rle_segment_short_twin"), peer::command, 0, -1, 0, false, 1, DCMTK},
    // Copy packets running 100 bytes past the end of two rows: cut, with the warning; the peer is
    // the picture the maker packed, written beside the file.
    {"rle_overflow.dcm", MADE("rle_overflow"), peer::command, 0, -1, -400, false, 1, PYDICOM "pam {OUT}.native.dcm"},
    // JPEG through the core's JPEG filter: baseline within two steps, extended 12-bit within one
    // (16 of its 4,096 levels; two at most), lossless exactly.
    {"SC_rgb_jpeg_dcmtk.dcm", SHIPPED("SC_rgb_jpeg_dcmtk.dcm"), peer::command, 2, -1, 0, false, 1, DCMTK},
    // RGB frames are read without a colour transform, as the data set names them. This one's
    // second and third components are subsampled (4:2:0), interpolated as dcmtk does: within one
    // step (repeated samples were 43 off at colour edges; a transformed read is some 180 off).
    {"SC_rgb_jpeg_lossy_gdcm.dcm", SHIPPED("SC_rgb_jpeg_lossy_gdcm.dcm"), peer::command, 1, -1, 0, false, 1, DCMTK},
    {"SC_rgb_small_odd_jpeg.dcm", SHIPPED("SC_rgb_small_odd_jpeg.dcm"), peer::command, 2, -1, 0, false, 1, DCMTK},
    {"SC_rgb_jpeg_dcmd.dcm", SHIPPED("SC_rgb_jpeg_dcmd.dcm"), peer::command, 2, -1, 0, false, 1, DCMTK},
    {"SC_rgb_jpeg_app14_dcmd.dcm", SHIPPED("SC_rgb_jpeg_app14_dcmd.dcm"), peer::command, 2, -1, 0, false, 1, DCMTK},
    {"SC_jpeg_no_color_transform.dcm", SHIPPED("SC_jpeg_no_color_transform.dcm"), peer::command, 2, -1, 0, false, 1,
     DCMTK},
    {"SC_jpeg_no_color_transform_2.dcm", SHIPPED("SC_jpeg_no_color_transform_2.dcm"), peer::command, 2, -1, 0, false, 1,
     DCMTK},
    {"JPEG-lossy.dcm", SHIPPED("JPEG-lossy.dcm"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"JPGExtended.dcm", SHIPPED("JPGExtended.dcm"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"SC_rgb_jpeg_gdcm.dcm", SHIPPED("SC_rgb_jpeg_gdcm.dcm"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_lossless_mr.dcm", DCMCJPEG("MR_small.dcm", "+e1"), peer::command, 0, -1, 0, false, 1, DCMTK},
    // 12 bits stored in lossless JPEG: a 12-bit page.
    {"jpeg_lossless_12.dcm", DCMCJPEG("padded_auto", "+e1"), peer::command, 0, -1, 0, false, 1, DCMTK},
    // The sound twins of the frames cut in a fragment's middle below: 256 x 200 in fragments of a
    // few KiB, lossless (predictors 1, 4, 7), extended 12-bit, baseline, progressive and spectral
    // selection 8-bit, and in one fragment.
    {"jpeg_sv1_fragments.dcm", DCMCJPEG("texture12", "+e1 +fs 8"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_sv4_fragments.dcm", DCMCJPEG("texture12", "+el +sv 4 +fs 8"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_sv7_fragments.dcm", DCMCJPEG("texture12", "+el +sv 7 +fs 4"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_extended_fragments.dcm", DCMCJPEG("texture12", "+ee +fs 2"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_baseline_fragments.dcm", DCMCJPEG("texture8", "+eb +fs 2"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_progressive_fragments.dcm", DCMCJPEG("texture8", "+ep +fs 2"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_spectral_fragments.dcm", DCMCJPEG("texture12", "+es +fs 2"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_sv1_one_fragment.dcm", DCMCJPEG("texture12", "+e1"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_extended_one_fragment.dcm", DCMCJPEG("texture12", "+ee"), peer::command, 0, -1, 0, false, 1, DCMTK},
    // Other packages' samples: 8-bit grey with an icon, MONOCHROME1, 16-bit CT and MR of several makers,
    // a palette RLE echo of ten frames (first and sixth page).
    {"octave-simpleImageWithIcon.dcm", OCTAVE("simpleImageWithIcon.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"octave-simple-test.dcm", OCTAVE("simple-test.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"octave-CT-MONO2-16-ankle.dcm", OCTAVE("CT-MONO2-16-ankle.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    // (8-bit palette entries: the page widens them by 256, pydicom by 257.)
    {"octave-US-PAL-8-10x-echo.dcm", OCTAVE("US-PAL-8-10x-echo.dcm"), peer::command, 1, -1, 0, false, 1, PEER},
    {"octave-US-PAL-8-10x-echo-page6.dcm", OCTAVE("US-PAL-8-10x-echo.dcm"), peer::command, 1, -1, 0, false, 6,
     PYDICOM "pam {OUT} 6"},
    {"nibabel-0.dcm", NIBABEL("tests/data/0.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"nibabel-decimal_rescale.dcm", NIBABEL("nicom/tests/data/decimal_rescale.dcm"), peer::command, 0, -1, 0, false, 1,
     PEER},
    {"heudiconv-b0dwi.dcm", HEUDICONV("b0dwiForFmap/b0dwi_for_fmap+00001.dcm"), peer::command, 0, -1, 0, false, 1,
     PEER},
    {"heudiconv-axasc35.dcm", HEUDICONV("axasc35.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"heudiconv-phoenix.dcm", HEUDICONV("Phoenix/01+AA/01+AA+00001.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"heudiconv-phantom.dcm", HEUDICONV("phantom.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    {"heudiconv-scout.dcm", HEUDICONV("01-anat-scout/0001.dcm"), peer::command, 0, -1, 0, false, 1, PEER},
    // 12 bits stored in lossy extended JPEG (dcmtk's +ee) at two qualities: the same samples as dcmtk's
    // own decode.
    {"jpeg_extended_12.dcm", DCMCJPEG("padded_auto", "+ee"), peer::command, 0, -1, 0, false, 1, DCMTK},
    {"jpeg_extended_12_q75.dcm", DCMCJPEG("padded_auto", "+ee +q 75"), peer::command, 0, -1, 0, false, 1, DCMTK},
    // PALETTE COLOR indices in lossless JPEG: an indexed page with the data set's palette.
    {"jpeg_palette.dcm", DCMCJPEG("palette", "+e1"), peer::command, 1, -1, 0, false, 1, DCMTK},
    // Frames over several fragments: found through the offset table, or walked over without one.
    {"jpeg_3_fragments.dcm", MADE("jpeg_3_fragments"), peer::command, 2, -1, 0, false, 1, DCMTK},
    {"jpeg_table.dcm", DCMCJPEG("SC_rgb_rle_2frame.dcm", "+eb +s4 +fs 1"), peer::command, 2, -1, 0, false, 1, DCMTK},
    // (The second frame's rounding differs from libjpeg's by three steps in a few pixels.)
    {"jpeg_table-page2.dcm", DCMCJPEG("SC_rgb_rle_2frame.dcm", "+eb +s4 +fs 1"), peer::command, 3, -1, 0, false, 2,
     DCMTK_PAGE2},
    {"jpeg_lossless_empty_table-page2.dcm", DCMCJPEG("SC_rgb_rle_2frame.dcm", "+e1 +fs 1 -ot"), peer::command, 0, -1, 0,
     false, 2, DCMTK_PAGE2},
    // Its first frame, whose fragments are followed by the second frame's.
    {"jpeg_lossless_empty_table.dcm", DCMCJPEG("SC_rgb_rle_2frame.dcm", "+e1 +fs 1 -ot"), peer::command, 0, -1, 0,
     false, 1, DCMTK},
    // A Pixel Data value that is a bare JPEG stream, without items.
    {"jpeg_bare.dcm", MADE("jpeg_bare"), peer::command, 2, -1, 0, false, 1, PYDICOM "dcmtk SC_rgb_jpeg_dcmtk.dcm"},
};

std::vector<load_row> rows() {
    attach();
    return table_rows<kRows>();
}

// The fixture as the maker wrote it.
bool as_made(bytes&) { return true; }

const damaged_row kDamaged[] = {
    // Another package's JPEG 2000 file: no JPEG 2000 component here.
    {"nibabel-slicethickness-j2k.dcm", NIBABEL("nicom/tests/data/slicethickness_empty_string.dcm"), as_made, -3700, 0,
     "", ""},
    {"dicom-bits-stored-above.dcm", MADE("bits_stored_above"), as_made, 22011, 0, "", ""},
    {"dicom-grey-24.dcm", MADE("grey_24"), as_made, 22011, 0, "", ""},
    {"dicom-rgb-16.dcm", MADE("rgb_16"), as_made, 22011, 0, "", ""},
    {"dicom-past-pixel-data.dcm", MADE("past_pixel_data"), as_made, 22011, 0, "", ""},
    // A colour transform of JPEG 2000 named for native samples.
    {"dicom-ybr-ict-native.dcm", MADE("ybr_ict_native"), as_made, 22013, 0, "", ""},
    {"dicom-huge-frames.dcm", MADE("huge_frames"), as_made, 22011, 0, "", ""},
    // Frame counts of 2^31 and 2^31 - 1 over one frame's data: refused, not taken for one frame.
    {"dicom-frames-2-31.dcm", MADE("frames_2_31"), as_made, 22011, 0, "", ""},
    {"dicom-frames-2-31-less-1.dcm", MADE("frames_2_31_less_1"), as_made, 22011, 0, "", ""},
    {"dicom-lut-offset-past.dcm", MADE("lut_offset_past"), as_made, -2050, 0, "", ""},
    {"dicom-lut-leading-linear.dcm", MADE("lut_leading_linear"), as_made, -2050, 0, "", ""},
    // Palette tables shorter than their descriptors: loaded, with the warning dcm2pnm gives too.
    {"dicom-palette-short.dcm", MADE("palette_short"), as_made, 0, -2050, "/usr/bin/dcm2pnm {OUT} /dev/null 2>&1",
     "NumberOfTableEntries", "shorter than its descriptor"},
    {"dicom-meta-length-huge.dcm", MADE("meta_length_huge"), as_made, 22036, 0, "", ""},
    {"dicom-meta-length-undefined.dcm", MADE("meta_length_undefined"), as_made, 22036, 0, "", ""},
    // Cut inside the pixel data: refused before a page is made.
    {"dicom-cut.dcm", SHIPPED("CT_small.dcm"), keep_part(1, 2), 22052, 0, "", ""},
    // RLE layouts not decoded: 16- and 32-bit colour.
    {"dicom-rle-rgb16.dcm", SHIPPED("SC_rgb_rle_16bit.dcm"), as_made, 22013, 0, "", ""},
    {"dicom-rle-rgb32.dcm", SHIPPED("SC_rgb_rle_32bit.dcm"), as_made, 22013, 0, "", ""},
    // JPEG 2000 without its component; JPEG-LS, whose syntax is not read.
    {"dicom-jpeg2000.dcm", SHIPPED("JPEG2000.dcm"), as_made, -3700, 0, "", ""},
    {"dicom-jp2k-lossless.dcm", SHIPPED("MR_small_jp2klossless.dcm"), as_made, -3700, 0, "", ""},
    {"dicom-jpeg-ls.dcm", SHIPPED("MR_small_jpeg_ls_lossless.dcm"), as_made, 22095, 0, "", ""},
    // Deflated explicit little endian, whose syntax is not read either.
    {"dicom-deflate.dcm", SHIPPED("image_dfl.dcm"), as_made, 22095, 0, "", ""},
    // After the pixel module: a private OB of length 2^32 - 1, sequences nested 10,000 deep,
    // random bytes.
    {"dicom-length-undefined-ob.dcm", MADE("length_undefined_ob"), as_made, 22052, 0, "", ""},
    {"dicom-nested-10000.dcm", MADE("nested_10000"), as_made, 22070, 0, "", ""},
    {"dicom-garbage.dcm", MADE("garbage"), as_made, 22052, 0, "", ""},
    // An encapsulated PDF document without the component "PDF".
    {"dicom-pdf.dcm", MADE("encapsulated_pdf"), as_made, -3700, 0, "", ""},
    // Hostile fragments: an offset table entry past the data, a fragment of 0xFFFFFFF0 bytes, RLE
    // headers of 16 segments or with an offset past the fragment, the last of 2^31 - 2 frames
    // over three fragments.
    {"dicom-table-past.dcm", MADE("frag_table_past"), as_made, 22017, 0, "", ""},
    {"dicom-fragment-huge.dcm", MADE("frag_length_huge"), as_made, 22017, 0, "", ""},
    {"dicom-rle-16-segments.dcm", MADE("rle_16_segments"), as_made, 22013, 0, "", ""},
    {"dicom-rle-offset-past.dcm", MADE("rle_offset_past"), as_made, 22013, 0, "", ""},
    // A frame far larger than its fragment could ever give: refused before a page is made.
    {"dicom-rle-huge-frame.dcm", MADE("rle_huge_frame"), as_made, 22013, 0, "", ""},
    {"dicom-frames-2e31.dcm", MADE("frames_2e31"), as_made, 22017, 0, "", "", nullptr, 2147483646},
    // One frame where the count names 2^31 - 1: the frame loads, with word of the frames that are
    // not there; 2^31, past what a page number holds, is refused as the native file is.
    {"dicom-rle-one-of-2e31.dcm", MADE("rle_one_of_2e31"), as_made, 22011, 0, "", ""},
    {"dicom-rle-one-of-2e31-less-1.dcm", MADE("rle_one_of_2e31_less_1"), as_made, 0, 22060, "", ""},
    // Compressed files cut short: the frame's item runs past the end.
    {"dicom-rle-cut.dcm", SHIPPED("MR_small_RLE.dcm"), keep_part(1, 2), 22017, 0, "", ""},
    {"dicom-jpeg-cut.dcm", SHIPPED("SC_rgb_jpeg_dcmtk.dcm"), keep_part(3, 4), 22017, 0, "", ""},
    // A JPEG frame of another size than the data set's.
    {"dicom-jpeg-size.dcm", MADE("jpeg_size_mismatch"), as_made, 22013, 0, "", ""},
    // Frames whose last fragment ends before the frame does, each the twin of a sound file of the
    // good rows: they load as far as their data goes, with word of the cut.
    {"dicom-jpeg-lossless-cut-frame.dcm", CUT(DCMCJPEG("padded_auto", "+e1"), "0.5"), as_made, 0, 22052, DCMDJPEG_SAYS,
     "decompressing file", "JPEG frame cut short"},
    {"dicom-jpeg-extended-cut-frame.dcm", CUT(DCMCJPEG("padded_auto", "+ee"), "0.5"), as_made, 0, 22052, DCMDJPEG_SAYS,
     "decompressing file", "JPEG frame cut short"},
    {"dicom-jpeg-baseline-cut-frame.dcm", CUT(SHIPPED("SC_rgb_jpeg_dcmtk.dcm"), "0.5"), as_made, 0, 22052,
     DCMDJPEG_SAYS, "decompressing file", "JPEG frame cut short"},
    {"dicom-jpeg-fragments-cut-frame.dcm", CUT(MADE("jpeg_3_fragments"), "0.5"), as_made, 0, 22052, DCMDJPEG_SAYS,
     "decompressing file", "JPEG frame cut short"},
    // Without an offset table the second frame's fragments follow: the first frame ends before them.
    {"dicom-jpeg-empty-table-cut-frame.dcm", CUT(DCMCJPEG("SC_rgb_rle_2frame.dcm", "+e1 +fs 1 -ot"), "0.3"), as_made, 0,
     22052, DCMDJPEG_SAYS, "premature end of data segment", "JPEG frame cut short"},
    // Frames whose data ends before their last row though they end with their EOI: a fragment
    // but the last cut to half, or the middle of a frame's one fragment taken out. The decoder
    // meets the EOI (or the next fragment's bytes, then the EOI) before the last row.
    {"dicom-jpeg-sv1-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+e1 +fs 8"), "2", "0.5", "1"), as_made, 0,
     22052, DCMDJPEG_SAYS, "premature end of data segment", "ends before the frame's last row"},
    {"dicom-jpeg-sv4-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+el +sv 4 +fs 8"), "1", "0.5", "1"),
     as_made, 0, 22052, DCMDJPEG_SAYS, "premature end of data segment", "ends before the frame's last row"},
    {"dicom-jpeg-sv7-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+el +sv 7 +fs 4"), "7", "0.5", "1"),
     as_made, 0, 22052, DCMDJPEG_SAYS, "premature end of data segment", "ends before the frame's last row"},
    {"dicom-jpeg-extended-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+ee +fs 2"), "5", "0.5", "1"), as_made,
     0, 22052, DCMDJPEG_SAYS, "Corrupt JPEG data", "ends before the frame's last row"},
    {"dicom-jpeg-baseline-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture8", "+eb +fs 2"), "2", "0.5", "1"), as_made,
     0, 22052, DCMDJPEG_SAYS, "Corrupt JPEG data", "ends before the frame's last row"},
    {"dicom-jpeg-progressive-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture8", "+ep +fs 2"), "2", "0.5", "1"),
     as_made, 0, 22052, DCMDJPEG_SAYS, "Corrupt JPEG data", "ends before the frame's last row"},
    {"dicom-jpeg-spectral-fragment-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+es +fs 2"), "3", "0.5", "1"), as_made,
     0, 22052, DCMDJPEG_SAYS, "Corrupt JPEG data", "ends before the frame's last row"},
    {"dicom-jpeg-sv1-middle-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+e1"), "1", "0.4", "0.6"), as_made, 0, 22052,
     DCMDJPEG_SAYS, "premature end of data segment", "ends before the frame's last row"},
    {"dicom-jpeg-extended-middle-cut.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+ee"), "1", "0.4", "0.6"), as_made, 0,
     22052, DCMDJPEG_SAYS, "Corrupt JPEG data", "ends before the frame's last row"},
    {"dicom-jpeg-lossless-fragment-cut-mid-frame.dcm", FAULT("dicom-jpeg-lossless-fragment-cut-mid-frame.dcm"), as_made,
     0, 22052, DCMDJPEG_SAYS, "premature end of data segment", "ends before the frame's last row"},
    {"dicom-rle-cut-frame.dcm", CUT(MADE("rle_grey16"), "0.9"), as_made, 0, 22052, DCMDRLE_SAYS, "insufficient data",
     "RLE frame cut short"},
    {"dicom-rle-rgb-cut-frame.dcm", CUT(SHIPPED("SC_rgb_rle.dcm"), "0.9"), as_made, 0, 22052, DCMDRLE_SAYS,
     "insufficient data", "RLE frame cut short"},
    // A segment whose packets end before its rows do, the next segment at its offset: that
    // plane's bytes are not taken for the missing rows.
    {"dicom-rle-segment-short.dcm", MADE("rle_segment_short"), as_made, 0, 22052, DCMDRLE_SAYS, "insufficient data",
     "RLE frame cut short"},
    // What the README's list names: floating-point samples, 1-bit RLE, syntaxes not read, and a
    // data set without file meta information (read as uncompressed) that holds JPEG-LS frames.
    {"dicom-float-pixel-data.dcm", MADE("float_pixel_data"), as_made, 22011, 0, "", ""},
    {"dicom-double-float-pixel-data.dcm", MADE("double_float_pixel_data"), as_made, 22011, 0, "", ""},
    {"dicom-rle-1bit.dcm", MADE("rle_1bit"), as_made, 22013, 0, "", ""},
    {"dicom-htj2k.dcm", MADE("htj2k"), as_made, 22006, 0, "", ""},
    {"dicom-deflated-frames.dcm", MADE("deflated_frames"), as_made, 22006, 0, "", ""},
    {"dicom-no-meta-jpeg-ls.dcm", MADE("no_meta_jpeg_ls"), as_made, 22011, 0, "", ""},
};

std::vector<damaged_row> damaged() {
    attach();
    return table_rows<kDamaged>();
}

const rows_registration kRegistration{{"dicom", rows, damaged}};

std::vector<uint8_t> output_of(const std::string& command) {
    std::vector<uint8_t> out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        uint8_t buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), p)) > 0;) out.insert(out.end(), buffer, buffer + n);
        ::pclose(p);
    }
    return out;
}

// "MED.MED_IP_reduce_depth_with_LUT" (image, no table, 0) as the raster service calls it.
int32_t reduce_by_name(HIORRA image) {
    const uint64_t arguments[3] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(image)), 0, 0};
    return PX_comm_function_call("MED.MED_IP_reduce_depth_with_LUT", arguments);
}

// Every page of a file loads with pydicom's samples as they are stored: the 15 frames of the 32-bit
// dose file, and 12-bit signed samples, sign-extended to their 16-bit words.
// While it lives, pages above 16 bits load with their samples as stored (the filter burns their
// window in by default).
struct stored_deep_samples {
    stored_deep_samples() { EXPECT_EQ(PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 0, 4), 0); }
    ~stored_deep_samples() { PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 1, 4); }
};

TEST(DicomLoad, StoredSamplesOfEveryPage) {
    attach();
    // The samples as stored: samples above 16 bits without the window burnt in.
    const stored_deep_samples stored;
    // Rows in the page's own layout: samples above 8 bits as they are.
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    const struct {
        const char* name;
        const char* make;  // with {OUT}
        uint32_t pages;
        int64_t side;
        int64_t depth;
        const char* words;  // numpy type of the stored words
    } kCases[] = {{"rtdose.dcm", SHIPPED("rtdose.dcm"), 15, 10, 32, "<u4"},
                  // The same samples in RLE: four byte planes a sample, the most significant first.
                  {"rtdose_rle.dcm", SHIPPED("rtdose_rle.dcm"), 15, 10, 32, "<u4"},
                  {"rtdose_rle_1frame.dcm", SHIPPED("rtdose_rle_1frame.dcm"), 1, 10, 32, "<u4"},
                  {"signed12.dcm", MADE("signed12"), 1, 16, 12, "<i2"},
                  // The same samples in lossless JPEG: extended from their 12 bits as native ones.
                  {"signed12_jpeg.dcm", DCMCJPEG("signed12", "+e1"), 1, 16, 12, "<i2"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const std::string path = dir.file(c.name);
        std::string make = c.make;
        make.replace(make.find("{OUT}"), 5, "'" + path + "'");
        ASSERT_EQ(std::system(make.c_str()), 0);
        const std::vector<uint8_t> theirs = output_of(PYDICOM "words '" + path + "' '" + c.words + "'");
        const size_t row_bytes = static_cast<size_t>(c.side) * (c.depth > 16 ? 4 : 2);
        ASSERT_EQ(theirs.size(), c.pages * static_cast<size_t>(c.side) * row_bytes);
        uint32_t pages = 0;
        ASSERT_EQ(PX_page_count_get(path.c_str(), &pages), 0);
        EXPECT_EQ(pages, c.pages);
        for (uint32_t page = 1; page <= c.pages; ++page) {
            HIORRA image = nullptr;
            ASSERT_EQ(PX_fltr_load_file(path.c_str(), static_cast<int32_t>(page), &image), 0) << page;
            int64_t width = 0, height = 0, bits = 0, depth = 0;
            PX_image_dimensions_get(image, &width, &height, &bits);
            PX_image_channel_depth_get(image, 0, &depth);
            EXPECT_EQ(width, c.side);
            EXPECT_EQ(height, c.side);
            EXPECT_EQ(depth, c.depth);
            int64_t size = 0;
            ASSERT_EQ(PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size), 0);
            std::vector<uint8_t> row(static_cast<size_t>(size));
            size_t bad = 0;
            for (int64_t y = 0; y < height && y < c.side; ++y) {
                ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
                const size_t at = ((page - 1) * static_cast<size_t>(c.side) + static_cast<size_t>(y)) * row_bytes;
                bad += std::memcmp(row.data(), theirs.data() + at, row_bytes) != 0;
            }
            EXPECT_EQ(bad, 0u) << "page " << page;
            // Samples above 16 bits have no display table to be reduced through.
            if (c.depth > 16 && page == 1) {
                EXPECT_NE(reduce_by_name(image), 0);
                PX_image_channel_depth_get(image, 0, &depth);
                EXPECT_EQ(depth, c.depth);
            }
            PX_image_delete(image);
        }
    }
}

// The picture dcm2pnm makes of a page (+on: 8 bits, window option as given, frame numbered from 1),
// its samples as a binary grey netpbm file leaves them at its end.
std::vector<uint8_t> dcm2pnm_page(const std::string& path, const std::string& window, uint32_t page, size_t pixels,
                                  const std::string& png) {
    const std::string command =
        "/usr/bin/dcm2pnm +on " + window + " +F " + std::to_string(page) + " '" + path + "' '" + png + "'";
    if (std::system(command.c_str()) != 0) return {};
    std::vector<uint8_t> file = output_of("/usr/bin/pngtopam '" + png + "'");
    if (file.size() < pixels) return {};
    return std::vector<uint8_t>(file.end() - static_cast<std::ptrdiff_t>(pixels), file.end());
}

std::vector<uint8_t> grey8_of(HIORRA image);

// One element of an image's data set, read through the component's element-list interface from a
// copy of the data set ("MED.MED_DCM_DS_copy_get").
struct data_set_copy {
    explicit data_set_copy(HIORRA image) {
        comm_direct_fn table = nullptr;
        if (PX_comm_entry_request("MED.ElemList", &table) != 0 || !table) return;
        slots = reinterpret_cast<comm_direct_fn*>(table);
        const uint64_t arguments[2] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(image)),
                                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&list))};
        if (PX_comm_function_call("MED.MED_DCM_DS_copy_get", arguments) != 0) list = nullptr;
    }
    ~data_set_copy() {
        if (list) reinterpret_cast<int32_t (*)(void*)>(slots[16])(list);
    }
    data_set_copy(const data_set_copy&) = delete;
    data_set_copy& operator=(const data_set_copy&) = delete;
    // The value of the first element of the tag anywhere in the list; false when there is none.
    bool value(uint32_t tag, std::vector<uint8_t>* out) const {
        if (!list) return false;
        int32_t found = 0;
        reinterpret_cast<int32_t (*)(void*, int32_t, uint32_t, int32_t*)>(slots[5])(list, 1, tag, &found);
        if (!found) return false;
        uint32_t at = 0, length = 0;
        uint16_t vr = 0, level = 0;
        int32_t vm = 0;
        reinterpret_cast<int32_t (*)(void*, uint32_t*, uint16_t*, uint32_t*, uint16_t*, int32_t*)>(slots[8])(
            list, &at, &vr, &length, &level, &vm);
        out->assign(length, 0);
        uint32_t copied = 0;
        if (length)
            reinterpret_cast<int32_t (*)(void*, void*, uint32_t, uint32_t*)>(slots[3])(list, out->data(), length,
                                                                                       &copied);
        out->resize(copied);
        return true;
    }
    int us(uint32_t tag) const {
        std::vector<uint8_t> v;
        return value(tag, &v) && v.size() == 2 ? v[0] | v[1] << 8 : -1;
    }
    std::string text(uint32_t tag) const {
        std::vector<uint8_t> v;
        if (!value(tag, &v)) return "";
        std::string t(v.begin(), v.end());
        while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
        return t;
    }
    comm_direct_fn* slots = nullptr;
    void* list = nullptr;
};

std::string hex_of(const std::vector<uint8_t>& v) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : v) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Overlay planes in the high byte of 16-bit words above 8 stored bits become Overlay Data of the
// data set (the first non-empty plane from bit 15 down in group 6000, the next in 6002), their
// bit positions gone, an empty plane leaving nothing; the page shows the low bytes.
void overlays_lifted(const std::string& kind) {
    temp_dir dir;
    const std::string path = dir.file(kind + ".dcm");
    ASSERT_EQ(std::system((PYDICOM "make " + kind + " '" + path + "'").c_str()), 0);
    // pydicom's planes, "bit hex" per line.
    std::vector<std::pair<int, std::string>> planes;
    {
        std::string listing;
        for (uint8_t c : output_of(PYDICOM "overlays '" + path + "'")) listing += static_cast<char>(c);
        size_t at = 0;
        while (at < listing.size()) {
            const size_t end = listing.find('\n', at);
            const std::string line = listing.substr(at, end - at);
            planes.emplace_back(std::stoi(line), line.substr(line.find(' ') + 1));
            at = end == std::string::npos ? listing.size() : end + 1;
        }
    }
    ASSERT_EQ(planes.size(), 2u);
    EXPECT_EQ(planes[0].first, 14);
    EXPECT_EQ(planes[1].first, 9);

    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
    const std::vector<uint8_t> words = output_of(PYDICOM "words '" + path + "' '<u2'");
    const std::vector<uint8_t> ours = grey8_of(image);
    ASSERT_EQ(ours.size(), 55u);
    ASSERT_EQ(words.size(), 110u);
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], words[2 * i]) << i;
    {
        const data_set_copy ds(image);
        ASSERT_NE(ds.list, nullptr);
        std::vector<uint8_t> v;
        ASSERT_TRUE(ds.value(0x60003000u, &v));
        EXPECT_EQ(hex_of(v), planes[0].second);
        ASSERT_TRUE(ds.value(0x60023000u, &v));
        EXPECT_EQ(hex_of(v), planes[1].second);
        EXPECT_FALSE(ds.value(0x60043000u, &v));
        for (uint32_t tag : {0x60000102u, 0x60020102u, 0x60040102u}) EXPECT_FALSE(ds.value(tag, &v)) << std::hex << tag;
        // The pixel module describes the 8-bit page.
        EXPECT_EQ(ds.us(0x00280100u), 8);
        EXPECT_EQ(ds.us(0x00280101u), 8);
        EXPECT_EQ(ds.us(0x00280102u), 7);
    }
    PX_image_delete(image);
}

TEST(DicomLoad, OverlaysInTheHighBitsBecomeOverlayData) {
    attach();
    // Little and big endian words.
    for (const char* kind : {"overlays", "overlays_big_endian"}) {
        SCOPED_TRACE(kind);
        overlays_lifted(kind);
    }
}

// After a read the data set's image pixel module describes the page as loaded: palette colour
// of 12-bit indices delivered as RGB, signed samples still signed, YBR kept as the file names it
// (the writer chooses the colours it saves), a burnt deep grey page unsigned.
TEST(DicomLoad, PixelModuleDescribesTheLoadedPage) {
    attach();
    const struct {
        const char* make;
        int samples, allocated, stored, representation;
        const char* photometric;
    } kCases[] = {{"make palette16", 3, 8, 8, 0, "RGB"},
                  {"copy MR_small.dcm", 1, 16, 16, 1, "MONOCHROME2"},
                  {"make signed12", 1, 16, 12, 1, "MONOCHROME2"},
                  {"copy SC_ybr_full_422_uncompressed.dcm", 3, 8, 8, 0, "YBR_FULL_422"},
                  {"copy rtdose.dcm", 1, 32, 32, 0, "MONOCHROME2"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.make);
        temp_dir dir;
        const std::string path = dir.file("file.dcm");
        ASSERT_EQ(std::system((PYDICOM + std::string(c.make) + " '" + path + "'").c_str()), 0);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
        int64_t width = 0, height = 0;
        PX_image_dimensions_get(image, &width, &height, nullptr);
        const data_set_copy ds(image);
        ASSERT_NE(ds.list, nullptr);
        EXPECT_EQ(ds.us(0x00280002u), c.samples);
        EXPECT_EQ(ds.us(0x00280100u), c.allocated);
        EXPECT_EQ(ds.us(0x00280101u), c.stored);
        EXPECT_EQ(ds.us(0x00280103u), c.representation);
        EXPECT_EQ(ds.us(0x00280010u), height);
        EXPECT_EQ(ds.us(0x00280011u), width);
        EXPECT_EQ(ds.text(0x00280004u), c.photometric);
        PX_image_delete(image);
    }
}

// By default a grey page above 16 bits has its window burnt in: every 32-bit sample holds the 8-bit
// display value in each of its bytes, within one step of dcm2pnm's picture of the same frame (the
// file's window after its rescale, or without one the frame's range). The page and its data set
// are then unsigned and name no window or rescale.
TEST(DicomLoad, DeepGreyPagesGetTheirWindowBurntIn) {
    attach();
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    const struct {
        const char* make;
        const char* window;  // dcm2pnm's
        std::vector<uint32_t> pages;
        int64_t width, height;
        bool full_range;  // the window is the page's range: both ends of the display range met
    } kCases[] = {{"copy rtdose.dcm", "+Wm", {1, 8, 15}, 10, 10, true},
                  // The same frames in RLE, four segments a sample.
                  {"copy rtdose_rle.dcm", "+Wm", {1, 8, 15}, 10, 10, true},
                  {"make signed32_window", "+Wi 1", {1}, 14, 12, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.make);
        temp_dir dir;
        const std::string path = dir.file("deep.dcm"), png = dir.file("peer.png");
        ASSERT_EQ(std::system((PYDICOM + std::string(c.make) + " '" + path + "'").c_str()), 0);
        for (uint32_t page : c.pages) {
            SCOPED_TRACE(page);
            HIORRA image = nullptr;
            ASSERT_EQ(PX_fltr_load_file(path.c_str(), static_cast<int32_t>(page), &image), 0);
            int64_t depth = 0, size = 0;
            PX_image_channel_depth_get(image, 0, &depth);
            EXPECT_EQ(depth, 32);
            const size_t pixels = static_cast<size_t>(c.width * c.height);
            const std::vector<uint8_t> peer = dcm2pnm_page(path, c.window, page, pixels, png);
            ASSERT_EQ(peer.size(), pixels);
            ASSERT_EQ(PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size), 0);
            std::vector<uint8_t> row(static_cast<size_t>(size));
            size_t bad = 0, repeated = 0;
            int lowest = 255, highest = 0;
            for (int64_t y = 0; y < c.height; ++y) {
                ASSERT_EQ(PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
                for (int64_t x = 0; x < c.width; ++x) {
                    const uint8_t* s = row.data() + 4 * x;
                    repeated += s[0] == s[1] && s[1] == s[2] && s[2] == s[3];
                    bad += std::abs(int{s[0]} - int{peer[static_cast<size_t>(y * c.width + x)]}) > 1;
                    lowest = std::min<int>(lowest, s[0]);
                    highest = std::max<int>(highest, s[0]);
                }
            }
            EXPECT_EQ(repeated, pixels);
            EXPECT_EQ(bad, 0u);
            if (c.full_range) {
                EXPECT_EQ(lowest, 0);
                EXPECT_EQ(highest, 255);
            }
            int32_t is_signed = -1;
            ASSERT_EQ(PX_image_is_signed_get(image, &is_signed), 0);
            EXPECT_EQ(is_signed, 0);
            {
                const data_set_copy ds(image);
                ASSERT_NE(ds.list, nullptr);
                EXPECT_EQ(ds.us(0x00280103u), 0);
                std::vector<uint8_t> v;
                for (uint32_t tag : {0x00281050u, 0x00281051u, 0x00281052u, 0x00281053u})
                    EXPECT_FALSE(ds.value(tag, &v)) << std::hex << tag;
            }
            PX_image_delete(image);
        }
    }
}

// The component's own load by name: a page by its number with the automatic syntax, the same
// pixels as the filter load of that page; a file that is not DICOM refused with -2010.
TEST(DicomLoad, LoadByNameTakesThePage) {
    attach();
    temp_dir dir;
    const std::string path = dir.file("rtdose.dcm");
    ASSERT_EQ(std::system((PYDICOM "copy rtdose.dcm '" + path + "'").c_str()), 0);
    HIORRA named = nullptr, filtered = nullptr;
    const uint64_t arguments[4] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(path.c_str())),
                                   static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&named)), 9998, 7};
    ASSERT_EQ(PX_comm_function_call("MED.MED_DCM_load_DICOM", arguments), 0);
    ASSERT_EQ(PX_fltr_load_file(path.c_str(), 7, &filtered), 0);
    int64_t size = 0;
    ASSERT_EQ(PX_DIB_raster_size_get(filtered, PX_PIXEL_FORMAT_UNPACKED, &size), 0);
    std::vector<uint8_t> a(static_cast<size_t>(size)), b(a.size());
    for (int64_t y = 0; y < 10; ++y) {
        ASSERT_EQ(PX_DIB_raster_get(named, y, a.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
        ASSERT_EQ(PX_DIB_raster_get(filtered, y, b.data(), PX_PIXEL_FORMAT_UNPACKED), 0);
        EXPECT_EQ(a, b) << "row " << y;
    }
    PX_image_delete(named);
    PX_image_delete(filtered);

    const std::string png = std::string(QVX_TESTDATA_DIR) + "/pngsuite/basn0g08.png";
    HIORRA none = nullptr;
    const uint64_t other[4] = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(png.c_str())),
                               static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&none)), 9998, 1};
    EXPECT_NE(PX_comm_function_call("MED.MED_DCM_load_DICOM", other), 0);
    EXPECT_EQ(first_error(), -2010);
    EXPECT_EQ(none, nullptr);
}

// A frame whose data ends before its last row warns with 22052 under a load rectangle that
// covers the rows where its data ended, under a load size and under a colour reduction, as the
// whole load does, at the row the whole load names.
TEST(DicomLoad, FrameCutShortWarnsUnderALoadRectangle) {
    attach();
    temp_dir dir;
    const struct {
        const char* name;
        const char* make;  // with {OUT}
    } cases[] = {
        {"sv1.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+e1 +fs 8"), "2", "0.5", "1")},
        {"extended.dcm", CUT_FRAGMENT(DCMCJPEG("texture12", "+ee +fs 2"), "5", "0.5", "1")},
        {"baseline.dcm", CUT_FRAGMENT(DCMCJPEG("texture8", "+eb +fs 2"), "2", "0.5", "1")},
        {"progressive.dcm", CUT_FRAGMENT(DCMCJPEG("texture8", "+ep +fs 2"), "2", "0.5", "1")},
        {"fault.dcm", FAULT("dicom-jpeg-lossless-fragment-cut-mid-frame.dcm")},
    };
    // The row of warning 22052 after a load (-1: none).
    const auto cut_row = [](const std::string& path) {
        PX_err_stack_clear();
        HIORRA image = nullptr;
        EXPECT_EQ(PX_load_file(path.c_str(), &image), 0);
        int64_t found = -1;
        for (int32_t i = 0, n = PX_err_count_get(); i < n && found < 0; ++i) {
            int64_t code = 0, row = 0;
            int32_t level = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, &row, nullptr, nullptr, 0);
            if (level == 1 && code == 22052) found = row;
        }
        if (image) PX_image_delete(image);
        return found;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        std::string command = c.make;
        for (size_t at; (at = command.find("{OUT}")) != std::string::npos;) command.replace(at, 5, "'" + path + "'");
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const int64_t whole = cut_row(path);
        ASSERT_GE(whole, 0) << "the whole load gives no 22052";
        ASSERT_LT(whole, 200);
        // From a band above the row to the frame's end, and a strip of columns holding it.
        const int64_t top = std::max<int64_t>(whole - 24, 0);
        ASSERT_EQ(PX_load_rect_set(0, top, 256, 200 - top), 0);
        EXPECT_EQ(cut_row(path), whole);
        ASSERT_EQ(PX_load_rect_set(100, top, 50, 200 - top), 0);
        EXPECT_EQ(cut_row(path), whole);
        PX_load_rect_set(0, 0, 0, 0);
        // A load size and a colour reduction: the frame is decoded whole before either.
        ASSERT_EQ(PX_load_size_set(128, 100), 0);
        EXPECT_EQ(cut_row(path), whole) << "at half the size";
        PX_load_size_set(0, 0);
        ASSERT_EQ(PX_load_color_reduction_set(4), 0);  // 256 grey levels
        EXPECT_EQ(cut_row(path), whole) << "reduced to 256 greys";
        PX_load_color_reduction_set(0);
    }
}

// The header read names the page's compression by its pixel data's transfer syntax, with the
// page's size, whether or not the pixels can be decoded here.
TEST(DicomLoad, HeaderReadReportsTheCompression) {
    attach();
    const struct {
        const char* file;
        int32_t compression;
    } kCases[] = {{"MR_small.dcm", 0}, {"MR_small_RLE.dcm", 7}, {"MR_small_jp2klossless.dcm", 25}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        temp_dir dir;
        const std::string path = dir.file(c.file);
        ASSERT_EQ(std::system((PYDICOM "copy " + std::string(c.file) + " '" + path + "'").c_str()), 0);
        uint32_t format = 0;
        int32_t compression = -1;
        PXDIB* info = nullptr;
        ASSERT_EQ(PX_info_get_ex(path.c_str(), 1, &format, &compression, &info), 0);
        EXPECT_EQ(format, 48u);
        EXPECT_EQ(compression, c.compression);
        EXPECT_EQ(PX_DIB_width_get(info), 64);
        PX_DIB_info_delete(info);
    }
}

// The 8-bit pictures of a 16-bit grey page: its rows read back in the page's own layout.
std::vector<uint8_t> grey8_of(HIORRA image) {
    int64_t width = 0, height = 0, bits = 0, size = 0;
    PX_image_dimensions_get(image, &width, &height, &bits);
    std::vector<uint8_t> out;
    if (bits != 8 || PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size) != 0) return out;
    std::vector<uint8_t> row(static_cast<size_t>(size));
    for (int64_t y = 0; y < height; ++y) {
        if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
        out.insert(out.end(), row.begin(), row.begin() + width);
    }
    return out;
}

size_t differing_from_dcm2pnm(const std::string& path, const std::string& options, const std::vector<uint8_t>& ours);

// The component attached, rows read back in the page's own layout.
void attach_with_rows_as_stored() {
    attach();
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
}

// The display table a load of path builds against pydicom's modality and VOI stages (all
// patterns but the padding entry); with dcm2pnm's window options, that table burnt into the
// samples by name against dcm2pnm's 8-bit picture.
void display_against_peers(const std::string& path, const char* window, int32_t padding) {
    const std::vector<uint8_t> theirs = output_of(PYDICOM "table '" + path + "'");
    ASSERT_EQ(theirs.size(), 65536u);
    HIORRA image = nullptr;
    ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
    uint8_t* table = nullptr;
    ASSERT_EQ(PX_display_LUT16_get(image, &table), 0);
    ASSERT_NE(table, nullptr);
    int worst = 0;
    for (int32_t p = 0; p < 65536; ++p) {
        if (p == padding) continue;
        worst = std::max(worst, std::abs(int{table[p]} - int{theirs[static_cast<size_t>(p)]}));
    }
    EXPECT_LE(worst, 1);

    if (!window) {
        PX_image_delete(image);
        return;
    }
    // The road of the raster service: the page's own table burnt in by name.
    ASSERT_EQ(reduce_by_name(image), 0);
    const std::vector<uint8_t> ours = grey8_of(image);
    PX_image_delete(image);
    // dcm2pnm reads no JPEG here: a JPEG file's picture is that of dcmdjpeg's decode.
    const std::string native = path + ".native.dcm";
    EXPECT_EQ(differing_from_dcm2pnm(std::filesystem::exists(native) ? native : path, window, ours), 0u);
}

// How many of an 8-bit picture's samples differ by more than one from dcm2pnm's picture of path
// with the given options (all of them when dcm2pnm gives none).
size_t differing_from_dcm2pnm(const std::string& path, const std::string& options, const std::vector<uint8_t>& ours) {
    const std::string png = path + ".png";
    if (ours.empty() || std::system(("/usr/bin/dcm2pnm +on " + options + " '" + path + "' '" + png + "'").c_str()) != 0)
        return ours.size() + 1;
    const std::vector<uint8_t> file = output_of("/usr/bin/pngtopam '" + png + "'");
    if (file.size() < ours.size()) return ours.size() + 1;
    // The binary PGM's samples are its last bytes.
    const uint8_t* peer = file.data() + (file.size() - ours.size());
    size_t bad = 0;
    for (size_t i = 0; i < ours.size(); ++i) bad += std::abs(int{ours[i]} - int{peer[i]}) > 1;
    return bad;
}

// The display table a load builds (the file's window, else the samples' range) against pydicom's
// rescale and window; that table burnt into the samples against dcm2pnm's 8-bit picture with the
// same window.
TEST(DicomLoad, DisplayTablesAgreeWithPydicomAndDcm2pnm) {
    attach_with_rows_as_stored();
    const struct {
        const char* file;
        const char* window;          // dcm2pnm's (null: a fixture made here, the table alone compared)
        int32_t padding;             // the table entry left out (-1: none)
        const char* make = nullptr;  // the maker's command (null: the shipped file, or padded_auto)
    } kCases[] = {{"CT_small.dcm", "+Wm", 0x10000 - 2000},
                  {"MR_small.dcm", "+Wi 1", -1},
                  // RLE and lossless JPEG samples get the table their native form gets.
                  {"MR_small_RLE.dcm", "+Wi 1", -1},
                  {"jpeg_lossless_mr.dcm", "+Wi 1", -1, "dcmcjpeg {OUT} MR_small.dcm +e1"},
                  {"jpeg_lossless_12.dcm", nullptr, 0, "dcmcjpeg {OUT} padded_auto +e1"},
                  // The automatic window of a file whose padding lies outside the samples' range.
                  {"padded_auto.dcm", nullptr, 0},
                  // Narrow windows by the standard's functions: linear (width 6: 1 gives 51),
                  // sigmoid, and linear exact (which dcm2pnm does not know: the table alone).
                  {"window_narrow.dcm", "+Wi 1", -1, "make window_narrow {OUT}"},
                  {"window_sigmoid.dcm", "+Wi 1", -1, "make window_sigmoid {OUT}"},
                  {"window_linear_exact.dcm", nullptr, -1, "make window_linear_exact {OUT}"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        temp_dir dir;
        const std::string path = dir.file(c.file);
        std::string make = c.make     ? c.make
                           : c.window ? "copy " + std::string(c.file) + " {OUT}"
                                      : "make padded_auto {OUT}";
        make.replace(make.find("{OUT}"), 5, "'" + path + "'");
        ASSERT_EQ(std::system((PYDICOM + make).c_str()), 0);
        if (c.make) {
            ASSERT_EQ(std::system(("/usr/bin/dcmdjpeg '" + path + "' '" + path + ".native.dcm'").c_str()), 0);
        }
        display_against_peers(path, c.window, c.padding);
    }
}

// Lookup table sequences made with pydicom: the modality table (with the file's window and with
// the samples' range), the VOI table (unsigned, and signed from a negative first value mapped) and
// both, against pydicom's apply_modality_lut and apply_voi_lut and dcm2pnm's picture.
TEST(DicomLoad, LookupTableSequencesAgreeWithPydicomAndDcm2pnm) {
    attach_with_rows_as_stored();
    const struct {
        const char* kind;
        const char* window;
    } kCases[] = {{"modality_lut", "+Wi 1"},
                  {"modality_lut_auto", "+Wm"},
                  {"voi_lut", "+Wl 1"},
                  {"voi_lut_signed", "+Wl 1"},
                  {"modality_voi_lut", "+Wl 1"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        temp_dir dir;
        const std::string path = dir.file(std::string(c.kind) + ".dcm");
        ASSERT_EQ(std::system((PYDICOM "make " + std::string(c.kind) + " '" + path + "'").c_str()), 0);
        display_against_peers(path, c.window, -1);
    }
}

// One argument slot of a call by name.
uint64_t slot_of(double v) {
    uint64_t u = 0;
    std::memcpy(&u, &v, sizeof(u));
    return u;
}
uint64_t slot_of(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// The contrast entries by name on loaded pages, burnt into 8-bit grey, against dcm2pnm's picture
// with the same window (its min-max window for the automatic ones): 16-bit MR and CT with their
// rescale, and 8-bit pages (plain and MONOCHROME1) through their 8-bit display table.
TEST(DicomLoad, ContrastEntriesAgreeWithDcm2pnm) {
    attach_with_rows_as_stored();
    enum class entry { contrast, automatic, presentation_reversed };
    const struct {
        const char* make;
        entry call;
        double intercept;
        int32_t center, width;
        const char* peer;
    } kCases[] = {{"copy MR_small.dcm", entry::contrast, 0, 600, 1600, "+Ww 600 1600"},
                  {"copy MR_small.dcm", entry::contrast, 0, 300, 401, "+Ww 300 401"},
                  {"copy CT_small.dcm", entry::contrast, -1024, 40, 400, "+Ww 40 400"},
                  {"copy CT_small.dcm", entry::automatic, -1024, 0, 0, "+Wm"},
                  // A reversed presentation table shows the window inverted.
                  {"copy MR_small.dcm", entry::presentation_reversed, 0, 600, 1600, "+Ww 600 1600 +Piv"},
                  // The integer window of 8-bit pages keeps within a step of the peer's linear
                  // function only for wide windows (a width of 61 differs by up to four).
                  {"make grey8", entry::contrast, 0, 140, 255, "+Ww 140 255"},
                  {"make grey8_mono1", entry::contrast, 0, 140, 255, "+Ww 140 255"},
                  {"make grey8", entry::automatic, 0, 0, 0, "+Wm"}};
    // A table record in its callers' layout: entries, output bits, the entries' address.
    struct lut_record {
        uint32_t length;
        uint32_t depth;
        const uint16_t* entries;
    };
    std::vector<uint16_t> reversed(256);
    for (int k = 0; k < 256; ++k) reversed[static_cast<size_t>(k)] = static_cast<uint16_t>(255 - k);
    const lut_record presentation{256, 8, reversed.data()};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.make) + " " + c.peer);
        temp_dir dir;
        const std::string path = dir.file("page.dcm");
        ASSERT_EQ(std::system((PYDICOM + std::string(c.make) + " '" + path + "'").c_str()), 0);
        HIORRA image = nullptr;
        ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
        int32_t center = 0, width = 0;
        const uint64_t window[8] = {slot_of(image),
                                    slot_of(1.0),
                                    slot_of(c.intercept),
                                    static_cast<uint64_t>(c.center),
                                    static_cast<uint64_t>(c.width),
                                    slot_of(1.0),
                                    slot_of(&presentation),
                                    0};
        if (c.call == entry::automatic) {
            const uint64_t arguments[8] = {slot_of(image), 0, slot_of(1.0),     slot_of(c.intercept),
                                           slot_of(1.0),   0, slot_of(&center), slot_of(&width)};
            ASSERT_EQ(PX_comm_function_call("MED.MED_IP_contrast_auto", arguments), 0);
            EXPECT_GT(width, 1);
        } else if (c.call == entry::contrast) {
            ASSERT_EQ(PX_comm_function_call("MED.MED_IP_contrast", window), 0);
        } else {
            ASSERT_EQ(PX_comm_function_call("MED.MED_PS_display_contrast", window), 0);
            ASSERT_EQ(reduce_by_name(image), 0);
        }
        const std::vector<uint8_t> ours = grey8_of(image);
        PX_image_delete(image);
        EXPECT_EQ(differing_from_dcm2pnm(path, c.peer, ours), 0u);
    }
}

// While it lives, LOAD_USE_AUTO_WL_FOR_8G holds the value given (the default, 1, comes back).
struct auto_window_8 {
    explicit auto_window_8(int32_t on) { EXPECT_EQ(PX_fltr_ctrl_set(48, "LOAD_USE_AUTO_WL_FOR_8G", on, 4), 0); }
    ~auto_window_8() { PX_fltr_ctrl_set(48, "LOAD_USE_AUTO_WL_FOR_8G", 1, 4); }
};

// 8-bit grey pages come with the 8-bit display table of their window (MONOCHROME1 inverted), or,
// without one, of their samples' range only while LOAD_USE_AUTO_WL_FOR_8G is on; the samples shown
// through the page's table (as they are without one) against dcm2pnm's picture. Palette colour
// gets no table (its palette is the shared rows' to check).
TEST(DicomLoad, EightBitGreyPagesGetTheirDisplayTable) {
    attach_with_rows_as_stored();
    const struct {
        const char* kind;
        int32_t automatic;  // LOAD_USE_AUTO_WL_FOR_8G
        bool table;         // whether the page has an 8-bit table
        const char* peer;   // dcm2pnm's window option
    } kCases[] = {{"grey8_window", 1, true, "+Wi 1"},
                  {"grey8_window", 0, true, "+Wi 1"},
                  {"grey8_narrow", 1, true, "+Wm"},
                  {"grey8_narrow", 0, false, "-W"},
                  {"grey8_mono1_window", 1, true, "+Wi 1"},
                  {"grey8_mono1_window", 0, true, "+Wi 1"},
                  // 8 stored bits in 16-bit words: an 8-bit page too.
                  {"grey8_words", 0, true, "+Wi 1"},
                  {"palette", 1, false, nullptr}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.automatic));
        temp_dir dir;
        const std::string path = dir.file(std::string(c.kind) + ".dcm");
        ASSERT_EQ(std::system((PYDICOM "make " + std::string(c.kind) + " '" + path + "'").c_str()), 0);
        HIORRA image = nullptr;
        {
            const auto_window_8 automatic(c.automatic);
            ASSERT_EQ(PX_load_file(path.c_str(), &image), 0);
        }
        // Option 22: the page's own 8-bit table, null when it has none.
        uint8_t* table = nullptr;
        ASSERT_EQ(PX_display_option_get(image, 22, &table), 0);
        EXPECT_EQ(table != nullptr, c.table);
        if (c.peer) {
            std::vector<uint8_t> shown = grey8_of(image);
            ASSERT_FALSE(shown.empty());
            if (table)
                for (uint8_t& v : shown) v = table[v];
            EXPECT_EQ(differing_from_dcm2pnm(path, c.peer, shown), 0u);
        }
        PX_image_delete(image);
    }
}

// The automatic window of a 32-bit page (every sample counted) and the depth bounds of the two
// record forms.
TEST(DicomLoad, AutomaticWindowOfDeepPages) {
    attach();
    temp_dir dir;
    const std::string path = dir.file("rtdose.dcm");
    ASSERT_EQ(std::system((PYDICOM "copy rtdose.dcm '" + path + "'").c_str()), 0);
    const std::vector<uint8_t> words = output_of(PYDICOM "words '" + path + "' '<u4'");
    ASSERT_GE(words.size(), 400u);
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    for (size_t i = 0; i < 100; ++i) {
        uint32_t v = 0;
        std::memcpy(&v, words.data() + 4 * i, 4);
        lo = std::min<int64_t>(lo, v);
        hi = std::max<int64_t>(hi, v);
    }
    HIORRA deep = nullptr, mr = nullptr;
    {
        const stored_deep_samples stored;
        ASSERT_EQ(PX_load_file(path.c_str(), &deep), 0);
    }
    int64_t center = 0, width = 0;
    // Eight slots: the ignored integer keeps its own.
    const uint64_t wide[8] = {slot_of(deep), 0, slot_of(1.0),     slot_of(0.0),
                              slot_of(1.0),  0, slot_of(&center), slot_of(&width)};
    ASSERT_EQ(PX_comm_function_call("MED.MED_PS_display_contrast_auto_64", wide), 0);
    EXPECT_EQ(width, hi - lo + 1);
    EXPECT_EQ(center, lo + (hi - lo) / 2 + (hi - lo) % 2);
    int32_t center32 = 0, width32 = 0;
    const uint64_t narrow[9] = {slot_of(deep),    0, slot_of(1.0), slot_of(0.0), slot_of(1.0), 0, 0, slot_of(&center32),
                                slot_of(&width32)};
    EXPECT_NE(PX_comm_function_call("MED.MED_PS_display_contrast_auto", narrow), 0);
    EXPECT_EQ(first_error(), -3300);
    PX_image_delete(deep);

    const std::string small = dir.file("mr.dcm");
    ASSERT_EQ(std::system((PYDICOM "copy MR_small.dcm '" + small + "'").c_str()), 0);
    ASSERT_EQ(PX_load_file(small.c_str(), &mr), 0);
    const uint64_t mr_wide[8] = {slot_of(mr),  0, slot_of(1.0),     slot_of(0.0),
                                 slot_of(1.0), 0, slot_of(&center), slot_of(&width)};
    EXPECT_NE(PX_comm_function_call("MED.MED_PS_display_contrast_auto_64", mr_wide), 0);
    EXPECT_EQ(first_error(), -3300);
    PX_image_delete(mr);
}

// Pages of one file loaded together: a bad frame fails with its code and leaves the pages after it
// to load (dcmj2pnm, too, decodes frames 1 and 3 of this file and refuses frame 2).
TEST(DicomLoad, PagesAfterAFailedPageLoad) {
    attach_with_rows_as_stored();
    temp_dir dir;
    const std::string path = dir.file("rle_bad_middle.dcm");
    ASSERT_EQ(std::system((PYDICOM "make rle_bad_middle '" + path + "'").c_str()), 0);
    HMPI mpi = nullptr;
    ASSERT_EQ(PX_mpi_create(&mpi, 0), 0);
    ASSERT_EQ(PX_mpi_file_open(path.c_str(), mpi, 0, 1), 0);
    uint32_t pages = 0;
    ASSERT_EQ(PX_mpf_page_count_get(mpi, &pages), 0);
    ASSERT_EQ(pages, 3u);
    EXPECT_NE(PX_mpf_page_load(mpi, 0, 3), 0);
    EXPECT_EQ(first_error(), 22013);
    for (uint32_t page = 0; page < 3; ++page) {
        SCOPED_TRACE(page + 1);
        HIORRA image = nullptr;
        PX_mpi_page_get(mpi, page, &image);
        if (page == 1) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        const std::vector<uint8_t> samples = grey8_of(image);
        EXPECT_EQ(samples, std::vector<uint8_t>(24, static_cast<uint8_t>(10 * (page + 1))));
    }
    PX_mpi_close(mpi);
    PX_mpi_delete(mpi);
}

}  // namespace
