/*
 * Keeps a colour book's entries in a cache filled from its X-attribute on first use, and finds
 * books by name in their table. The public setters check write access, change that cache and set
 * the modified flag; prepareHeaderForWrite then has save() turn the cache back into an
 * X-attribute. The 64-byte element data takes no part in this and passes through readData and
 * writeData unchanged.
 */
#include "tables/color_books.h"

#include "elements/complex.h"

OdDgColorBookImpl::OdDgColorBookImpl() {
    recordType = 66;
    recordSubType = 17;
    header().type = 66;
    header().level = 17;
    header().flags &= static_cast<OdUInt16>(~dgn::headerflags::kFlag0400);
    data.resize(64, 0);
}

OdResult OdDgColorBookImpl::readData(OdDgFiler* filer) {
    data = dgn::readRestOfWindow(filer);
    // Marks the cache stale, so the next entries() call reads the X-attributes again instead of
    // serving colours from before this read.
    loaded = false;
    modified = false;
    return eOk;
}

void OdDgColorBookImpl::writeData(OdDgFiler* filer) const {
    if (!data.isEmpty()) filer->writeBytes(data.getPtr(), data.size());
}

std::vector<OdDgColorBookEntry>& OdDgColorBookImpl::entries() const {
    if (!loaded) {
        loaded = true;
        entries_.clear();
        OdDgXAttributePtrArray list;
        getXAttributesByHandler(0x57040000u, list);
        for (const OdDgXAttributePtr& x : list)
            if (const auto* book = dynamic_cast<const OdDgColorBookXAttribute*>(x.get())) {
                for (OdUInt32 i = 0; i < book->getEntryCount(); ++i) entries_.push_back(book->getEntry(i));
                break;
            }
    }
    return entries_;
}

void OdDgColorBookImpl::save() {
    // Fills the cache before the X-attributes are removed; a book whose colours nobody had asked
    // for would otherwise lose them here.
    entries();
    removeXAttributes(0x57040000u);
    OdDgColorBookXAttributePtr x = OdDgColorBookXAttribute::createObject();
    for (const OdDgColorBookEntry& e : entries_) x->addEntry(e);
    addXAttribute(0x57040000u, x.get());
}

void OdDgColorBookImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    if (modified) save();
    CDGElementGeneral::prepareHeaderForWrite(linkageOffset, recordSize);
}

OdString OdDgColorBook::getName() const { return book()->getStringLinkage(1); }
void OdDgColorBook::setName(const OdString& name) {
    assertWriteEnabled();
    book()->setStringLinkage(1, name);
}
OdUInt32 OdDgColorBook::getEntryCount() const { return static_cast<OdUInt32>(book()->entries().size()); }
OdDgColorBookEntry OdDgColorBook::getEntry(OdUInt32 index) const {
    const auto& list = book()->entries();
    if (index >= list.size()) throw OdError(eInvalidIndex);
    return list[index];
}
void OdDgColorBook::setEntry(OdUInt32 index, const OdDgColorBookEntry& entry) {
    assertWriteEnabled();
    auto& list = book()->entries();
    if (index >= list.size()) throw OdError(eInvalidIndex);
    // The reference leads into the cache itself, so this assignment changes the book; modified
    // must follow, or the change would not reach the X-attribute.
    list[index] = entry;
    book()->modified = true;
}
void OdDgColorBook::addEntry(const OdDgColorBookEntry& entry) {
    assertWriteEnabled();
    book()->entries().push_back(entry);
    book()->modified = true;
}
void OdDgColorBook::deleteEntry(OdUInt32 index) {
    assertWriteEnabled();
    auto& list = book()->entries();
    if (index >= list.size()) throw OdError(eInvalidIndex);
    list.erase(list.begin() + index);
    book()->modified = true;
}

void OdDgColorBookTableImpl::addComponent(OdDgElement* element) {
    if (!dynamic_cast<OdDgColorBook*>(element)) return;
    OdDgNonDBROCollection::addComponent(element);
}

OdDgElementId OdDgColorBookTableImpl::getAt(const OdString& name) const {
    for (OdDbStub* stub : memberIds()) {
        const OdDgElementId id(stub);
        OdDgElementPtr e = id.openElement(OdDg::kForRead);
        // A member that does not open is passed over, while one that opens as another class ends
        // the search with an error.
        if (!e) continue;
        const OdDgColorBook* book = OdDgColorBook::cast(e.get());
        if (!book) throw OdError(eNotThatKindOfClass);
        if (book->getName() == name) return id;
    }
    return OdDgElementId();
}
