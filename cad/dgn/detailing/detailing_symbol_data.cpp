// A detailing symbol's records: the properties from and to its symbol records, the links from
// and to its link-node records.

#include <set>

#include "detailing/detailing_symbol.h"
#include "linkages/xml_xattributes.h"

namespace {
constexpr double kTolerance = 1e-10;
constexpr OdUInt32 kLinkNodeHandler = 0x56F50000u;

bool differs(double a, double b) { return a - b > kTolerance || a - b < -kTolerance; }
}  // namespace

void OdDgDetailingSymbolImpl::readSymbolData() {
    read_ = true;
    if (!owner_) return;
    // Fresh lists: a second read replaces the links instead of adding them again.
    links_.clear();
    storedLinks_.clear();
    OdDgXAttributePtrArray list;
    owner_->getXAttributesByHandler(kLinkNodeHandler, list);
    std::vector<OdDgLinkNodeEntry> entries;
    for (const OdDgXAttributePtr& x : list) {
        const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get());
        if (!xml) continue;
        OdDgLinkNodeEntry e;
        e.attributeId = x->getXAttrId();
        if (dgn::parseLinkNodeXml(xml->getXmlString(), e.record) && e.record.node) entries.push_back(e);
    }
    const OdDgLinkSetTree tree = dgn::joinLinkSet(entries);
    if (tree.loaded) {
        links_ = tree.nodes;
        for (const OdDgLinkNodePtr& n : links_) {
            OdDgLinkNodePtr copy;
            if (n && n->clone(copy)) storedLinks_.push_back(copy);
        }
    }

    owner_->getXAttributesByHandler(dgn::xattrids::kDetailingSymbol, list);
    for (const OdDgXAttributePtr& x : list) {
        const auto* record = dynamic_cast<const OdDgDetailingSymbolXAttribute*>(x.get());
        if (!record) continue;
        if (record->getRecordKind() == 1) {
            kind1Read_ = true;
            sizeFactor_ = record->hasValueA() ? record->getValueA() : 0.0;
            storedSizeFactor_ = sizeFactor_;
        } else {
            kind2Read_ = true;
            useSymbolScale_ = storedUseSymbolScale_ = record->getOptionB6();
            symbolScale_ = storedSymbolScale_ = record->getSymbolScale();
            flip_ = storedFlip_ = record->getOptionB7();
            detailRadius_ = storedDetailRadius_ = record->getValueB2();
        }
    }
}

namespace {

bool sameLinks(const std::vector<OdDgLinkNodePtr>& a, const std::vector<OdDgLinkNodePtr>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!a[i] || !b[i]) {
            if (a[i] || b[i]) return false;
            continue;
        }
        if (!b[i]->isEqual(a[i])) return false;
    }
    return true;
}

// The link-node records of a symbol: the root (id 1, an unnamed folder) with the links as its
// children (ids 2 on), then the folders' children breadth first with the ids that follow. A node
// met again is written once, so a folder inside itself ends there.
void writeLinks(ECell& cell, const std::vector<OdDgLinkNodePtr>& links) {
    struct Out {
        OdDgLinkNodeRecord record;
        OdUInt32 id;
    };
    std::vector<Out> out;
    OdDgLinkNodePtr root(new OdDgFolderLinkNode);
    out.push_back({{root, 0, {}}, 1});
    std::vector<size_t> queue;
    std::set<const OdDgLinkNode*> seen;
    OdUInt32 next = 2;
    auto place = [&](size_t parent, const OdDgLinkNodePtr& node) {
        if (!node || !seen.insert(node.get()).second) return;
        out.push_back({{node, static_cast<OdInt32>(out[parent].id), {}}, next});
        out[parent].record.childIds.push_back(next++);
        if (node->getType() == OdDgLinkNode::kFolder) queue.push_back(out.size() - 1);
    };
    for (const OdDgLinkNodePtr& n : links) place(0, n);
    for (size_t q = 0; q < queue.size(); ++q) {
        const auto* folder = static_cast<const OdDgFolderLinkNode*>(out[queue[q]].record.node.get());
        for (OdUInt32 j = 0; j < folder->getChildCount(); ++j) place(queue[q], folder->getChild(j));
    }
    cell.removeXAttributes(kLinkNodeHandler);
    for (const Out& o : out) {
        OdDgDgnLinkNodeXAttributePtr x = OdDgDgnLinkNodeXAttribute::createObject();
        x->setXAttrId(o.id);
        x->setXmlString(dgn::linkNodeToXml(o.record));
        cell.addXAttribute(kLinkNodeHandler, x.get());
    }
}

}  // namespace

void OdDgDetailingSymbolImpl::writeBackSymbolData() {
    if (!owner_) return;
    ensureRead();
    using namespace dgn::detailing;
    if (!sameLinks(links_, storedLinks_)) writeLinks(*owner_, links_);

    bool changed = !kind2Read_ || !kind1Read_ || useSymbolScale_ != storedUseSymbolScale_ ||
                   (useSymbolScale_ && differs(symbolScale_, storedSymbolScale_));
    bool writeSize = false, writeRadius = false;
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
    if (!changed) return;

    const OdUInt16 code = codeForSymbolType(type_);
    auto fillSymbolRecord = [&](OdDgDetailingSymbolXAttribute& r) {
        r.setSymbolType(static_cast<OdUInt16>(type_));
        if (writeRadius) r.setValueB2(detailRadius_);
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
    owner_->removeXAttributes(dgn::xattrids::kDetailingSymbol);
    for (const OdDgXAttributePtr& x : records) owner_->addXAttribute(dgn::xattrids::kDetailingSymbol, x.get());
    if (!symbolPresent) {
        OdDgDetailingSymbolXAttributePtr r = OdDgDetailingSymbolXAttribute::createObject();
        r->setRecordKind(2);
        fillSymbolRecord(*r);
        owner_->addXAttribute(dgn::xattrids::kDetailingSymbol, r.get());
    }
    if (!sizePresent) {
        OdDgDetailingSymbolXAttributePtr r = OdDgDetailingSymbolXAttribute::createObject();
        r->setRecordKind(1);
        if (writeSize) r->setValueA(sizeFactor_);
        owner_->addXAttribute(dgn::xattrids::kDetailingSymbol, r.get());
    }
    if (markers.isEmpty()) {
        OdDgProxyXAttributePtr marker = OdDgProxyXAttribute::createObject();
        marker->setHandlerId(dgn::xattrids::kDetailingSymbolMarker);
        marker->setXAttrId(1);
        marker->setData(OdBinaryData{0x01, 0x00, 0x00, 0x57, 0xFF, 0xFF, 0xFF, 0xFF});
        owner_->addXAttribute(dgn::xattrids::kDetailingSymbolMarker, marker.get());
    }
}
