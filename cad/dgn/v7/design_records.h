#pragma once
// The interfaces of the design-level records: the design settings (2D or 3D, working units,
// global origin, the nine saved views), the colour table, the named levels and the level
// symbology. The record classes (records.h) implement them over the bytes the read loop keeps;
// the decoders below fill their fields once, when the element is read.

#include <array>
#include <vector>

#include "cadkit/Kit.h"

struct DG_WORKING_UNITS {
    OdString masterUnitName;
    OdString subUnitName;
    OdInt32 subUnitsPerMaster = 0;
    OdInt32 uorsPerSubUnit = 0;
    double unitsValue = 0;
};

class I_dgViewInfo {
public:
    virtual OdInt32 getActiveZ() const = 0;
    virtual OdUInt64 getLevelMask() const = 0;
    virtual void setLevelMask(OdUInt64 mask) = 0;
    virtual OdGePoint3d getDelta() const = 0;
    virtual OdGePoint3d getOrigin() const = 0;
    virtual const double* getRotation() const = 0;  // nine values, row by row
    virtual void setActiveZ(OdInt32 z) = 0;
    virtual void setDelta(const OdGePoint3d& delta) = 0;
    virtual void setOrigin(const OdGePoint3d& origin) = 0;
    virtual void setRotation(const double m[9]) = 0;
    virtual void setFlags(OdUInt16 flags) = 0;
    virtual OdUInt16 getFlags() const = 0;

protected:
    ~I_dgViewInfo() = default;
};

class CIsffViewInfo : public I_dgViewInfo {
public:
    OdInt32 getActiveZ() const override { return activeZ; }
    OdUInt64 getLevelMask() const override { return levelMask; }
    void setLevelMask(OdUInt64 mask) override { levelMask = mask; }
    OdGePoint3d getDelta() const override { return delta; }
    OdGePoint3d getOrigin() const override { return origin; }
    const double* getRotation() const override { return rotation.data(); }
    void setActiveZ(OdInt32 z) override { activeZ = z; }
    void setDelta(const OdGePoint3d& d) override { delta = d; }
    void setOrigin(const OdGePoint3d& o) override { origin = o; }
    void setRotation(const double m[9]) override {
        for (int i = 0; i < 9; ++i) rotation[std::size_t(i)] = m[i];
    }
    void setFlags(OdUInt16 f) override { flags = f; }
    OdUInt16 getFlags() const override { return flags; }

    OdUInt16 flags = 0;
    OdUInt64 levelMask = 0;  // bit i - 1 stands for level i
    OdGePoint3d origin, delta;
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};
    double conversion = 0;
    OdInt32 activeZ = 0;
};

class I_dgSettings {
public:
    virtual void set3d(bool on) = 0;
    virtual bool is3d() const = 0;
    virtual OdGePoint3d getGlobalOrigin() const = 0;
    virtual void getWorkingUnits(DG_WORKING_UNITS& units) const = 0;
    virtual void setWorkingUnits(const DG_WORKING_UNITS& units) = 0;
    // Eight, although nine views are held (the ninth is read and kept only).
    virtual int getViewCount() const = 0;
    // 0 to 8; null for any other number.
    virtual I_dgViewInfo* getView(int index) = 0;
    virtual void setGlobalOrigin(const OdGePoint3d& origin) = 0;
    // The two design points, in master units.
    virtual OdGePoint3d getDesignPointA() const = 0;
    virtual OdGePoint3d getDesignPointB() const = 0;

protected:
    ~I_dgSettings() = default;
};

class I_dgColorMap {
public:
    // 256 entries of red, green, blue, index 0 first.
    virtual const OdUInt8* getColors() const = 0;
    // Rejects first < 0, count <= 0 or first + count > 256 (nothing changes); always false.
    virtual bool setColors(int first, int count, const OdUInt8* triplets) = 0;
    virtual OdString getName() const = 0;

protected:
    ~I_dgColorMap() = default;
};

struct DG_NAMED_LEVEL {
    OdInt16 levelNumber = 0;
    OdString name;         // at most 16 characters
    OdString description;  // at most 32 characters
    OdInt16 levelWord = 0;
};

struct DG_SECONDARY_ENTRY {
    OdString name;
    OdInt16 secondaryWord1 = 0, secondaryWord2 = 0;
};

class I_dgNamedLevel {
public:
    // Index operations past the end throw the invalid-index error (28).
    virtual int getLevelCount() const = 0;
    virtual OdInt16 getLevelNumber(int i) const = 0;
    virtual OdString getLevelName(int i) const = 0;
    virtual OdString getLevelDescription(int i) const = 0;
    virtual OdInt16 getLevelWord(int i) const = 0;
    virtual int getSecondaryCount() const = 0;
    virtual OdString getSecondaryName(int i) const = 0;

protected:
    ~I_dgNamedLevel() = default;
};

class I_dgLevelSymbology {
public:
    // Level 1 to 64; another level throws the invalid-index error (28).
    virtual OdUInt16 getSymbology(OdUInt16& word, int level) const = 0;
    virtual bool getFlagBit17() const = 0;
    virtual bool getFlagBit18() const = 0;
    virtual bool getFlagBit31() const = 0;
    // 1 when bit 16 is clear.
    virtual bool getInverseFlagBit16() const = 0;
    virtual void setSymbology(int level, OdUInt16 word) = 0;

protected:
    ~I_dgLevelSymbology() = default;
};

namespace dgn7 {
// A V7 long: the high 16-bit word first, each word little-endian.
OdInt32 v7Long(const OdUInt8* p);
// The master unit name as the settings keep it: blanks trimmed at both ends, lower case.
OdString normalUnitName(const OdString& name);
// A fixed text of `width` bytes: one character per byte, ending at the first zero byte.
OdString fixedText(const OdUInt8* p, int width);
}  // namespace dgn7
