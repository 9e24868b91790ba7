// Shape fonts: the layout's index, and the shape codes decoded into pen strokes.

#include "cadkit/shape_font.h"

#include <cmath>

#include "cadkit/errors.h"
#include "font_detail.h"
#include "platform/common/byte_order.h"

namespace cadkit {

namespace {

// Stack depth of pushed pen positions.
constexpr std::size_t kMaxPushed = 4;

// The 16 vector directions, anticlockwise from east, on the unit square's edge.
constexpr double kDirections[16][2] = {{1, 0},  {1, 0.5},  {1, 1},  {0.5, 1},   {0, 1},   {-0.5, 1},
                                       {-1, 1}, {-1, 0.5}, {-1, 0}, {-1, -0.5}, {-1, -1}, {-0.5, -1},
                                       {0, -1}, {0.5, -1}, {1, -1}, {1, -0.5}};

// Throws in every case, and callers rely on it: create, for one, uses the stream pointer straight
// after refusing a null one.
[[noreturn]] void refuse(const std::string& name, const std::string& why) {
    throw OdError(eInvalidInput,
                  OdString::fromUtf8("shape font " + (name.empty() ? std::string("(a stream)") : name) + ": " + why));
}

}  // namespace

// Reads one shape's codes up to a 0 byte, the end of the view or a code it can't follow, and keeps
// the strokes drawn so far in each case. A byte with a nonzero high half is a vector; the others
// are commands, some with operands. The pen's last position becomes the advance.
GlyphOutline ShapeFont::decode(std::string_view codes) {
    GlyphOutline out;
    OdGePoint2d pos;
    double scale = 1;
    bool down = true;
    std::vector<OdGePoint2d> stroke;
    std::vector<OdGePoint2d> pushed;
    // Ends the current stroke. A stroke of fewer than two points draws nothing and is dropped.
    auto flush = [&] {
        if (stroke.size() >= 2) out.rings.push_back(stroke);
        stroke.clear();
    };
    // The scale applies to the step, not to the position, so a later scale change leaves earlier
    // points where they are. A stroke takes its starting point only at its first drawn step.
    auto move = [&](double dx, double dy) {
        const OdGePoint2d to(pos.x + dx * scale, pos.y + dy * scale);
        if (down) {
            if (stroke.empty()) stroke.push_back(pos);
            stroke.push_back(to);
        }
        pos = to;
    };
    std::size_t i = 0;
    auto next = [&](int& b) {
        if (i >= codes.size()) return false;
        b = std::uint8_t(codes[i++]);
        return true;
    };
    // Operands are two's complement bytes: 255 gives -1 and 128 gives -128.
    auto nextSigned = [&](int& b) {
        if (!next(b)) return false;
        if (b > 127) b -= 256;
        return true;
    };
    for (int b; next(b) && b != 0;) {
        // High half is the length, low half the direction: 0x24 has length 2 and direction 4, so
        // the pen goes up by 2. Diagonals reach the square's corner: 0x32 moves by (3, 3).
        if (b >> 4) {
            const int len = b >> 4, dir = b & 15;
            move(kDirections[dir][0] * len, kDirections[dir][1] * len);
            continue;
        }
        bool end = false;
        int n = 0, dx = 0, dy = 0;
        switch (b) {
            case 1: down = true; break;
            case 2:
                flush();
                down = false;
                break;
            case 3:
                // A missing or zero factor ends the shape before it can divide by zero.
                end = !next(n) || n == 0;
                if (!end) scale /= n;
                break;
            case 4:
                end = !next(n) || n == 0;
                if (!end) scale *= n;
                break;
            case 5:
                // Only the position is saved; scale and pen state carry on unchanged through a
                // push and pop. A fifth nested push ends the shape.
                end = pushed.size() == kMaxPushed;
                if (!end) pushed.push_back(pos);
                break;
            case 6:
                // A pop with nothing pushed is ignored. The stroke is ended before the pen jumps,
                // or the next step would join the two places with a line.
                if (!pushed.empty()) {
                    flush();
                    pos = pushed.back();
                    pushed.pop_back();
                }
                break;
            case 8:
                end = !nextSigned(dx) || !nextSigned(dy);
                if (!end) move(dx, dy);
                break;
            case 9:
                // Pairs of steps follow until the pair (0, 0). Running out of codes halfway ends
                // the shape.
                for (;;) {
                    if (!nextSigned(dx) || !nextSigned(dy)) {
                        end = true;
                        break;
                    }
                    if (dx == 0 && dy == 0) break;
                    move(dx, dy);
                }
                break;
            case 15: break;              // a vector of length 0
            default: end = true; break;  // 7 and 10–14: subshapes, arcs, the vertical flag
        }
        // A break inside the switch leaves only the switch, so the flag carries the stop out to
        // the loop.
        if (end) break;
    }
    flush();
    out.advance = pos;
    return out;
}

OdSmartPtr<ShapeFont> ShapeFont::create(OdStreamBuf* stream, OdUInt32 glyphCount, OdUInt32 dataLength, double above,
                                        OdUInt32 entrySize, OdUInt32 unknown1, OdUInt32 unknown2) {
    const std::string name = stream ? stream->fileName().toUtf8() : std::string();
    if (!stream) refuse(name, "no stream");
    if (entrySize != 6) refuse(name, "index entries are 6 bytes, not " + std::to_string(entrySize));
    // A position past the end counts as nothing left instead of wrapping round to a huge number.
    // The check comes before the buffer is allocated, so a false length can't ask for more than
    // the stream holds.
    const OdUInt64 left = stream->length() - std::min(stream->length(), stream->tell());
    if (dataLength > left) refuse(name, "the layout runs past the end of its stream");
    std::string data(dataLength, '\0');
    if (dataLength) stream->getBytes(data.data(), dataLength);
    return build(std::move(data), glyphCount, above, unknown1, unknown2, name);
}

// Both create and fromFileBytes end here. The data begins with the index, 6 bytes an entry: a
// 16-bit shape number and a 32-bit offset, little-endian, counted from the start of the data. At
// that offset stand the shape's zero-ended name and then its codes.
OdSmartPtr<ShapeFont> ShapeFont::build(std::string data, OdUInt32 glyphCount, double above, OdUInt32 unknown1,
                                       OdUInt32 unknown2, const std::string& name) {
    // Written as a negation so that NaN is refused too.
    if (!(above > 0) || !std::isfinite(above)) refuse(name, "the shape height is not above 0");
    const OdUInt64 dataLength = data.size();
    if (OdUInt64(glyphCount) * 6 > dataLength) refuse(name, "the index runs past the layout");
    auto font = OdSmartPtr<ShapeFont>(new OdRxObjectImpl<ShapeFont>(), kAttach);
    font->data_ = std::move(data);
    font->above_ = above;
    font->unknown1_ = unknown1;
    font->unknown2_ = unknown2;
    // Taken after the move, since it must point into the string the font now owns.
    const auto* p = reinterpret_cast<const std::uint8_t*>(font->data_.data());
    for (OdUInt32 g = 0; g < glyphCount; ++g) {
        const OdUInt32 number = load_le16(p + 6 * std::size_t(g));
        const OdUInt64 offset = load_le32(p + 6 * std::size_t(g) + 2);
        if (offset >= dataLength) refuse(name, "shape " + std::to_string(number) + " lies past the layout");
        const std::size_t nameEnd = font->data_.find('\0', std::size_t(offset));
        if (nameEnd == std::string::npos) refuse(name, "shape " + std::to_string(number) + " has no end to its name");
        // The range runs to the end of the layout, not of the shape; decode finds the end by its 0
        // code. With 100 bytes and a name ending at 20 it is {21, 79}. A repeated number keeps its
        // last entry.
        font->shapes_[number] = {nameEnd + 1, std::size_t(dataLength) - (nameEnd + 1)};
    }
    return font;
}

// The count takes the first two bytes, and the offsets are counted from the byte after it.
OdSmartPtr<ShapeFont> ShapeFont::fromFileBytes(std::string_view bytes, const std::string& name) {
    if (bytes.size() < 2) refuse(name, "the file is too short");
    const OdUInt32 count = load_le16(reinterpret_cast<const std::uint8_t*>(bytes.data()));
    return build(std::string(bytes.substr(2)), count, 127, 2, 256, name);
}

// A font without data that has a box for each code. Its height of 1 matches the box drawn in
// glyphOutline.
OdSmartPtr<ShapeFont> ShapeFont::boxes() {
    auto font = OdSmartPtr<ShapeFont>(new OdRxObjectImpl<ShapeFont>(), kAttach);
    font->above_ = 1;
    font->boxes_ = true;
    return font;
}

bool ShapeFont::containsCharacter(OdUInt32 code) const { return boxes_ || shapes_.count(code) != 0; }

// The box font lists no codes, although containsCharacter accepts every one.
void ShapeFont::listCharacterCodes(OdArray<OdUInt32>& codes) const {
    codes.clear();
    for (const auto& [number, where] : shapes_) codes.append(number);
}

// The deviation goes unused, as decode yields only straight strokes. A code without a shape gives
// an empty outline.
void ShapeFont::glyphOutline(OdUInt32 code, double, GlyphOutline& outline) {
    if (boxes_) {
        outline = GlyphOutline();
        outline.advance = OdGePoint2d(0.8, 0);
        if (code != u' ')
            outline.rings.push_back({OdGePoint2d(0.1, 0), OdGePoint2d(0.7, 0), OdGePoint2d(0.7, 1), OdGePoint2d(0.1, 1),
                                     OdGePoint2d(0.1, 0)});
        return;
    }
    const auto it = shapes_.find(code);
    outline = it == shapes_.end() ? GlyphOutline()
                                  : decode(std::string_view(data_).substr(it->second.first, it->second.second));
}

OdResult ShapeFont::drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                        const OdTextProperties*) {
    GlyphOutline outline;
    glyphOutline(code, 0, outline);
    advance = outline.advance;
    if (geometry) detail::emitOutline(outline, *geometry, false);
    return eOk;
}

}  // namespace cadkit
