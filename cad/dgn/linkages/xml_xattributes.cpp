/*
 * Converts between the stored XML envelope and a text, and backs the X-attribute class that holds
 * that text. Reading fills either the text or, when decoding fails, a copy of the raw bytes.
 * Writing picks its source by the same flag, so the two must change together.
 */
#include "linkages/xml_xattributes.h"

#include <algorithm>
#include <memory>
#include <string>

#include "cadkit/path_policy.h"
#include "file/zlib_stream.h"
#include "platform/common/byte_order.h"

namespace dgn {
namespace {

// Needs 2 * units readable bytes at p; units are assembled bytewise, whatever the host's byte
// order.
OdString textOfUnits(const OdUInt8* p, OdUInt64 units) {
    std::u16string text(static_cast<size_t>(units), u'\0');
    for (OdUInt64 i = 0; i < units; ++i) text[static_cast<size_t>(i)] = static_cast<char16_t>(load_le16(p + 2 * i));
    return OdString(text.c_str(), static_cast<int>(text.size()));
}

XmlEnvelope undecoded(const char* why) {
    cadkit::warning(OdString::fromUtf8(std::string("X-attribute XML text not read: ") + why));
    XmlEnvelope e;
    e.decoded = false;
    return e;
}

}  // namespace

XmlEnvelope readXmlEnvelope(const OdUInt8* data, OdUInt32 size) {
    if (!data || size < 8) return undecoded("shorter than its envelope");
    const OdUInt32 format = load_le32(data);
    const OdUInt32 stored = load_le32(data + 4);
    const OdUInt32 rest = size - 8;
    XmlEnvelope e;
    // A format 2 record whose length word differs from the bytes present falls through and is
    // tried as a stream.
    if (format == 2 && stored == rest) {
        e.text = textOfUnits(data + 8, rest / 2);
        return e;
    }
    // Returns before inflating: the bytes after the envelope are ignored and the record still
    // counts as decoded.
    if (stored == 0) return e;
    const OdUInt8* inflated = nullptr;
    size_t length = 0;
    std::unique_ptr<OdUInt8[]> own;
    // An upper limit, not an exact size: a stored length of 0xFFFFFFFF becomes 64 MiB, and a
    // shorter result is accepted.
    const size_t most = std::min<OdUInt32>(stored, kMaxInflatedXml);
    if (!inflateZlib(data + 8, rest, most, &inflated, &length, &own))
        return undecoded(stored > kMaxInflatedXml ? "the text does not inflate within 64 MiB"
                                                  : "the text does not inflate within its stored length");
    // The last code unit is the terminator.
    if (length >= 2) e.text = textOfUnits(inflated, (length - 2) / 2);
    return e;
}

OdBinaryData writeXmlEnvelope(const OdString& text) {
    const OdUInt32 units = static_cast<OdUInt32>(text.getLength());
    OdBinaryData plain;
    // The zero fill supplies the terminator: 4 units give 10 bytes, an empty text 2.
    plain.resize(static_cast<int>(2 * units + 2), 0);
    for (OdUInt32 i = 0; i < units; ++i) store_le16(plain.asArrayPtr() + 2 * i, static_cast<OdUInt16>(text.c_str()[i]));
    const OdBinaryData stream = deflateZlib(plain.getPtr(), plain.size());
    OdBinaryData out;
    out.resize(8, 0);
    store_le32(out.asArrayPtr(), 3);
    store_le32(out.asArrayPtr() + 4, static_cast<OdUInt32>(plain.size()));
    out.append(stream);
    return out;
}

}  // namespace dgn

bool OdDgXmlXAttribute::setXmlString(const OdString& text) {
    text_ = text;
    // While this flag is set, writeData returns the old bytes and ignores the text.
    keptAsRead_ = false;
    asRead_.clear();
    return true;
}

void OdDgXmlXAttribute::readData(const OdBinaryData& data) {
    dgn::XmlEnvelope e = dgn::readXmlEnvelope(data.getPtr(), static_cast<OdUInt32>(data.size()));
    text_ = e.text;
    keptAsRead_ = !e.decoded;
    asRead_ = keptAsRead_ ? data : OdBinaryData();
}

// A decoded format 2 record therefore comes back as format 3.
void OdDgXmlXAttribute::writeData(OdBinaryData& data) const {
    data = keptAsRead_ ? asRead_ : dgn::writeXmlEnvelope(text_);
}

OdBinaryData OdDgXmlXAttribute::getData() const {
    OdBinaryData data;
    writeData(data);
    return data;
}
