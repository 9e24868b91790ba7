#pragma once
// The sheet definition of a model (the paper a sheet model stands for), its standard paper sizes
// and corners, and the three sheet linkages that store it on the model element.

#include <array>

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "units.h"

namespace dgn {

constexpr OdUInt16 kSheetModelLinkageId = 22253;
constexpr OdUInt16 kSheetAnnotationScaleLinkageId = 22254;
constexpr OdUInt16 kSheetExtensionLinkageId = 22273;

class SheetDefinition {
public:
    SheetDefinition();

    // Change flags: which sheet linkages a write must rebuild.
    bool propertiesSet = false;
    bool annotationScaleSet = false;
    bool sheetNumberSet = false;

    bool isBorderShown() const { return showBorder_; }
    void setBorderShown(bool v) { showBorder_ = v, propertiesSet = true; }
    bool areMarginsShown() const { return showMargins_; }
    void setMarginsShown(bool v) { showMargins_ = v, propertiesSet = true; }
    OdInt32 getSheetNumber() const { return sheetNumber_; }
    void setSheetNumber(OdInt32 v) { sheetNumber_ = v, sheetNumberSet = true; }
    // Lengths out of range (sizes and scale not above 1e-10, negative margins) are ignored.
    double getSheetWidth() const { return width_; }
    void setSheetWidth(double v);
    double getSheetHeight() const { return height_; }
    void setSheetHeight(double v);
    OdGePoint2d getSheetOrigin() const { return origin_; }
    void setSheetOrigin(const OdGePoint2d& v) { origin_ = v, propertiesSet = true; }
    double getSheetRotation() const { return rotation_; }
    void setSheetRotation(double v) { rotation_ = v, propertiesSet = true; }
    double getLeftMargin() const { return left_; }
    void setLeftMargin(double v) { setMargin(left_, v); }
    double getRightMargin() const { return right_; }
    void setRightMargin(double v) { setMargin(right_, v); }
    double getTopMargin() const { return top_; }
    void setTopMargin(double v) { setMargin(top_, v); }
    double getBottomMargin() const { return bottom_; }
    void setBottomMargin(double v) { setMargin(bottom_, v); }
    double getAnnotationScale() const { return scale_; }
    void setAnnotationScale(double v);
    const OdString& getPaperName() const { return paperName_; }
    void setPaperName(const OdString& v) { paperName_ = v; }
    const UnitDefinition& getPaperUnit() const { return paperUnit_; }
    void setPaperUnit(const UnitDefinition& v) { paperUnit_ = v; }
    // Index 0 names the paper "CUSTOM"; 1-21 the standard sizes in metres; above 21 nothing.
    void setStandardPaperSize(int index);

    // The paper's corners, counter-clockwise from the lower left (annotation scale applied to
    // sizes and margins, not to the origin), and the printable area inside the margins.
    std::array<OdGePoint3d, 4> getSheetCorners() const;
    std::array<OdGePoint3d, 4> getPrintableAreaCorners(const std::array<OdGePoint3d, 4>& sheet) const;
    bool showsSheetMargins() const;

    // Multiplies origin, width, height and margins (model lengths) by f.
    void scaleLengths(double f);
    // Those lengths: origin x and y, width, height, top, left, bottom and right margins.
    std::array<double, 8> lengths() const {
        return {origin_.x, origin_.y, width_, height_, top_, left_, bottom_, right_};
    }
    void setLengths(const std::array<double, 8>& v) {
        origin_.x = v[0], origin_.y = v[1], width_ = v[2], height_ = v[3];
        top_ = v[4], left_ = v[5], bottom_ = v[6], right_ = v[7];
    }

    // ---- the stored forms ----
    // Whole linkage blocks, header word first; an empty block when the values are the defaults
    // (nothing to store).
    OdBinaryData sheetModelLinkage() const;
    OdBinaryData annotationScaleLinkage() const;
    OdBinaryData extensionLinkage() const;
    // Takes what a stored block carries (sizes above 1e-10 and margins of 0 or more only); a block
    // too short for a group of fields leaves those fields.
    void readSheetModelLinkage(const OdUInt8* block, OdUInt32 length);
    void readAnnotationScaleLinkage(const OdUInt8* block, OdUInt32 length);
    void readExtensionLinkage(const OdUInt8* block, OdUInt32 length);

private:
    void setMargin(double& field, double v) {
        if (v >= 0) field = v, propertiesSet = true;
    }
    bool showBorder_ = false;
    bool showMargins_ = false;
    OdGePoint2d origin_;
    double rotation_ = 0.0;
    double width_ = 297.0;
    double height_ = 210.0;
    double top_ = 0.0, left_ = 0.0, bottom_ = 0.0, right_ = 0.0;
    double scale_ = 1.0;
    OdInt32 sheetNumber_ = 0;
    OdString paperName_;
    UnitDefinition paperUnit_;
    // Values of the stored linkages that the definition does not interpret, kept for the write.
    OdUInt32 sheetFlags_ = 0x00010001;
    OdUInt32 wordA_ = 0, wordB_ = 0xFFFFFF00u, wordC_ = 0, wordD_ = 0;
    OdBinaryData reserved_;
    double sheetScale_ = 1.0;
    double scaleValues_[4] = {0.0, 1.0, 1.0, 0.0};
    OdUInt32 extensionWords_[4] = {0, 0xFFFF, 0xFFFF, 0};
};

}  // namespace dgn
