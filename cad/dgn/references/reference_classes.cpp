// The public reference classes over their implementations.

#include "references/reference_classes.h"

#include "references/reference_resolve.h"

namespace {

// Both a missing implementation object and one of another type leave the cast null, so either case
// ends in eNotThatKindOfClass and callers can use the result without a test.
template <class Impl>
Impl* implOf(const OdDgElement* element) {
    auto* impl = dynamic_cast<Impl*>(element->impl());
    if (!impl) throw OdError(eNotThatKindOfClass);
    return impl;
}

}  // namespace

// The method is const yet hands out a writable pointer, because getters and setters share it. The
// write check therefore lives in the setters, and code that writes through this pointer directly
// has to call assertWriteEnabled itself.
CDGReferenceElement* OdDgReferenceAttachmentHeader::refImpl() const { return implOf<CDGReferenceElement>(this); }

void OdDgReferenceAttachmentHeader::setFileName(const OdString& name) {
    assertWriteEnabled();
    refImpl()->setText(dgn::refs::kFileName, name);
}

void OdDgReferenceAttachmentHeader::setFullFileName(const OdString& name) {
    assertWriteEnabled();
    refImpl()->setText(dgn::refs::kFullFileName, name);
}

void OdDgReferenceAttachmentHeader::setModelName(const OdString& name) {
    assertWriteEnabled();
    refImpl()->setText(dgn::refs::kModelName, name);
}

void OdDgReferenceAttachmentHeader::setLogicalName(const OdString& name) {
    assertWriteEnabled();
    refImpl()->setText(dgn::refs::kLogicalName, name);
}

void OdDgReferenceAttachmentHeader::setDescription(const OdString& text) {
    assertWriteEnabled();
    refImpl()->setText(dgn::refs::kDescription, text);
}

// The clip code places clip points relative to this origin, so changing it moves a clip made of
// points as well.
void OdDgReferenceAttachmentHeader::setMasterOrigin(const OdGePoint3d& p) {
    assertWriteEnabled();
    refImpl()->masterOrigin = p;
}

void OdDgReferenceAttachmentHeader::setReferenceOrigin(const OdGePoint3d& p) {
    assertWriteEnabled();
    refImpl()->referenceOrigin = p;
}

// The matrix goes through the implementation's own setter and is read back with rotationMatrix().
// It also turns the clip points when the attachment has no separate clip rotation linkage.
void OdDgReferenceAttachmentHeader::setRotation(const OdGeMatrix3d& m) {
    assertWriteEnabled();
    refImpl()->setRotationMatrix(m);
}

void OdDgReferenceAttachmentHeader::setScale(double scale) {
    assertWriteEnabled();
    refImpl()->setScale(scale);
}

void OdDgReferenceAttachmentHeader::setNestDepth(OdUInt16 depth) {
    assertWriteEnabled();
    refImpl()->nestDepth = depth;
}

// The write check is made in setDrawFlag, so none is needed here.
void OdDgReferenceAttachmentHeader::setDisplayedFlag(bool on) { setDrawFlag(dgn::refs::drawbits::kDisplayed, on); }

// The argument is a mask, not a bit number. With flags 5, mask 4 off gives 1, and mask 2 on gives
// 7; bits outside the mask keep their values.
void OdDgReferenceAttachmentHeader::setDrawFlag(OdUInt32 bit, bool on) {
    assertWriteEnabled();
    CDGReferenceElement* r = refImpl();
    r->drawFlags = on ? r->drawFlags | bit : r->drawFlags & ~bit;
}

void OdDgReferenceAttachmentHeader::setClipPointCount(OdUInt32 count) {
    assertWriteEnabled();
    refImpl()->setClipPointCount(count);
}

void OdDgReferenceAttachmentHeader::setClipPoint(OdUInt32 index, const OdGePoint2d& point) {
    assertWriteEnabled();
    refImpl()->setClipPoint(index, point);
}

OdDgDatabasePtr OdDgReferenceAttachmentHeader::getReferencedDatabase() const {
    // The resolver explains its result in a text, and one such text is turned into an exception
    // below. The comparison is literal, so the wording has to stay the same in both places.
    const dgn::refs::Resolution found = dgn::refs::resolveAttachment(this);
    // The module named for DWG databases is not one.
    if (found.reason == "DWG module") throw OdError(eNotThatKindOfClass);
    return found.database;
}

// An unmatched model name leads to the fallback name, and an empty fallback leads to the default
// model. A fallback name that is given but not found ends in null instead: name "A" missing with
// fallback "B" missing gives no model, while "A" missing with no fallback gives the default.
OdDgModelPtr OdDgReferenceAttachmentHeader::getReferencedModel() const {
    const OdDgDatabasePtr db = getReferencedDatabase();
    if (!db) return OdDgModelPtr();
    const OdDgModelTablePtr models = db->getModelTable(OdDg::kForRead);
    OdDgElementId id;
    const OdString name = getModelName();
    if (models && !name.isEmpty()) id = models->getAt(name);
    if (id.isNull() && models) {
        const OdString fallback = getFallbackModelName();
        if (!fallback.isEmpty()) {
            id = models->getAt(fallback);
            if (id.isNull()) return OdDgModelPtr();
        }
    }
    // Reached with a null id when no name led to a model and no fallback was given, or when the
    // database has no model table.
    if (id.isNull()) id = db->getDefaultModelId();
    return OdDgModel::queryPtr(id.openElement(OdDg::kForRead).get());
}

OdDgElementId OdDgReferenceAttachmentHeader::addComponent(OdDgElement* component) {
    assertWriteEnabled();
    return refImpl()->addComponent(component);
}

OdDgElementIteratorPtr OdDgReferenceAttachmentHeader::createIterator(bool atBeginning, bool skipErased) const {
    return refImpl()->newComponentIterator(atBeginning, skipErased);
}

OdDgReferenceOrderImpl* OdDgReferenceOrder::orderImpl() const { return implOf<OdDgReferenceOrderImpl>(this); }

void OdDgReferenceOrder::setOrderValue(OdInt32 value) {
    assertWriteEnabled();
    orderImpl()->orderValue = value;
}

void OdDgReferenceOrder::setReferenceAt(OdUInt32 index, OdUInt64 handle) {
    assertWriteEnabled();
    orderImpl()->setHandleAt(index, handle);
}

// The index is signed here, unlike in the set and remove calls, and is passed on without a range
// check.
void OdDgReferenceOrder::insertReferenceAt(OdInt32 index, OdUInt64 handle) {
    assertWriteEnabled();
    orderImpl()->insertAt(index, handle);
}

void OdDgReferenceOrder::removeReferenceAt(OdUInt32 index) {
    assertWriteEnabled();
    orderImpl()->removeAt(index);
}

OdDgReferenceOverrideImpl* OdDgReferenceOverride::overrideImpl() const {
    return implOf<OdDgReferenceOverrideImpl>(this);
}

OdDgElementId OdDgReferenceOverride::addComponent(OdDgElement* component) {
    assertWriteEnabled();
    return overrideImpl()->addComponent(component);
}

OdDgElementIteratorPtr OdDgReferenceOverride::createIterator(bool atBeginning, bool skipErased) const {
    return overrideImpl()->newComponentIterator(atBeginning, skipErased);
}
