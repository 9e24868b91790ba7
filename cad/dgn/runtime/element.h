#pragma once
// The cell implementations of the runtime's cell classes. The element base itself (OdDgElement,
// OdDgElementImpl, OdDgObjectWithImpl) is the elements area's.

#include "../elements/complex.h"

// Cell implementations: the cell record's first two 16-bit words (in memory; the body is kept
// raw until the cell family reads it).
class ECell : public CDGElementComplexUnknown {
public:
    OdUInt16 cellWord(int index) const { return words_[index & 1]; }
    void setCellWord(int index, OdUInt16 value) { words_[index & 1] = value; }

private:
    OdUInt16 words_[2] = {0, 0};
};
class ECell2D : public ECell {};
class ECell3D : public ECell {};

// Every annotation cell is made with bit 0 of the cell's second record word set.
class OdDgAnnotationCell2dImpl : public ECell2D {
public:
    OdDgAnnotationCell2dImpl() { setCellWord(1, static_cast<OdUInt16>(cellWord(1) | 1u)); }
};
class OdDgAnnotationCell3dImpl : public ECell3D {
public:
    OdDgAnnotationCell3dImpl() { setCellWord(1, static_cast<OdUInt16>(cellWord(1) | 1u)); }
};
