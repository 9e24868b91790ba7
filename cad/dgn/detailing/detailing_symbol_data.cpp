// A detailing symbol's records: the properties from and to its symbol records, the links from
// and to its link-node records.

#include <cmath>

#include "detailing/detailing_symbol.h"
#include "detailing/link_tree.h"

namespace {
constexpr double kTolerance = 1e-10;

// A gap of exactly the tolerance still counts as equal. 2.0 against 2.5 gives -0.5, below -1e-10,
// and differs; 1.0 against 1.00000000001 does not.
bool differs(double a, double b) { return a - b > kTolerance || a - b < -kTolerance; }
}  // namespace

// Fills each property together with its stored twin; writeBackSymbolData compares the two to find
// what was changed since.
void OdDgDetailingSymbolImpl::readSymbolData() {
    read_ = true;
    // The records keep lengths in the units they were written in (storage units in a file): the
    // element's factor from those to the model's current units.
    const double lengthScale = owner_ ? owner_->lengthScale() : 1.0;
    // A zero, negative or non-finite factor falls back to 1.0, which keeps the division by
    // unitScale_ on writing valid.
    unitScale_ = std::isfinite(lengthScale) && lengthScale > 0.0 ? lengthScale : 1.0;
    if (!owner_) return;
    // Fresh lists: a second read replaces the links instead of adding them again.
    const dgn::links::ElementLinks read = dgn::links::readElementLinks(*owner_);
    links_ = read.found ? read.links : std::vector<OdDgLinkNodePtr>();
    rootName_ = read.rootName;
    // Cloned rather than shared: an edit made inside a link node would otherwise change both lists
    // and go unnoticed by linksEqual.
    storedLinks_ = dgn::links::cloneLinks(links_);

    OdDgXAttributePtrArray list;
    owner_->getXAttributesByHandler(dgn::xattrids::kDetailingSymbol, list);
    for (const OdDgXAttributePtr& x : list) {
        const auto* record = dynamic_cast<const OdDgDetailingSymbolXAttribute*>(x.get());
        if (!record) continue;
        // Kind 1 carries the size factor, and any other kind is read as the symbol record. With
        // several of one kind the last one wins.
        if (record->getRecordKind() == 1) {
            kind1Read_ = true;
            sizeFactor_ = record->hasValueA() ? record->getValueA() : 0.0;
            storedSizeFactor_ = sizeFactor_;
        } else {
            kind2Read_ = true;
            useSymbolScale_ = storedUseSymbolScale_ = record->getOptionB6();
            symbolScale_ = storedSymbolScale_ = record->getSymbolScale();
            flip_ = storedFlip_ = record->getOptionB7();
            recordDetailRadius_ = record->getValueB2();
            // With a factor of 0.001 a recorded 500 becomes 0.5 here, and writing divides 0.5 by
            // 0.001 to get 500 again.
            detailRadius_ = storedDetailRadius_ = recordDetailRadius_ * unitScale_;
        }
    }
}

void OdDgDetailingSymbolImpl::writeBackSymbolData() {
    if (!owner_) return;
    // Without a read the stored twins would hold no record values to compare with.
    ensureRead();
    using namespace dgn::detailing;
    if (!dgn::links::linksEqual(links_, storedLinks_)) {
        // The root keeps the name it was read with (a new symbol's has none).
        dgn::links::writeElementLinks(*owner_, links_, rootName_);
    }

    // A missing record of either kind forces a write. The scale counts only while it is in use:
    // going from 1 to 2 with the option off is no change by itself.
    bool changed = !kind2Read_ || !kind1Read_ || useSymbolScale_ != storedUseSymbolScale_ ||
                   (useSymbolScale_ && differs(symbolScale_, storedSymbolScale_));
    bool writeSize = false, writeRadius = false;
    // Each kind adds the properties it owns; a title text has none here, so its size and radius
    // are left out.
    switch (type_) {
        case kSectionMarker:
            changed = changed || differs(sizeFactor_, storedSizeFactor_);
            writeSize = true;
            break;
        case kArrowMarker:
            changed = changed || differs(sizeFactor_, storedSizeFactor_) || flip_ != storedFlip_;
            writeSize = true;
            break;
        case kDetailMarker:
            changed = changed || differs(sizeFactor_, storedSizeFactor_) || differs(detailRadius_, storedDetailRadius_);
            writeSize = writeRadius = true;
            break;
        default: break;
    }
    // Leaves the symbol records alone; changed links were already written above.
    if (!changed) return;

    const OdUInt16 code = codeForSymbolType(type_);
    auto fillSymbolRecord = [&](OdDgDetailingSymbolXAttribute& r) {
        r.setSymbolType(static_cast<OdUInt16>(type_));
        // Other kinds leave the radius already in the record untouched.
        if (writeRadius) r.setValueB2(detailRadius_ / unitScale_);
        r.setOptionB7(flip_);
        r.setOptionB6(useSymbolScale_);
        r.setSymbolScale(symbolScale_);
        r.setCodeB(code);
    };
    OdDgXAttributePtrArray records, markers;
    owner_->getXAttributesByHandler(dgn::xattrids::kDetailingSymbol, records);
    owner_->getXAttributesByHandler(dgn::xattrids::kDetailingSymbolMarker, markers);
    bool symbolPresent = false, sizePresent = false;
    for (const OdDgXAttributePtr& x : records) {
        auto* r = dynamic_cast<OdDgDetailingSymbolXAttribute*>(x.get());
        if (!r) continue;
        if (r->getRecordKind() == 1) {
            if (writeSize) r->setValueA(sizeFactor_);
            sizePresent = true;
        } else {
            fillSymbolRecord(*r);
            symbolPresent = true;
        }
    }
    // The array's pointers keep the records alive through the removal. Entries that failed the
    // cast are added back too, unchanged.
    owner_->removeXAttributes(dgn::xattrids::kDetailingSymbol);
    for (const OdDgXAttributePtr& x : records) owner_->addXAttribute(dgn::xattrids::kDetailingSymbol, x.get());
    if (!symbolPresent) {
        OdDgDetailingSymbolXAttributePtr r = OdDgDetailingSymbolXAttribute::createObject();
        r->setRecordKind(2);
        fillSymbolRecord(*r);
        owner_->addXAttribute(dgn::xattrids::kDetailingSymbol, r.get());
    }
    // Created even for a title text, without a size, so that the next read finds both kinds.
    if (!sizePresent) {
        OdDgDetailingSymbolXAttributePtr r = OdDgDetailingSymbolXAttribute::createObject();
        r->setRecordKind(1);
        if (writeSize) r->setValueA(sizeFactor_);
        owner_->addXAttribute(dgn::xattrids::kDetailingSymbol, r.get());
    }
    // An existing marker is kept as it is, so repeated writes do not add a second one.
    if (markers.isEmpty()) {
        OdDgProxyXAttributePtr marker = OdDgProxyXAttribute::createObject();
        marker->setHandlerId(dgn::xattrids::kDetailingSymbolMarker);
        marker->setXAttrId(1);
        marker->setData(OdBinaryData{0x01, 0x00, 0x00, 0x57, 0xFF, 0xFF, 0xFF, 0xFF});
        owner_->addXAttribute(dgn::xattrids::kDetailingSymbolMarker, marker.get());
    }
}
