/*
 * Decodes the parts of a V8 design that arrive as raw little-endian bytes and tallies whatever
 * cannot be read. Summary streams become a property map, from which the thumbnail is then taken.
 * An element chunk runs through one pass: its records are arranged as a component tree, each is
 * loaded, promoted and entered in the database, then it joins its complex header or the model.
 * Losses and repairs gather in one LoadGaps, whose current stream must be set before a chunk is
 * read and whose summary is told afterwards. Lookups of chunks by name borrow pointers from the
 * block they index.
 */
#include "design_load.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cadkit/path_policy.h"
#include "database.h"
#include "../elements/complex.h"
#include "../elements/component_tree.h"
#include "../elements/element_record.h"
#include "../file/ole2_storage.h"
#include "../models/model.h"
#include "platform/common/byte_order.h"

namespace dgn {
namespace {

// The type tags readValue keeps. A property with another tag is left out of the map without an
// error.
enum VarType : OdUInt16 {
    kVtI2 = 2,
    kVtI4 = 3,
    kVtR8 = 5,
    kVtBool = 11,
    kVtUi4 = 19,
    kVtI8 = 20,
    kVtUi8 = 21,
    kVtLpStr = 30,
    kVtLpWStr = 31,
    kVtFileTime = 64,
    kVtCf = 71,
};

// Reads `chars` two-byte units, so the caller must have checked that 2 * chars bytes are there.
// Trailing zeros are trimmed, and the string is handed on by pointer, so a zero in the middle ends
// the text too.
OdString wideText(const OdUInt8* p, OdUInt32 chars) {
    std::u16string s;
    s.reserve(chars);
    for (OdUInt32 i = 0; i < chars; ++i) s.push_back(static_cast<char16_t>(load_le16(p + 2 * i)));
    while (!s.empty() && s.back() == 0) s.pop_back();
    return OdString(s.c_str());
}

// Text of the section's code page: UTF-8 for 65001, UTF-16LE for 1200 (`n` counts bytes either
// way), otherwise one character per byte.
OdString eightBitText(const OdUInt8* p, OdUInt32 n, OdUInt32 codePage) {
    // The byte count is halved for UTF-16, so an odd last byte is ignored. This goes before the
    // trimming below, which would cut the zero high byte off a final Latin letter.
    if (codePage == 1200) return wideText(p, n / 2);
    while (n > 0 && p[n - 1] == 0) --n;
    if (codePage == 65001) return OdString::fromUtf8(std::string(reinterpret_cast<const char*>(p), n));
    std::u16string s;
    s.reserve(n);
    for (OdUInt32 i = 0; i < n; ++i) s.push_back(static_cast<char16_t>(p[i]));
    return OdString(s.c_str());
}

// The value at `at` of a section of `size` bytes; false when it does not fit or is not kept.
bool readValue(const OdUInt8* section, OdUInt64 size, OdUInt64 at, OdUInt32 codePage, PropertyValue& v) {
    // A value needs its 4-byte type word and at least 4 bytes of body, even a 2-byte integer. `at`
    // comes from a 32-bit field, so the 64-bit sum cannot wrap.
    if (at + 8 > size) return false;
    const OdUInt8* p = section + at;
    v.type = load_le16(p);
    // Bytes after the type word, at least 4 by the check above, so `left - 4` below cannot wrap.
    // With a section of 40 bytes and a value at 24, left is 12 and a string may hold 8 bytes after
    // its length word.
    const OdUInt64 left = size - at - 4;
    const OdUInt8* body = p + 4;
    switch (v.type) {
        case kVtI2: v.integer = static_cast<OdInt16>(load_le16(body)); return true;
        case kVtI4: v.integer = static_cast<OdInt32>(load_le32(body)); return true;
        case kVtUi4: v.integer = load_le32(body); return true;
        case kVtBool: v.integer = load_le16(body) != 0; return true;
        case kVtR8:
        case kVtI8:
        case kVtUi8:
        case kVtFileTime: {
            if (left < 8) return false;
            const OdUInt64 raw = load_le64(body);
            // `raw` already has the host's byte order, so copying its bits gives the double; a
            // cast would convert the number instead.
            if (v.type == kVtR8)
                std::memcpy(&v.real, &raw, sizeof raw);
            else
                v.integer = static_cast<OdInt64>(raw);
            return true;
        }
        case kVtLpStr: {
            const OdUInt64 n = load_le32(body);
            if (n > left - 4) return false;
            v.text = eightBitText(body + 4, static_cast<OdUInt32>(n), codePage);
            return true;
        }
        case kVtLpWStr: {
            const OdUInt64 n = load_le32(body);
            // The length counts characters here, not bytes. The product is taken in 64 bits, so a
            // claim of 0xFFFFFFFF characters is refused and does not wrap to a small number.
            if (n * 2 > left - 4) return false;
            v.text = wideText(body + 4, static_cast<OdUInt32>(n));
            return true;
        }
        case kVtCf: {
            const OdUInt64 n = load_le32(body);
            if (n > left - 4) return false;
            v.bytes.resize(static_cast<int>(n));
            if (n) std::memcpy(v.bytes.asArrayPtr(), body + 4, static_cast<size_t>(n));
            return true;
        }
        default: return false;
    }
}

}  // namespace

PropertyMap readPropertySet(const OdUInt8* data, OdUInt64 size) {
    // Header: byte order, version, system, class id, set count, then the first set's format id
    // and the offset of its section.
    if (!data || size < 48 || load_le16(data) != 0xFFFE || load_le32(data + 24) == 0) throw OdError(eInvalidInput);
    const OdUInt64 sectionAt = load_le32(data + 44);
    // The first test must come first: it keeps the subtraction in the second from wrapping. The 8
    // bytes are the section's own size and property count.
    if (sectionAt > size || size - sectionAt < 8) throw OdError(eInvalidInput);
    const OdUInt8* section = data + sectionAt;
    // The section's stated size is cut to what the stream holds, so a stream that lost its tail
    // still gives the values that remain whole.
    const OdUInt64 sectionSize = std::min<OdUInt64>(load_le32(section), size - sectionAt);
    const OdUInt64 count = load_le32(section + 4);
    // Each table entry takes 8 bytes after the 8-byte section header: a section of 40 bytes can
    // list at most 4 properties. Dividing avoids a product of the untrusted count.
    if (sectionSize < 8 || count > (sectionSize - 8) / 8) throw OdError(eInvalidInput);
    // The code page (property 1) decides how 8-bit strings read, wherever it stands.
    OdUInt32 codePage = 1252;
    for (OdUInt64 i = 0; i < count; ++i) {
        const OdUInt8* entry = section + 8 + 8 * i;
        PropertyValue v;
        // A code page stored as a signed 16-bit value comes back negative: 65001 is read as -535,
        // and the cast to 16 unsigned bits restores 65001. If property 1 appears twice, the later
        // readable one counts.
        if (load_le32(entry) == 1 && readValue(section, sectionSize, load_le32(entry + 4), codePage, v))
            codePage = static_cast<OdUInt16>(v.integer);
    }
    PropertyMap out;
    for (OdUInt64 i = 0; i < count; ++i) {
        const OdUInt8* entry = section + 8 + 8 * i;
        const OdUInt32 id = load_le32(entry);
        if (id == 0) continue;  // the dictionary of names
        PropertyValue v;
        // Value offsets count from the start of the section, not of the stream. For a repeated id
        // the last readable value replaces the earlier ones.
        if (readValue(section, sectionSize, load_le32(entry + 4), codePage, v)) out[id] = std::move(v);
    }
    return out;
}

bool thumbnailOf(const PropertyMap& properties, OdBinaryData& picture) {
    // Cleared first, so that every false return leaves the caller with an empty picture.
    picture = OdBinaryData();
    const auto it = properties.find(kPropThumbnail);
    if (it == properties.end() || it->second.type != kVtCf) return false;
    const OdBinaryData& blob = it->second.bytes;
    // A blob of 8 bytes or fewer has no picture behind its two leading words, and is refused
    // before either is read.
    if (blob.size() <= 8 || static_cast<OdInt32>(load_le32(blob.getPtr())) != -1) return false;
    const OdUInt32 format = load_le32(blob.getPtr() + 4);
    if (format != 8 && format != 2) return false;
    picture.resize(blob.size() - 8);
    std::memcpy(picture.asArrayPtr(), blob.getPtr() + 8, static_cast<size_t>(picture.size()));
    return true;
}

OdUInt32 readSignatureStream(const OdUInt8* data, OdUInt64 size, const SignatureKey& key) {
    if (!data || key.text.getLength() != 9) return 0;
    OdUInt8 prev = key.seed;
    OdUInt64 at = 0;
    // Does not check the end of the data; the size tests before the two loops do that, for 9 bytes
    // and then for 13.
    const auto next = [&]() {
        const OdUInt8 b = data[at++];
        // The chain runs on the stored byte, not the plain one. With seed 0x33, k1 0x5A and k2
        // 0x11, the byte 0xD4 gives 0x8E, then 0x7D, then 0x4E, which is 'N'; prev is then 0xD4.
        const OdUInt8 plain = static_cast<OdUInt8>(prev ^ static_cast<OdUInt8>((b ^ key.k1) - key.k2));
        prev = b;
        return plain;
    };
    if (size < 9) return 0;
    for (int i = 0; i < 9; ++i)
        if (next() != key.text.c_str()[i]) return 0;
    // Tested only after the text matched, with `at` standing at 9. A stored value of 0 looks the
    // same to the caller as a failure.
    if (size < 13) return 0;
    OdUInt32 value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<OdUInt32>(next()) << (8 * i);
    return value;
}

void LoadGaps::leaveOut(const OdString& path, const char* why) {
    // Listing the stream is what makes partial() true. The warning goes out at once, unlike those
    // for records, which wait for tellDamage.
    streams.push_back(path);
    cadkit::warning(OdString(u"the stream ") + path + OdString(u" was left out: ") + OdString::fromUtf8(why));
}

void LoadGaps::note(const OdString& what, bool dropped, OdUInt64 offset, OdUInt64 n) {
    // A kind is its text together with dropped or repaired. Later cases only add to the count, so
    // the stream and offset stay those of the first, even when the damage goes on in another
    // stream.
    for (auto& [name, kind] : kinds_)
        if (kind.dropped == dropped && name == what) {
            kind.records += n;
            return;
        }
    kinds_.push_back({what, Kind{dropped, n, stream, offset}});
}

void LoadGaps::dropRecords(const OdString& why, OdUInt64 offset, OdUInt64 n) {
    if (n == 0) return;
    recordsDropped += n;
    note(why, true, offset, n);
}

void LoadGaps::repairRecord(const OdString& what, OdUInt64 offset) {
    ++recordsRepaired;
    note(what, false, offset, 1);
}

void LoadGaps::tellDamage() {
    for (const auto& [what, kind] : kinds_) {
        char head[96];
        std::snprintf(head, sizeof head, "%llu record%s %s", static_cast<unsigned long long>(kind.records),
                      kind.records == 1 ? "" : "s", kind.dropped ? "dropped" : "repaired");
        char where[64];
        std::snprintf(where, sizeof where, " at offset 0x%llX of ", static_cast<unsigned long long>(kind.offset));
        cadkit::warning(OdString::fromUtf8(head) + OdString(u" (") + what + OdString(u"), the first") +
                        OdString::fromUtf8(where) + (kind.stream.isEmpty() ? OdString(u"the design") : kind.stream));
    }
    // Only the kinds are forgotten, so a second call repeats nothing. The record totals and the
    // stream list stay, and partial() answers as before.
    kinds_.clear();
}

ChunksByName::ChunksByName(const OdDgBaseBlock* block) {
    if (!block) return;
    chunks_.reserve(block->numChunks());
    for (OdUInt32 i = 0; i < block->numChunks(); ++i) {
        const OdDgBaseChunkPtr chunk = block->getChunkAt(i);
        // emplace leaves an existing entry alone, which is how the first chunk of a name wins. The
        // map stores a bare pointer, so the block must outlive this object.
        chunks_.emplace(toU16(chunk->getName()), chunk.get());
    }
}

const OdDgBaseChunk* ChunksByName::find(const OdString& name) const {
    const auto found = chunks_.find(toU16(name));
    return found == chunks_.end() ? nullptr : found->second;
}

// sibling_ is declared before chunks_ and so is set first; swapping the members would index an
// unset pointer. Holding the sibling here also keeps the indexed chunks alive. Without a parent,
// an element block or a sibling, every lookup finds nothing.
XAttributeChunks::XAttributeChunks(const OdDgBaseBlock* parent, const OdDgBaseBlock* elementBlock)
    : sibling_(parent && elementBlock ? parent->findBlock(elementBlock->getName() + OdString(u"A"))
                                      : OdDgBaseBlockPtr()),
      chunks_(sibling_.get()) {}

const OdDgXAttributeChunk* XAttributeChunks::partnerOf(const OdDgBaseChunk* chunk) const {
    // The cast gives null both for a missing name and for a chunk of another class under that
    // name.
    return chunk ? dynamic_cast<const OdDgXAttributeChunk*>(chunks_.find(chunk->getName())) : nullptr;
}

OdString handleText(OdUInt64 handle) {
    // Room for the 16 digits of the largest handle and the ending zero.
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(handle));
    return OdString::fromUtf8(text);
}

namespace {

OdString because(const char* what, const OdError& e) {
    return OdString::fromUtf8(what) + OdString(u": ") + e.description();
}

}  // namespace

namespace {
// The most bytes a writer puts in one element chunk before it starts the next.
constexpr OdUInt64 kLargestWrittenChunk = 0x80000;
}  // namespace

OdUInt64 recordsPastIndex(const OdDgElementChunk& chunk, OdUInt64& first) {
    const OdUInt32 n = chunk.numRecords();
    const OdUInt8* p = chunk.data();
    const OdUInt64 size = chunk.size();
    // Records start after 16 bytes of chunk header, so this is where the walk begins when the
    // index is empty.
    OdUInt64 offset = 16;
    if (n) {
        const OdUInt32 last = chunk.recordOffsets()[n - 1];
        // A record is 4 bytes plus twice the word count at its offset 8: a count of 16 makes 36
        // bytes. This gives the end of the last indexed record.
        offset = last + 4 + 2 * static_cast<OdUInt64>(load_le32(p + last + 8));
    }
    first = offset;
    OdUInt64 found = 0;
    const OdUInt64 left = offset < size ? size - offset : 0;
    while (offset < size) {
        ++found;
        // Fewer than 12 bytes cannot hold the length word, so the rest counts as one record.
        // Otherwise each step moves at least 4 bytes, so the walk ends even on zeros.
        if (offset + 12 > size) break;
        offset += 4 + 2 * static_cast<OdUInt64>(load_le32(p + offset + 8));
    }
    // A damaged length or data cut short hides the records after it: the count says how many were
    // meant. Writers keep the count twice (at 0 and 12); when the two agree it is taken whole (a
    // chunk cut short, at a record's end too, lost every record its count names past the index)
    // while a chunk that size or a writer's largest could have held that many records of 36
    // bytes; a count past that is no measure, and what the walk found is what was lost. When they
    // disagree the count goes only as far as the bytes left could hold records of 36 bytes.
    const OdUInt32 claimed = chunk.storedCount();
    if (claimed > n) {
        const bool countsAgree = size >= 16 && load_le32(p + 12) == claimed;
        // For chunks up to 0x80000 bytes this is 14563 records. Agreeing counts of 10 with 7
        // indexed and no bytes left report 3 lost. Disagreeing ones claiming 1000, with 7 indexed
        // and 360 bytes left, report at least 10, since 360 / 36 is less than 993.
        const OdUInt64 most = std::max<OdUInt64>(size, kLargestWrittenChunk) / 36;
        if (countsAgree && claimed <= most)
            found = std::max<OdUInt64>(found, claimed - n);
        else if (!countsAgree && left)
            found = std::max<OdUInt64>(found, std::min<OdUInt64>(claimed - n, left / 36));
    }
    return found;
}

void readChunkElements(const OdDgElementChunk& chunk, const OdDgXAttributeChunk* xattributes, OdDgDatabase* database,
                       OdDgModel* model, std::vector<OdDgElementId>* ids, LoadGaps& gaps, bool control) {
    const detail::RecordLoader loadRecord = detail::recordLoader();
    // Checked before any record is touched, so a missing loader leaves the database unchanged.
    if (!loadRecord) throw OdError(eNotInitializedYet, OdString(u"TG_Db"));
    const OdUInt32 n = chunk.numRecords();
    std::vector<ComponentTreeRecord> records;
    records.reserve(n);
    for (OdUInt32 r = 0; r < n; ++r) {
        const OdUInt32 offset = chunk.recordOffsets()[r];
        // The bytes stay in the chunk, and the length given is all that follows the record's
        // start, not the record's own. Every record is collected first because the tree is worked
        // out from the whole list.
        records.push_back({chunk.data() + offset, chunk.size() - offset});
    }
    const std::vector<ComponentTreeEntry> tree = componentTree(records);
    // The complex headers that hold the current record, outermost first; null for a header that
    // did not load, whose components go with it.
    std::vector<OdDgElementPtr> holders;
    for (OdUInt32 r = 0; r < n; ++r) {
        const ComponentTreeEntry& place = tree[r];
        const OdUInt64 at = chunk.recordOffsets()[r];
        // Depth is the number of headers around a record. After a header at depth 0 and its
        // components at depth 1, a record at depth 0 empties the list, closing that header.
        if (holders.size() > place.depth) holders.resize(place.depth);
        OdDgElementPtr element;
        OdString lost;
        bool repaired = false;
        // Looking at the innermost holder is enough: a header inside a lost one is lost as well
        // and leaves its own null here.
        const bool holderLost = holders.size() < place.depth || (!holders.empty() && !holders.back());
        if (holderLost) {
            lost = OdString(u"the complex header holding them was dropped");
        } else {
            try {
                repaired = inspectRecord(records[r].bytes, records[r].available).attributeIndexRepaired;
                element = loadRecord(records[r].bytes, records[r].available);
            } catch (const OdError& e) {
                // Running out of memory says nothing about the record, so it ends the load. Other
                // errors of this type cost the record, and its components if it is a header.
                if (e.code() == eOutOfMemory) throw;
                lost = because("unreadable record", e);
            }
        }
        if (element) {
            OdUInt64 handle = load_le64(records[r].bytes + 20);
            OdDgXAttributeSetPtr set = xattributes ? xattributes->findSet(handle) : OdDgXAttributeSetPtr();
            if (set)
                if (CDGElementGeneral* general = generalImpl(element)) general->setXAttributeSet(set);
            try {
                // Promotion comes before the element is entered, so the database, the holder and
                // the model all get the final object. A null answer keeps the element as loaded.
                if (const detail::ElementPromoter promote = detail::elementPromoter())
                    if (OdDgElementPtr promoted = promote(element.get(), set.get())) element = promoted;
                element->impl()->storedOwnerForm = true;
                // The handle is passed as a variable because addObject can write to it: given 0,
                // it hands back the one it assigned.
                OdDgDatabase::addObject(database, element, handle);
                // A component goes to its innermost header only; the model and `ids` receive
                // top-level elements alone.
                if (!holders.empty()) {
                    auto* complex = dynamic_cast<CDGComplexGeneral*>(generalImpl(holders.back()));
                    if (!complex) throw OdError(eNotThatKindOfClass);
                    complex->addComponent(element);
                } else {
                    if (model)
                        model->modelImpl()->addElement(element, model,
                                                       control ? CDGModel::List::control : CDGModel::List::graphic);
                    if (ids) ids->push_back(element->elementId());
                }
            } catch (const OdError& e) {
                if (e.code() == eOutOfMemory) throw;
                lost = because("a record its handle or its holder refuses", e);
                element = nullptr;
            }
            // Reported only for an element that got through, so a record is not counted as both
            // repaired and dropped for its attribute index.
            if (element && repaired)
                gaps.repairRecord(OdString(u"attribute index 0, read without linkages: Dgn element ") +
                                      element->isA()->name() + OdString(u"<") + handleText(handle) +
                                      OdString(u"> has invalid header data"),
                                  at);
        }
        // Each record counts for itself: a header that fails with 3 components adds 4, one under
        // its own reason and three under the lost holder.
        if (!element) gaps.dropRecords(lost, at);
        if (place.header && place.stated > place.found)
            gaps.repairRecord(OdString(u"a complex header claims more components than follow it"), at);
        if (place.error == eInvalidInput)
            gaps.repairRecord(OdString(u"a complex header nested deeper than 64 or inside itself holds nothing"), at);
        // A lost header is pushed as null, which keeps positions in step with depth and makes its
        // components follow it out.
        if (place.header) holders.push_back(element);
    }
    // Records the index stopped before: past a record whose first word is not 0, past the count,
    // or cut by the end of the data.
    OdUInt64 first = 0;
    const OdUInt64 past = recordsPastIndex(chunk, first);
    // Lost records take precedence: a wrong count is reported as a repair only when nothing was
    // lost behind it and the chunk holds more than its header.
    if (past)
        gaps.dropRecords(OdString(u"past the chunk's count, a damaged record start or the end of its data"), first,
                         past);
    else if (chunk.storedCount() != n && chunk.size() > 16)
        gaps.repairRecord(OdString(u"the chunk's record count is not the records it holds"), 0);
}

}  // namespace dgn
