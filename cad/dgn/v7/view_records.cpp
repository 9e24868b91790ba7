#include <algorithm>

#include "platform/common/byte_order.h"
#include "v7/in_stream.h"
#include "v7/records.h"

namespace {

// Reads of a record's kept bytes by file offset (the record keeps the bytes from offset 4 on);
// a field the element does not hold whole reads as zero and is counted as missing.
class Fields {
public:
    explicit Fields(const OdArray<OdUInt8>& bytes) : bytes_(bytes) {}
    bool holds(OdUInt32 offset, OdUInt32 n) const {
        return offset >= 4 && OdUInt64(offset - 4) + n <= OdUInt64(bytes_.size());
    }
    OdUInt32 end() const { return OdUInt32(bytes_.size()) + 4; }
    const OdUInt8* at(OdUInt32 offset) const { return bytes_.getPtr() + (offset - 4); }
    OdUInt16 word(OdUInt32 offset) {
        if (!have(offset, 2)) return 0;
        return load_le16(at(offset));
    }
    OdInt32 longAt(OdUInt32 offset) {
        if (!have(offset, 4)) return 0;
        return dgn7::v7Long(at(offset));
    }
    double doubleAt(OdUInt32 offset) {
        if (!have(offset, 8)) return 0;
        return decodeVaxDouble(at(offset));
    }
    bool missing = false;

private:
    bool have(OdUInt32 offset, OdUInt32 n) {
        if (holds(offset, n)) return true;
        missing = true;
        return false;
    }
    const OdArray<OdUInt8>& bytes_;
};

void checkView(int view) {
    if (view < 0 || view > 7) throw OdError_InvalidIndex();
}

void checkStyle(int i, std::size_t count) {
    if (i < 0 || std::size_t(i) >= count) throw OdError_InvalidIndex();
}

// TCB extension: file offsets of the fixed fields.
constexpr OdUInt32 kTcbViews = 52, kTcbViewSize = 120, kTcbFlippedLong = 1012, kTcbLabel1 = 1016, kTcbDouble1 = 1020,
                   kTcbLabel2 = 1028, kTcbLong1 = 1032, kTcbDouble2 = 1036, kTcbDouble3 = 1044, kTcbLong2 = 1052,
                   kTcbLabel3 = 1056, kTcbDouble4 = 1060, kTcbLabel4 = 1068, kTcbWords = 1072, kTcbText = 1080,
                   kTcbTextWidth = 50, kTcbWord5 = 1130, kTcbWord6 = 1132, kTcbTail = 1134;

// View layout: the screen rectangle and the eight view slots.
constexpr OdUInt32 kLayoutScreen = 76, kLayoutViews = 108, kLayoutSlotSize = 20, kLayoutRectInSlot = 12;

// Custom line style definitions: entries after the display header and the byte count.
constexpr OdUInt32 kStyleEntries = 40;

}  // namespace

// ---- TCB extension ----

void CIsffTcbExtension::getData(DG_TCB_DATA& out) const {
    out = data;
    out.label1 = decodeRad50(rawLabels[0]);
    out.label2 = decodeRad50(rawLabels[1]);
    out.label3 = decodeRad50(rawLabels[2]);
    out.label4 = decodeRad50(rawLabels[3]);
}

void CIsffTcbExtension::setData(const DG_TCB_DATA& in) {
    data = in;
    encodeRad50(in.label1, rawLabels[0]);
    encodeRad50(in.label2, rawLabels[1]);
    encodeRad50(in.label3, rawLabels[2]);
    encodeRad50(in.label4, rawLabels[3]);
}

void decodeTcbExtension(CIsffTcbExtension& record) {
    Fields f(record.rawData);
    DG_TCB_DATA& d = record.data;
    d.leadDouble1 = f.doubleAt(36);
    d.leadDouble2 = f.doubleAt(44);
    for (OdUInt32 i = 0; i < 8; ++i) {
        const OdUInt32 at = kTcbViews + i * kTcbViewSize;
        DG_TCB_VIEW& v = d.views[i];
        v.viewFlags = OdInt32(OdUInt32(f.longAt(at)) ^ 0x80000000u);
        if (!f.holds(at, 4)) v.viewFlags = 0;
        v.viewWord1 = OdInt16(f.word(at + 4));
        v.viewWord2 = OdInt16(f.word(at + 6));
        v.lensAngle = f.doubleAt(at + 16);
        v.focalLength = f.doubleAt(at + 24);
        for (OdUInt32 k = 0; k < 3; ++k) v.cameraPosition[k] = f.doubleAt(at + 32 + 8 * k);
    }
    d.flippedLong = f.holds(kTcbFlippedLong, 4) ? OdInt32(OdUInt32(f.longAt(kTcbFlippedLong)) ^ 0x80000000u) : 0;
    const OdUInt32 labels[4] = {kTcbLabel1, kTcbLabel2, kTcbLabel3, kTcbLabel4};
    for (int i = 0; i < 4; ++i) record.rawLabels[std::size_t(i)] = OdUInt32(f.longAt(labels[i]));
    d.double1 = f.doubleAt(kTcbDouble1);
    d.long1 = f.longAt(kTcbLong1);
    d.double2 = f.doubleAt(kTcbDouble2);
    d.double3 = f.doubleAt(kTcbDouble3);
    d.long2 = f.longAt(kTcbLong2);
    d.double4 = f.doubleAt(kTcbDouble4);
    for (OdUInt32 i = 0; i < 4; ++i) d.words[i] = OdInt16(f.word(kTcbWords + 2 * i));
    // The text ends at its first zero byte, or where the element ends.
    const OdUInt32 held = f.holds(kTcbText, 1) ? std::min<OdUInt32>(kTcbTextWidth, f.end() - kTcbText) : 0;
    d.text = held ? dgn7::fixedText(f.at(kTcbText), int(held)) : OdString();
    d.word5 = OdInt16(f.word(kTcbWord5));
    d.word6 = OdInt16(f.word(kTcbWord6));
    record.tail.clear();
    if (f.holds(kTcbTail, 1))
        for (const OdUInt8* p = f.at(kTcbTail); p != f.at(f.end()); ++p) record.tail.push_back(*p);
    record.complete = !f.missing && held == kTcbTextWidth;
}

// ---- view layout ----

const OdInt16* CIsffViewsLayout::getViewRect(int view) const {
    checkView(view);
    return viewRects[std::size_t(view)].data();
}

void CIsffViewsLayout::setScreenRect(const OdInt16 rect[4]) { std::copy(rect, rect + 4, screenRect.begin()); }

void CIsffViewsLayout::setViewRect(int view, const OdInt16 rect[4]) {
    checkView(view);
    std::copy(rect, rect + 4, viewRects[std::size_t(view)].begin());
}

void decodeViewLayout(CIsffViewsLayout& record) {
    Fields f(record.rawData);
    for (OdUInt32 i = 0; i < 4; ++i) record.screenRect[i] = OdInt16(f.word(kLayoutScreen + 2 * i));
    for (OdUInt32 v = 0; v < 8; ++v) {
        const OdUInt32 slot = kLayoutViews + v * kLayoutSlotSize;
        // A slot without its presence word, or whose rectangle the element does not hold whole,
        // keeps the view's rectangle as it was.
        if (!f.holds(slot, 2) || f.word(slot) == 0 || !f.holds(slot + kLayoutRectInSlot, 8)) continue;
        for (OdUInt32 k = 0; k < 4; ++k) record.viewRects[v][k] = OdInt16(f.word(slot + kLayoutRectInSlot + 2 * k));
    }
}

// ---- custom line style definitions ----

void CIsffCustLineStyleDef::setStyleCount(int count) { styles.resize(std::size_t(std::max(0, count))); }

const DG_CUSTOM_STYLE* CIsffCustLineStyleDef::getStyle(int i) {
    checkStyle(i, styles.size());
    currentStyle = styles[std::size_t(i)];
    return &currentStyle;
}

void CIsffCustLineStyleDef::setStyle(int i, const DG_CUSTOM_STYLE* style) {
    checkStyle(i, styles.size());
    if (!style) throw OdError(eInvalidInput);
    styles[std::size_t(i)] = *style;
}

void decodeCustomLineStyles(CIsffCustLineStyleDef& record) {
    Fields f(record.rawData);
    record.styles.clear();
    // The list ends with an empty name or with the element: a name cut by the element's end is
    // kept as far as it goes, and nothing after the element is read.
    for (OdUInt32 at = kStyleEntries; f.holds(at, 5);) {
        DG_CUSTOM_STYLE entry;
        entry.styleId = OdUInt32(f.longAt(at));
        at += 4;
        std::u16string name;
        for (; f.holds(at, 1); ++at) {
            const OdUInt8 c = *f.at(at);
            if (c == 0) {
                ++at;
                break;
            }
            name.push_back(char16_t(c));
        }
        if (name.empty()) break;
        entry.name = OdString(name.c_str(), int(name.size()));
        record.styles.push_back(entry);
    }
}
