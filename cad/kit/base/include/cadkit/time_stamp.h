#pragma once
// OdTimeStamp: a moment in universal time as a day number (Julian day) and milliseconds past
// midnight. Nothing here uses the local time zone, so values are the same under any TZ.

#include "cadkit/types.h"

class OdTimeStamp {
public:
    enum InitFlags { kInitZero = 1, kInitUniversalTime = 3 };

    // The zero time stamp (day 0, midnight).
    OdTimeStamp() noexcept = default;
    // kInitUniversalTime: now.
    explicit OdTimeStamp(InitFlags flags);
    // Throws OdError(eInvalidInput) for a date or time out of range.
    OdTimeStamp(int month, int day, int year, int hour = 0, int minute = 0, int second = 0, int msec = 0);

    void setToZero() noexcept { julianDay_ = 0, msec_ = 0; }
    void setToUniversalTime();
    bool isZero() const noexcept { return julianDay_ == 0 && msec_ == 0; }

    OdInt32 julianDay() const noexcept { return julianDay_; }
    void setJulianDay(OdInt32 day) noexcept { julianDay_ = day; }
    OdInt32 msecsPastMidnight() const noexcept { return msec_; }
    void setMsecsPastMidnight(OdInt32 msec);  // [0, 86399999]

    void getDate(short& month, short& day, short& year) const noexcept;
    void setDate(int month, int day, int year);
    void getTime(short& hour, short& minute, short& second, short& msec) const noexcept;
    void setTime(int hour, int minute, int second, int msec);

    // Milliseconds since 1970-01-01 00:00 UTC (negative before).
    OdInt64 millisecondsSince1970() const noexcept;
    static OdTimeStamp fromMillisecondsSince1970(OdInt64 ms) noexcept;
    // 100-nanosecond ticks since 1601-01-01 00:00 UTC; moments before 1601 give 0.
    OdUInt64 fileTime() const noexcept;
    static OdTimeStamp fromFileTime(OdUInt64 ticks) noexcept;

    friend bool operator==(const OdTimeStamp& a, const OdTimeStamp& b) noexcept {
        return a.julianDay_ == b.julianDay_ && a.msec_ == b.msec_;
    }
    friend bool operator!=(const OdTimeStamp& a, const OdTimeStamp& b) noexcept { return !(a == b); }
    friend bool operator<(const OdTimeStamp& a, const OdTimeStamp& b) noexcept {
        return a.julianDay_ != b.julianDay_ ? a.julianDay_ < b.julianDay_ : a.msec_ < b.msec_;
    }
    friend bool operator>(const OdTimeStamp& a, const OdTimeStamp& b) noexcept { return b < a; }

private:
    OdInt32 julianDay_ = 0;
    OdInt32 msec_ = 0;
};
