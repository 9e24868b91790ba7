// The raster clip X-attribute: per clip a 56-byte header and a zlib stream of the boundary's
// element records. Counts are checked against the data before anything is made for them, and a
// payload inflates to at most 64 MiB; what does not hold together is left out (and counted).

#include <cstring>

#include "raster/raster_classes.h"
#include "../database/design_load.h"
#include "../elements/element_record.h"
#include "../file/zlib_stream.h"
#include "../geometry/elements.h"

namespace {

// Turns the bytes of a frame's clip attribute into a list of boundary elements and back again.
// setData walks the records, inflates each payload and hands it to boundaryOf, while getData
// reverses this through recordsOf and deflate. The original bytes are kept and returned as they
// are until an edit sets changed_; from then on the attribute is rebuilt from the entries. Ids are
// not part of the data: they come from counter_, which reading restarts at 0.
constexpr std::size_t kClipHeader = 56;

// Copies instead of casting the pointer, because payloads of odd length leave later records at
// unaligned addresses.
OdUInt32 le32(const OdUInt8* p) {
    OdUInt32 v;
    std::memcpy(&v, p, 4);
    return v;
}

OdUInt64 le64(const OdUInt8* p) {
    OdUInt64 v;
    std::memcpy(&v, p, 8);
    return v;
}

// Writes the low byte first by shifting, whatever the host's byte order: 56 becomes 38 00 00 00 in
// hex.
void put32(OdBinaryData& out, OdUInt32 v) {
    for (int i = 0; i < 4; ++i) out.append(static_cast<OdUInt8>(v >> (8 * i)));
}

void put64(OdBinaryData& out, OdUInt64 v) {
    for (int i = 0; i < 8; ++i) out.append(static_cast<OdUInt8>(v >> (8 * i)));
}

// The record length a V8 element record states: 4 + 2 × its words to follow.
OdUInt64 recordLength(const OdUInt8* p, std::size_t left) {
    // Shorter input gives 0, which callers reject with their test for at least 36. The sum is done
    // in 64 bits so that a huge word count cannot wrap; 16 words to follow give 4 + 2 × 16 = 36
    // bytes.
    if (left < 36) return 0;
    return 4 + 2 * OdUInt64(le32(p + 8));
}

// The boundary element of a decoded payload: the first record and, for a complex header, the
// records after it as its components.
OdDgElementPtr boundaryOf(const OdUInt8* bytes, std::size_t size) {
    const dgn::detail::RecordLoader load = dgn::detail::recordLoader();
    // Without a registered loader no boundary decodes, and setData counts each such entry as
    // refused.
    if (!load || size < 36) return OdDgElementPtr();
    OdUInt64 n = recordLength(bytes, size);
    if (n < 36 || n > size) return OdDgElementPtr();
    OdDgElementPtr head = load(bytes, n);
    if (!head) return head;
    auto* complex = dynamic_cast<CDGComplexGeneral*>(head->impl());
    std::size_t at = static_cast<std::size_t>(n);
    // Only a complex header takes further records; for a plain element, bytes after the first
    // record are ignored. at never passes size, so size - at cannot wrap. A bad component ends the
    // loop but keeps the head and the components read so far.
    while (complex && complex->header().isComplexHeader() && size - at > 36) {
        n = recordLength(bytes + at, size - at);
        if (n < 36 || n > size - at) break;
        OdDgElementPtr part = load(bytes + at, n);
        if (!part) break;
        complex->addComponent(part.get());
        at += static_cast<std::size_t>(n);
    }
    return head;
}

// The boundary's records: the element, then its components.
OdBinaryData recordsOf(const OdDgElement* boundary) {
    // The head has to be written first, since boundaryOf takes the first record as the boundary
    // and the following ones as its components.
    OdBinaryData out = dgn::writeElementRecord(boundary);
    if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(boundary->impl()))
        for (OdDgElementIteratorPtr it = complex->newComponentIterator(); it && !it->isDone(); it->advance()) {
            const OdDgElementPtr part = it->currentId().openElement(OdDg::kForRead);
            if (!part) continue;
            const OdBinaryData bytes = dgn::writeElementRecord(part.get());
            for (int i = 0; i < bytes.size(); ++i) out.append(bytes[i]);
        }
    return out;
}

}  // namespace

void OdDgRasterClipXAttribute::setData(const OdBinaryData& data) {
    // Kept byte for byte, so that getData can return unchanged data without encoding it again.
    data_ = data;
    entries_.clear();
    counter_ = 0;
    refused_ = 0;
    changed_ = false;
    const OdUInt8* p = data.getPtr();
    const std::size_t size = static_cast<std::size_t>(data.size());
    if (size < 4) return;
    const OdUInt32 count = le32(p);
    std::size_t at = 4;
    for (OdUInt32 i = 0; i < count; ++i) {
        // A count the data cannot hold stops at the first record that is not there.
        if (size - at < kClipHeader) {
            // The record at hand and all after it count as refused: a count of 5 with data for two
            // records gives 3.
            refused_ = count - i;
            break;
        }
        const OdUInt8* h = p + at;
        const OdUInt64 stated = le64(h + 36);
        // The stated length is 16 more than the zlib stream, so 116 means 100 bytes. Testing for
        // less than 16 first keeps the subtraction from wrapping to a huge value.
        if (stated < 16 || stated - 16 > size - at - kClipHeader) {
            refused_ = count - i;
            break;
        }
        const std::size_t payload = static_cast<std::size_t>(stated - 16);
        OdDgRasterClipEntry entry;
        // The id is the record's position, from 0.
        entry.id = counter_++;
        entry.mask = le32(h + 16) != 1;
        std::memcpy(&entry.value, h + 32, 4);
        const OdUInt8* inflated = nullptr;
        std::size_t length = 0;
        std::unique_ptr<OdUInt8[]> own;
        try {
            if (dgn::inflateZlib(h + kClipHeader, payload, dgn::raster::kMaxClipPayload, &inflated, &length, &own))
                entry.boundary = boundaryOf(inflated, length);
        } catch (const OdError&) {
            entry.boundary = OdDgElementPtr();
        }
        // An entry that did not decode is counted but still listed, so the later clips keep their
        // index and id.
        if (!entry.boundary) ++refused_;
        entries_.push_back(entry);
        at += kClipHeader + payload;
    }
}

OdBinaryData OdDgRasterClipXAttribute::getData() const {
    if (!changed_) return data_;
    // Records are collected before the count is written, because entries without a boundary or
    // with nothing to pack are left out and the count must match what follows.
    std::vector<OdBinaryData> records;
    std::vector<const OdDgRasterClipEntry*> written;
    for (const OdDgRasterClipEntry& e : entries_) {
        if (!e.boundary) continue;
        const OdBinaryData bytes = recordsOf(e.boundary.get());
        if (bytes.isEmpty()) continue;
        OdBinaryData packed = dgn::deflateZlib(bytes.getPtr(), static_cast<std::size_t>(bytes.size()));
        if (packed.isEmpty()) continue;
        records.push_back(packed);
        written.push_back(&e);
    }
    OdBinaryData out;
    put32(out, static_cast<OdUInt32>(records.size()));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // These fields add up to the 56 bytes setData steps over: the mask word lands at offset
        // 16, the value at 32 and the length at 36.
        for (int k = 0; k < 4; ++k) put32(out, 1);
        put32(out, written[i]->mask ? 2 : 1);
        put32(out, 1);
        put64(out, 0);
        put32(out, static_cast<OdUInt32>(written[i]->value));
        put64(out, OdUInt64(records[i].size()) + 16);
        put32(out, 3);
        put64(out, 0);
        for (int k = 0; k < records[i].size(); ++k) out.append(records[i][k]);
    }
    return out;
}

// The copy shares the boundary element with the list. A boundary edited through it must go back
// through setClip, which sets changed_, or getData may still return the old bytes.
OdDgRasterClipEntry OdDgRasterClipXAttribute::getClip(OdUInt32 index) const {
    if (index >= entries_.size()) throw OdError(eInvalidIndex);
    return entries_[index];
}

void OdDgRasterClipXAttribute::setClip(OdUInt32 index, const OdDgRasterClipEntry& entry) {
    if (index >= entries_.size()) throw OdError(eInvalidIndex);
    entries_[index] = entry;
    changed_ = true;
}

void OdDgRasterClipXAttribute::addShapeClip2d(const std::vector<OdGePoint2d>& points, bool mask) {
    OdDgShape2dPtr shape = OdDgShape2d::createObject();
    for (const OdGePoint2d& p : points) shape->addVertex(p);
    OdDgRasterClipEntry entry;
    entry.id = counter_++;
    // The entry takes its own reference, which keeps the shape alive after the local pointer is
    // gone.
    entry.boundary = shape.get();
    entry.mask = mask;
    entry.value = 192;
    entries_.push_back(entry);
    changed_ = true;
}

void OdDgRasterClipXAttribute::addClip(const OdDgRasterClipEntry& entry) {
    OdDgRasterClipEntry copy = entry;
    // With counter_ at 3, an entry with id 0 is stored as 3 and the counter moves to 4; one with
    // id 7 keeps it and the counter moves to 8.
    copy.id = std::max(entry.id, counter_);
    if (copy.value == 0) copy.value = 192;
    counter_ = copy.id + 1;
    entries_.push_back(copy);
    changed_ = true;
}

// Stops at the first match, and an unknown id changes nothing. The protected clip is the one at
// position 0, whatever its id.
void OdDgRasterClipXAttribute::removeClip(OdUInt32 id) {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id) {
            // The first clip is never removed.
            if (i == 0) return;
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
            changed_ = true;
            return;
        }
}

namespace dgn::raster {

// Attributes under the handler that are not of the clip class give null from queryPtr and are
// passed over.
OdDgRasterClipXAttributePtr frameClip(const OdDgRasterFrame* frame) {
    OdDgXAttributePtrArray list;
    frame->getXAttributesByHandler(kClipXAttributeHandler, list);
    for (int i = 0; i < list.size(); ++i)
        if (OdDgRasterClipXAttributePtr clip = OdDgRasterClipXAttribute::queryPtr(list[i].get())) return clip;
    return OdDgRasterClipXAttributePtr();
}

}  // namespace dgn::raster
