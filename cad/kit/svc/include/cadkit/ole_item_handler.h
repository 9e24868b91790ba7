#pragma once
// "OdOleItemHandler": the OLE item of a drawing, created by class name. Its bytes are kept as they
// came and written back unchanged; the object is never activated. Drawn through the geometry's
// owner-draw call, the renderers paint its rectangle as an outline with a cross.

#include <vector>

#include "cadkit/gi_drawable.h"
#include "cadkit/stream_buf.h"

class OdOleItemHandler : public OdGiDrawable {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;
    static OdSmartPtr<OdOleItemHandler> createObject();

    // Reads `numBytes` bytes, which replace the item's. A stream shorter than that throws
    // OdError(eEndOfFile) (46) and leaves the item as it was.
    virtual void load(OdStreamBuf& stream, OdUInt32 numBytes);
    virtual OdUInt32 dataSize() const { return OdUInt32(data_.size()); }
    // Writes the item's bytes at the stream's position.
    virtual void write(OdStreamBuf& stream) const;
    // The value the drawing stores with the item; 1 until set.
    virtual OdInt32 itemValue() const { return itemValue_; }
    virtual void setItemValue(OdInt32 value) { itemValue_ = value; }

    // Drawn on its own the item has no rectangle: the owner-draw call gives it one.
    bool subWorldDraw(OdGiWorldDraw*) const override { return true; }

private:
    std::vector<OdUInt8> data_;
    OdInt32 itemValue_ = 1;
};
typedef OdSmartPtr<OdOleItemHandler> OdOleItemHandlerPtr;
