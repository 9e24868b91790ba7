/*
 * Moves element fields between a byte stream and memory as little-endian numbers, strings and
 * points, with handles most significant byte first, and packs the header word of attribute
 * linkages. Reads clean reals of special exponents to 0 and, once collectRepairedReals has been
 * given a list, note the position and stored bits of reals that a later save might not reproduce.
 * The unit factors for that test come from thread-local state set by UnitsRoundTripScope and are
 * copied when the list is given, so the scope has to be open first. The variant filers reuse the
 * base reads and writes but change how many reals a point or vector takes.
 */
#include "file/filer.h"

#include <cstring>

#include "cadkit/stream_bytes.h"
#include "platform/common/byte_order.h"

namespace {
// Turns stored bits into a usable real. Exponent field 0 covers zeros and denormals, 0x7FF
// infinities and NaNs, so arithmetic on the result never starts from a non-finite value.
double checkedReal(OdUInt64 bits) {
    const unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
    // A negative zero keeps its sign, so that a record reads back to its own bytes; denormals,
    // infinities and NaNs read as 0.
    if (bits == 0x8000000000000000ull) return -0.0;
    if (exponent == 0 || exponent == 0x7FF) return 0.0;
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// Copies the bits unchanged, with none of the filtering checkedReal does: a NaN written through
// writeDouble is stored as a NaN but reads back as 0.
OdUInt64 realBits(double value) {
    OdUInt64 bits;
    std::memcpy(&bits, &value, 8);
    return bits;
}

// Unit factors of the innermost open scope, as toWorking, toUors pairs; only the first 2 * count
// entries mean anything.
struct OpenRoundTrip {
    double factors[2 * dgn::UnitsRoundTripScope::kMost] = {};
    unsigned count = 0;
};
// One instance per thread, so scopes opened on parallel loading threads do not see each other's
// factors.
OpenRoundTrip& openRoundTrip() {
    thread_local OpenRoundTrip open;
    return open;
}
}  // namespace

// Saves the enclosing scope's pairs, then starts from an empty set: an inner scope replaces the
// outer factors and does not add to them.
dgn::UnitsRoundTripScope::UnitsRoundTripScope(const std::vector<Factors>& models) {
    OpenRoundTrip& open = openRoundTrip();
    std::memcpy(previous_, open.factors, sizeof previous_);
    previousCount_ = open.count;
    open.count = 0;
    for (const Factors& m : models) {
        // Slots are filled in model order, so once four distinct pairs are held, the remaining
        // models are ignored.
        if (open.count == kMost) break;
        // A pair is skipped only when both factors are 1. A pair such as 1 and 2 is kept, since
        // its product still changes a real.
        if (m.toWorking == 1.0 && m.toUors == 1.0) continue;
        // Models that share the same units would otherwise use up the few slots with equal pairs
        // and repeat the same test for each real.
        bool known = false;
        for (unsigned i = 0; i < open.count && !known; ++i)
            known = open.factors[2 * i] == m.toWorking && open.factors[2 * i + 1] == m.toUors;
        if (known) continue;
        open.factors[2 * open.count] = m.toWorking;
        open.factors[2 * open.count + 1] = m.toUors;
        ++open.count;
    }
}

// Puts back what the constructor saved. Nested scopes must therefore close in reverse order, on
// the thread that opened them.
dgn::UnitsRoundTripScope::~UnitsRoundTripScope() {
    OpenRoundTrip& open = openRoundTrip();
    std::memcpy(open.factors, previous_, sizeof previous_);
    open.count = previousCount_;
}

// The pointer leads into the thread's own state, whose contents change when a scope opens or
// closes; collectRepairedReals copies the pairs for that reason.
const double* dgn::UnitsRoundTripScope::factors(unsigned& count) {
    const OpenRoundTrip& open = openRoundTrip();
    count = open.count;
    return open.factors;
}

// Linkage header word.

OdDgAttributeLinkageHeader::OdDgAttributeLinkageHeader(OdUInt16 primaryId, OdUInt32 sizeInBytes) {
    // The id goes first because a nonzero id sets the user-data bit 0x1000, which setLinkageSize
    // tests before it stores any size.
    OdDgAttributeLinkageHeader::setPrimaryId(primaryId);
    OdDgAttributeLinkageHeader::setLinkageSize(sizeInBytes);
}

void OdDgAttributeLinkageHeader::setIdAndSize(OdUInt16 primaryId, OdUInt32 sizeInBytes) {
    setPrimaryId(primaryId);
    setLinkageSize(sizeInBytes);
}

// The upper half counts as an id only while the user-data bit is set; otherwise the answer is 0,
// the same value that setPrimaryId takes to mean no id.
OdUInt16 OdDgAttributeLinkageHeader::getPrimaryId() const {
    return isUserData() ? static_cast<OdUInt16>(word_ >> 16) : 0;
}

// Id 0 clears both the upper half and the user-data bit, but leaves the size bits in place until
// the next setLinkageSize.
void OdDgAttributeLinkageHeader::setPrimaryId(OdUInt16 primaryId) {
    if (primaryId != 0)
        word_ = (word_ & 0x0000FFFFu) | 0x1000u | (static_cast<OdUInt32>(primaryId) << 16);
    else
        word_ &= 0x0000EFFFu;
}

// Without user data the size is fixed at 8 bytes. The plain form counts 16-bit words after the
// first: byte 11 gives 11 * 2 + 2 = 24. The scaled form multiplies the byte by a power of two:
// exponent 3 and byte 188 give 16 * 188 = 3008.
OdUInt32 OdDgAttributeLinkageHeader::getLinkageSize() const {
    if (!isUserData()) return 8;
    const OdUInt32 sizeByte = word_ & 0xFFu;
    if (!isSizeScaled()) return sizeByte * 2 + 2;
    const OdUInt32 exponent = (word_ >> 8) & 0xFu;
    return (2u << exponent) * sizeByte;
}

// Stores n rounded up to what the word can express, so getLinkageSize may answer more than was
// passed; padding has to follow that answer. The modified and high flags and the id are kept.
void OdDgAttributeLinkageHeader::setLinkageSize(OdUInt32 n) {
    word_ &= ~(0x4000u | 0x0F00u);
    if (!isUserData()) {
        word_ &= ~0xFFu;
        return;
    }
    OdUInt32 sizeByte = 0;
    if (n <= 255) {
        // Plain sizes are padded to a multiple of 8: n = 20 becomes 24 and is stored as 24 / 2 - 1
        // = 11.
        const OdUInt32 rounded = (n + 7) & ~7u;
        sizeByte = rounded / 2 - 1;
    } else {
        // Finds the smallest unit with which the rounded-up count fits in one byte, which keeps
        // the padding least. For n = 3000, units 4 and 8 need 750 and 375; unit 16 needs 188, so e
        // is 3 and the size reads back as 3008.
        OdUInt32 e = 1;
        for (; e < 15; ++e) {
            const OdUInt32 unit = 2u << e;
            if ((n + unit - 1) / unit <= 255) break;
        }
        const OdUInt32 unit = 2u << e;
        // At the last exponent, 15, the unit is 65536 bytes and the count is held at 255, the
        // largest size the word can express.
        sizeByte = std::min<OdUInt32>((n + unit - 1) / unit, 255);
        word_ |= 0x4000u | (e << 8);
    }
    word_ = (word_ & ~0xFFu) | (sizeByte & 0xFFu);
}

void OdDgAttributeLinkageHeader::setModified(bool flag) { word_ = flag ? (word_ | 0x2000u) : (word_ & ~0x2000u); }
void OdDgAttributeLinkageHeader::setHighFlag(bool flag) { word_ = flag ? (word_ | 0x8000u) : (word_ & ~0x8000u); }

// File filer.

OdDgFileFilerPtr OdDgFileFiler::createFor(OdStreamBuf* stream, OdDgDatabase* database) {
    // The filer keeps the stream through a smart pointer but the database as a plain pointer, so
    // the database must outlive the filer's use of it.
    OdDgFileFilerPtr filer(new OdRxObjectImpl<OdDgFileFiler>(), cadkit::kAttach);
    filer->stream_ = stream;
    filer->database_ = database;
    return filer;
}

void OdDgFileFiler::rewind() { stream_->seek(0, cadkit::kSeekBegin); }

void OdDgFileFiler::readBytes(void* buffer, OdUInt32 count) {
    if (!count) return;
    // Taken before the read, because entries in the list need the absolute stream position of each
    // real.
    const OdUInt64 start = stream_->tell();
    stream_->getBytes(buffer, count);
    if (!realsInBytes_ || !repairedReals_ || count < 8 || count > kLargestScannedBlock) return;
    const auto* bytes = static_cast<const OdUInt8*>(buffer);
    // Stored reals lie on the record's words, which start at even offsets.
    for (OdUInt32 k = (start & 1) ? 1 : 0; k + 8 <= count; k += 2) {
        const OdUInt64 bits = load_le64(bytes + k);
        const unsigned exponent = static_cast<unsigned>((bits >> 52) & 0x7FF);
        if (exponent == 0 || exponent == 0x7FF) continue;
        double value;
        std::memcpy(&value, &bits, 8);
        if (movedByUnits(value)) repairedReals_->emplace_back(start + k, bits);
    }
}
bool OdDgFileFiler::readBool() { return stream_->getByte() != 0; }
OdInt8 OdDgFileFiler::readInt8() { return static_cast<OdInt8>(stream_->getByte()); }
OdInt16 OdDgFileFiler::readInt16() { return static_cast<OdInt16>(cadkit::readLe16(stream_)); }
OdInt32 OdDgFileFiler::readInt32() { return static_cast<OdInt32>(cadkit::readLe32(stream_)); }
OdInt64 OdDgFileFiler::readInt64() { return static_cast<OdInt64>(cadkit::readLe64(stream_)); }
// The list is borrowed and appended to, never cleared here; it must stay alive until another list
// or null is given. A null list also turns both options off.
void OdDgFileFiler::collectRepairedReals(std::vector<std::pair<OdUInt64, OdUInt64>>* list, bool everyReal,
                                         bool realsInBytes) {
    repairedReals_ = list;
    roundTripCount_ = 0;
    everyReal_ = false;
    realsInBytes_ = false;
    if (!list) return;
    const double* factors = dgn::UnitsRoundTripScope::factors(roundTripCount_);
    // Copies the whole array, so roundTrips_ must keep the same length as the scope's, two reals
    // for each of kMost pairs. Scopes opened or closed later do not affect this filer.
    std::memcpy(roundTrips_, factors, sizeof roundTrips_);
    // With no scaling pair to apply there is nothing to protect, so both options stay off however
    // they were requested.
    everyReal_ = everyReal && roundTripCount_ > 0;
    realsInBytes_ = realsInBytes && roundTripCount_ > 0;
}

bool OdDgFileFiler::movedByUnits(double value) const {
    // The products as the load's and the save's scaling make them, one after the other.
    for (unsigned i = 0; i < roundTripCount_; ++i) {
        const double working = value * roundTrips_[2 * i];
        if (working * roundTrips_[2 * i + 1] != value) return true;
    }
    return false;
}

double OdDgFileFiler::readDouble() {
    const OdUInt64 bits = cadkit::readLe64(stream_);
    const double value = checkedReal(bits);
    if (!repairedReals_) return value;
    if (value == 0.0) {
        // Both stored zeros read back to their own bits and need no entry. Any other bits here
        // were replaced by 0, and the position is 8 back because the real has already been
        // consumed.
        if (bits != 0 && bits != 0x8000000000000000ull) repairedReals_->emplace_back(stream_->tell() - 8, bits);
        return value;
    }
    if (everyReal_) {
        repairedReals_->emplace_back(stream_->tell() - 8, bits);
        return value;
    }
    if (movedByUnits(value)) repairedReals_->emplace_back(stream_->tell() - 8, bits);
    return value;
}

// Two big-endian halves, the high one first, unlike the integer reads; writeHandle mirrors this
// layout.
OdDbHandle OdDgFileFiler::readHandle() {
    OdUInt8 b[8];
    stream_->getBytes(b, 8);
    return OdDbHandle(OdUInt64{load_be32(b)} << 32 | load_be32(b + 4));
}

// Ids have no stored form in this filer: the four id reads and the four id writes throw without
// touching the stream.
OdDbStub* OdDgFileFiler::readSoftOwnerId() { throw OdError(eNotApplicable); }
OdDbStub* OdDgFileFiler::readHardOwnerId() { throw OdError(eNotApplicable); }
OdDbStub* OdDgFileFiler::readSoftPointerId() { throw OdError(eNotApplicable); }
OdDbStub* OdDgFileFiler::readHardPointerId() { throw OdError(eNotApplicable); }

// The named local fixes the order: x must be read before y, and the order in which arguments are
// evaluated is not fixed by the language.
OdGePoint2d OdDgFileFiler::readPoint2d() {
    const double x = readDouble();
    return OdGePoint2d(x, readDouble());
}
OdGePoint3d OdDgFileFiler::readPoint3d() {
    const double x = readDouble();
    const double y = readDouble();
    return OdGePoint3d(x, y, readDouble());
}
OdGeVector2d OdDgFileFiler::readVector2d() {
    // The qualified call bypasses overrides, so a derived filer that changes the point layout must
    // override the vector methods as well, as the 2D and 3D variants do.
    const OdGePoint2d p = OdDgFileFiler::readPoint2d();
    return OdGeVector2d(p.x, p.y);
}
OdGeVector3d OdDgFileFiler::readVector3d() {
    const OdGePoint3d p = OdDgFileFiler::readPoint3d();
    return OdGeVector3d(p.x, p.y, p.z);
}

OdDgQuaternion OdDgFileFiler::readQuaternion() {
    OdDgQuaternion q;
    q.w = readDouble();
    q.x = readDouble();
    q.y = readDouble();
    q.z = readDouble();
    // Four zeros are no rotation, so they become the identity. Reals that were cleaned to 0 count
    // as zeros here too.
    if (q.w == 0.0 && q.x == 0.0 && q.y == 0.0 && q.z == 0.0) {
        q.w = 1.0;
        // The rotation is none now, a value of its own: its four reals keep no stored bytes.
        if (repairedReals_) {
            const OdUInt64 end = stream_->tell();
            while (!repairedReals_->empty() && repairedReals_->back().first + 32 >= end) repairedReals_->pop_back();
        }
    }
    return q;
}

// Consumes all byteCount bytes even when a zero unit ends the text early, so the next field stays
// in place. An odd last byte is read and ignored: 7 bytes hold at most 3 units.
OdString OdDgFileFiler::readWideString(OdUInt32 byteCount) {
    if (byteCount == 0) return OdString();
    // Bounded by what the stream holds before anything is allocated.
    if (byteCount > stream_->length() - stream_->tell()) throw OdError(eEndOfFile);
    buffer_.resize(byteCount);
    stream_->getBytes(buffer_.data(), byteCount);
    std::u16string units;
    for (OdUInt32 i = 0; i + 1 < byteCount; i += 2) {
        const char16_t unit = static_cast<char16_t>(load_le16(&buffer_[i]));
        if (unit == 0) break;
        units.push_back(unit);
    }
    return OdString(units.c_str(), static_cast<int>(units.size()));
}

// A positive count is a fixed field, consumed whole and cut at its first zero; a negative count
// reads up to and including a zero byte; 0 reads nothing.
OdAnsiString OdDgFileFiler::readAnsiString(OdInt32 count) {
    if (count == 0) return OdAnsiString();
    if (count > 0) {
        if (static_cast<OdUInt64>(count) > stream_->length() - stream_->tell()) throw OdError(eEndOfFile);
        buffer_.resize(static_cast<size_t>(count));
        stream_->getBytes(buffer_.data(), static_cast<OdUInt32>(count));
        size_t n = 0;
        while (n < buffer_.size() && buffer_[n] != 0) ++n;
        return OdAnsiString(reinterpret_cast<const char*>(buffer_.data()), static_cast<int>(n));
    }
    buffer_.clear();
    // Only a starting capacity; longer text makes the buffer grow.
    buffer_.reserve(512);
    for (;;) {
        const OdInt8 c = readInt8();
        if (c == 0) break;
        buffer_.push_back(static_cast<OdUInt8>(c));
    }
    return OdAnsiString(reinterpret_cast<const char*>(buffer_.data()), static_cast<int>(buffer_.size()));
}

void OdDgFileFiler::writeBytes(const void* buffer, OdUInt32 count) {
    if (count) stream_->putBytes(buffer, count);
}
void OdDgFileFiler::writeBool(bool value) { stream_->putByte(value ? 1 : 0); }
void OdDgFileFiler::writeInt8(OdInt8 value) { stream_->putByte(static_cast<OdUInt8>(value)); }
void OdDgFileFiler::writeInt16(OdInt16 value) { cadkit::writeLe16(stream_, static_cast<OdUInt16>(value)); }
void OdDgFileFiler::writeInt32(OdInt32 value) { cadkit::writeLe32(stream_, static_cast<OdUInt32>(value)); }
void OdDgFileFiler::writeInt64(OdInt64 value) { cadkit::writeLe64(stream_, static_cast<OdUInt64>(value)); }
void OdDgFileFiler::writeDouble(double value) { cadkit::writeLe64(stream_, realBits(value)); }

void OdDgFileFiler::writeHandle(OdDbHandle handle) {
    const OdUInt64 v = handle;
    OdUInt8 b[8];
    store_be32(b, static_cast<OdUInt32>(v >> 32));
    store_be32(b + 4, static_cast<OdUInt32>(v));
    stream_->putBytes(b, 8);
}

void OdDgFileFiler::writeSoftOwnerId(OdDbStub*) { throw OdError(eNotApplicable); }
void OdDgFileFiler::writeHardOwnerId(OdDbStub*) { throw OdError(eNotApplicable); }
void OdDgFileFiler::writeSoftPointerId(OdDbStub*) { throw OdError(eNotApplicable); }
void OdDgFileFiler::writeHardPointerId(OdDbStub*) { throw OdError(eNotApplicable); }

void OdDgFileFiler::writePoint2d(const OdGePoint2d& p) {
    writeDouble(p.x);
    writeDouble(p.y);
}
void OdDgFileFiler::writePoint3d(const OdGePoint3d& p) {
    writeDouble(p.x);
    writeDouble(p.y);
    writeDouble(p.z);
}
void OdDgFileFiler::writeVector2d(const OdGeVector2d& v) { OdDgFileFiler::writePoint2d(OdGePoint2d(v.x, v.y)); }
void OdDgFileFiler::writeVector3d(const OdGeVector3d& v) { OdDgFileFiler::writePoint3d(OdGePoint3d(v.x, v.y, v.z)); }

void OdDgFileFiler::writeQuaternion(const OdDgQuaternion& q) {
    writeDouble(q.w);
    writeDouble(q.x);
    writeDouble(q.y);
    writeDouble(q.z);
}

// Writes neither a length nor a terminator: a three-unit string gives 6 bytes, and the caller has
// to store that count for readWideString.
void OdDgFileFiler::writeWideString(const OdString& value) {
    const int n = value.getLength();
    if (n == 0) return;
    buffer_.resize(static_cast<size_t>(n) * 2);
    for (int i = 0; i < n; ++i) {
        store_le16(&buffer_[2 * i], value.c_str()[i]);
    }
    writeBytes(buffer_.data(), static_cast<OdUInt32>(buffer_.size()));
}

// No terminator is added, so text meant to be read with a negative count needs its zero byte
// written separately.
void OdDgFileFiler::writeAnsiString(const OdAnsiString& value) {
    if (value.getLength() > 0) writeBytes(value.c_str(), static_cast<OdUInt32>(value.getLength()));
}

// Goes through readBytes, unlike readInt64, so while block scanning is on these 8 bytes may also
// be noted as a real.
OdUInt64 OdDgFileFiler::readUInt64() {
    OdUInt8 b[8];
    readBytes(b, 8);
    return load_le64(b);
}

void OdDgFileFiler::writeUInt64(OdUInt64 value) {
    OdUInt8 b[8];
    store_le64(b, value);
    writeBytes(b, 8);
}

// Variants.

OdSmartPtr<OdDgCopyFiler> OdDgCopyFiler::createFor(OdStreamBuf* stream, OdDgDatabase* database) {
    OdSmartPtr<OdDgCopyFiler> filer(new OdRxObjectImpl<OdDgCopyFiler>(), cadkit::kAttach);
    filer->stream_ = stream;
    filer->database_ = database;
    return filer;
}

// Leaves the stream unset; setStream has to be called before the first read or write.
OdSmartPtr<OdDg2dTo3dFiler> OdDg2dTo3dFiler::create() {
    return OdSmartPtr<OdDg2dTo3dFiler>(new OdRxObjectImpl<OdDg2dTo3dFiler>(), cadkit::kAttach);
}
OdSmartPtr<OdDg2dTo3dFiler> OdDg2dTo3dFiler::createFor(OdStreamBuf* stream) {
    auto filer = create();
    filer->stream_ = stream;
    return filer;
}
OdGePoint2d OdDg2dTo3dFiler::readPoint2d() {
    // The third real is consumed and dropped, which keeps the stream at the next field: a 2D point
    // takes 24 bytes here, not 16.
    const OdGePoint3d p = OdDgFileFiler::readPoint3d();
    return OdGePoint2d(p.x, p.y);
}
OdGeVector2d OdDg2dTo3dFiler::readVector2d() {
    const OdGePoint3d p = OdDgFileFiler::readPoint3d();
    return OdGeVector2d(p.x, p.y);
}
void OdDg2dTo3dFiler::writePoint2d(const OdGePoint2d& p) { OdDgFileFiler::writePoint3d(OdGePoint3d(p.x, p.y, 0.0)); }
void OdDg2dTo3dFiler::writeVector2d(const OdGeVector2d& v) { OdDgFileFiler::writePoint3d(OdGePoint3d(v.x, v.y, 0.0)); }

OdSmartPtr<OdDg3dTo2dFiler> OdDg3dTo2dFiler::create() {
    return OdSmartPtr<OdDg3dTo2dFiler>(new OdRxObjectImpl<OdDg3dTo2dFiler>(), cadkit::kAttach);
}
OdSmartPtr<OdDg3dTo2dFiler> OdDg3dTo2dFiler::createFor(OdStreamBuf* stream) {
    auto filer = create();
    filer->stream_ = stream;
    return filer;
}
OdGePoint3d OdDg3dTo2dFiler::readPoint3d() {
    // Only 16 bytes are consumed for a 3D point. The 2D methods are not overridden and keep their
    // usual layout.
    const OdGePoint2d p = OdDgFileFiler::readPoint2d();
    return OdGePoint3d(p.x, p.y, 0.0);
}
OdGeVector3d OdDg3dTo2dFiler::readVector3d() {
    const OdGePoint2d p = OdDgFileFiler::readPoint2d();
    return OdGeVector3d(p.x, p.y, 0.0);
}
void OdDg3dTo2dFiler::writePoint3d(const OdGePoint3d& p) { OdDgFileFiler::writePoint2d(OdGePoint2d(p.x, p.y)); }
void OdDg3dTo2dFiler::writeVector3d(const OdGeVector3d& v) { OdDgFileFiler::writePoint2d(OdGePoint2d(v.x, v.y)); }
