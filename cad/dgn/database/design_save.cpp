#include "design_save.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cadkit/path_policy.h"
#include "database_impl.h"
#include "../elements/complex.h"
#include "../elements/element_record.h"
#include "../elements/linkages.h"
#include "../models/model.h"
#include "../models/model_table.h"
#include "platform/common/byte_order.h"

namespace dgn {

// F29F85E0-4FF9-1068-AB91-08002B27B3D9 and D5CDD502-2E9C-101B-9397-08002B2CF9AE as stored: the
// first three fields little-endian, the last eight bytes as they stand.
const OdUInt8 kSummaryInformationFormat[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                               0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
const OdUInt8 kDocumentSummaryFormat[16] = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                            0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

namespace {

using Bytes = std::vector<OdUInt8>;

// A value appended in the stored byte order.
void put16(Bytes& out, OdUInt16 v) {
    out.resize(out.size() + 2);
    store_le16(out.data() + out.size() - 2, v);
}
void put32(Bytes& out, OdUInt32 v) {
    out.resize(out.size() + 4);
    store_le32(out.data() + out.size() - 4, v);
}
void put64(Bytes& out, OdUInt64 v) {
    out.resize(out.size() + 8);
    store_le64(out.data() + out.size() - 8, v);
}
void padToWord(Bytes& out) {
    while (out.size() % 4) out.push_back(0);
}

// The 8-bit form of a text in the section's code page, without its terminating zero.
std::string eightBitBytes(const OdString& text, OdUInt32 codePage) {
    if (codePage == 65001) return text.toUtf8();
    std::string out;
    for (const char16_t* c = text.c_str(); *c; ++c) out.push_back(*c < 256 ? static_cast<char>(*c) : '?');
    return out;
}

void putValue(Bytes& out, const PropertyValue& v, OdUInt32 codePage) {
    put32(out, v.type);
    switch (v.type) {
        case 2: put16(out, static_cast<OdUInt16>(v.integer)); break;
        case 3:
        case 19: put32(out, static_cast<OdUInt32>(v.integer)); break;
        case 11: put16(out, v.integer ? 0xFFFF : 0); break;
        case 5: {
            OdUInt64 raw = 0;
            std::memcpy(&raw, &v.real, sizeof raw);
            put64(out, raw);
            break;
        }
        case 20:
        case 21:
        case 64: put64(out, static_cast<OdUInt64>(v.integer)); break;
        case 30: {
            if (codePage == 1200) {
                // A Unicode section holds its 8-bit strings as UTF-16LE, the size in bytes.
                const OdUInt32 n = static_cast<OdUInt32>(v.text.getLength());
                put32(out, 2 * (n + 1));
                for (OdUInt32 i = 0; i < n; ++i) put16(out, static_cast<OdUInt16>(v.text.c_str()[i]));
                put16(out, 0);
                break;
            }
            const std::string text = eightBitBytes(v.text, codePage);
            put32(out, static_cast<OdUInt32>(text.size() + 1));
            out.insert(out.end(), text.begin(), text.end());
            out.push_back(0);
            break;
        }
        case 31: {
            const OdUInt32 n = static_cast<OdUInt32>(v.text.getLength());
            put32(out, n + 1);
            for (OdUInt32 i = 0; i < n; ++i) put16(out, static_cast<OdUInt16>(v.text.c_str()[i]));
            put16(out, 0);
            break;
        }
        case 71: {
            const OdUInt32 n = v.bytes.size();
            put32(out, n);
            out.insert(out.end(), v.bytes.getPtr(), v.bytes.getPtr() + n);
            break;
        }
        default: throw OdError(eInvalidInput, OdString().format(u"a property of type %u cannot be written", v.type));
    }
    padToWord(out);
}

// The step's name before the error's own description, keeping its code.
template <class Step>
auto inStep(const OdString& what, Step&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const OdError& e) {
        throw OdError(e.code(), what + u": " + e.description());
    } catch (const std::bad_alloc&) {
        throw OdError(eOutOfMemory, what);
    }
}

OdBinaryData toBinary(const Bytes& bytes) {
    OdBinaryData out;
    out.resize(static_cast<OdUInt32>(bytes.size()));
    if (!bytes.empty()) std::memcpy(out.asArrayPtr(), bytes.data(), bytes.size());
    return out;
}

// The file header as written: the next text node number as the file stored it while every node
// the database numbered as it joined (read with 0) still writes 0 and no node took a number since,
// so that the design numbers them as before when it is read again.
OdDgFileHeaderRecord headerToWrite(const OdDgFileHeaderRecord& stored) {
    OdDgFileHeaderRecord h = stored;
    const std::vector<OdDbStub*>& lent = h.textNodesNumberedUnstored;
    if (OdUInt64{h.nextTextNodeNumber} != OdUInt64{h.nextTextNodeNumberAsStored} + lent.size()) return h;
    for (OdDbStub* stub : lent) {
        const OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
        const auto* node = e ? dynamic_cast<const ETextNode*>(e->impl()) : nullptr;
        if (node && !node->numberUnstored) return h;
    }
    h.nextTextNodeNumber = h.nextTextNodeNumberAsStored;
    return h;
}

// The record layout of the file header record (the long form, both tables).
OdBinaryData headerRecordBytes(const OdDgFileHeaderRecord& h) {
    Bytes out;
    out.reserve(OdDgFileHeaderRecord::kLongSize);
    put16(out, h.headerWord1);
    put16(out, h.headerWord2);
    for (OdUInt32 w : h.headerWords3To6) put32(out, w);
    out.insert(out.end(), std::begin(h.headerBlock1), std::end(h.headerBlock1));
    out.insert(out.end(), std::begin(h.headerBlock2), std::end(h.headerBlock2));
    for (OdUInt32 w : {h.headerWord7, h.headerWord8, h.headerWord9, h.headerWord10}) put32(out, w);
    put32(out, static_cast<OdUInt32>(h.lastModelNumber));
    put32(out, h.defaultModelNumber);
    put64(out, h.handleSeed);
    OdUInt8 real[8];
    storeReal(real, h.saveTime);
    out.insert(out.end(), real, real + 8);
    for (OdUInt32 w : {h.headerWord11, h.nextTextNodeNumber, h.headerWord12}) put32(out, w);
    for (OdUInt32 w : h.headerTable1) put32(out, w);
    put32(out, h.headerWord13);
    for (OdUInt32 w : h.headerWords14To19) put32(out, w);
    for (OdUInt32 w : h.headerTable2) put32(out, w);
    return toBinary(out);
}

OdDgBaseChunkPtr chunkOf(const OdString& name, const OdBinaryData& bytes) {
    OdDgBaseChunkPtr chunk = createChunkFor(name);
    if (!chunk) throw OdError(eNullObjectPointer, name);
    chunk->resize(bytes.size());
    if (bytes.size()) chunk->setBytes(0, bytes.getPtr(), bytes.size());
    return chunk;
}

// Told of each element record a save wrote, and whether the write took back stored values.
class WrittenRecords {
public:
    virtual void written(const OdDgElement* element, const OdBinaryData& record, bool keptStored) = 0;

protected:
    ~WrittenRecords() = default;
};

// The elements of a list, one at a time, each with its components (depth first, erased ones
// left out) as records of their own, and the X-attribute sets of all of them.
class ElementListSource : public OdDgElementRecordSource {
public:
    ElementListSource(std::vector<OdDgElementId> ids, WrittenRecords* watcher)
        : ids_(std::move(ids)), watcher_(watcher) {
        settle();
    }
    bool done() const override { return at_ >= ids_.size(); }
    OdUInt32 writeCurrent(OdBinaryData& records, OdArray<OdDgXAttributeSetPtr>& sets) override {
        prepare();
        const OdUInt32 at = records.size();
        if (bytes_.size() > 0xFFFFFFFFull - at) throw OdError(eInvalidInput, OdString(u"the records pass 4 GiB"));
        records.resize(at + static_cast<OdUInt32>(bytes_.size()));
        if (!bytes_.empty()) std::memcpy(records.asArrayPtr() + at, bytes_.data(), bytes_.size());
        for (const OdDgXAttributeSetPtr& set : sets_) sets.append(set);
        written_ += count_;
        return count_;
    }
    void step() override {
        ++at_;
        prepared_ = false;
        current_ = nullptr;
        settle();
    }
    OdUInt64 written() const { return written_; }

private:
    // On the next element that opens (erased ones do not).
    void settle() {
        for (; at_ < ids_.size(); ++at_) {
            current_ = ids_[at_].openElement(OdDg::kForRead);
            if (current_) return;
        }
    }
    void prepare() {
        if (prepared_ || done()) return;
        bytes_.clear();
        sets_.clear();
        const OdUInt64 handle = OdUInt64(ids_[at_].getHandle());
        count_ = inStep(OdString(u"element h=") + handleText(handle), [&] { return writeTree(current_.get(), 0); });
        prepared_ = true;
    }
    // The element's record and its components'; answers the records written.
    OdUInt32 writeTree(const OdDgElement* element, int depth) {
        if (depth > 64) throw OdError(eInvalidInput, OdString(u"components nested deeper than 64"));
        bool keptStored = false;
        const OdBinaryData record =
            writeElementRecord(element, OdDgFiler::kFileFiler, watcher_ ? &keptStored : nullptr);
        if (watcher_) watcher_->written(element, record, keptStored);
        const RecordFacts facts = inspectRecord(record.getPtr(), record.size());
        bytes_.insert(bytes_.end(), record.begin(), record.end());
        const OdUInt64 handle = record.size() >= 28 ? load_le64(record.getPtr() + 20) : 0;
        CDGElementGeneral* general = generalImpl(element);
        // A set takes its element's handle, so that a load finds it beside the record. One left
        // without records still goes out when another writer's bytes follow them.
        if (OdDgXAttributeSetPtr set = general ? general->xAttributeSet() : OdDgXAttributeSetPtr()) {
            if (!set->records.isEmpty() || !set->afterRecords.isEmpty()) {
                if (set->elementHandle != handle) {
                    OdDgXAttributeSetPtr copy = OdDgXAttributeSet::createObject();
                    copy->header0 = set->header0;
                    copy->header2 = set->header2;
                    copy->header3 = set->header3;
                    copy->records = set->records;
                    copy->afterRecords = set->afterRecords;
                    copy->elementHandle = handle;
                    set = copy;
                }
                sets_.push_back(set);
            }
        }
        const auto* complex = dynamic_cast<const CDGComplexGeneral*>(general);
        OdUInt32 below = 0;
        if (complex)
            for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance()) {
                const OdDgElementPtr component = it->currentId().openElement(OdDg::kForRead);
                if (!component) continue;
                if (!facts.complex)
                    throw OdError(eInvalidInput, OdString(u"an element without the complex flag holds components"));
                below += writeTree(component.get(), depth + 1);
            }
        return 1 + below;
    }

    std::vector<OdDgElementId> ids_;
    WrittenRecords* watcher_;
    std::size_t at_ = 0;
    OdDgElementPtr current_;
    bool prepared_ = false;
    Bytes bytes_;
    std::vector<OdDgXAttributeSetPtr> sets_;
    OdUInt32 count_ = 0;
    OdUInt64 written_ = 0;
};

std::vector<OdDgElementId> idsOf(const ElementIdList& list) {
    std::vector<OdDgElementId> ids;
    ids.reserve(list.size());
    for (OdDbStub* stub : list) ids.emplace_back(stub);
    return ids;
}

// The stored bytes of a set with the word that follows it in its chunk.
OdUInt64 storedSetBytes(const OdDgXAttributeSet& set) {
    OdUInt64 n = 24 + 4 + 4;
    for (const OdDgXAttributeSet::Record& r : set.records) n += 16 + r.xAttrData.size();
    return n;
}

// Orphan sets add at most this much to one chunk (a chunk with none takes one of any size), so
// that sets read from many chunks do not gather into one past what a load inflates.
constexpr OdUInt64 kOrphanBytesPerChunk = 0x80000;

// The sets no element holds, back among the block's X-attribute sets: each in the first chunk
// none of whose records carries its handle, so that a load gives it to no element there either,
// and that has room for it; in new chunks without records past those.
void addOrphanSets(OdDgElementBlock& elements, const std::vector<OdDgXAttributeSetPtr>& orphans) {
    if (orphans.empty()) return;
    const OdUInt32 existing = elements.numChunks();
    std::vector<std::set<OdUInt64>> handles;
    for (OdUInt32 i = 0; i < existing; ++i) {
        const auto* chunk = dynamic_cast<const OdDgElementChunk*>(elements.getChunkAt(i).get());
        if (!chunk) throw OdError(eNotThatKindOfClass, elements.getName());
        std::set<OdUInt64>& own = handles.emplace_back();
        for (OdUInt32 offset : chunk->recordOffsets())
            if (static_cast<OdUInt64>(offset) + 28 <= chunk->size()) own.insert(load_le64(chunk->data() + offset + 20));
    }
    std::vector<OdArray<OdDgXAttributeSetPtr>> placed(handles.size());
    std::vector<OdUInt64> added(handles.size(), 0);
    for (const OdDgXAttributeSetPtr& set : orphans) {
        const OdUInt64 bytes = storedSetBytes(*set);
        std::size_t at = 0;
        while (at < handles.size() &&
               (handles[at].count(set->elementHandle) || (added[at] && added[at] + bytes > kOrphanBytesPerChunk)))
            ++at;
        if (at == handles.size()) {
            handles.emplace_back();
            placed.emplace_back();
            added.push_back(0);
        }
        placed[at].append(set);
        added[at] += bytes;
    }
    // New chunks are made in order after the existing ones, so each takes the next number.
    for (std::size_t at = 0; at < placed.size(); ++at) {
        OdDgElementChunkPtr chunk = at < existing ? OdDgElementChunkPtr(dynamic_cast<OdDgElementChunk*>(
                                                        elements.getChunkAt(static_cast<OdUInt32>(at)).get()))
                                                  : elements.newChunk();
        if (!placed[at].isEmpty()) chunk->appendRecords(nullptr, 0, 0, placed[at]);
    }
}

// "Dgn^G" and "Dgn^GA" (or the control or non-model pair) under the parent, filled with the
// elements and the sets the load found without one.
void addElementBlocks(OdDgBaseBlock& parent, const OdString& name, std::vector<OdDgElementId> ids,
                      const std::vector<OdDgXAttributeSetPtr>& orphans, SaveSummary& summary, WrittenRecords* watcher) {
    OdSmartPtr<OdDgElementBlock> elements = OdSmartPtr<OdDgElementBlock>::query(createBlockFor(name));
    OdDgXAttributeBlockPtr xattributes = OdDgXAttributeBlockPtr::query(createBlockFor(name + u"A"));
    if (!elements || !xattributes) throw OdError(eNotThatKindOfClass, name);
    elements->setXAttributeBlock(xattributes);
    ElementListSource source(std::move(ids), watcher);
    elements->addElements(source);
    addOrphanSets(*elements, orphans);
    summary.elements += source.written();
    parent.addBlock(elements);
    parent.addBlock(xattributes);
}

}  // namespace

// The non-model elements: the design file header, the colour table and the tables the database
// holds as its own, then the non-model collection in its order, then what the other collections
// list beside it; each element once.
std::vector<OdDgElementId> nonModelElements(const OdDgDatabaseImpl& d) {
    std::vector<OdDgElementId> ids;
    std::set<OdUInt64> seen;
    const auto add = [&](const OdDgElementId& id) {
        if (id.isNull() || id.isErased()) return;
        if (seen.insert(OdUInt64(id.getHandle())).second) ids.push_back(id);
    };
    add(d.designFileHeaderId);
    add(d.colorTableId);
    const OdDgElementPtr tables[] = {d.levelTable,     d.levelMaskIndexTable, d.levelFilterTable, d.fontTable,
                                     d.textStyleTable, d.dimStyleTable,       d.materialTable,    d.multilineStyleTable,
                                     d.lineStyleTable, d.lineStyleDefTable,   d.regAppTable};
    for (const OdDgElementPtr& table : tables)
        if (table) add(table->elementId());
    const ElementIdList* lists[] = {&d.nonModelCollection->memberIds(),    &d.viewGroupTable->memberIds(),
                                    &d.namedViewTable->memberIds(),        &d.sharedCellDefinitionTable->memberIds(),
                                    &d.tagDefinitionSetTable->memberIds(), &d.elementTemplateTable->memberIds(),
                                    &d.linkSetTable->memberIds(),          &d.colorBookTable->memberIds()};
    for (const ElementIdList* list : lists)
        for (OdDbStub* stub : *list) add(OdDgElementId(stub));
    return ids;
}

namespace {

// Each model's lengths in UORs while the tree is built (as records store them), each back at its
// own working-unit level afterwards, holding the very values it held before: a scale to UORs and
// back moves a real an ulp or two, so the scale back alone would change what nothing changed.
// An element as its record was read (nothing changed it since the load) is read again from the
// record written, which holds the reals the file stored, while the model is in UORs: the scale
// back then gives what the load gave. Any other element (made in memory, changed) is read back
// from its own record as written before the scale. (The model's own lengths come back through the
// model's change of units itself.) restore() reports a model that did not
// return; on the way out of a failed build the destructor restores too, warning instead of
// throwing.
class StoredUnits final : public WrittenRecords {
public:
    explicit StoredUnits(OdDgDatabaseImpl& d) {
        for (const CDGModelPtr& model : d.modelsList()->models())
            if (CDGModel* m = model->modelImpl()) levels_.push_back({model, m->getWorkingUnitLevel()});
        try {
            for (const auto& [model, level] : levels_) {
                CDGModel& m = *model->modelImpl();
                if (m.getConversionFactor(level, kUors) != 1.0) keepWorkingValues(m);
                checked(m, kUors);
            }
        } catch (...) {
            restoreQuietly();
            throw;
        }
    }
    ~StoredUnits() {
        if (!restored_) restoreQuietly();
    }
    StoredUnits(const StoredUnits&) = delete;
    StoredUnits& operator=(const StoredUnits&) = delete;

    // Told of each record written: the element as read whose record took back stored values
    // (`keptStored`), or that keeps every real of its record (one that derives values from
    // others, which a scale moves in memory too), takes the record's in UORs. A record that does
    // not read back leaves the element as scaled, told.
    void written(const OdDgElement* element, const OdBinaryData& record, bool keptStored) override {
        if (restored_) return;
        CDGElementGeneral* general = generalImpl(element);
        if (!general || !general->repairedReals || (!keptStored && !general->repairedReals->everyReal)) return;
        const auto found = index_.find(element->elementId().stub());
        if (found == index_.end() || !kept_[found->second].asRead) return;
        // What the record does not say, or says as it is stored, stays as the database holds it.
        const auto repaired = general->repairedReals;
        auto* node = dynamic_cast<ETextNode*>(general);
        const OdUInt32 number = node ? node->textNodeNumber : 0;
        const bool unstored = node && node->numberUnstored;
        // The element id field as read (the write gives the element's handle, which a load may
        // have given anew).
        const OdUInt64 ownId = general->getElementHeader().elementId;
        // The linkages as held (a write clears bit 13 of each header word; the scale moves none).
        LinkageMap linkages = std::move(general->linkageMap());
        try {
            readElementRecord(const_cast<OdDgElement*>(element), record.getPtr(), record.size());
        } catch (const OdError& e) {
            if (e.code() == eOutOfMemory) throw;
            cadkit::warning(OdString(u"element h=") + handleText(OdUInt64(element->elementId().getHandle())) +
                            u": its record as saved does not read back (" + e.description() +
                            u"); its lengths come back from the scale");
        }
        general->repairedReals = repaired;
        general->getElementHeader().elementId = ownId;
        general->linkageMap() = std::move(linkages);
        if (node) {
            node->textNodeNumber = number;
            node->numberUnstored = unstored;
        }
    }

    // OdError naming the first model whose units did not return (the others are restored still).
    void restore() {
        restored_ = true;
        std::optional<OdError> first;
        for (const auto& [model, level] : levels_) {
            try {
                checked(*model->modelImpl(), level);
            } catch (const OdError& e) {
                if (!first) first = e;
            } catch (const std::bad_alloc&) {
                if (!first) first = OdError(eOutOfMemory, model->modelImpl()->getName());
            }
        }
        putBackWorkingValues();
        if (first) throw *first;
    }

private:
    // What one element held in working units that the scale back would not give back.
    struct Kept {
        OdDbStub* stub = nullptr;
        double lengthScale = 1.0;
        bool asRead = false;
        OdBinaryData record;  // the record as written in working units, for one not as read
    };

    static void checked(CDGModel& m, OdInt32 level) {
        const OdResult rc = m.setWorkingUnitLevel(level);
        if (rc != eOk)
            throw OdError(rc, OdString(u"the working units of the model ") + m.getName() + u" did not change");
    }

    // The elements the model's scale reaches: its lists and the components of their elements.
    void keepWorkingValues(CDGModel& m) {
        for (const ElementIdList* list : {&m.graphicIds, &m.controlIds, &m.viewGroupIds, &m.namedViewIds})
            for (OdDbStub* stub : *list) keepTree(stub, 0);
    }
    void keepTree(OdDbStub* stub, int depth) {
        if (depth > kMaxComponentDepth || index_.count(stub)) return;
        const OdDgElementPtr element = OdDgElementId(stub).openElement(OdDg::kForRead);
        CDGElementGeneral* general = element ? generalImpl(element.get()) : nullptr;
        if (!general) return;
        Kept kept;
        kept.stub = stub;
        kept.lengthScale = general->lengthScale();
        kept.asRead = general->repairedReals && general->repairedReals->asRead;
        if (!kept.asRead) {
            try {
                kept.record = writeElementRecord(element.get());
            } catch (const OdError& e) {
                if (e.code() == eOutOfMemory) throw;
                kept.record = OdBinaryData();  // the save names it when it writes it
            }
        }
        index_.emplace(stub, kept_.size());
        kept_.push_back(std::move(kept));
        if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(general))
            for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
                keepTree(it->currentId().stub(), depth + 1);
    }
    void putBackWorkingValues() noexcept {
        for (const Kept& kept : kept_) {
            const OdDgElementPtr element = OdDgElementId(kept.stub).openElement(OdDg::kForRead);
            CDGElementGeneral* general = element ? generalImpl(element.get()) : nullptr;
            if (!general) continue;
            if (!kept.asRead && kept.record.size()) {
                try {
                    // The element id field as the element holds it (the write gives its handle).
                    const OdUInt64 ownId = general->getElementHeader().elementId;
                    LinkageMap linkages = std::move(general->linkageMap());
                    readElementRecord(element.get(), kept.record.getPtr(), kept.record.size());
                    general->getElementHeader().elementId = ownId;
                    general->linkageMap() = std::move(linkages);
                    // The record read is no stored one: what the element held as stored went
                    // when it changed, and goes again.
                    general->forgetStoredValues();
                } catch (...) {
                    cadkit::warning(OdString(u"element h=") +
                                    handleText(OdUInt64(OdDgElementId(kept.stub).getHandle())) +
                                    u": after the save its lengths are those of the scale back");
                }
            }
            general->restoreLengthScale(kept.lengthScale);
        }
        kept_.clear();
        index_.clear();
    }
    void restoreQuietly() noexcept {
        try {
            restore();
        } catch (const OdError& e) {
            cadkit::warning(OdString(u"after the save, ") + e.description());
        } catch (...) {
            cadkit::warning(OdString(u"after the save, a model's working units did not return"));
        }
    }

    std::vector<std::pair<CDGModelPtr, OdInt32>> levels_;
    std::vector<Kept> kept_;
    std::unordered_map<OdDbStub*, std::size_t> index_;
    bool restored_ = false;
};

}  // namespace

OdBinaryData writePropertySet(const PropertyMap& properties, const OdUInt8 formatId[16]) {
    OdUInt32 codePage = 1252;
    const auto cp = properties.find(1);
    if (cp != properties.end() && cp->second.type == 2) codePage = static_cast<OdUInt16>(cp->second.integer);
    const OdUInt32 n = static_cast<OdUInt32>(properties.size());
    Bytes values;
    Bytes table;
    for (const auto& [id, value] : properties) {
        put32(table, id);
        put32(table, static_cast<OdUInt32>(8 + 8 * static_cast<OdUInt64>(n) + values.size()));
        putValue(values, value, codePage);
    }
    Bytes out;
    put16(out, 0xFFFE);
    put16(out, 0);
    put32(out, 0x00020006);  // the system the set says it was written on
    out.insert(out.end(), 16, 0);
    put32(out, 1);
    out.insert(out.end(), formatId, formatId + 16);
    put32(out, 48);
    const OdUInt64 sectionSize = 8 + table.size() + values.size();
    if (sectionSize > 0x7FFFFFFF) throw OdError(eInvalidInput, OdString(u"the property set passes 2 GiB"));
    put32(out, static_cast<OdUInt32>(sectionSize));
    put32(out, n);
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), values.begin(), values.end());
    return toBinary(out);
}

OdDgFilePtr buildDesignFile(OdDgDatabase* database, const OdString& name, SaveSummary* summary) {
    if (!database) throw OdError(eNullObjectPointer);
    OdDgDatabaseImpl& d = *database->impl();
    SaveSummary done;
    OdDgFilePtr file = OdDgFile::create(name);
    StoredUnits units(d);

    inStep(OdString(u"writing the non-model elements (Dgn^Nm)"), [&] {
        addElementBlocks(*file, OdString(u"Dgn^Nm"), nonModelElements(d), d.nonModelOrphanSets, done, &units);
    });
    inStep(OdString(u"writing the model index (Dgn^Ix/Dgn~Mix)"), [&] {
        OdDgBaseBlockPtr index = createBlockFor(OdString(u"Dgn^Ix"));
        index->addChunk(chunkOf(OdString(u"Dgn~Mix"), d.modelsList()->saveModelIndex()));
        file->addBlock(index);
    });
    OdDgBaseBlockPtr models = createBlockFor(OdString(u"Dgn-Md"));
    for (OdDgElementIteratorPtr it = d.modelTable->createIterator(); !it->isDone(); it->advance()) {
        const OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        if (!model) continue;
        CDGModel* m = model->modelImpl();
        const OdString storage = m->getStorageName();
        const auto found = d.keptModelEntries.find(OdUInt64(model->elementId().getHandle()));
        const OdDgDatabaseImpl::KeptModelEntries none;
        const OdDgDatabaseImpl::KeptModelEntries& kept = found == d.keptModelEntries.end() ? none : found->second;
        inStep(OdString(u"writing the model Dgn-Md/") + storage, [&] {
            OdDgBaseBlockPtr block = createBlockFor(storage);
            addElementBlocks(*block, OdString(u"Dgn^G"), idsOf(m->graphicIds), kept.graphicOrphans, done, &units);
            addElementBlocks(*block, OdString(u"Dgn^C"), idsOf(m->controlIds), kept.controlOrphans, done, &units);
            block->addChunk(chunkOf(OdString(u"Dgn~Mh"), m->writeModel(m->dataFormatWord)));
            for (const OdDgBaseChunkPtr& chunk : kept.foreignChunks) block->addChunk(chunk.get());
            for (const OdDgBaseBlockPtr& sub : kept.foreignBlocks) block->addBlock(sub.get());
            models->addBlock(block);
        });
        ++done.models;
    }
    file->addBlock(models);

    inStep(OdString(u"writing the file header record (Dgn~H)"),
           [&] { file->addChunk(chunkOf(OdString(u"Dgn~H"), headerRecordBytes(headerToWrite(d.fileHeader)))); });
    inStep(OdString(u"writing Dgn~S"), [&] { file->addChunk(chunkOf(OdString(u"Dgn~S"), d.rawStreamS.bytes)); });
    inStep(OdString(u"writing the summary information"), [&] {
        file->addChunk(chunkOf(OdString(kSummaryInformationStream),
                               writePropertySet(d.summaryProperties, kSummaryInformationFormat)));
        file->addChunk(chunkOf(OdString(kDocumentSummaryStream),
                               writePropertySet(d.documentSummaryProperties, kDocumentSummaryFormat)));
    });
    inStep(OdString(u"writing Dgn~Mf"), [&] { file->addChunk(chunkOf(OdString(u"Dgn~Mf"), d.rawStreamMf.bytes)); });
    for (const OdDgBaseChunkPtr& chunk : d.foreignRootChunks) file->addChunk(chunk.get());
    for (const OdDgBaseBlockPtr& block : d.foreignRootBlocks) file->addBlock(block.get());
    inStep(OdString(u"restoring the models' working units"), [&] { units.restore(); });
    if (summary) *summary = done;
    return file;
}

SaveSummary saveDesignFile(OdDgDatabase* database, const OdString& path) {
    SaveSummary summary;
    OdDgFilePtr file = buildDesignFile(database, path, &summary);
    // The file layer's errors name their own step.
    file->saveToPath(path);
    return summary;
}

}  // namespace dgn
