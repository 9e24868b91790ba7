#pragma once
// Four X-attributes with fixed binary layouts, little-endian, doubles under the zero rule:
//
// - material projection (handler 0x56DF0002), 96 bytes: a word 1, a length word L (88: the bytes
//   that follow), a reserved word, the projection kind (i16), a reserved u16, the flag in bit 0
//   of a u16, a reserved u16 and word, then offset, scale and angles as three doubles each. A
//   field is read only when L (and the bytes there) reach past it; the others keep their values.
// - template header (0x583B0001): value A, value B, header value, header flag (u32 each), the
//   name as a u32 count N and N UTF-16LE code units, value E (u8), the template reference (u32,
//   read only when the data is longer than 2N + 24 bytes).
// - template id (0x583B0004), 9 bytes: five prefix bytes kept as read, the template reference.
// - annotation cell (0x57020000), 8 bytes: the annotation scale.
//
// A record too short for its fixed part (or, for the template header, its name) leaves the object
// as it was.

#include "cadkit/ge_basic.h"
#include "../elements/xattributes.h"

namespace dgn::xattrids {
constexpr OdUInt32 kMatProjection = 0x56DF0002u;
constexpr OdUInt32 kTemplateHeader = 0x583B0001u;
constexpr OdUInt32 kTemplateId = 0x583B0004u;
constexpr OdUInt32 kAnnotationCell = 0x57020000u;
}  // namespace dgn::xattrids

// An X-attribute whose stored form is its fields: the data handed in is parsed, the data asked
// for is written from the fields.
class OdDgFieldsXAttribute : public OdDgXAttribute {
public:
    void setData(const OdBinaryData& data) override { readData(data); }
    OdBinaryData getData() const override {
        OdBinaryData out;
        writeData(out);
        return out;
    }
};

class OdDgMatProjectionXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgMatProjectionXAttribute, COUNTED)
    OdDgMatProjectionXAttribute() { handlerId_ = dgn::xattrids::kMatProjection; }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;

    OdInt32 getProjectionKind() const { return kind_; }
    void setProjectionKind(OdInt32 kind) { kind_ = kind; }
    bool getProjectionFlag() const { return flag_; }
    void setProjectionFlag(bool flag) { flag_ = flag; }
    OdGeVector3d getOffset() const { return offset_; }
    void setOffset(const OdGeVector3d& v) { offset_ = v; }
    OdGeVector3d getScale() const { return scale_; }
    void setScale(const OdGeVector3d& v) { scale_ = v; }
    OdGeVector3d getAngles() const { return angles_; }
    void setAngles(const OdGeVector3d& v) { angles_ = v; }

private:
    OdInt32 kind_ = 0;
    bool flag_ = false;
    OdGeVector3d offset_{0, 0, 0}, scale_{1, 1, 1}, angles_{0, 0, 0};
};
typedef OdSmartPtr<OdDgMatProjectionXAttribute> OdDgMatProjectionXAttributePtr;

class OdDgTemplateHeaderXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgTemplateHeaderXAttribute, COUNTED)
    OdDgTemplateHeaderXAttribute() { handlerId_ = dgn::xattrids::kTemplateHeader; }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;

    OdUInt32 getHeaderValue() const { return headerValue_; }
    void setHeaderValue(OdUInt32 v) { headerValue_ = v; }
    OdUInt32 getHeaderFlag() const { return headerFlag_; }
    void setHeaderFlag(OdUInt32 v) { headerFlag_ = v; }
    OdString getTemplateName() const { return name_; }
    void setTemplateName(const OdString& name) { name_ = name; }
    OdUInt32 getTemplateRef() const { return templateRef_; }
    void setTemplateRef(OdUInt32 handle) { templateRef_ = handle; }

private:
    OdUInt32 valueA_ = 1, valueB_ = 0x01010100u, headerValue_ = 1, headerFlag_ = 1;
    OdString name_;
    OdUInt8 valueE_ = 21;
    OdUInt32 templateRef_ = 0;
};
typedef OdSmartPtr<OdDgTemplateHeaderXAttribute> OdDgTemplateHeaderXAttributePtr;

class OdDgTemplateIdXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgTemplateIdXAttribute, COUNTED)
    OdDgTemplateIdXAttribute() { handlerId_ = dgn::xattrids::kTemplateId; }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;

    OdUInt32 getTemplateRef() const { return templateRef_; }
    void setTemplateRef(OdUInt32 handle) { templateRef_ = handle; }

private:
    OdUInt8 prefix_[5] = {0x00, 0x00, 0x01, 0x01, 0x15};
    OdUInt32 templateRef_ = 0;
};
typedef OdSmartPtr<OdDgTemplateIdXAttribute> OdDgTemplateIdXAttributePtr;

class OdDgAnnotationCellXAttribute : public OdDgFieldsXAttribute {
public:
    ODDG_RX_FAMILY(OdDgAnnotationCellXAttribute, COUNTED)
    OdDgAnnotationCellXAttribute() { handlerId_ = dgn::xattrids::kAnnotationCell; }
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;

    double getAnnotationScale() const { return scale_; }
    // Only a finite scale above 0 is taken; false leaves the scale as it was.
    bool setAnnotationScale(double scale);

private:
    double scale_ = 1.0;
};
typedef OdSmartPtr<OdDgAnnotationCellXAttribute> OdDgAnnotationCellXAttributePtr;
