#pragma once
// The interfaces of three application records of a V7 design: the TCB extension (type 66 level 9:
// camera data of the eight saved views and values kept for the writer), the view layout (66/7:
// the screen and window rectangles of the views) and the custom line style definitions (66/23:
// style numbers and their names). The record classes (records.h) implement them; the decoders
// (view_records.cpp) fill them once, when the element is read, and never read past its end.

#include <array>

#include "cadkit/Kit.h"

struct DG_TCB_VIEW {
    OdInt32 viewFlags = 0;  // bit 22 camera on, bit 16 copied into the converted view
    OdInt16 viewWord1 = 0, viewWord2 = 0;
    double lensAngle = 0, focalLength = 0;
    double cameraPosition[3] = {0, 0, 0};
};

struct DG_TCB_DATA {
    double leadDouble1 = 0, leadDouble2 = 0;
    std::array<DG_TCB_VIEW, 8> views;
    OdInt32 flippedLong = 0;
    OdString label1;
    double double1 = 0;
    OdString label2;
    OdInt32 long1 = 0;
    double double2 = 0, double3 = 0;
    OdInt32 long2 = 0;
    OdString label3;
    double double4 = 0;
    OdString label4;
    std::array<OdInt16, 4> words{};
    OdString text;
    OdInt16 word5 = 0, word6 = 0;
};

class I_dgMicroStationTCB {
public:
    // Every field; each label decoded from its raw Radix-50 value into six characters.
    virtual void getData(DG_TCB_DATA& out) const = 0;
    // Every field; a label longer than six characters keeps its raw value.
    virtual void setData(const DG_TCB_DATA& in) = 0;

protected:
    ~I_dgMicroStationTCB() = default;
};

class I_dgMSViewsLayout {
public:
    // x1, y1, x2, y2.
    virtual const OdInt16* getScreenRect() const = 0;
    // View 0 to 7; another index is the invalid-index error (28).
    virtual const OdInt16* getViewRect(int view) const = 0;
    virtual void setScreenRect(const OdInt16 rect[4]) = 0;
    virtual void setViewRect(int view, const OdInt16 rect[4]) = 0;

protected:
    ~I_dgMSViewsLayout() = default;
};

struct DG_CUSTOM_STYLE {
    OdUInt32 styleId = 0;
    OdString name;
};

class I_dgCustLineStyles {
public:
    virtual int getStyleCount() const = 0;
    // New entries have number 0 and no name; a negative count is 0.
    virtual void setStyleCount(int count) = 0;
    // A copy of entry i, valid until the next call; an index not below the count (or negative)
    // is the invalid-index error (28) and changes nothing.
    virtual const DG_CUSTOM_STYLE* getStyle(int i) = 0;
    virtual void setStyle(int i, const DG_CUSTOM_STYLE* style) = 0;

protected:
    ~I_dgCustLineStyles() = default;
};
