// linkages: per element record of a V8 design file, each linkage as the element hands it out (its
// primary id, class and decoded fields, every byte for the classes that keep their data as read)
// and each X-attribute (handler, id, class, and its XML text or its bytes).

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"
#include "element_text.h"

namespace dgn::inspect {
namespace {

// Walks the block tree of a design depth first and prints its element records with their linkages
// and X-attributes. walk pairs an element chunk with its X-attribute chunk and hands each record's
// bytes to printRecord, which builds the element, sends its linkages through fields and its
// X-attributes through printXAttribute. A record that fails to load with an OdError costs one
// error line and the walk goes on. Reals are written with 17 significant digits, enough to read
// back the same double.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The decoded fields of the fixed layouts; every data byte of the others.
std::string fields(const OdDgAttributeLinkage* l) {
    // The buffer takes only labels and numbers. Texts, byte dumps and lists have no fixed length,
    // so they are joined on as strings and cannot be cut short by it.
    char buf[160];
    // The tests run in order and the first class that fits decides the output, so moving one can
    // change what a linkage prints as.
    if (auto t = OdDgThicknessLinkage::queryPtr(l)) return "thickness=" + number(t->getThickness());
    if (auto s = OdDgStringLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf, "string_id=%u text=", s->getStringId());
        // The inner parentheses make a string first; buf and a literal are both plain character
        // pointers and could not be added.
        return buf + ("\"" + text(s->getString()) + "\"");
    }
    if (auto n = OdDgNoteLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf, "note_kind=%u", n->noteKind());
        return buf;
    }
    if (auto d = OdDgDMRSLinkage::queryPtr(l)) {
        // Only the low 16 bits of the header word are kept, to fit four hex digits: 0x12348001
        // prints as 0x8001.
        std::snprintf(buf, sizeof buf, "flags=0x%04x table=%u row_key=0x%06x row_type=%u",
                      d->getHeader().getWord() & 0xFFFFu, d->getTableNumber(), d->getRowKey(), d->getRowType());
        return buf;
    }
    if (auto d = OdDgDBLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf, "database_type=%u table=%u row_key=%u", d->getDatabaseType(),
                      d->getTableNumber(), d->getRowKey());
        return buf;
    }
    if (auto m = OdDgMaterialLinkage::queryPtr(l)) {
        // The leading space separates this part from the name, which is put in front of it.
        std::snprintf(buf, sizeof buf, " material_number=%u", m->getMaterialNumber());
        return "material_name=\"" + text(m->getMaterialName()) + "\"" + buf;
    }
    if (auto d = OdDgDoubleArrayLinkage::queryPtr(l)) {
        std::string values;
        for (OdUInt32 i = 0; i < d->getValueCount(); ++i) values += (i ? "," : "") + number(d->getValue(i));
        std::snprintf(buf, sizeof buf, "number=%u values=", d->getNumber());
        return buf + values;
    }
    if (auto b = OdDgByteArrayLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf, "leading=%u second=%u bytes=", b->getLeadingNumber(), b->secondNumber());
        return buf + hex(b->getBytes());
    }
    if (auto m = OdDgBitMaskLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf, "mask_kind=%u mask_number=%u mask=", m->getMaskKind(), m->getMaskNumber());
        return buf + hex(m->getMaskBytes());
    }
    if (auto w = OdDgTextWhiteSpaceLinkage::queryPtr(l)) return "codes=" + text(w->getCodesText());
    if (auto c = OdDgBoundaryClipLinkage::queryPtr(l)) {
        const OdGePoint3d o = c->getOrigin();
        std::string points;
        // Points are x,y pairs parted by semicolons, as in 1,2;3,4; only the origin carries a z.
        for (OdUInt32 i = 0; i < c->getPointCount(); ++i)
            points += (i ? ";" : "") + number(c->getPoint(i).x) + "," + number(c->getPoint(i).y);
        return "origin=" + number(o.x) + "," + number(o.y) + "," + number(o.z) + " points=" + points;
    }
    if (auto b = OdDgBrepLinkage::queryPtr(l)) {
        std::snprintf(buf, sizeof buf, "a=%u b=%u c=", b->getA(), b->getB());
        return buf + number(b->getC());
    }
    // An empty result means that there are no typed fields to show, and the linkage falls through
    // to its raw bytes.
    if (std::string typed = typedLinkageFields(l); !typed.empty()) return typed;
    return "raw=" + hex(l->getData());
}

void printXAttribute(const OdDgXAttribute* x) {
    std::printf("    xattribute handler=0x%08x id=%u class=%s", x->getHandlerId(), x->getXAttrId(),
                text(x->isA()->name()).c_str());
    OdDgXmlXAttributePtr xml = OdDgXmlXAttribute::queryPtr(x);
    // XML that was not decoded is printed as size and bytes, like any other X-attribute, so its
    // content still shows.
    if (xml && xml->decoded())
        std::printf(" text=\"%s\"\n", text(xml->getXmlString()).c_str());
    else
        std::printf(" size=%d raw=%s\n", x->getData().size(), hex(x->getData()).c_str());
}

void printRecord(OdUInt32 index, const OdUInt8* bytes, OdUInt32 available, const OdDgXAttributeChunk* xattributes) {
    OdDgElementPtr element;
    try {
        element = loadElementRecord(bytes, available);
    } catch (const OdError& e) {
        // Only this record is given up. The index comes from the caller's loop, so later records
        // keep their numbers.
        std::printf("  record %u error=%d\n", index, static_cast<int>(e.code()));
        return;
    }
    CDGElementGeneral* impl = generalImpl(element);
    const OdUInt64 handle = impl->header().elementId;
    std::printf("  record %u handle=0x%llx class=%s\n", index, static_cast<unsigned long long>(handle),
                text(element->isA()->name()).c_str());
    OdDgAttributeLinkagePtrArray linkages;
    element->getLinkages(linkages);
    const auto& entries = impl->linkageMap().entries();
    // Linkages and map entries are read with the same index. This relies on getLinkages returning
    // one linkage per entry, in entry order; otherwise an id and size would stand beside another
    // linkage's class.
    for (int i = 0; i < linkages.size(); ++i)
        std::printf("    linkage id=%u size=%u class=%s %s\n", entries[static_cast<size_t>(i)].key,
                    entries[static_cast<size_t>(i)].bytes.size(), text(linkages[i]->isA()->name()).c_str(),
                    fields(linkages[i]).c_str());
    // Without an X-attribute chunk, or without a set for this handle, the record ends here and its
    // element links are not printed either.
    if (!xattributes) return;
    OdDgXAttributeSetPtr set = xattributes->findSet(handle);
    if (!set) return;
    // The element was built from its record bytes alone. The set found by its handle has to be
    // attached before getXAttributes can list it.
    impl->setXAttributeSet(set);
    OdDgXAttributePtrArray list;
    element->getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) printXAttribute(x);
    printElementLinks(element.get(), 2);
}

// The element chunks of a block and its sub-blocks, each with the X-attribute chunk of its name in
// the block's X-attribute sibling ("Dgn^G" and "Dgn^GA").
void walk(const OdDgBaseBlock* block, const OdDgBaseBlock* parent, const std::string& path) {
    // The partner chunks are sought through the parent, which is null for the root block.
    const dgn::XAttributeChunks partners(parent, block);
    for (OdUInt32 i = 0; i < block->numChunks(); ++i) {
        OdDgElementChunkPtr chunk = OdDgElementChunkPtr::query(block->getChunkAt(i));
        // Chunks of other kinds give null here and print nothing.
        if (!chunk) continue;
        std::printf("%s%s\n", path.c_str(), text(chunk->getName()).c_str());
        const OdDgXAttributeChunk* xattributes = partners.partnerOf(chunk);
        for (OdUInt32 r = 0; r < chunk->numRecords(); ++r) {
            const OdUInt32 offset = chunk->recordOffsets()[r];
            // The size passed is what is left of the chunk, not the record's own length: a record
            // at offset 40 in a chunk of 100 bytes gets 60.
            printRecord(r, chunk->data() + offset, chunk->size() - offset, xattributes);
        }
    }
    for (OdUInt32 i = 0; i < block->numBlocks(); ++i) {
        OdDgBaseBlockPtr sub = block->getBlockAt(i);
        // This block becomes the parent of the next level, and the path grows with it: a sub-block
        // B under A/ prints its chunks under A/B/.
        walk(sub, block, path + text(sub->getName()) + "/");
    }
}

}  // namespace

int linkages(const Args& args) {
    if (args.size() != 1) return 1;
    return withDesign(args[0], [](const OdDgFile* file) { walk(file, nullptr, ""); });
}

}  // namespace dgn::inspect
