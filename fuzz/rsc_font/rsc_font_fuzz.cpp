// A resource font library on outside bytes: read into descriptors (or refused), then each font
// given to a resource font and every character drawn: strokes and filled outlines, across and
// down, and one code the font lacks.
// What must hold: no crash, no read outside the bytes, no allocation the bytes do not account
// for; a refused library leaves no descriptors; drawing a character read from a library never
// throws (its runs were checked when it was read).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn_module.h"
#include "text/rsc_font.h"
#include "text/rsc_library.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

namespace {

// Touches every point, so the sanitizers see each read.
class Sink : public OdGiConveyorGeometry {
public:
    double sum = 0;
    void polyline(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*, OdInt32) override { add(n, p); }
    void polygon(OdInt32 n, const OdGePoint3d* p, const OdGeVector3d*) override { add(n, p); }
    void shell(OdInt32 nv, const OdGePoint3d* v, OdInt32 nf, const OdInt32* faces, const OdGiEdgeData*,
               const OdGiFaceData*, const OdGiVertexData*) override {
        add(nv, v);
        for (OdInt32 i = 0; i < nf; ++i) {
            if (faces[i] < -nv) std::abort();
            sum += faces[i];
        }
    }

private:
    void add(OdInt32 n, const OdGePoint3d* p) {
        for (OdInt32 i = 0; i < n; ++i) sum += p[i].x + p[i].y;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<RscFontDescriptor> fonts;
    if (!dgn::parseRscFontLibrary(data, size, fonts)) {
        if (!fonts.empty()) std::abort();
        return 0;
    }
    for (const RscFontDescriptor& d : fonts) {
        OdRscFontPtr font = OdRscFont::createObject();
        font->assignDescriptor(d);
        OdArray<OdUInt32> codes;
        font->listCharacterCodes(codes);
        codes.push_back(0x7FFF);
        Sink sink;
        OdTextProperties across, down;
        down.setVerticalText(true);
        for (OdUInt32 code : codes) {
            OdGePoint2d advance;
            font->drawGlyphToGeometry(code, advance, &sink, &across);
            font->drawGlyphToGeometry(code, advance, &sink, &down);
            font->drawGlyphToContext(code, advance, nullptr, &across);
        }
    }
    return 0;
}
