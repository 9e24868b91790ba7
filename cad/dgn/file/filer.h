#pragma once
// The header word of user-data linkages, and the filers every element, table record and model
// reads and writes its fields through.

#include <utility>
#include <vector>

#include "../classes/rx_family.h"
#include "cadkit/db_stub.h"
#include "cadkit/ge_basic.h"
#include "cadkit/stream_buf.h"
#include "cadkit/ansi_string.h"

class OdDgDatabase;
class OdDgFile;

// The 32-bit word in front of each linkage: size (word or exponent form), flags and primary id.
class OdDgAttributeLinkageHeader {
public:
    OdDgAttributeLinkageHeader() = default;
    OdDgAttributeLinkageHeader(OdUInt16 primaryId, OdUInt32 sizeInBytes);
    virtual ~OdDgAttributeLinkageHeader() = default;

    virtual void setIdAndSize(OdUInt16 primaryId, OdUInt32 sizeInBytes);
    virtual OdUInt16 getPrimaryId() const;
    virtual void setPrimaryId(OdUInt16 primaryId);
    virtual OdUInt32 getLinkageSize() const;
    virtual void setLinkageSize(OdUInt32 sizeInBytes);
    virtual bool isUserData() const { return (word_ & 0x1000u) != 0; }
    virtual bool isSizeScaled() const { return (word_ & 0x4000u) != 0; }
    virtual bool isModified() const { return (word_ & 0x2000u) != 0; }
    virtual void setModified(bool flag);
    virtual bool isHighFlagSet() const { return (word_ & 0x8000u) != 0; }
    virtual void setHighFlag(bool flag);
    virtual OdUInt32 getWord() const { return word_; }
    virtual void setWord(OdUInt32 word) { word_ = word; }

private:
    OdUInt32 word_ = 0;
};

// A rotation as four reals in stored order, the scalar part first.
struct OdDgQuaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

class OdDgFiler : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgFiler, IFACE)
    enum FilerType {
        kFileFiler = 0,
        kCopyFiler = 1,
        kDeepCloneFiler = 6,
        kWblockCloneFiler = 9,
        k2dTo3dFiler = 10,
        k3dTo2dFiler = 11
    };
    virtual int filerType() const = 0;
    virtual OdDgDatabase* database() const = 0;
    virtual void setFile(OdDgFile* file) = 0;
    virtual OdDgFile* file() const = 0;
    virtual void seek(OdInt64 offset, cadkit::SeekOrigin origin) = 0;
    virtual OdUInt64 tell() const = 0;
    virtual OdUInt64 length() const = 0;
    virtual void readBytes(void* buffer, OdUInt32 count) = 0;
    virtual bool readBool() = 0;
    virtual OdInt8 readInt8() = 0;
    virtual OdInt16 readInt16() = 0;
    virtual OdInt32 readInt32() = 0;
    virtual OdInt64 readInt64() = 0;
    virtual double readDouble() = 0;
    virtual OdDbHandle readHandle() = 0;
    virtual OdDbStub* readSoftOwnerId() = 0;
    virtual OdDbStub* readHardOwnerId() = 0;
    virtual OdDbStub* readSoftPointerId() = 0;
    virtual OdDbStub* readHardPointerId() = 0;
    virtual OdGePoint2d readPoint2d() = 0;
    virtual OdGePoint3d readPoint3d() = 0;
    virtual OdGeVector2d readVector2d() = 0;
    virtual OdGeVector3d readVector3d() = 0;
    virtual OdDgQuaternion readQuaternion() = 0;
    virtual OdString readWideString(OdUInt32 byteCount) = 0;
    virtual OdAnsiString readAnsiString(OdInt32 count) = 0;
    virtual void writeBytes(const void* buffer, OdUInt32 count) = 0;
    virtual void writeBool(bool value) = 0;
    virtual void writeInt8(OdInt8 value) = 0;
    virtual void writeInt16(OdInt16 value) = 0;
    virtual void writeInt32(OdInt32 value) = 0;
    virtual void writeInt64(OdInt64 value) = 0;
    virtual void writeDouble(double value) = 0;
    virtual void writeHandle(OdDbHandle handle) = 0;
    virtual void writeSoftOwnerId(OdDbStub* id) = 0;
    virtual void writeHardOwnerId(OdDbStub* id) = 0;
    virtual void writeSoftPointerId(OdDbStub* id) = 0;
    virtual void writeHardPointerId(OdDbStub* id) = 0;
    virtual void writePoint2d(const OdGePoint2d& point) = 0;
    virtual void writePoint3d(const OdGePoint3d& point) = 0;
    virtual void writeVector2d(const OdGeVector2d& vector) = 0;
    virtual void writeVector3d(const OdGeVector3d& vector) = 0;
    virtual void writeQuaternion(const OdDgQuaternion& q) = 0;
    virtual void writeWideString(const OdString& value) = 0;
    virtual void writeAnsiString(const OdAnsiString& value) = 0;
    virtual OdUInt64 readUInt64() = 0;
    virtual void writeUInt64(OdUInt64 value) = 0;
};
typedef OdSmartPtr<OdDgFiler> OdDgFilerPtr;

// A filer over a kit byte stream. Reals with an exponent field of 0 or 2047 (zero, subnormal,
// infinite, not a number) read as 0.0; handles are stored most significant byte first.
class OdDgFileFiler : public OdDgFiler {
public:
    static OdSmartPtr<OdDgFileFiler> createFor(OdStreamBuf* stream, OdDgDatabase* database = nullptr);
    void rewind();
    void setStream(OdStreamBuf* stream) { stream_ = stream; }
    OdStreamBuf* stream() const { return stream_.get(); }

    int filerType() const override { return kFileFiler; }
    OdDgDatabase* database() const override { return database_; }
    void setFile(OdDgFile* file) override { file_ = file; }
    OdDgFile* file() const override { return file_; }
    void seek(OdInt64 offset, cadkit::SeekOrigin origin) override { stream_->seek(offset, origin); }
    OdUInt64 tell() const override { return stream_->tell(); }
    OdUInt64 length() const override { return stream_->length(); }
    void readBytes(void* buffer, OdUInt32 count) override;
    bool readBool() override;
    OdInt8 readInt8() override;
    OdInt16 readInt16() override;
    OdInt32 readInt32() override;
    OdInt64 readInt64() override;
    double readDouble() override;
    OdDbHandle readHandle() override;
    OdDbStub* readSoftOwnerId() override;
    OdDbStub* readHardOwnerId() override;
    OdDbStub* readSoftPointerId() override;
    OdDbStub* readHardPointerId() override;
    OdGePoint2d readPoint2d() override;
    OdGePoint3d readPoint3d() override;
    OdGeVector2d readVector2d() override;
    OdGeVector3d readVector3d() override;
    OdDgQuaternion readQuaternion() override;
    OdString readWideString(OdUInt32 byteCount) override;
    OdAnsiString readAnsiString(OdInt32 count) override;
    void writeBytes(const void* buffer, OdUInt32 count) override;
    void writeBool(bool value) override;
    void writeInt8(OdInt8 value) override;
    void writeInt16(OdInt16 value) override;
    void writeInt32(OdInt32 value) override;
    void writeInt64(OdInt64 value) override;
    void writeDouble(double value) override;
    void writeHandle(OdDbHandle handle) override;
    void writeSoftOwnerId(OdDbStub* id) override;
    void writeHardOwnerId(OdDbStub* id) override;
    void writeSoftPointerId(OdDbStub* id) override;
    void writeHardPointerId(OdDbStub* id) override;
    void writePoint2d(const OdGePoint2d& point) override;
    void writePoint3d(const OdGePoint3d& point) override;
    void writeVector2d(const OdGeVector2d& vector) override;
    void writeVector3d(const OdGeVector3d& vector) override;
    void writeQuaternion(const OdDgQuaternion& q) override;
    void writeWideString(const OdString& value) override;
    void writeAnsiString(const OdAnsiString& value) override;
    OdUInt64 readUInt64() override;
    void writeUInt64(OdUInt64 value) override;

    // The reals read as 0 that were stored as something else (a NaN, an infinity, a denormal),
    // each as its position in the stream and its stored bits, appended to `list` while one is
    // given; so that a writer can put back the bytes of a value nothing changed. While a
    // dgn::UnitsRoundTripScope is open when the list is given, also each real that the scale of
    // one of its models to working units and back to UORs would not bring back to itself; with
    // `everyReal`, each real other than 0 (for a record that derives reals from others as it
    // writes, where a scale moves what no single product shows). With `realsInBytes`, the
    // blocks read as bytes (of at most kLargestScannedBlock) are taken as reals at each even
    // offset too, for a body that reads its reals from bytes of its own: a write puts stored bits
    // back only where it writes a real a few units in the last place away, so what is no real
    // there costs the list an entry and changes nothing.
    static constexpr OdUInt32 kLargestScannedBlock = 0x4000;
    void collectRepairedReals(std::vector<std::pair<OdUInt64, OdUInt64>>* list, bool everyReal = false,
                              bool realsInBytes = false);
    // One such real a reader took from bytes it read whole (at `at` in the stream), told so that
    // it keeps its stored bits as the filer's own reads do; nothing while no list is given.
    void noteRepairedReal(OdUInt64 at, OdUInt64 bits) {
        if (repairedReals_) repairedReals_->emplace_back(at, bits);
    }

protected:
    OdDgFileFiler() = default;
    OdStreamBufPtr stream_;
    std::vector<OdUInt8> buffer_;
    OdDgDatabase* database_ = nullptr;
    OdDgFile* file_ = nullptr;
    std::vector<std::pair<OdUInt64, OdUInt64>>* repairedReals_ = nullptr;
    // The unit factors of the scope open when the list was given (toWorking, toUors pairs).
    double roundTrips_[8] = {};
    unsigned roundTripCount_ = 0;
    bool everyReal_ = false;
    bool realsInBytes_ = false;
    // Whether the scale to working units and back of one of the scope's models moves the real.
    bool movedByUnits(double value) const;
};
typedef OdSmartPtr<OdDgFileFiler> OdDgFileFilerPtr;

namespace dgn {
// While open on a thread, the records read there are those of elements whose lengths a load
// scales by `toWorking` (UORs to working units, after the read) and a save by `toUors` (back,
// before the write): the file filers keep the stored bits of each real that would not come back
// to itself, so that a save of an element nothing changed can write what it read. Pairs with a
// factor of 1 scale nothing and are left out; at most kMost pairs (the rest are left out too).
// Scopes nest: an inner one stands for the time it is open.
class UnitsRoundTripScope {
public:
    static constexpr unsigned kMost = 4;
    struct Factors {
        double toWorking = 1.0;
        double toUors = 1.0;
    };
    explicit UnitsRoundTripScope(const std::vector<Factors>& models);
    ~UnitsRoundTripScope();
    UnitsRoundTripScope(const UnitsRoundTripScope&) = delete;
    UnitsRoundTripScope& operator=(const UnitsRoundTripScope&) = delete;

    // The open scope's pairs as toWorking, toUors in turn; the count of pairs.
    static const double* factors(unsigned& count);

private:
    double previous_[2 * kMost];
    unsigned previousCount_;
};
}  // namespace dgn

class OdDgCopyFiler : public OdDgFileFiler {
public:
    static OdSmartPtr<OdDgCopyFiler> createFor(OdStreamBuf* stream, OdDgDatabase* database = nullptr);
    int filerType() const override { return kCopyFiler; }

protected:
    OdDgCopyFiler() = default;
};

// Points and vectors widened from 2D to 3D: 2D reads take three reals, 2D writes add a zero z.
class OdDg2dTo3dFiler : public OdDgFileFiler {
public:
    static OdSmartPtr<OdDg2dTo3dFiler> create();
    static OdSmartPtr<OdDg2dTo3dFiler> createFor(OdStreamBuf* stream);
    int filerType() const override { return k2dTo3dFiler; }
    OdGePoint2d readPoint2d() override;
    OdGeVector2d readVector2d() override;
    void writePoint2d(const OdGePoint2d& point) override;
    void writeVector2d(const OdGeVector2d& vector) override;

protected:
    OdDg2dTo3dFiler() = default;
};

// Points and vectors narrowed from 3D to 2D: 3D reads take two reals (z 0), 3D writes drop z.
class OdDg3dTo2dFiler : public OdDgFileFiler {
public:
    static OdSmartPtr<OdDg3dTo2dFiler> create();
    static OdSmartPtr<OdDg3dTo2dFiler> createFor(OdStreamBuf* stream);
    int filerType() const override { return k3dTo2dFiler; }
    OdGePoint3d readPoint3d() override;
    OdGeVector3d readVector3d() override;
    void writePoint3d(const OdGePoint3d& point) override;
    void writeVector3d(const OdGeVector3d& vector) override;

protected:
    OdDg3dTo2dFiler() = default;
};
