#pragma once
// The design-file header element (type 9): the settings of the whole design file. Its body is one
// fixed record of 10,312 bytes, held as the bytes it was read as, so that what this system does
// not interpret goes back to the file unchanged. The properties read and replace single fields.

#include <array>

#include "../elements/element.h"
#include "../elements/element_general.h"
#include "cadkit/ge_basic.h"

namespace dgn::file_header {
constexpr OdUInt32 kRecordSize = 10312;
// A block whose layout is only partly known: kept byte for byte, no real in it read as a real.
constexpr OdUInt32 kOpaqueStart = 6936;
constexpr OdUInt32 kOpaqueEnd = 9488;
}  // namespace dgn::file_header

// The implementation object: the record and, for a body longer than the record, the bytes past
// it (kept and written back). A body shorter than the record leaves the fields it does not reach
// at their defaults and is written back at its own length, so that a real it cuts short keeps
// the bytes it has; a field changed through the record makes the body the whole record.
class EFileHeader : public CDGElementGeneral {
public:
    EFileHeader();

    // The body is read through the filer's window (the element's own record): at most the
    // record's size, every real outside the opaque block under the zero rule.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult setActiveLevelEntryId(OdInt32 entryId);

    // All fields zero, then the defaults.
    void clearSettings();
    void setDefaultSettings();

    // Access for a change: a short body becomes the whole record first.
    OdUInt8* at(OdUInt32 offset) {
        holdWholeRecord();
        return record_.data() + offset;
    }
    const OdUInt8* at(OdUInt32 offset) const { return record_.data() + offset; }
    const std::array<OdUInt8, dgn::file_header::kRecordSize>& record() const { return record_; }
    const OdBinaryData& tail() const { return tail_; }
    // The bytes of the record the body holds: the record's size unless a shorter body was read.
    OdUInt32 bodySize() const { return bodySize_; }

private:
    // Extends a short body to the whole record; the real it cut short, now whole, is taken under
    // the zero rule like every other, so that a read of the written record finds what was held.
    void holdWholeRecord();

    std::array<OdUInt8, dgn::file_header::kRecordSize> record_{};
    OdUInt32 bodySize_ = dgn::file_header::kRecordSize;
    OdBinaryData tail_;
};

// The line style parameters of the header: one 32-bit value and four reals.
class OdDgLineStyleInfo {
public:
    virtual ~OdDgLineStyleInfo() = default;
    virtual OdUInt32 getValue() const { return value_; }
    virtual void setValue(OdUInt32 value) { value_ = value; }
    virtual double getDouble1() const { return d_[0]; }
    virtual void setDouble1(double v) { d_[0] = v; }
    virtual double getDouble2() const { return d_[1]; }
    virtual void setDouble2(double v) { d_[1] = v; }
    virtual double getDouble3() const { return d_[2]; }
    virtual void setDouble3(double v) { d_[2] = v; }
    virtual double getDouble4() const { return d_[3]; }
    virtual void setDouble4(double v) { d_[3] = v; }

private:
    OdUInt32 value_ = 0;
    double d_[4] = {0, 0, 0, 0};
};

// A light colour: red, green, blue (0 to 1) and intensity.
struct OdDgLightColor {
    double red = 0, green = 0, blue = 0, intensity = 0;
};

// An angle as degrees (signed), minutes and seconds.
struct OdDgAngleDms {
    OdInt16 degrees = 0;
    OdUInt8 minutes = 0, seconds = 0;
};

// The plain properties: name, record offset.
// clang-format off
#define DGN_HEADER_INT32_PROPERTIES(X) \
    X(Setting0, 0) \
    X(Setting4, 4) \
    X(Setting8, 8) \
    X(Setting16, 16) \
    X(Setting20, 20) \
    X(Setting196, 196) \
    X(Setting200, 200) \
    X(Setting204, 204) \
    X(Setting208, 208) \
    X(Setting504, 504) \
    X(ActiveModelNumber, 560) \
    X(Setting3848, 3848) \
    X(Setting5080, 5080) \
    X(Setting5084, 5084) \
    X(SolarTimeWord, 5496) \
    X(SolarYear, 5500) \
    X(Setting5724, 5724) \
    X(Setting9684, 9684) \
    X(Setting5896, 5896) \
    X(Setting5900, 5900)
#define DGN_HEADER_INT16_PROPERTIES(X) \
    X(Setting12, 12) \
    X(Setting14, 14) \
    X(Setting212, 212) \
    X(Setting280, 280) \
    X(Setting508, 508) \
    X(Setting564, 564) \
    X(Setting566, 566) \
    X(Setting568, 568) \
    X(Setting570, 570) \
    X(Setting572, 572) \
    X(Setting574, 574) \
    X(Setting576, 576) \
    X(Setting580, 580) \
    X(Setting584, 584) \
    X(Setting586, 586) \
    X(Setting3852, 3852) \
    X(Setting5240, 5240) \
    X(Setting5242, 5242) \
    X(Setting5244, 5244) \
    X(Setting5246, 5246) \
    X(Setting5248, 5248) \
    X(Setting5720, 5720) \
    X(Setting5722, 5722)
#define DGN_HEADER_UINT8_PROPERTIES(X) X(Setting578, 578) X(Setting5250, 5250) X(Setting5251, 5251) X(Setting5252, 5252)
#define DGN_HEADER_DOUBLE_PROPERTIES(X) \
    X(Setting56, 56) \
    X(Setting64, 64) \
    X(Setting72, 72) \
    X(Setting80, 80) \
    X(Setting88, 88) \
    X(Setting96, 96) \
    X(NorthAngle, 104) \
    X(LineStyleScale, 272) \
    X(Setting2768, 2768) \
    X(Setting3800, 3800) \
    X(Setting3808, 3808) \
    X(Setting3816, 3816) \
    X(Setting3824, 3824) \
    X(Setting3832, 3832) \
    X(Setting3840, 3840) \
    X(Setting4880, 4880) \
    X(Setting4888, 4888) \
    X(Setting4896, 4896) \
    X(Setting4904, 4904) \
    X(Setting5008, 5008) \
    X(Setting5016, 5016) \
    X(Setting5024, 5024) \
    X(Setting5032, 5032) \
    X(Setting5040, 5040) \
    X(Setting5048, 5048) \
    X(Setting5088, 5088) \
    X(Setting5096, 5096) \
    X(Setting5104, 5104) \
    X(Setting5112, 5112) \
    X(Setting5120, 5120) \
    X(Setting5128, 5128) \
    X(Setting5136, 5136) \
    X(Setting5144, 5144) \
    X(Setting5152, 5152) \
    X(Setting5160, 5160) \
    X(Setting5168, 5168) \
    X(Setting5176, 5176) \
    X(Setting5184, 5184) \
    X(Setting5192, 5192) \
    X(Setting5200, 5200) \
    X(Setting5208, 5208) \
    X(Setting5216, 5216) \
    X(Setting5224, 5224) \
    X(Setting5232, 5232) \
    X(GmtOffset, 5504) \
    X(Setting5656, 5656) \
    X(Setting5664, 5664) \
    X(Setting5672, 5672) \
    X(Setting5704, 5704) \
    X(Setting5712, 5712) \
    X(Setting5728, 5728)
// clang-format on
#define DGN_HEADER_POINT_PROPERTIES(X) X(Setting144, 144) X(Setting168, 168)
#define DGN_HEADER_VECTOR_PROPERTIES(X) X(SolarDirection, 5512) X(Setting5536, 5536)
#define DGN_HEADER_LIGHT_PROPERTIES(X) X(SolarLight, 5560) X(AmbientLight, 5592) X(Setting5624, 5624)
#define DGN_HEADER_TEXT_PROPERTIES(X) \
    X(SettingText720, 720) X(SettingText1744, 1744) X(SettingText2776, 2776) X(SettingText3854, 3854)

// The public header element. Its setters store without the write check: the header is the
// database's own and is changed in place.
class OdDgDesignFileHeader : public OdDgElement {
    ODDG_RX_FAMILY(OdDgDesignFileHeader, ELEM)
    DGN_ELEMENT_PAIR(9, 0)

public:
#define DGN_HEADER_DECLARE(T, N) \
    virtual T get##N() const;    \
    virtual void set##N(T value);
#define DGN_HEADER_DECLARE_INT32(N, O) DGN_HEADER_DECLARE(OdInt32, N)
#define DGN_HEADER_DECLARE_INT16(N, O) DGN_HEADER_DECLARE(OdUInt16, N)
#define DGN_HEADER_DECLARE_UINT8(N, O) DGN_HEADER_DECLARE(OdUInt8, N)
#define DGN_HEADER_DECLARE_DOUBLE(N, O) DGN_HEADER_DECLARE(double, N)
#define DGN_HEADER_DECLARE_POINT(N, O)                 \
    virtual OdGePoint3d& get##N(OdGePoint3d& p) const; \
    virtual void set##N(const OdGePoint3d& p);
#define DGN_HEADER_DECLARE_VECTOR(N, O)                  \
    virtual OdGeVector3d& get##N(OdGeVector3d& v) const; \
    virtual void set##N(const OdGeVector3d& v);
#define DGN_HEADER_DECLARE_LIGHT(N, O)                       \
    virtual OdDgLightColor& get##N(OdDgLightColor& c) const; \
    virtual void set##N(const OdDgLightColor& c);
#define DGN_HEADER_DECLARE_TEXT(N, O) DGN_HEADER_DECLARE(OdString, N)
    DGN_HEADER_INT32_PROPERTIES(DGN_HEADER_DECLARE_INT32)
    DGN_HEADER_INT16_PROPERTIES(DGN_HEADER_DECLARE_INT16)
    DGN_HEADER_UINT8_PROPERTIES(DGN_HEADER_DECLARE_UINT8)
    DGN_HEADER_DOUBLE_PROPERTIES(DGN_HEADER_DECLARE_DOUBLE)
    DGN_HEADER_POINT_PROPERTIES(DGN_HEADER_DECLARE_POINT)
    DGN_HEADER_VECTOR_PROPERTIES(DGN_HEADER_DECLARE_VECTOR)
    DGN_HEADER_LIGHT_PROPERTIES(DGN_HEADER_DECLARE_LIGHT)
    DGN_HEADER_TEXT_PROPERTIES(DGN_HEADER_DECLARE_TEXT)

    virtual OdInt32 getActiveLevelEntryId() const;
    virtual void setActiveLevelEntryId(OdInt32 entryId);
    virtual OdDgLineStyleInfo getLineStyleInfo() const;
    virtual void setLineStyleInfo(const OdDgLineStyleInfo& info);
    virtual OdInt64 getActiveViewGroupHandle() const;
    virtual void setActiveViewGroupHandle(OdInt64 handle);
    // The fourth member is 0: the field holds three reals.
    virtual OdDgLightColor& getSetting5680(OdDgLightColor& c) const;
    virtual void setSetting5680(double a, double b, double c);
    virtual OdDgAngleDms& getLatitude(OdDgAngleDms& angle) const;
    virtual void setLatitude(const OdDgAngleDms& angle);
    virtual OdDgAngleDms& getLongitude(OdDgAngleDms& angle) const;
    virtual void setLongitude(const OdDgAngleDms& angle);
    // The packed solar time word: day (bits 0-7), hour (8-15), minute (16-23), month from 0
    // (24-27), after noon (28), daylight saving time (29), bit 30.
    virtual bool getSolarTimeBit30() const;
    virtual bool isDaylightSavingTime() const;
    virtual bool isSolarTimePm() const;
    virtual OdUInt8 getSolarMonth() const;
    virtual OdUInt8 getSolarMinute() const;
    virtual OdUInt8 getSolarHour() const;
    virtual OdUInt8 getSolarDay() const;
    virtual void setSolarTimeBit30(bool on);
    virtual void setDaylightSavingTime(bool on);
    virtual void setSolarTimePm(bool on);
    virtual void setSolarMonth(OdUInt8 month);
    virtual void setSolarMinute(OdUInt8 minute);
    virtual void setSolarHour(OdUInt8 hour);
    virtual void setSolarDay(OdUInt8 day);
    // 8-bit text through the kit's conversion, at most 256 bytes.
    virtual OdString getSettingText6160() const;
    virtual void setSettingText6160(const OdString& text);
    // 0 to 20; any other stored value reads as 0 (and stays stored).
    virtual OdUInt16 getUnitsCode() const;
    virtual void setUnitsCode(OdUInt16 code);

    bool isAmbientLightOn() const;
    bool isSolarLightOn() const;
    bool isSolarShadowOn() const;
    OdUInt16 getSolarShadowResolution() const;
    bool isSolarDirectionFixed() const;

private:
    const EFileHeader* header() const;
    EFileHeader* header();
};
typedef OdSmartPtr<OdDgDesignFileHeader> OdDgDesignFileHeaderPtr;
