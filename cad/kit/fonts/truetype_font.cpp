// TrueType faces over FreeType. Outlines are read unscaled and unhinted, kept per glyph as their
// curves, and flattened at each caller's deviation outside the face's lock.

#include "cadkit/truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "cadkit/errors.h"
#include "font_detail.h"
#include "platform/common/byte_order.h"
#include "platform/fs/fs.h"

namespace cadkit {

namespace {

// Font bytes are checked, opened as a FreeType face and turned into closed rings of points in font
// units. The bytes pass the table checks first, then a series of tests on the face, and only a
// font that passes them all is returned. After that a glyph is read once under the face's lock and
// cached as curves, and each request for an outline flattens those curves anew at its own
// deviation. Measuring takes a shorter path that needs only the glyph's box. The font owns the
// bytes, because FreeType reads from them for as long as the face is open.
constexpr std::uint64_t kMaxFontBytes = std::uint64_t(64) << 20;
// Glyphs cached per face; past it the cache starts again (a text rarely uses this many).
constexpr std::size_t kMaxCachedGlyphs = 8192;
// Codes listCharacterCodes gives at most.
constexpr std::size_t kMaxListedCodes = std::size_t(1) << 20;

// Packs four letters in file order, to compare with load_be32: "head" becomes 0x68656164. The
// casts to unsigned bytes prevent sign extension.
std::uint32_t tag(const char (&t)[5]) {
    return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
           (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

// The sfnt checks FreeType leaves to the reader: every table inside the file, and the glyph count
// the maximum-profile table claims held by the glyph locations. Empty when the face may load.
std::string sfntProblem(const std::string& b) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
    const std::uint64_t size = b.size();
    if (size < 12) return "the file is too short for a font";
    std::uint64_t dir = 0;
    if (load_be32(p) == tag("ttcf")) {
        if (size < 16) return "the collection header is cut short";
        // Only the collection's first face is checked, the same face 0 that fromBytes opens.
        dir = load_be32(p + 12);
        if (dir + 12 > size) return "the collection's first face lies past the end of the file";
    }
    const std::uint32_t version = load_be32(p + dir);
    if (version != 0x00010000 && version != tag("OTTO") && version != tag("true") && version != tag("typ1"))
        return std::string();  // not an sfnt: FreeType decides
    const std::uint64_t numTables = load_be16(p + dir + 4);
    // With 20 tables and the directory at 0 the file must hold 12 + 320 = 332 bytes. The sums here
    // are 64-bit, so 32-bit offsets and lengths can't wrap past the check.
    if (dir + 12 + 16 * numTables > size) return "the table directory runs past the end of the file";
    std::uint64_t maxp = 0, maxpLen = 0, head = 0, headLen = 0, loca = 0, locaLen = 0;
    for (std::uint64_t i = 0; i < numTables; ++i) {
        const std::uint8_t* e = p + dir + 12 + 16 * i;
        const std::uint64_t offset = load_be32(e + 8), length = load_be32(e + 12);
        if (offset + length > size) return "a table runs past the end of the file";
        const std::uint32_t t = load_be32(e);
        if (t == tag("maxp")) maxp = offset, maxpLen = length;
        if (t == tag("head")) head = offset, headLen = length;
        if (t == tag("loca")) loca = offset, locaLen = length;
    }
    // The lengths make sure the fields read below lie inside their tables. A font without glyph
    // locations, such as one with CFF outlines, skips the comparison.
    if (maxpLen >= 6 && headLen >= 54 && loca) {
        const std::uint64_t glyphs = load_be16(p + maxp + 4);
        const bool longOffsets = load_be16(p + head + 50) != 0;
        // The location table holds one entry more than there are glyphs, to mark the end of the
        // last: 100 glyphs with short offsets need 202 bytes.
        if ((glyphs + 1) * (longOffsets ? 4 : 2) > locaLen)
            return "it claims " + std::to_string(glyphs) + " glyphs and locates fewer";
    }
    return std::string();
}

// A glyph as the face gives it, in font units: its curves, step and control box.
struct Glyph {
    // 0 move, 1 line, 2 quadratic (two points), 3 cubic (three points).
    std::vector<std::uint8_t> ops;
    // Read in step with ops, each op taking its own number of points. A curve's starting point
    // isn't stored, as it is the last point before it: ops 0, 1, 2 go with four points.
    std::vector<OdGePoint2d> pts;
    GlyphBox box;
};

// Handed to FreeType as the user pointer, so the four callbacks below can reach the glyph being
// filled. Each returns 0, since any other value would stop the decomposition.
struct Collect {
    Glyph* g;
};

OdGePoint2d pt(const FT_Vector* v) { return OdGePoint2d(double(v->x), double(v->y)); }

int moveTo(const FT_Vector* to, void* user) {
    auto* g = static_cast<Collect*>(user)->g;
    g->ops.push_back(0);
    g->pts.push_back(pt(to));
    return 0;
}
int lineTo(const FT_Vector* to, void* user) {
    auto* g = static_cast<Collect*>(user)->g;
    g->ops.push_back(1);
    g->pts.push_back(pt(to));
    return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* g = static_cast<Collect*>(user)->g;
    g->ops.push_back(2);
    g->pts.push_back(pt(c));
    g->pts.push_back(pt(to));
    return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* g = static_cast<Collect*>(user)->g;
    g->ops.push_back(3);
    g->pts.push_back(pt(c1));
    g->pts.push_back(pt(c2));
    g->pts.push_back(pt(to));
    return 0;
}

// Cutting a curve into n equal steps divides its distance from the chords by n squared, hence the
// root: a bend of 50 at deviation 2 takes 5 segments. A bend of zero or NaN gives 1, and 64 is the
// limit.
int segments(double bend, double deviation) {
    const double n = std::ceil(std::sqrt(bend / deviation));
    return n >= 1 ? (n <= 64 ? int(n) : 64) : 1;
}

// Other platforms' names are copied byte for byte. An odd last byte of a UTF-16 name is left out.
std::string nameText(const FT_SfntName& n) {
    std::string out;
    if (n.platform_id == 3 || n.platform_id == 0) {  // UTF-16BE; the ASCII of a version is enough
        for (FT_UInt i = 0; i + 1 < n.string_len; i += 2) {
            const unsigned c = (unsigned(n.string[i]) << 8) | n.string[i + 1];
            out += c < 0x80 ? char(c) : '?';
        }
    } else {
        out.assign(reinterpret_cast<const char*>(n.string), n.string_len);
    }
    return out;
}

}  // namespace

// Holds the FreeType state and what was read from it. The mutex guards the face and the glyph
// cache, because loading a glyph overwrites the face's single glyph slot.
class TrueTypeFont::Impl {
public:
    // The face goes before the library it belongs to. Members are destroyed after this body, so
    // the bytes outlive the face. Null checks cover a font refused halfway through fromBytes.
    ~Impl() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // Gives the cached glyph or loads it. A code the font lacks maps to glyph 0 and gets its
    // shape. A glyph that fails to load is cached empty, so it isn't tried again.
    std::shared_ptr<const Glyph> glyph(OdUInt32 code) {
        std::lock_guard lock(mutex);
        if (auto it = cache.find(code); it != cache.end()) return it->second;
        auto g = std::make_shared<Glyph>();
        const FT_UInt index = FT_Get_Char_Index(face, code);
        if (FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
            const FT_GlyphSlot slot = face->glyph;
            g->box.advance = OdGePoint2d(double(slot->metrics.horiAdvance), 0);
            // A space has no points: it keeps its advance and gets no ink.
            if (slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0) {
                FT_Outline_Funcs funcs{moveTo, lineTo, conicTo, cubicTo, 0, 0};
                Collect c{g.get()};
                // A half-collected outline is dropped whole, and the test on pts below then leaves
                // the box without ink.
                if (FT_Outline_Decompose(&slot->outline, &funcs, &c) != 0) {
                    g->ops.clear();
                    g->pts.clear();
                }
                FT_BBox box;
                // The control box also takes in the curves' off-curve points, so it may be larger
                // than the ink but not smaller.
                FT_Outline_Get_CBox(&slot->outline, &box);
                if (!g->pts.empty()) {
                    g->box.inkMin = OdGePoint2d(double(box.xMin), double(box.yMin));
                    g->box.inkMax = OdGePoint2d(double(box.xMax), double(box.yMax));
                }
            }
        }
        // Callers may still hold glyphs from the old cache; their shared pointers keep those
        // alive.
        if (cache.size() >= kMaxCachedGlyphs) cache.clear();
        cache.emplace(code, g);
        // Written once, under the lock, before it is published: readers take it without one.
        if (code < kLatinBoxes && !boxKnown[code].load(std::memory_order_relaxed)) {
            latinBoxes[code] = g->box;
            boxKnown[code].store(true, std::memory_order_release);
        }
        return g;
    }

    // Measuring asks for the box of every character of every text: the boxes of the first codes,
    // once known, are read without the face's lock or the glyph cache.
    GlyphBox box(OdUInt32 code) {
        // The acquire pairs with the release store in glyph(): a reader that sees true also sees
        // the finished box.
        if (code < kLatinBoxes && boxKnown[code].load(std::memory_order_acquire)) return latinBoxes[code];
        return glyph(code)->box;
    }
    static constexpr OdUInt32 kLatinBoxes = 256;
    std::array<GlyphBox, kLatinBoxes> latinBoxes{};
    std::array<std::atomic<bool>, kLatinBoxes> boxKnown{};

    std::string bytes, path, family, version;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // Set in fromBytes before the font is handed out, and read without the lock afterwards.
    double em = 2048, above = 0, below = 0;
    std::mutex mutex;
    std::unordered_map<OdUInt32, std::shared_ptr<const Glyph>> cache;
};

TrueTypeFont::TrueTypeFont() : impl_(std::make_unique<Impl>()) {}
TrueTypeFont::~TrueTypeFont() = default;

OdSmartPtr<TrueTypeFont> TrueTypeFont::load(const std::string& path) {
    std::string bytes;
    // On failure bytes holds the reason, which goes into the message.
    if (!detail::readFontFile(path, kMaxFontBytes, bytes, detail::FileTrust::trusted))
        throw OdError(eInvalidInput, OdString::fromUtf8("font file " + path + ": " + bytes));
    return fromBytes(std::move(bytes), path);
}

// Each refusal throws, and the smart pointer then frees whatever has been opened so far.
OdSmartPtr<TrueTypeFont> TrueTypeFont::fromBytes(std::string bytes, const std::string& name) {
    auto refuse = [&](const std::string& why) {
        throw OdError(eInvalidInput, OdString::fromUtf8("font file " + name + ": " + why));
    };
    if (bytes.size() > kMaxFontBytes) refuse("larger than 64 MiB");
    if (const std::string why = sfntProblem(bytes); !why.empty()) refuse(why);
    OdSmartPtr<TrueTypeFont> font(new OdRxObjectImpl<TrueTypeFont>(), kAttach);
    Impl& d = *font->impl_;
    // The bytes must be in their final place before the face is opened, because FreeType keeps the
    // pointer and makes no copy.
    d.bytes = std::move(bytes);
    d.path = name;
    if (FT_Init_FreeType(&d.library) != 0) refuse("FreeType cannot start");
    if (FT_New_Memory_Face(d.library, reinterpret_cast<const FT_Byte*>(d.bytes.data()), FT_Long(d.bytes.size()), 0,
                           &d.face) != 0 ||
        !d.face)
        refuse("not a face FreeType reads");
    if (!FT_IS_SCALABLE(d.face)) refuse("no outlines");
    // A face without a Unicode map is still taken if it has another map selected; codes are then
    // looked up in that one.
    if (FT_Select_Charmap(d.face, FT_ENCODING_UNICODE) != 0 && !d.face->charmap) refuse("no character map");
    if (d.face->units_per_EM == 0) refuse("no units per em");
    // Glyph 0 is drawn for each character the font lacks, so it has to load.
    if (FT_Load_Glyph(d.face, 0, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0)
        refuse("its first glyph does not load");
    d.em = d.face->units_per_EM;
    d.below = std::fabs(double(d.face->descender));
    d.family = d.face->family_name ? d.face->family_name : "";
    for (FT_UInt i = 0, n = FT_Get_Sfnt_Name_Count(d.face); i < n; ++i) {
        FT_SfntName entry;
        if (FT_Get_Sfnt_Name(d.face, i, &entry) != 0 || entry.name_id != 5 /* version */) continue;
        std::string v = nameText(entry);
        if (v.rfind("Version ", 0) == 0) v.erase(0, 8);
        // Keeps only the number: "Version 5.01; build 3" becomes "5.01".
        v = v.substr(0, v.find_first_of("; "));
        d.version = v;
        // A Windows entry settles the version. Without one, the last version entry found stays.
        if (entry.platform_id == 3) break;
    }
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(d.face, FT_SFNT_OS2));
    // The capital height is in the table only from version 2 on.
    if (os2 && os2->version >= 2 && os2->sCapHeight > 0) {
        d.above = os2->sCapHeight;
    } else {
        const GlyphBox h = d.glyph(u'H')->box;
        // The character index is checked because a missing H would give the box of glyph 0. The
        // last resort is 0.7 em, 1433.6 units for an em of 2048.
        d.above = h.hasInk() && FT_Get_Char_Index(d.face, u'H') && h.inkMax.y > 0 ? h.inkMax.y : 0.7 * d.em;
    }
    return font;
}

double TrueTypeFont::getAbove() const { return impl_->above; }
double TrueTypeFont::getBelow() const { return impl_->below; }
double TrueTypeFont::unitsPerEm() const { return impl_->em; }
const std::string& TrueTypeFont::path() const { return impl_->path; }
const std::string& TrueTypeFont::family() const { return impl_->family; }
const std::string& TrueTypeFont::version() const { return impl_->version; }
const std::string& TrueTypeFont::bytes() const { return impl_->bytes; }

// Takes the lock itself, so code already holding the mutex must not call it; glyph() asks FreeType
// directly for that reason.
OdUInt32 TrueTypeFont::glyphIndex(OdUInt32 code) const {
    std::lock_guard lock(impl_->mutex);
    return FT_Get_Char_Index(impl_->face, code);
}

// Index 0 means the font has no glyph for the code, even though glyph() would still draw something
// for it.
bool TrueTypeFont::containsCharacter(OdUInt32 code) const { return glyphIndex(code) != 0; }

// FreeType signals the end of the map by setting index to 0, not by the code it returns.
void TrueTypeFont::listCharacterCodes(OdArray<OdUInt32>& codes) const {
    std::lock_guard lock(impl_->mutex);
    codes.clear();
    FT_UInt index = 0;
    std::size_t n = 0;
    for (FT_ULong c = FT_Get_First_Char(impl_->face, &index); index != 0 && n < kMaxListedCodes;
         c = FT_Get_Next_Char(impl_->face, c, &index), ++n)
        codes.append(OdUInt32(c));
}

GlyphBox TrueTypeFont::glyphBox(OdUInt32 code) { return impl_->box(code); }

// Only fetching the glyph takes the lock. The flattening works on an unchanging shared glyph, so
// threads can do it side by side. The deviation is in font units.
void TrueTypeFont::glyphOutline(OdUInt32 code, double deviation, GlyphOutline& out) {
    const std::shared_ptr<const Glyph> g = impl_->glyph(code);
    out.rings.clear();
    out.closed = true;
    out.advance = g->box.advance;
    // Zero, negative or NaN means no usable deviation: a thousandth of the height is taken, 1.8
    // units for 1400 above and 400 below.
    if (!(deviation > 0)) deviation = (impl_->above + impl_->below) / 1000;
    if (!(deviation > 0)) deviation = 1;
    std::size_t k = 0;
    for (std::uint8_t op : g->ops) {
        if (op == 0) {
            out.rings.emplace_back();
            out.rings.back().push_back(g->pts[k++]);
            continue;
        }
        if (out.rings.empty()) out.rings.emplace_back(1, OdGePoint2d());
        auto& ring = out.rings.back();
        // Copied, not referenced: push_back below may move the ring's storage.
        const OdGePoint2d p0 = ring.back();
        if (op == 1) {
            ring.push_back(g->pts[k++]);
        } else if (op == 2) {
            const OdGePoint2d c = g->pts[k], p = g->pts[k + 1];
            k += 2;
            // This is the curve's greatest distance from its chord. From (0, 0) by (50, 100) to
            // (100, 0) it is 200 / 4 = 50.
            const double bend = std::hypot(p0.x - 2 * c.x + p.x, p0.y - 2 * c.y + p.y) / 4;
            const int n = segments(bend, deviation);
            // Starts at 1 because the ring already holds the first point, and ends at t = 1,
            // exactly on the curve's end, where the next piece begins.
            for (int i = 1; i <= n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                ring.push_back(OdGePoint2d(u * u * p0.x + 2 * u * t * c.x + t * t * p.x,
                                           u * u * p0.y + 2 * u * t * c.y + t * t * p.y));
            }
        } else {
            const OdGePoint2d c1 = g->pts[k], c2 = g->pts[k + 1], p = g->pts[k + 2];
            k += 3;
            // An upper bound on a cubic's distance from its chord, taken from the larger second
            // difference of its control points, so the segments may be finer than needed but not
            // coarser.
            const double bend = 0.75 * std::max(std::hypot(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                                                std::hypot(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y));
            const int n = segments(bend, deviation);
            for (int i = 1; i <= n; ++i) {
                const double t = double(i) / n, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
                ring.push_back(
                    OdGePoint2d(a * p0.x + b * c1.x + c * c2.x + e * p.x, a * p0.y + b * c1.y + c * c2.y + e * p.y));
            }
        }
    }
    // Rings close on themselves: the last point repeating the first goes.
    for (auto& ring : out.rings)
        if (ring.size() > 1 && ring.front().x == ring.back().x && ring.front().y == ring.back().y) ring.pop_back();
    // Fewer than three points enclose no area. This comes after the repeated point is gone, so a
    // line drawn out and back is dropped as well.
    out.rings.erase(std::remove_if(out.rings.begin(), out.rings.end(), [](const auto& r) { return r.size() < 3; }),
                    out.rings.end());
}

// Without properties the deviation is 0, so glyphOutline picks its own, and the glyph isn't
// filled. The advance is set even when there is no geometry to draw into.
OdResult TrueTypeFont::drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                           const OdTextProperties* properties) {
    GlyphOutline outline;
    glyphOutline(code, properties ? properties->deviation : 0, outline);
    advance = outline.advance;
    if (geometry) detail::emitOutline(outline, *geometry, properties && properties->fillsGlyphs());
    return eOk;
}

}  // namespace cadkit
