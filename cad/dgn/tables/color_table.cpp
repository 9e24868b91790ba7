/*
 * Turns colour indices into colours and back, and reads and writes the element that holds the
 * palette. An index below 256 is a palette entry; a higher one is looked up through the database
 * hooks in the extended list, where index >> 8 is the position plus one. The services fetch the
 * palette through getColorPalette, which copies it out of the colour table element or falls back
 * to the built-in one. Extended colours are stored in entity colour order, so they are converted
 * whenever a colour word goes in or comes out.
 */
#include "tables/color_table.h"

#include <cstring>

#include "file/filer.h"

namespace dgn {

namespace {

constexpr OdUInt32 word(OdUInt32 r, OdUInt32 g, OdUInt32 b) { return r | (g << 8) | (b << 16); }

ColorPalette makeDefaultPalette() {
    ColorPalette p{};
    const OdUInt32 first[15] = {word(255, 255, 255), word(0, 0, 255),     word(0, 255, 0),    word(255, 0, 0),
                                word(255, 255, 0),   word(255, 0, 255),   word(255, 127, 0),  word(0, 255, 255),
                                word(64, 64, 64),    word(192, 192, 192), word(254, 0, 96),   word(160, 224, 0),
                                word(0, 254, 160),   word(128, 0, 160),   word(176, 176, 176)};
    for (int i = 0; i < 15; ++i) p[i] = first[i];
    // Fifteen bands of sixteen, each the eight-colour cycle twice at one brightness.
    for (OdUInt32 k = 0; k < 15; ++k) {
        // Brightness falls by 15 a band, from 240 for k = 0 to 30 for k = 14. Entry 22 is k = 0, j
        // = 7, so l = 240 and its green is 42 + 80 = 122.
        const OdUInt32 l = 240 - 15 * k;
        const OdUInt32 cycle[8] = {word(0, l, l), word(l, l, l), word(0, 0, l), word(0, l, 0),
                                   word(l, 0, 0), word(l, l, 0), word(l, 0, l), word(l, 42 + l / 3, 0)};
        for (OdUInt32 j = 0; j < 16; ++j) {
            const OdUInt32 entry = 15 + 16 * k + j;
            if (entry < 255) p[entry] = cycle[j % 8];
        }
    }
    // Must come after the bands: the last one (k = 14, j = 15) also reaches entry 254 and would
    // leave word(30, 52, 0) there.
    p[254] = word(192, 192, 192);
    p[255] = 0;
    return p;
}

OdDgDatabaseHooks* hooksOf(OdRxObject* database) { return dgn::databaseHooks(database); }

}  // namespace

const ColorPalette& defaultColorPalette() {
    static const ColorPalette palette = makeDefaultPalette();
    return palette;
}

ColorPalette getColorPalette(OdRxObject* database) {
    OdDgDatabaseHooks* hooks = hooksOf(database);
    if (!hooks) return defaultColorPalette();
    const OdDgElementPtr element = hooks->colorTableId().openElement(OdDg::kForRead);
    const OdDgColorTablePtr table = OdDgColorTable::queryPtr(element.get());
    return table ? table->getPalette() : defaultColorPalette();
}

bool fixupColorPalette(ColorPalette& palette) {
    constexpr OdUInt32 kWhite = 0x00FFFFFFu;
    // Whole words are compared, so a background of 0x01FFFFFF does not count as white.
    if (palette[255] != kWhite) return false;
    for (int i = 0; i < 255; ++i)
        if (palette[i] == kWhite) palette[i] = 0;
    return true;
}

OdCmEntityColor entityColorOfWord(OdUInt32 colorWord) {
    return OdCmEntityColor(OdUInt8(colorWord), OdUInt8(colorWord >> 8), OdUInt8(colorWord >> 16));
}

OdUInt32 wordOfEntityColor(const OdCmEntityColor& color) { return word(color.red(), color.green(), color.blue()); }

OdUInt32 getColorRGB(OdRxObject* database, OdUInt32 index) {
    if (index < 256) return getColorPalette(database)[index] & 0x00FFFFFFu;
    OdDgDatabaseHooks* hooks = hooksOf(database);
    OdUInt32 value = 0;
    // Only index >> 8 selects the entry: 512 and 639 both give position 1, and 256 gives position
    // 0.
    if (!hooks || !hooks->extendedColor((index >> 8) - 1, value)) return 0;
    OdCmEntityColor stored;
    stored.setColor(value);
    return wordOfEntityColor(stored);
}

OdUInt32 getColorIndexForRGB(OdRxObject* database, OdUInt32 colorWord) {
    const ColorPalette palette = getColorPalette(database);
    // The whole word must match, top byte included. Searching upwards makes the lowest index win
    // when a colour occurs twice.
    for (OdUInt32 i = 0; i < 256; ++i)
        if (palette[i] == colorWord) return i;
    OdDgDatabaseHooks* hooks = hooksOf(database);
    if (!hooks) throw OdError(eInvalidInput);
    // entityColorOfWord takes only the low 24 bits, so a top byte that prevented a palette match
    // does not enter the list. Position 0 is answered as 256 and position 1 as 512, which keeps
    // extended indices clear of the palette range.
    const OdUInt32 position = hooks->extendedColorPosition(entityColorOfWord(colorWord).color());
    return (position + 1) << 8;
}

bool isColorIndexDefined(OdRxObject* database, OdUInt32 index) {
    if (index < 256) return true;
    OdDgDatabaseHooks* hooks = hooksOf(database);
    OdUInt32 value = 0;
    return hooks && hooks->extendedColor((index >> 8) - 1, value);
}

OdCmEntityColor getTrueColorForIndex(OdRxObject* database, OdUInt32 index) {
    if (index < 256) return entityColorOfWord(getColorPalette(database)[index]);
    OdDgDatabaseHooks* hooks = hooksOf(database);
    OdUInt32 value = 0;
    if (!hooks || !hooks->extendedColor((index >> 8) - 1, value)) return OdCmEntityColor(0, 0, 0);
    OdCmEntityColor stored;
    stored.setColor(value);
    return stored;
}

}  // namespace dgn

// ---- the element ----

OdDgColorTableImpl::OdDgColorTableImpl() {
    recordType = 5;
    recordSubType = 1;
    header_.type = 5;
    header_.level = 1;
}

namespace {
OdUInt32 readRgb(OdDgFiler* filer) {
    OdUInt8 rgb[3];
    filer->readBytes(rgb, 3);
    return OdUInt32(rgb[0]) | (OdUInt32(rgb[1]) << 8) | (OdUInt32(rgb[2]) << 16);
}
void writeRgb(OdDgFiler* filer, OdUInt32 word) {
    const OdUInt8 rgb[3] = {OdUInt8(word), OdUInt8(word >> 8), OdUInt8(word >> 16)};
    filer->writeBytes(rgb, 3);
}
constexpr OdUInt32 kNameBytes = 64;
}  // namespace

OdResult OdDgColorTableImpl::readColorTable(OdDgFiler* filer) {
    screenFlag = filer->readInt16();
    // The background comes first in the record although it is entry 255 in memory; writeColorTable
    // must keep the same order.
    palette[255] = readRgb(filer);
    for (int i = 0; i < 255; ++i) palette[i] = readRgb(filer);
    // Taken as unsigned: anything above 64 (negative lengths too) reads as 64.
    OdUInt32 n = static_cast<OdUInt16>(filer->readInt16());
    if (n > kNameBytes) n = kNameBytes;
    char bytes[kNameBytes];
    // All 64 bytes are read whatever the length says, which leaves the filer at the end of the
    // record.
    filer->readBytes(bytes, kNameBytes);
    // strnlen stops at n, so a name that fills the field needs no closing zero.
    name = OdAnsiString(bytes, static_cast<int>(strnlen(bytes, n)));
    return eOk;
}

void OdDgColorTableImpl::writeColorTable(OdDgFiler* filer) const {
    filer->writeInt16(screenFlag);
    writeRgb(filer, palette[255]);
    for (int i = 0; i < 255; ++i) writeRgb(filer, palette[i]);
    // The length written is that of the name kept in memory: a record with length 5 and the bytes
    // A, B, 0, C, D reads as "AB" and is written with length 2.
    const OdUInt32 m = std::min<OdUInt32>(static_cast<OdUInt32>(name.getLength()), kNameBytes);
    filer->writeInt16(static_cast<OdInt16>(m));
    char bytes[kNameBytes] = {};
    std::memcpy(bytes, name.c_str(), m);
    filer->writeBytes(bytes, kNameBytes);
}

namespace {
OdDgColorTableImpl* colorTableImpl(const OdDgColorTable* table) {
    auto* impl = dynamic_cast<OdDgColorTableImpl*>(table->impl());
    if (!impl)
        throw OdError_NotThatKindOfClass(table->isA() ? table->isA()->name() : OdString(), u"OdDgColorTableImpl");
    return impl;
}
}  // namespace

const dgn::ColorPalette& OdDgColorTable::getPalette() const { return colorTableImpl(this)->palette; }

void OdDgColorTable::setPalette(const OdArray<OdUInt32>& palette) {
    assertWriteEnabled();
    // Checked before anything is copied, so a short array leaves the old palette whole.
    if (palette.size() < 256) throw OdError(eInvalidInput);
    OdDgColorTableImpl* impl = colorTableImpl(this);
    for (int i = 0; i < 256; ++i) impl->palette[static_cast<size_t>(i)] = palette[i];
}

OdAnsiString OdDgColorTable::getName() const { return colorTableImpl(this)->name; }

void OdDgColorTable::setName(const OdAnsiString& name) {
    assertWriteEnabled();
    colorTableImpl(this)->name = name;
}
