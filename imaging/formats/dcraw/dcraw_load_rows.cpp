// The camera RAW family's rows of the format load test (imaging/formats/loadtest): Bayer DNG
// files of the DNG read tests' generator, loaded with the default controls (colour processing,
// tone and gamma), against dcraw_emu's rendering of the same file carried through the same
// finishing tables (testdata/render_dng_peer.py); camera files of the DCRAW read tests'
// generator against dcraw_emu told the same settings (testdata/render_raw_peer.py); damaged and
// hostile DNG files, hostile camera headers built byte by byte.
#include <pxcore/pxcore.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

// A generator's file, with the generator's folder beside it as {OUT}.d: a copy of the build tree's
// folder (written once by the build) when that is complete, else the generator's run.
#define GENERATED_FIXTURE(generator, name)                                                                  \
    "built=" QVX_BINARY_DIR "/imaging/formats/dcraw/fixtures/" generator                                    \
    "; if [ -f $built/.complete ]; "                                                                        \
    "then mkdir -p {OUT}.d && cp -R $built/. {OUT}.d && rm -f {OUT}.d/.complete; else mkdir -p {OUT}.d && " \
    "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/dcraw/testdata/" generator                         \
    ".py {OUT}.d; fi && "                                                                                   \
    "cp {OUT}.d/" name " {OUT}"

#define DNG_FIXTURE(name) GENERATED_FIXTURE("make_dng_fixtures", name)
#define DNG_PEER_OF(file) "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/dcraw/testdata/render_dng_peer.py " file
#define DNG_PEER DNG_PEER_OF("{OUT}")

#define DCRAW_FIXTURE(name) GENERATED_FIXTURE("make_loader_fixtures", name)
#define DCRAW_PEER(settings) \
    "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/dcraw/testdata/render_raw_peer.py " settings " {OUT}"
#define DCRAW_MOSAIC_PEER(bits) DCRAW_PEER("mosaic " bits)
#define DCRAW_RGB_PEER(levels) DCRAW_PEER("rgb " levels)

#define DCRAW_DNG_PEER(kind) \
    "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/dcraw/testdata/render_dcraw_peer.py " kind " {OUT}"

// Bytes of a sensor dump of the given length, and dcraw's sensor values of it with the maximum of
// the camera's 10-bit samples.
#define DC20_DUMP(length)                                         \
    "/usr/bin/python3 -c \"import random, sys; random.seed(20); " \
    "open(sys.argv[1], 'wb').write(bytes(random.randrange(256) for _ in range(" length ")))\" {OUT}"
#define DC20_PEER                                                                                             \
    "dcraw -D -4 -c {OUT} | /usr/bin/python3 -c \"import sys; d = sys.stdin.buffer.read().split(b'\\n', 3); " \
    "sys.stdout.buffer.write(b'P5\\n' + d[1] + b'\\n1023\\n' + d[3])\""

constexpr uint32_t kDcraw = 104, kDng = 108;

// The sensor data as the camera stored them: no colour processing.
void sensor_data_undeveloped(bool loading) { PX_fltr_ctrl_set(kDcraw, "RECONSTRUCT_COLORS", loading ? 0 : 1, 4); }

// Scaled and demosaicked, left in the camera's colours: no colour-space conversion, no tone.
void camera_colours(bool loading) { PX_fltr_ctrl_set(kDcraw, "APPLY_COLORSPACE_CONVERSION", loading ? 0 : 1, 4); }

// A DNG's sensor values as stored; its data developed in the camera's colours; developed to sRGB
// without the tone and gamma tables.
void dng_sensor_values(bool loading) { PX_fltr_ctrl_set(kDng, "RECONSTRUCT_COLORS", loading ? 0 : 1, 4); }
void dng_camera_colours(bool loading) {
    PX_fltr_ctrl_set(kDng, "APPLY_COLORSPACE_CONVERSION", loading ? 0 : 1, 4);
    PX_fltr_ctrl_set(kDng, "APPLY_TONE_CORRECTION", loading ? 0 : 1, 4);
}
void dng_no_tone(bool loading) { PX_fltr_ctrl_set(kDng, "APPLY_TONE_CORRECTION", loading ? 0 : 1, 4); }

// Inside, the two agree within a 16-bit step or two; the outer pixels are filled each its own way
// (border replication here, the peer's border interpolation), up to 5 steps apart. The peer of the
// tiled file is its reading of the same raw image in strips: LibRaw 0.20 reads these 16-bit
// uncompressed tiles differently from the strips (tifffile reads both the same).
const load_row kRows[] = {
    {"dng-bayer-strips.dng", DNG_FIXTURE("bayer.dng"), peer::command, 5, -1, 0, false, 1, DNG_PEER},
    {"dng-bayer-tiles.dng", DNG_FIXTURE("bayer_tiled.dng"), peer::command, 5, -1, 0, false, 1,
     DNG_PEER_OF("{OUT}.d/bayer.dng")},
    {"dng-bayer-full.dng", DNG_FIXTURE("bayer_linear.dng"), peer::command, 5, -1, 0, false, 1, DNG_PEER},
    // Against dcraw: the sensor values exactly; developed in the camera's colours (bilinear, white
    // balance 1 1 1 1, linear) within a 16-bit step; in linear sRGB, the colour matrix each side's
    // own way, within 16 8-bit steps (6 seen).
    {"dng-linear-sensor.dng", DNG_FIXTURE("bayer_linear.dng"), peer::command, 0, -1, 0, false, 1,
     DCRAW_DNG_PEER("sensor"), dng_sensor_values},
    // The SubIFDs entry of the IFD type (13) rather than LONG: a DNG all the same.
    {"dng-subifds-ifd-type.dng", DNG_FIXTURE("bayer_subifds_ifd.dng"), peer::command, 0, -1, 0, false, 1,
     DCRAW_DNG_PEER("sensor"), dng_sensor_values},
    // The layouts raw converters write: two-component lossless JPEG (each frame row the
    // interleaved halves of an image row) in strips and in tiles, and 14-bit packed samples.
    {"dng-ljpeg-two-components.dng", DNG_FIXTURE("bayer_ljpeg.dng"), peer::command, 0, -1, 0, false, 1,
     DCRAW_DNG_PEER("sensor"), dng_sensor_values},
    {"dng-ljpeg-two-components-tiled.dng", DNG_FIXTURE("bayer_ljpeg_tiled.dng"), peer::command, 0, -1, 0, false, 1,
     DCRAW_DNG_PEER("sensor"), dng_sensor_values},
    {"dng-packed-14-bit.dng", DNG_FIXTURE("bayer_packed14.dng"), peer::command, 0, -1, 0, false, 1,
     DCRAW_DNG_PEER("sensor"), dng_sensor_values},
    {"dng-calibrated-camera.dng", DNG_FIXTURE("bayer_calibrated.dng"), peer::command, 1, -1, 0, false, 1,
     DCRAW_DNG_PEER("camera"), dng_camera_colours},
    {"dng-bayer-no-tone.dng", DNG_FIXTURE("bayer.dng"), peer::command, 16, -1, 0, false, 1, DCRAW_DNG_PEER("srgb"),
     dng_no_tone},
    // BlackLevel without BlackLevelRepeatDim: the level is taken off every sample all the same.
    {"dng-black-no-repeat.dng", DNG_FIXTURE("bayer_no_black_repeat.dng"), peer::command, 5, -1, 0, false, 1, DNG_PEER},

    // Camera files: the peer develops with its own tables (other matrices and white balance
    // than the camera table's), so each side is told the same settings. Undeveloped, the
    // sensor data as stored come back exactly; developed in the camera's own colours (no matrix,
    // white balance 1 1 1 1, the table's black and white levels, bilinear), the two differ by
    // one 16-bit unit at most (rounding of the scaling), once the peer's outer ring of pixels is
    // replaced as the load replaces it (the fixtures' values jump from pixel to pixel, so two ways
    // of filling the border differ by far more than any tolerance). One 8-bit step is the nearest
    // tolerance above exact equality.
    {"dcraw-ist-d-mosaic.pef", DCRAW_FIXTURE("pentax_ist_d.pef"), peer::command, 0, -1, 0, false, 1,
     DCRAW_MOSAIC_PEER("12"), sensor_data_undeveloped},
    {"dcraw-valeo-mosaic.mos", DCRAW_FIXTURE("leaf_valeo11.mos"), peer::command, 0, -1, 0, false, 1,
     DCRAW_MOSAIC_PEER("16"), sensor_data_undeveloped},
    {"dcraw-e3-coded-mosaic.orf", DCRAW_FIXTURE("olympus_e3_coded.orf"), peer::command, 0, -1, 0, false, 1,
     DCRAW_MOSAIC_PEER("12"), sensor_data_undeveloped},
    // Kodak DC20 sensor dumps, known by their two lengths: every row of the picture, exactly as
    // dcraw -D -4 gives it (its samples told the camera's 10 bits).
    {"dcraw-dc20.raw", DC20_DUMP("62464"), peer::command, 0, -1, 0, false, 1, DC20_PEER, sensor_data_undeveloped},
    {"dcraw-dc20-wide.raw", DC20_DUMP("124928"), peer::command, 0, -1, 0, false, 1, DC20_PEER, sensor_data_undeveloped},
    {"dcraw-ist-d-rgb.pef", DCRAW_FIXTURE("pentax_ist_d.pef"), peer::command, 1, -1, 0, false, 1,
     DCRAW_RGB_PEER("0 4095"), camera_colours},
    {"dcraw-valeo-rgb.mos", DCRAW_FIXTURE("leaf_valeo11.mos"), peer::command, 1, -1, 0, false, 1,
     DCRAW_RGB_PEER("0 15000"), camera_colours},
    {"dcraw-e3-coded-rgb.orf", DCRAW_FIXTURE("olympus_e3_coded.orf"), peer::command, 1, -1, 0, false, 1,
     DCRAW_RGB_PEER("0 4095"), camera_colours},
};

// The hostile files come as the generator writes them.
bool as_written(bytes&) { return true; }

void put16(bytes& b, uint32_t v, bool big = false) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<uint8_t>(v >> (big ? 8 - 8 * i : 8 * i)));
}
void put32(bytes& b, uint32_t v, bool big = false) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (big ? 24 - 8 * i : 8 * i)));
}

// A little-endian TIFF of one directory at 8 (entries of tag, type, count, value), padded, with
// texts placed at their offsets.
bytes tiff_of(const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next, size_t size,
              const std::vector<std::pair<uint32_t, const char*>>& texts = {}) {
    bytes b = {'I', 'I', 42, 0};
    put32(b, 8);
    put16(b, static_cast<uint32_t>(entries.size()));
    for (const auto& e : entries) {
        put16(b, e[0]);
        put16(b, e[1]);
        put32(b, e[2]);
        put32(b, e[3]);
    }
    put32(b, next);
    for (const auto& [at, text] : texts) {
        const std::string t(text);
        if (b.size() < at + t.size() + 1) b.resize(at + t.size() + 1, 0);
        std::copy(t.begin(), t.end(), b.begin() + at);
    }
    if (b.size() < size) b.resize(size, 0);
    return b;
}

// Hostile camera files built byte by byte, as identification meets them (the family's own
// hostile test runs more of them through identification itself).
bool sony_block_of_4gb(bytes& f) {
    f = tiff_of({{271, 2, 5, 80}, {0x7200, 4, 1, 8}, {0x7201, 4, 1, 0xFFFFFFF0u}, {0x7221, 4, 1, 1}}, 0, 100,
                {{80, "SONY"}});
    return true;
}
bool make_of_4gb(bytes& f) {
    f = tiff_of({{271, 2, 0xFFFFFFFFu, 40}, {272, 2, 8, 60}}, 0, 100, {{60, "X1"}});
    return true;
}
bool private_dng_block_of_itself(bytes& f) {
    f = tiff_of({{271, 2, 5, 100}, {272, 2, 10, 110}, {50740, 1, 4, 8}}, 0, 140, {{100, "SONY"}, {110, "DSLR-A100"}});
    return true;
}
bool mrw_lengths_step_back(bytes& f) {
    f = {0, 'M', 'R', 'M'};
    put32(f, 200, true);
    f.insert(f.end(), {0, 'P', 'R', 'D'});
    put32(f, 0xFFFFFFF0u, true);
    f.resize(100, 0);
    return true;
}
bool fuji_directory_past_end(bytes& f) {
    f.assign(120, 0);
    const std::string sig = "FUJIFILM";
    std::copy(sig.begin(), sig.end(), f.begin());
    f[92] = 0x7F, f[93] = 0xFF, f[84] = 0x7F;
    return true;
}
// A Nokia sensor dump whose header claims 65535 x 65535 samples in a file of 1 KB.
bool nokia_claims_65535(bytes& f) {
    f.assign(1024, 0);
    const std::string sig = "NOKIARAW";
    std::copy(sig.begin(), sig.end(), f.begin());
    bytes fields;
    put32(fields, 512);
    put32(fields, 0xFFFE0001u);
    put16(fields, 65535);
    put16(fields, 65535);
    std::copy(fields.begin(), fields.end(), f.begin() + 300);
    return true;
}

const damaged_row kDamaged[] = {
    // The raw strip cut short: the TIFF reader fills the missing rows with a warning.
    {"dng-cut.dng", DNG_FIXTURE("bayer.dng"), keep_part(3, 5), 0, kAnyWarning, "", ""},
    {"dng-area-outside.dng", DNG_FIXTURE("hostile_area.dng"), as_written, -2061, 0, "", ""},
    {"dng-scale-huge.dng", DNG_FIXTURE("hostile_scale.dng"), as_written, -2061, 0, "", ""},
    {"dng-pattern-17.dng", DNG_FIXTURE("hostile_pattern.dng"), as_written, -2061, 0, "", ""},
    {"dng-matrix-million.dng", DNG_FIXTURE("hostile_matrix.dng"), as_written, -2061, 0, "", ""},
    {"dng-claims-2gib.dng", DNG_FIXTURE("hostile_claim.dng"), as_written, -2051, 0, "", ""},
    // Camera files cut in their sensor data, or (the Leaf file at a third) in the directory that
    // names it: refused, not delivered part way. Loaded with the default controls, these cameras
    // (none has a colour matrix here) are developed by the engine, which refuses cut sensor data
    // with -2100 (and -2051 after it); the family's own tests cut them on this reader's road.
    {"dcraw-ist-d-cut.pef", DCRAW_FIXTURE("pentax_ist_d.pef"), keep_part(1, 3), -2100, 0, "", ""},
    {"dcraw-ist-d-cut-end.pef", DCRAW_FIXTURE("pentax_ist_d.pef"), keep_part(11, 12), -2100, 0, "", ""},
    {"dcraw-valeo-cut.mos", DCRAW_FIXTURE("leaf_valeo11.mos"), keep_part(1, 3), -2052, 0, "", ""},
    {"dcraw-valeo-cut-end.mos", DCRAW_FIXTURE("leaf_valeo11.mos"), keep_part(11, 12), -2100, 0, "", ""},
    {"dcraw-e3-coded-cut.orf", DCRAW_FIXTURE("olympus_e3_coded.orf"), keep_part(1, 3), -2100, 0, "", ""},
    {"dcraw-e3-coded-cut-end.orf", DCRAW_FIXTURE("olympus_e3_coded.orf"), keep_part(11, 12), -2100, 0, "", ""},
    // Hostile camera headers: identification stops its walks and the file ends refused, as the
    // TIFF it is (no image size), a short page, or no format at all when no reader takes it (the
    // engine refuses a Nokia dump whose size the file could never hold). Identification takes the
    // one named "dcraw-" and none of the others (the ordinary-files test holds it to that).
    {"raw-hostile-sony-block-4gb.arw", nullptr, sony_block_of_4gb, -2472, 0, "", ""},
    {"raw-hostile-make-4gb.tif", nullptr, make_of_4gb, -2472, 0, "", ""},
    {"dcraw-private-dng-block-loops.arw", nullptr, private_dng_block_of_itself, -2051, 0, "", ""},
    {"raw-hostile-mrw-lengths-step-back.mrw", nullptr, mrw_lengths_step_back, -2051, 0, "", ""},
    {"raw-hostile-fuji-directory-past-end.raf", nullptr, fuji_directory_past_end, -2010, 0, "", ""},
    {"raw-hostile-nokia-claims-65535.raw", nullptr, nokia_claims_65535, -2010, 0, "", ""},
};

const rows_registration kRegistration{{"dcraw", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
