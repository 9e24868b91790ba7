#pragma once
// Colour books (type 66, level 17): a named list of named colours. The name is string linkage 1,
// the element data a 64-byte block carried as read, the colours the first colour book X-attribute
// (handler 0x57040000). The colours are read from it when first asked for; once changed, the
// X-attribute is rebuilt just before the element is written, so a book nobody changed keeps the
// X-attribute it was read with.

#include <vector>

#include "collection.h"
#include "color_xattributes.h"
#include "../elements/element_general.h"

class OdDgColorBookImpl : public CDGElementGeneral {
public:
    OdDgColorBookImpl();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override;

    std::vector<OdDgColorBookEntry>& entries() const;
    void save();

    mutable std::vector<OdDgColorBookEntry> entries_;
    mutable bool loaded = false;
    bool modified = false;
    OdBinaryData data;
};

class OdDgColorBook : public OdDgElement {
    ODDG_RX_FAMILY(OdDgColorBook, ELEM)
    DGN_ELEMENT_PAIR(66, 17)
    OdString getName() const;
    // An empty name removes the linkage.
    void setName(const OdString& name);
    OdUInt32 getEntryCount() const;
    // 28 (OdError) for an index not below the count.
    OdDgColorBookEntry getEntry(OdUInt32 index) const;
    void setEntry(OdUInt32 index, const OdDgColorBookEntry& entry);
    void addEntry(const OdDgColorBookEntry& entry);
    void deleteEntry(OdUInt32 index);

private:
    OdDgColorBookImpl* book() const { return static_cast<OdDgColorBookImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgColorBook> OdDgColorBookPtr;

// Only colour books are added (anything else is passed over); the first of an exact name is
// found.
class OdDgColorBookTableImpl : public OdDgNonDBROCollection {
public:
    void addComponent(OdDgElement* element) override;
    OdDgElementId getAt(const OdString& name) const override;
};
