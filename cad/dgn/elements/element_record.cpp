#include "element_record.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/common/byte_order.h"

namespace dgn {

RecordFacts inspectRecord(const OdUInt8* bytes, OdUInt64 available) {
    if (!bytes || available < record::kHeaderSize) throw OdError(eInvalidInput);
    RecordFacts f;
    f.type = static_cast<OdInt16>(load_le16(bytes + 4));
    f.flags = load_le16(bytes + 6);
    f.words = load_le32(bytes + 8);
    f.attributeIndex = load_le32(bytes + 12);
    if (f.attributeIndex == 0) {
        f.attributeIndex = f.words;
        f.attributeIndexRepaired = true;
    }
    f.level = load_le32(bytes + 16);
    const OdUInt64 size = 4 + 2 * static_cast<OdUInt64>(f.words);
    if (size > available) throw OdError(eInvalidInput);
    f.size = static_cast<OdUInt32>(size);
    f.display = (f.flags & headerflags::kGraphic) && f.type != record::kReferenceAttachmentType;
    f.complex = (f.flags & headerflags::kComplex) != 0;
    f.fixedSize = record::kHeaderSize + (f.display ? record::kDisplaySize : 0) + (f.complex ? 4 : 0);
    if (f.fixedSize > f.size || f.attributeIndex > f.words) throw OdError(eInvalidInput);
    if (f.display) f.is3d = (load_le16(bytes + record::kHeaderSize + 8) & 0x0800u) != 0;
    f.linkageStart = 4 + 2 * static_cast<OdUInt64>(f.attributeIndex);
    f.indexInFixedPart = f.linkageStart < f.fixedSize;
    if (!f.indexInFixedPart) {
        const OdUInt8* area = bytes + f.linkageStart;
        const OdUInt64 length = f.size - f.linkageStart;
        f.linkages = LinkageMap::check(area, length);
        if (f.linkages == LinkageMap::Parse::kWhole) {
            LinkageMap map;
            map.setRawData(area, length);
            const auto [at, end] = map.equalRange(linkageids::kThickness);
            f.shortThickness = at != end && map.entries()[at].bytes.size() < 16;
        }
    }
    return f;
}

namespace {
// A write puts back the stored bits of a real a scale to working units and back moved, when it
// writes one this many units in the last place away at most (of the same sign): a product moves
// one or two, a value a view derives from its camera as it writes a few dozen.
constexpr OdUInt64 kMovedUlps = 128;
// The view record derives its box from its camera as it writes.
constexpr OdInt32 kViewType = 98;

bool isNormalReal(OdUInt64 bits) {
    const unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
    return exponent != 0 && exponent != 0x7FF;
}

// What a file write keeps of the element as a database holds it, whichever writer asks: the
// element's own handle (one made here or re-handled since its record was read would otherwise go
// out under 0 or a handle another element holds), the stored bytes of each real read as 0 from a
// NaN, an infinity or a denormal that the record still writes as 0, and those of each real the
// units' scaling moved that the record writes a few units in the last place away. Answers
// whether one of the second kind was put back.
bool keepStoredValues(const OdDgElement& element, const CDGElementGeneral& general, OdBinaryData& out) {
    OdUInt8* bytes = out.asArrayPtr();
    const auto size = static_cast<OdUInt32>(out.size());
    if (const OdUInt64 own = OdUInt64(element.elementId().getHandle()); own != 0 && size >= record::kHeaderSize)
        store_le64(bytes + 20, own);
    const auto repaired = general.repairedReals;
    if (!repaired || repaired->recordSize != size) return false;
    bool moved = false;
    for (const auto& [at, stored] : repaired->at) {
        if (static_cast<OdUInt64>(at) + 8 > size) continue;
        const OdUInt64 written = load_le64(bytes + at);
        if (written == stored) continue;
        if (!isNormalReal(stored)) {
            if (written == 0) store_le64(bytes + at, stored);
            continue;
        }
        if (!isNormalReal(written) || (written >> 63) != (stored >> 63)) continue;
        if ((written > stored ? written - stored : stored - written) > kMovedUlps) continue;
        store_le64(bytes + at, stored);
        moved = true;
    }
    return moved;
}

// The list of an element read while its model's factors were known that keeps no real.
const std::shared_ptr<const CDGElementGeneral::RepairedReals>& nothingKeptAsRead() {
    static const auto none = [] {
        auto kept = std::make_shared<CDGElementGeneral::RepairedReals>();
        kept->asRead = true;
        return std::shared_ptr<const CDGElementGeneral::RepairedReals>(std::move(kept));
    }();
    return none;
}

OdDgFileFilerPtr filerFor(OdStreamBuf* stream, int filerType) {
    switch (filerType) {
        case OdDgFiler::kFileFiler: return OdDgFileFiler::createFor(stream);
        case OdDgFiler::kCopyFiler: return OdDgFileFilerPtr(OdDgCopyFiler::createFor(stream));
        case OdDgFiler::k2dTo3dFiler: return OdDgFileFilerPtr(OdDg2dTo3dFiler::createFor(stream));
        case OdDgFiler::k3dTo2dFiler: return OdDgFileFilerPtr(OdDg3dTo2dFiler::createFor(stream));
        default: throw OdError(eInvalidInput);
    }
}
}  // namespace

void readElementRecord(OdDgElement* element, const OdUInt8* bytes, OdUInt64 available, int filerType) {
    readElementRecordWith(element, bytes, available, [&](OdStreamBuf* stream) { return filerFor(stream, filerType); });
}

void readElementRecordWith(OdDgElement* element, const OdUInt8* bytes, OdUInt64 available,
                           const std::function<OdDgFileFilerPtr(OdStreamBuf*)>& makeFiler) {
    CDGElementGeneral* impl = generalImpl(element);
    if (!impl) throw OdError(eNotApplicable);
    const RecordFacts f = inspectRecord(bytes, available);
    const bool raw = f.needsRawLinkageArea();
    if (raw && !rawBodyOf(element)) throw OdError(eInvalidInput);

    // The record is copied so that the streams never see more than its own bytes.
    OdBinaryData record;
    record.resize(f.size);
    std::copy(bytes, bytes + f.size, record.asArrayPtr());
    OdUInt8* data = record.asArrayPtr();
    if (f.attributeIndexRepaired) {
        const OdUInt32 words = f.words;
        for (int i = 0; i < 4; ++i) data[12 + i] = static_cast<OdUInt8>(words >> (8 * i));
    }
    OdStreamBufPtr whole = OdFlatMemStream::createNew(data, f.size);
    OdDgFileFilerPtr filer = makeFiler(whole);
    std::vector<std::pair<OdUInt64, OdUInt64>> repaired;
    if (filer) filer->collectRepairedReals(&repaired);
    try {
        impl->readHeader(filer);
        const OdUInt64 bodyStart = filer->tell();
        // The body's window ends where the linkage words begin (an empty body when they begin
        // inside the fixed part).
        const OdUInt64 bodyEnd = std::max<OdUInt64>(bodyStart, f.linkageStart);
        OdStreamBufPtr window = OdFlatMemStream::createNew(data, bodyEnd, bodyStart);
        OdDgFileFilerPtr bodyFiler = makeFiler(window);
        if (bodyFiler) bodyFiler->collectRepairedReals(&repaired, f.type == kViewType, true);
        impl->readData(bodyFiler);
        if (bodyFiler) bodyFiler->collectRepairedReals(nullptr);
        // A damaged area is kept whole; what lies inside the fixed part was read as such.
        if (raw)
            impl->setRawLinkageArea(data + bodyEnd, static_cast<OdUInt32>(f.size - bodyEnd));
        else
            impl->readLinkageData(filer);
        filer->collectRepairedReals(nullptr);
        impl->repairedReals = nullptr;
        unsigned roundTrips = 0;
        UnitsRoundTripScope::factors(roundTrips);
        const bool asRead = roundTrips > 0;
        if (!repaired.empty()) {
            auto kept = std::make_shared<CDGElementGeneral::RepairedReals>();
            kept->recordSize = f.size;
            kept->asRead = asRead;
            kept->everyReal = asRead && f.type == kViewType;
            kept->at.reserve(repaired.size());
            for (const auto& [at, bits] : repaired)
                if (at + 8 <= f.size) kept->at.emplace_back(static_cast<OdUInt32>(at), bits);
            impl->repairedReals = std::move(kept);
        } else if (asRead) {
            impl->repairedReals = nothingKeptAsRead();
        }
    } catch (const OdError& e) {
        if (filer) filer->collectRepairedReals(nullptr);
        // A field that runs past the record is damage to the record.
        if (e.code() == eEndOfFile) throw OdError(eInvalidInput);
        throw;
    }
}

OdBinaryData writeElementRecord(const OdDgElement* element, int filerType, bool* movedRealsKept) {
    if (movedRealsKept) *movedRealsKept = false;
    OdMemoryStreamPtr stream = OdMemoryStream::createNew();
    OdDgFileFilerPtr filer = filerFor(stream, filerType);
    element->writeFields(filer);
    OdBinaryData out;
    const OdUInt64 n = stream->length();
    if (n > 0xFFFFFFFFull) throw OdError(eInvalidInput);
    out.resize(static_cast<OdUInt32>(n));
    stream->seek(0, cadkit::kSeekBegin);
    if (n) stream->getBytes(out.asArrayPtr(), static_cast<OdUInt32>(n));
    if (const CDGElementGeneral* general = generalImpl(element); general && filerType == OdDgFiler::kFileFiler && n) {
        const bool moved = keepStoredValues(*element, *general, out);
        if (movedRealsKept) *movedRealsKept = moved;
        const RecordFacts f = inspectRecord(out.getPtr(), out.size());
        if (!f.indexInFixedPart && f.linkageStart <= static_cast<OdUInt64>(out.size()))
            general->finishWrittenRecord(out.asArrayPtr(), out.size(), static_cast<OdUInt32>(f.linkageStart));
    }
    return out;
}

OdBinaryData normalizedRecord(const OdUInt8* bytes, OdUInt32 size) {
    OdBinaryData out;
    out.resize(size);
    if (size) std::copy(bytes, bytes + size, out.asArrayPtr());
    RecordFacts f;
    try {
        f = inspectRecord(bytes, size);
    } catch (const OdError&) {
        return out;
    }
    if (f.indexInFixedPart || f.linkages != LinkageMap::Parse::kWhole) return out;
    LinkageMap map;
    map.setRawData(bytes + f.linkageStart, f.size - f.linkageStart);
    OdBinaryData area;
    map.getRawData(area, true);
    std::copy(area.begin(), area.end(), out.asArrayPtr() + f.linkageStart);
    return out;
}

OdInt64 firstDifference(const OdBinaryData& a, const OdBinaryData& b) {
    const OdUInt32 n = std::min(a.size(), b.size());
    for (OdUInt32 i = 0; i < n; ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? -1 : static_cast<OdInt64>(n);
}

}  // namespace dgn
