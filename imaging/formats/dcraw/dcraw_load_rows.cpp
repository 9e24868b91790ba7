// The camera RAW family's rows of the format load test (imaging/formats/loadtest): Bayer DNG
// files of the DNG read tests' generator, loaded with the default controls (colour processing,
// tone and gamma), against dcraw_emu's rendering of the same file carried through the same
// finishing tables (testdata/render_dng_peer.py); damaged and hostile DNG files.
#include <cstdint>
#include <vector>

#include "load_rows.h"

namespace {

using namespace load_test;

#define DNG_FIXTURE(name)                                  \
    "mkdir -p {OUT}.d && /usr/bin/python3 " QVX_SOURCE_DIR \
    "/imaging/formats/dcraw/testdata/make_dng_fixtures.py {OUT}.d && cp {OUT}.d/" name " {OUT}"
#define DNG_PEER_OF(file) "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/formats/dcraw/testdata/render_dng_peer.py " file
#define DNG_PEER DNG_PEER_OF("{OUT}")

// Inside, the two agree within a 16-bit step or two; the outer pixels are filled each its own way
// (border replication here, the peer's border interpolation), up to 5 steps apart. The peer of the
// tiled file is its reading of the same raw image in strips: LibRaw 0.20 reads these 16-bit
// uncompressed tiles differently from the strips (tifffile reads both the same).
const load_row kRows[] = {
    {"dng-bayer-strips.dng", DNG_FIXTURE("bayer.dng"), peer::command, 5, -1, 0, false, 1, DNG_PEER},
    {"dng-bayer-tiles.dng", DNG_FIXTURE("bayer_tiled.dng"), peer::command, 5, -1, 0, false, 1,
     DNG_PEER_OF("{OUT}.d/bayer.dng")},
    {"dng-bayer-full.dng", DNG_FIXTURE("bayer_linear.dng"), peer::command, 5, -1, 0, false, 1, DNG_PEER},
};

// The hostile files come as the generator writes them.
bool as_written(bytes&) { return true; }

const damaged_row kDamaged[] = {
    // The raw strip cut short: the TIFF reader fills the missing rows with a warning.
    {"dng-cut.dng", DNG_FIXTURE("bayer.dng"), keep_part(3, 5), 0, kAnyWarning, "", ""},
    {"dng-area-outside.dng", DNG_FIXTURE("hostile_area.dng"), as_written, -2061, 0, "", ""},
    {"dng-scale-huge.dng", DNG_FIXTURE("hostile_scale.dng"), as_written, -2061, 0, "", ""},
    {"dng-pattern-17.dng", DNG_FIXTURE("hostile_pattern.dng"), as_written, -2061, 0, "", ""},
    {"dng-matrix-million.dng", DNG_FIXTURE("hostile_matrix.dng"), as_written, -2061, 0, "", ""},
    {"dng-claims-2gib.dng", DNG_FIXTURE("hostile_claim.dng"), as_written, -2051, 0, "", ""},
};

const rows_registration kRegistration{{"dcraw", table_rows<kRows>, table_rows<kDamaged>}};

}  // namespace
