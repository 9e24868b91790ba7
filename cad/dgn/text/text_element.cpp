#include "text/text_element.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "cadkit/code_pages.h"
#include "cadkit/config.h"
#include "../elements/element_record.h"
#include "../views/view.h"
#include "text/font_map.h"
#include "text/font_table.h"

namespace dgn {

const char* textEncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::kEightBit: return "8bit";
        case TextEncoding::kUtf16: return "utf16";
        case TextEncoding::kMarkedEightBit: return "marked-8bit";
        default: return "none";
    }
}

OdCodePageId fontCodePage(OdRxObject* database, OdUInt32 fontNumber) {
    if (fontNumber == 0) return CP_UNDEFINED;
    OdString name;
    if (OdDgDatabaseHooks* hooks = databaseHooks(database)) {
        OdDgElementPtr record = hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kFonts, fontNumber).openElement();
        if (OdDgFontTableRecordPtr font = OdDgFontTableRecord::queryPtr(record.get())) name = font->getName();
    }
    if (name.isEmpty() && fontNumber < 256)
        if (const OdDgRscFontMap* map = rscFontMap()) name = map->getFontName(fontNumber);
    if (name.isEmpty()) return CP_UNDEFINED;
    std::string file = name.toUtf8();
    if (file.find('.') == std::string::npos) file += ".shx";
    const auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s;
    };
    for (const auto& [bigFont, windowsPage] : cadkit::config().fonts.bigFontCodePages) {
        if (lower(bigFont) != lower(file)) continue;
        const OdCodePageId id = cadkit::codePageIdForWindowsCodePage(windowsPage);
        // Only the double-byte pages of big fonts count.
        return id >= CP_ANSI_932 && id <= CP_ANSI_1361 ? id : CP_UNDEFINED;
    }
    return CP_UNDEFINED;
}

namespace {
OdString eightBit(const OdUInt8* p, OdUInt32 n, OdCodePageId codePage) {
    return cadkit::multiByteToWide(reinterpret_cast<const char*>(p), n, codePage);
}
}  // namespace

OdString decodeTextBytes(const OdUInt8* p, OdUInt32 n, OdCodePageId codePage, TextEncoding* form) {
    TextEncoding kind = TextEncoding::kEightBit;
    OdString out;
    if (n == 0) {
        kind = TextEncoding::kNone;
    } else if (n >= 2 && p[0] == 0xFF && (p[1] == 0xFE || p[1] == 0xFD)) {
        if (n >= 4 && p[2] == 0x01 && p[3] == 0x00) {
            kind = TextEncoding::kMarkedEightBit;
            out = eightBit(p + 4, n - 4, codePage);
        } else {
            kind = TextEncoding::kUtf16;
            const OdUInt32 units = (n - 2) / 2;
            out = eightBit(p + 2, units * 2, CP_UTF16LE);
            // A byte left over is half a unit: it shows as a replacement character, not nothing.
            if ((n - 2) % 2 && out.getLength() == static_cast<int>(units)) out += OdString(u"\uFFFD");
        }
    } else {
        out = eightBit(p, n, codePage);
    }
    if (form) *form = kind;
    return out;
}

OdBinaryData encodeTextBytes(const OdString& text, OdUInt32 fontNumber, OdCodePageId codePage) {
    OdBinaryData out;
    if (text.isEmpty()) return out;
    // The plain 8-bit form only when it reads back as the same text: a code page that lacks a
    // character must not turn it into '?', and bytes that begin like a marker would read otherwise.
    const auto eightBitForm = [&]() {
        bool lossy = false;
        const OdAnsiString bytes = cadkit::wideToMultiByte(text, codePage, &lossy);
        const auto* p = reinterpret_cast<const OdUInt8*>(bytes.c_str());
        const OdUInt32 n = static_cast<OdUInt32>(bytes.getLength());
        if (lossy || n == 0 || (n >= 2 && p[0] == 0xFF && (p[1] == 0xFE || p[1] == 0xFD))) return false;
        if (eightBit(p, n, codePage) != text) return false;
        for (OdUInt32 i = 0; i < n; ++i) out.append(p[i]);
        return true;
    };
    const auto unitsAfter = [&](OdUInt8 second) {
        out.append(0xFF);
        out.append(second);
        for (int i = 0; i < text.getLength(); ++i) {
            out.append(static_cast<OdUInt8>(text.c_str()[i] & 0xFF));
            out.append(static_cast<OdUInt8>(text.c_str()[i] >> 8));
        }
    };
    if (fontNumber < 1024) {
        if (!eightBitForm()) unitsAfter(0xFD);
        return out;
    }
    bool wide = false;
    for (int i = 0; i < text.getLength(); ++i) wide = wide || text.c_str()[i] > 0xFF;
    if (!wide) {
        for (OdUInt8 b : {0xFF, 0xFE, 0x01, 0x00}) out.append(b);
        for (int i = 0; i < text.getLength(); ++i) out.append(static_cast<OdUInt8>(text.c_str()[i]));
        // The low bytes are read back through the font's code page: they must come back as the
        // same text (in 1252, 0x80 to 0x9F do not), else the units go as they are.
        if (eightBit(out.getPtr() + 4, static_cast<OdUInt32>(out.size()) - 4, codePage) == text) return out;
        out.clear();
    }
    // Units that begin with U+0001 would read as the marked form: the plain 8-bit form keeps
    // such a text when its code page can.
    if (text.c_str()[0] == 0x0001 && eightBitForm()) return out;
    unitsAfter(0xFE);
    return out;
}

OdDgQuaternion quaternionOfAxes(const OdGeVector3d (&a)[3]) {
    const double t = a[0].x + a[1].y + a[2].z;
    if (t > 0) {
        const double k = std::sqrt(t + 1.0) * 2;
        return {0.25 * k, (a[1].z - a[2].y) / k, (a[2].x - a[0].z) / k, (a[0].y - a[1].x) / k};
    }
    if (a[0].x > a[1].y && a[0].x > a[2].z) {
        const double k = std::sqrt(1.0 + a[0].x - a[1].y - a[2].z) * 2;
        return {(a[1].z - a[2].y) / k, 0.25 * k, (a[1].x + a[0].y) / k, (a[2].x + a[0].z) / k};
    }
    if (a[1].y > a[2].z) {
        const double k = std::sqrt(1.0 + a[1].y - a[0].x - a[2].z) * 2;
        return {(a[2].x - a[0].z) / k, (a[1].x + a[0].y) / k, 0.25 * k, (a[2].y + a[1].z) / k};
    }
    const double k = std::sqrt(1.0 + a[2].z - a[0].x - a[1].y) * 2;
    return {(a[0].y - a[1].x) / k, (a[2].x + a[0].z) / k, (a[2].y + a[1].z) / k, 0.25 * k};
}

OdDgQuaternion quaternionAboutZ(double angle) {
    OdDgQuaternion q;
    q.w = std::cos(angle / 2);
    q.z = std::sin(angle / 2);
    return q;
}

OdGeMatrix3d quaternionMatrix(const OdDgQuaternion& q) {
    OdGeMatrix3d m;
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    m[0][0] = 1 - 2 * (y * y + z * z);
    m[0][1] = 2 * (x * y - w * z);
    m[0][2] = 2 * (x * z + w * y);
    m[1][0] = 2 * (x * y + w * z);
    m[1][1] = 1 - 2 * (x * x + z * z);
    m[1][2] = 2 * (y * z - w * x);
    m[2][0] = 2 * (x * z - w * y);
    m[2][1] = 2 * (y * z + w * x);
    m[2][2] = 1 - 2 * (x * x + y * y);
    return m;
}

}  // namespace dgn

// ---- ETextBase ----

ETextBase::ETextBase(bool threeD) : threeD_(threeD) {
    recordType = 17;
    header_.type = 17;
    header_.createDisplayData();
    set3d(threeD);
    header_.setProperties(static_cast<OdUInt16>(header_.getProperties() & ~0x000Fu));
}

OdCodePageId ETextBase::codePage() const { return dgn::fontCodePage(database(), fontNumber); }

const OdString& ETextBase::text() const {
    if (rawPending_) {
        text_ = dgn::decodeTextBytes(rawText_.getPtr(), static_cast<OdUInt32>(rawText_.size()), codePage());
        rawPending_ = false;
    }
    return text_;
}

void ETextBase::setText(const OdString& text) {
    text_ = text;
    rawText_.clear();
    rawPending_ = false;
    bytesKept_ = false;
}

OdResult ETextBase::readData(OdDgFiler* filer) {
    fontNumber = static_cast<OdUInt32>(filer->readInt32());
    justification = static_cast<OdUInt16>(filer->readInt16());
    const OdUInt16 n = static_cast<OdUInt16>(filer->readInt16());
    lengthMultiplier = filer->readDouble();
    heightMultiplier = filer->readDouble();
    textLength = filer->readDouble();
    textHeight = filer->readDouble();
    if (threeD_) {
        quaternion = filer->readQuaternion();
        origin = filer->readPoint3d();
    } else {
        rotation = filer->readDouble();
        const OdGePoint2d p = filer->readPoint2d();
        origin = OdGePoint3d(p.x, p.y, 0.0);
    }
    const OdUInt16 m = static_cast<OdUInt16>(filer->readInt16());
    // The byte count is bounded by what the element holds: a count past its end is damage.
    const OdUInt64 left = filer->length() > filer->tell() ? filer->length() - filer->tell() : 0;
    if (n > left) throw OdError(eInvalidInput);
    rawTextByteCount_ = n;
    rawText_.resize(n);
    if (n) filer->readBytes(rawText_.asArrayPtr(), n);
    dgn::decodeTextBytes(rawText_.getPtr(), n, CP_UNDEFINED, &encodingRead_);
    rawPending_ = true;
    bytesKept_ = true;
    fontRead_ = fontNumber;
    text_ = OdString();
    enterDataFields.clear();
    const OdUInt64 rest = filer->length() > filer->tell() ? filer->length() - filer->tell() : 0;
    if (m > 0 && rest < 3ull * m) {
        // Fields running past the element are lost; the text stays.
        filer->seek(0, cadkit::kSeekEnd);
    } else {
        enterDataFields.resize(m);
        for (EnterDataField& f : enterDataFields) {
            f.startPosition = static_cast<OdUInt8>(filer->readInt8());
            f.length = static_cast<OdUInt8>(filer->readInt8());
            f.extraByte = static_cast<OdUInt8>(filer->readInt8());
        }
    }
    // What follows the fields (the pad byte and anything a writer put behind them) is kept, so a
    // record read goes back whole.
    tailAt_ = filer->tell();
    tail_.resize(static_cast<OdUInt32>(filer->length() > tailAt_ ? filer->length() - tailAt_ : 0));
    if (tail_.size()) filer->readBytes(tail_.asArrayPtr(), tail_.size());
    return eOk;
}

void ETextBase::writeData(OdDgFiler* filer) const {
    // A text as read goes back in the bytes it was read in: the writer's own choice of form (for
    // a font from 1024 on, the marked form) would change a record nobody changed. A new text, a
    // new font or a copy into another design is encoded afresh.
    const bool asRead = bytesKept_ && fontNumber == fontRead_ && filer->filerType() == OdDgFiler::kFileFiler;
    const OdBinaryData bytes = asRead ? rawText_ : dgn::encodeTextBytes(text(), fontNumber, codePage());
    // Both counts are 16-bit fields: more is refused rather than written cut.
    if (bytes.size() > 0xFFFF || enterDataFields.size() > 0xFFFF) throw OdError(eInvalidInput);
    filer->writeInt32(static_cast<OdInt32>(fontNumber));
    filer->writeInt16(static_cast<OdInt16>(justification));
    filer->writeInt16(static_cast<OdInt16>(static_cast<OdUInt16>(bytes.size())));
    filer->writeDouble(lengthMultiplier);
    filer->writeDouble(heightMultiplier);
    filer->writeDouble(textLength);
    filer->writeDouble(textHeight);
    dgn::writeTextPlacement(filer, *this, threeD_);
    filer->writeInt16(static_cast<OdInt16>(static_cast<OdUInt16>(enterDataFields.size())));
    if (bytes.size()) filer->writeBytes(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()));
    for (const EnterDataField& f : enterDataFields) {
        filer->writeInt8(static_cast<OdInt8>(f.startPosition));
        filer->writeInt8(static_cast<OdInt8>(f.length));
        filer->writeInt8(static_cast<OdInt8>(f.extraByte));
    }
    // The bytes kept behind the fields go back where they were read; a text laid out anew is
    // padded to a whole word.
    if (tail_.size() && filer->tell() == tailAt_)
        filer->writeBytes(tail_.getPtr(), tail_.size());
    else if (filer->tell() & 1)
        filer->writeInt8(0);
}

OdResult ETextBase::readLinkageData(OdDgFiler* filer) {
    const OdResult r = CDGElementGeneral::readLinkageData(filer);
    if (r != eOk) return r;
    // A linkage too short to parse stays as read; the properties start from their defaults.
    attributesUnread_ = dgn::readTextAttributeLinkage(linkageMap(), textAttributes, properties);
    propertiesChanged = false;
    return eOk;
}

void ETextBase::writeLinkageData(OdDgFiler* filer) {
    dgn::writeTextAttributeLinkage(linkageMap(), textAttributes, properties, attributesUnread_, propertiesChanged);
    CDGElementGeneral::writeLinkageData(filer);
}

OdResult ETextBase::scaleBy(double s) {
    for (double* v : {&origin.x, &origin.y, &origin.z, &textLength, &textHeight, &lengthMultiplier, &heightMultiplier})
        *v *= s;
    textAttributes.scaleLengths(s);
    properties.scale(s);
    return CDGElementGeneral::scaleBy(s);
}

OdResult ETextBase::transformBy(const OdGeMatrix3d& m) {
    if (!threeD_) {
        // The x, y part of the matrix, its translation included.
        OdGeMatrix3d flat;
        for (int r : {0, 1})
            for (int c : {0, 1, 3}) flat[r][c] = m[r][c];
        origin = flat * OdGePoint3d(origin.x, origin.y, 0.0);
        const double s = std::sqrt(std::fabs(flat[0][0] * flat[1][1] - flat[0][1] * flat[1][0]));
        for (double* v : {&textLength, &textHeight, &lengthMultiplier, &heightMultiplier}) *v *= s;
        textAttributes.scaleLengths(s);
        properties.scale(s);
        OdGeVector3d x = flat * OdGeVector3d(std::cos(rotation), std::sin(rotation), 0.0);
        if (x.length() > 1e-10) {
            x *= 1.0 / x.length();
            const double a = std::acos(std::clamp(x.x, -1.0, 1.0));
            rotation = x.y < 0 ? -a : a;
        }
        return eOk;
    }
    origin = m * origin;
    const OdGeMatrix3d r = dgn::quaternionMatrix(quaternion);
    OdGeVector3d axes[3] = {r * OdGeVector3d(1, 0, 0), r * OdGeVector3d(0, 1, 0), r * OdGeVector3d(0, 0, 1)};
    for (OdGeVector3d& a : axes) a = m * a;
    const double sx = axes[0].length(), sy = axes[1].length();
    for (OdGeVector3d& a : axes)
        if (a.length() > 0) a *= 1.0 / a.length();
    quaternion = dgn::quaternionOfAxes(axes);
    textLength *= sx;
    lengthMultiplier *= sx;
    textHeight *= sy;
    heightMultiplier *= sy;
    textAttributes.scaleLengthsXY(sx, sy);
    properties.scaleXY(sx, sy);
    return eOk;
}

OdDgViewPtr dgn::openView(const OdDgElementId& viewId) {
    const OdDgElementPtr element = viewId.openElement();
    if (!element) return OdDgViewPtr();
    return OdDgView::cast(element.get());  // 63 for another kind of element
}

bool ETextBase::acceptsView(const OdDgElementId& viewId) const {
    if (viewId.isNull()) return true;
    const OdDgViewPtr view = dgn::openView(viewId);
    return !view || !view->getFastTextFlag();
}

OdGeExtents3d ETextBase::textBox() const {
    const double w = charWidth() * text().getLength();
    const double h = charHeight();
    const double l = std::fabs(textLength) <= 1e-10 ? w : textLength;
    OdGeExtents3d box;
    for (const OdGePoint3d& p :
         {OdGePoint3d(0, 0, 0), OdGePoint3d(l, 0, 0), OdGePoint3d(0, h, 0), OdGePoint3d(l, h, 0)})
        box.addPoint(p);
    return box;
}
