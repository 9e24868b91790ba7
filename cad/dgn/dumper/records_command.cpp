// records: every element record of a V8 design file with its header, range, class, linkages and
// X-attributes, components indented under the complex header that holds them; with --rewrite,
// each record written back in memory and compared with what was read.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "dgn/dgn.h"
#include "element_text.h"

namespace dgn::inspect {
namespace {

OdUInt64 le64(const OdUInt8* p) {
    OdUInt64 v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// A real the reader takes as 0 (a NaN, an infinity or a denormal), which is written back as 0.
bool realReadAsZero(const OdUInt8* p) {
    const OdUInt64 bits = le64(p);
    const unsigned exponent = static_cast<unsigned>(bits >> 52 & 0x7FF);
    return (exponent == 0 || exponent == 0x7FF) && bits != 0 && bits != 0x8000000000000000ull;
}

// A rotation whose four reals all read as 0 (zeros, NaNs, infinities or denormals): the reader
// takes it as no rotation, which is written back as (1, 0, 0, 0).
bool rotationReadAsNone(const OdUInt8* read, const OdUInt8* written) {
    for (int i = 0; i < 4; ++i) {
        const unsigned exponent = static_cast<unsigned>(le64(read + 8 * i) >> 52 & 0x7FF);
        if (exponent != 0 && exponent != 0x7FF) return false;
    }
    if (le64(written) != 0x3FF0000000000000ull) return false;
    return std::all_of(written + 8, written + 32, [](OdUInt8 v) { return v == 0; });
}

// The record written back against the record read, both in their normal form: "same"; "same
// after repairs: ..." when every difference is a repair the reader makes on purpose (an attribute
// index of 0 taken as the words to follow, a NaN, infinite or denormal real read as 0, a rotation
// of no length read as none); else "differs at N".
std::string rewriteVerdict(const OdBinaryData& read, const OdBinaryData& written, bool attributeIndexRepaired) {
    const OdInt64 first = firstDifference(read, written);
    if (first < 0) return "same";
    if (read.size() != written.size()) return "differs at " + std::to_string(first);
    const OdUInt32 n = read.size();
    const OdUInt8* a = read.getPtr();
    const OdUInt8* b = written.getPtr();
    bool index = false;
    OdUInt32 reals = 0;
    OdUInt32 rotations = 0;
    for (OdUInt32 i = static_cast<OdUInt32>(first); i < n;) {
        if (a[i] == b[i]) {
            ++i;
            continue;
        }
        if (attributeIndexRepaired && i >= 12 && i < 16) {
            index = true;
            i = 16;
            continue;
        }
        // The real that holds this byte, read as 0 and written as 0.
        OdUInt32 k = i >= 7 ? i - 7 : 0;
        for (; k <= i && k + 8 <= n; ++k)
            if (realReadAsZero(a + k) && std::all_of(b + k, b + k + 8, [](OdUInt8 v) { return v == 0; })) break;
        if (k <= i && k + 8 <= n) {
            ++reals;
            i = k + 8;
            continue;
        }
        // Or the rotation that holds it, read as none.
        for (k = i >= 31 ? i - 31 : 0; k <= i && k + 32 <= n; ++k)
            if (rotationReadAsNone(a + k, b + k)) break;
        if (k > i || k + 32 > n) return "differs at " + std::to_string(i);
        ++rotations;
        i = k + 32;
    }
    std::vector<std::string> said;
    if (index) said.push_back("attribute index 0 written as the words to follow");
    if (reals)
        said.push_back(std::to_string(reals) + (reals == 1 ? " real" : " reals") +
                       " written as 0 (NaN, infinite or denormal as read)");
    if (rotations)
        said.push_back(std::to_string(rotations) + (rotations == 1 ? " rotation" : " rotations") +
                       " of no length written as none");
    std::string out = "same after repairs:";
    for (std::size_t m = 0; m < said.size(); ++m) out += (m ? ", " : " ") + said[m];
    return out;
}

// What a linkage object shows beyond its id and size: typed values where its class is built.
std::string describe(const OdDgAttributeLinkage* linkage) {
    char buf[128];
    if (auto s = OdDgStringLinkage::queryPtr(linkage)) {
        std::snprintf(buf, sizeof buf, "string id=%u text=", s->getStringId());
        return buf + ("\"" + text(s->getString()) + "\"");
    }
    if (auto t = OdDgThicknessLinkage::queryPtr(linkage)) {
        std::snprintf(buf, sizeof buf, "thickness=%.17g", t->getThickness());
        return buf;
    }
    if (auto b = OdDgBrepLinkage::queryPtr(linkage)) {
        std::snprintf(buf, sizeof buf, "brep a=%u b=%u c=%.17g", b->getA(), b->getB(), b->getC());
        return buf;
    }
    // Long data shows its first 16 bytes and its length.
    const OdBinaryData data = linkage->getData();
    if (data.size() <= 16) return "raw=" + hex(data);
    OdBinaryData head;
    head.resize(16);
    std::copy(data.begin(), data.begin() + 16, head.asArrayPtr());
    std::snprintf(buf, sizeof buf, "...(%d bytes)", data.size());
    return "raw=" + hex(head) + buf;
}

// A complex header shows the element count its record states and the records found below it.
std::string componentCounts(const ComponentTreeEntry& place) {
    if (!place.header && !place.error) return std::string();
    char buf[96];
    std::snprintf(buf, sizeof buf, " components=%u found=%llu", place.stated,
                  static_cast<unsigned long long>(place.found));
    std::string out = buf;
    if (place.error) out += " components-error=" + std::to_string(place.error);
    return out;
}

// A graphics element's drawn extents, "-" when it has none (35); nothing for other elements.
std::string extentsField(const OdDgElement* element) {
    const OdDgGraphicsElement* graphics = dynamic_cast<const OdDgGraphicsElement*>(element);
    if (!graphics) return std::string();
    OdGeExtents3d e;
    OdResult rc;
    try {
        rc = graphics->calculateExtents(e);
    } catch (const OdError& error) {
        return " extents-error=" + std::to_string(static_cast<int>(error.code()));
    }
    if (rc != eOk) return " extents=-";
    char buf[160];
    std::snprintf(buf, sizeof buf, " extents=%.17g,%.17g,%.17g,%.17g,%.17g,%.17g", e.minPoint().x, e.minPoint().y,
                  e.minPoint().z, e.maxPoint().x, e.maxPoint().y, e.maxPoint().z);
    return buf;
}

// Components stand two columns right of the header that holds them; what belongs to a record
// (its linkages, X-attributes, rewrite) two columns right of the record.
void printRecord(OdUInt32 index, OdUInt32 offset, const OdUInt8* bytes, OdUInt32 available,
                 const OdDgXAttributeChunk* xattributes, bool rewrite, const ComponentTreeEntry& place,
                 LoadGaps& gaps) {
    const std::string indent(2 * place.depth, ' ');
    std::printf("%s  record %u offset=%u", indent.c_str(), index, offset);
    OdDgElementPtr element;
    RecordFacts f;
    try {
        f = inspectRecord(bytes, available);
        element = loadElementRecord(bytes, available);
    } catch (const OdError& e) {
        std::printf(" error=%d\n", static_cast<int>(e.code()));
        gaps.dropRecords(OdString(u"unreadable record: ") + e.description(), offset);
        return;
    }
    if (f.attributeIndexRepaired) gaps.repairRecord(OdString(u"attribute index 0, read without linkages"), offset);
    const CDGElementGeneral* impl = generalImpl(element);
    std::printf(" size=%u type=%d level=%u 3d=%d complex=%d", f.size, static_cast<int>(f.type & 0xFFFF), f.level,
                f.is3d ? 1 : 0, f.complex ? 1 : 0);
    if (f.display) {
        const OdInt64* r = impl->header().getRangeData();
        std::printf(" range=%lld,%lld,%lld,%lld,%lld,%lld", static_cast<long long>(r[0]), static_cast<long long>(r[1]),
                    static_cast<long long>(r[2]), static_cast<long long>(r[3]), static_cast<long long>(r[4]),
                    static_cast<long long>(r[5]));
    } else {
        std::printf(" range=none");
    }
    std::printf(" class=%s", element->isA() ? text(element->isA()->name()).c_str() : "?");
    if (const OdBinaryData* body = rawBodyOf(element)) std::printf(" body=%u", body->size());
    if (impl->keepsRawLinkageArea()) std::printf(" linkages=raw:%u", impl->rawLinkageArea().size());
    std::printf("%s%s\n", extentsField(element.get()).c_str(), componentCounts(place).c_str());
    std::fputs(matrixRecordLines(element.get(), indent).c_str(), stdout);
    std::fputs(multilineRecordLines(element.get(), indent).c_str(), stdout);
    OdDgAttributeLinkagePtrArray linkages;
    element->getLinkages(linkages);
    const auto& entries = impl->linkageMap().entries();
    for (int i = 0; i < linkages.size(); ++i)
        std::printf("%s    linkage id=%u size=%u %s\n", indent.c_str(), entries[static_cast<size_t>(i)].key,
                    entries[static_cast<size_t>(i)].bytes.size(), describe(linkages[i]).c_str());
    if (xattributes) {
        if (OdDgXAttributeSetPtr set = xattributes->findSet(le64(bytes + 20))) {
            CDGElementGeneral* writable = generalImpl(element);
            writable->setXAttributeSet(set);
            OdDgXAttributePtrArray list;
            element->getXAttributes(list);
            // The size as stored: a typed object may write its data in another form.
            for (int i = 0; i < list.size(); ++i)
                std::printf("%s    xattribute handler=%u id=%u size=%u class=%s\n", indent.c_str(),
                            list[i]->getHandlerId(), list[i]->getXAttrId(), set->records[i].xAttrData.size(),
                            text(list[i]->isA()->name()).c_str());
        }
    }
    if (rewrite) {
        const OdBinaryData written = writeElementRecord(element);
        const OdBinaryData a = normalizedRecord(bytes, f.size);
        const OdBinaryData b = normalizedRecord(written.getPtr(), written.size());
        // Reals read as 0 are said on the record's line only: every reading command takes them so,
        // and a listing's exit status does not hang on its rewrite.
        std::printf("%s    rewrite %s\n", indent.c_str(), rewriteVerdict(a, b, f.attributeIndexRepaired).c_str());
    }
}

void printBlock(const OdDgBaseBlock* block, const OdDgBaseBlock* parent, const std::string& path, bool rewrite,
                LoadGaps& gaps) {
    const dgn::XAttributeChunks partners(parent, block);
    for (OdUInt32 i = 0; i < block->numChunks(); ++i) {
        OdDgElementChunkPtr chunk = OdDgElementChunkPtr::query(block->getChunkAt(i));
        if (!chunk) continue;
        std::printf("%s%s records=%u\n", path.c_str(), text(chunk->getName()).c_str(), chunk->numRecords());
        gaps.stream = OdString::fromUtf8(path) + chunk->getName();
        // Records the index stopped before are not listed: said, as the load says it.
        OdUInt64 first = 0;
        if (const OdUInt64 past = recordsPastIndex(*chunk, first))
            gaps.dropRecords(
                OdString(u"not listed: past the chunk's count, a damaged record start or the end of its data"), first,
                past);
        else if (chunk->storedCount() != chunk->numRecords() && chunk->size() > 16)
            gaps.repairRecord(OdString(u"the chunk's record count is not the records it holds"), 0);
        const OdDgXAttributeChunk* xattributes = partners.partnerOf(chunk);
        std::vector<ComponentTreeRecord> records;
        for (OdUInt32 r = 0; r < chunk->numRecords(); ++r) {
            const OdUInt32 offset = chunk->recordOffsets()[r];
            records.push_back({chunk->data() + offset, chunk->size() - offset});
        }
        const std::vector<ComponentTreeEntry> tree = componentTree(records);
        for (OdUInt32 r = 0; r < chunk->numRecords(); ++r) {
            const OdUInt32 offset = chunk->recordOffsets()[r];
            printRecord(r, offset, chunk->data() + offset, chunk->size() - offset, xattributes, rewrite, tree[r], gaps);
            if (tree[r].header && tree[r].stated > tree[r].found)
                gaps.repairRecord(OdString(u"a complex header claims more components than follow it"), offset);
            if (tree[r].error == eInvalidInput)
                gaps.repairRecord(OdString(u"a complex header nested deeper than 64 or inside itself holds nothing"),
                                  offset);
        }
    }
    for (OdUInt32 i = 0; i < block->numBlocks(); ++i) {
        OdDgBaseBlockPtr sub = block->getBlockAt(i);
        printBlock(sub, block, path + text(sub->getName()) + "/", rewrite, gaps);
    }
}

}  // namespace

int records(const Args& args) {
    if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "--rewrite")) return 1;
    const bool rewrite = args.size() == 2;
    LoadGaps gaps;
    const int rc = withDesign(args[0], [&](const OdDgFile* file) { printBlock(file, nullptr, "", rewrite, gaps); });
    // Exit 4 as for a load: what was not listed or was listed after a repair, one warning a kind.
    const bool damaged = gaps.recordsDropped || gaps.recordsRepaired;
    gaps.tellDamage();
    return rc ? rc : damaged ? 4 : 0;
}

}  // namespace dgn::inspect
