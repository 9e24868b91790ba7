// The V8 load: the root block's header record and raw streams, the summaries, the models with
// their elements, the non-model elements handed to the members that own their kinds.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "cadkit/path_policy.h"
#include "database_impl.h"
#include "../file/cf_reader.h"
#include "design_file_header.h"
#include "../elements/proxy.h"
#include "../tables/color_table.h"
#include "../tables/color_xattributes.h"
#include "../elements/linkages.h"
#include "../models/model.h"
#include "platform/common/byte_order.h"

namespace {

const OdDgBaseChunk* rootChunk(const OdDgBaseBlock* root, const char16_t* name) {
    if (!root) throw OdError(eInvalidInput);
    OdDgBaseChunkPtr chunk = root->findChunk(OdString(name));
    if (!chunk) throw OdError(eInvalidInput, OdString(u"the design has no ") + OdString(name));
    return chunk.get();  // the root block keeps it
}

using dgn::storedReal;

void words(const OdUInt8* p, OdUInt32* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = load_le32(p + 4 * i);
}

void properties(const OdDgBaseBlock* root, const char16_t* name, dgn::PropertyMap& into, dgn::LoadGaps& gaps) {
    OdDgBaseChunkPtr chunk = root->findChunk(OdString(name));
    if (!chunk) return;
    try {
        into = dgn::readPropertySet(chunk->data(), chunk->size());
    } catch (const OdError& e) {
        if (e.code() == eOutOfMemory) throw;
        gaps.leaveOut(chunk->getName(), "not a property set");
    }
}

// An element chunk's number, read from its name past the first character as atol reads it
// (spaces, a sign, the leading digits; none gives 0), held at the bounds of a long long: "$12" is 12.
long long chunkNumber(const OdString& name) {
    const std::u16string text = dgn::toU16(name);
    size_t at = 1;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r'))) ++at;
    const bool negative = at < text.size() && text[at] == u'-';
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+')) ++at;
    constexpr long long kMost = std::numeric_limits<long long>::max();
    long long number = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
        const int digit = text[at] - u'0';
        if (number > (kMost - digit) / 10) return negative ? -kMost : kMost;
        number = number * 10 + digit;
    }
    return negative ? -number : number;
}

// A block's element chunks in the order of their numbers: the save names them "$1", "$2", ... as
// it fills them with the elements in order, and a compound file lists a storage's streams in the
// shape of its directory tree ("$2", "$1", "$3"), which would load the elements in another order
// and draw them so. Chunks of one number keep the listing order.
std::vector<const OdDgElementChunk*> elementChunksInNumberOrder(const OdDgBaseBlock& block) {
    std::vector<std::pair<long long, const OdDgElementChunk*>> numbered;
    numbered.reserve(block.numChunks());
    for (OdUInt32 i = 0; i < block.numChunks(); ++i) {
        const OdDgBaseChunkPtr chunk = block.getChunkAt(i);
        if (const auto* elements = dynamic_cast<const OdDgElementChunk*>(chunk.get()))
            numbered.emplace_back(chunkNumber(chunk->getName()), elements);  // the block keeps it
    }
    std::stable_sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const OdDgElementChunk*> out;
    out.reserve(numbered.size());
    for (const auto& entry : numbered) out.push_back(entry.second);
    return out;
}

// The largest handle a record of the file's element chunks carries (0 for none). The load enters
// objects of its own (the model table) before it reads the records; they take their handles past
// this one, so that none takes a record's handle where the header's seed lags behind the records.
OdUInt64 largestRecordHandle(const OdDgBaseBlock& block) {
    OdUInt64 largest = 0;
    for (OdUInt32 i = 0; i < block.numBlocks(); ++i)
        if (const OdDgBaseBlockPtr inner = block.getBlockAt(i))
            largest = std::max(largest, largestRecordHandle(*inner));
    for (OdUInt32 i = 0; i < block.numChunks(); ++i) {
        const OdDgBaseChunkPtr chunk = block.getChunkAt(i);
        const auto* elements = dynamic_cast<const OdDgElementChunk*>(chunk.get());
        if (!elements || chunk->loadResult() != eOk) continue;
        for (OdUInt32 offset : elements->recordOffsets())
            if (static_cast<OdUInt64>(offset) + 28 <= chunk->size())
                largest = std::max(largest, load_le64(chunk->data() + offset + 20));
    }
    return largest;
}

// The X-attribute chunks beside an element block (`name` + "A", `path` naming the element block in
// the file): one that did not inflate is listed, as its elements load without their sets; the sets
// of one with no element chunk of its name there belong to no element and are kept.
void checkXAttributeBlock(const OdDgBaseBlock& parent, const OdDgBaseBlock* elements, const OdString& name,
                          const OdString& path, std::vector<OdDgXAttributeSetPtr>& orphans, dgn::LoadGaps& gaps) {
    const OdDgBaseBlockPtr xattributes = parent.findBlock(name + u"A");
    if (!xattributes) return;
    const dgn::ChunksByName elementChunks(elements);
    for (OdUInt32 i = 0; i < xattributes->numChunks(); ++i) {
        const OdDgBaseChunkPtr chunk = xattributes->getChunkAt(i);
        const auto* sets = dynamic_cast<const OdDgXAttributeChunk*>(chunk.get());
        if (!sets) continue;
        if (chunk->loadResult() != eOk) {
            gaps.leaveOut(path + u"A/" + chunk->getName(), "its compressed data is damaged or inflates past the limit");
            continue;
        }
        if (dynamic_cast<const OdDgElementChunk*>(elementChunks.find(chunk->getName()))) continue;
        for (const OdDgXAttributeSetPtr& set : sets->sets()) orphans.push_back(set);
    }
}

// Every stream of the tree the container could not read, by its path.
void listUnread(const OdDgBaseBlock& block, const OdString& path, dgn::LoadGaps& gaps) {
    for (const OdString& name : block.unreadStreams())
        gaps.leaveOut(path + name, "it could not be read within the load's limits");
    for (OdUInt32 i = 0; i < block.numBlocks(); ++i) {
        const OdDgBaseBlockPtr sub = block.getBlockAt(i);
        listUnread(*sub, path + sub->getName() + u"/", gaps);
    }
}

}  // namespace

void OdDgFileHeaderRecord::readFromRootBlock(const OdDgBaseBlock* root) {
    const OdDgBaseChunk* chunk = rootChunk(root, u"Dgn~H");
    const OdUInt32 size = chunk->size();
    if (size < kShortSize)
        throw OdError(eInvalidInput, OdString().format(u"the file header record is %u bytes, short of 824", size));
    const OdUInt8* p = chunk->data();
    headerWord1 = load_le16(p);
    headerWord2 = load_le16(p + 2);
    words(p + 4, headerWords3To6, 4);
    std::memcpy(headerBlock1, p + 20, sizeof headerBlock1);
    std::memcpy(headerBlock2, p + 36, sizeof headerBlock2);
    headerWord7 = load_le32(p + 292);
    headerWord8 = load_le32(p + 296);
    headerWord9 = load_le32(p + 300);
    headerWord10 = load_le32(p + 304);
    lastModelNumber = static_cast<OdInt32>(load_le32(p + 308));
    defaultModelNumber = load_le32(p + 312);
    handleSeed = load_le64(p + 316);
    saveTime = storedReal(p + 324);
    headerWord11 = load_le32(p + 332);
    nextTextNodeNumber = load_le32(p + 336);
    nextTextNodeNumberAsStored = nextTextNodeNumber;
    textNodesNumberedUnstored.clear();
    headerWord12 = load_le32(p + 340);
    words(p + 344, headerTable1, 113);
    headerWord13 = load_le32(p + 796);
    words(p + 800, headerWords14To19, 6);
    if (size >= kLongSize) words(p + kShortSize, headerTable2, 193);
}

void OdDgRawStreamCopy::readFromRootBlock(const OdDgBaseBlock* root) {
    const OdDgBaseChunk* chunk = rootChunk(root, name.c_str());
    OdBinaryData copy;
    copy.resize(static_cast<int>(chunk->size()));
    if (chunk->size()) std::memcpy(copy.asArrayPtr(), chunk->data(), chunk->size());
    bytes = std::move(copy);
}

namespace {
// The host's progress meter for one load: started with message 841 and the file's element count
// as its limit, stopped and handed back however the load ends.
class LoadProgress {
public:
    LoadProgress(OdDgHostAppServices* services, const OdDgFile& file) : services_(services) {
        if (!services_) return;
        meter_ = services_->newProgressMeter();
        if (!meter_) return;
        meter_->start(services_->messageText(841));
        meter_->setLimit(static_cast<int>(std::min<OdUInt32>(file.numElements(), 0x7FFFFFFF)));
    }
    ~LoadProgress() {
        if (!meter_) return;
        meter_->stop();
        services_->releaseProgressMeter(meter_);
    }
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

private:
    OdDgHostAppServices* services_;
    OdDbBaseProgressMeter* meter_ = nullptr;
};

// The entries of `storage` (named `path` + name in the file) that the load does not read, into
// `chunks` and `blocks`: all but the streams and storages of the names a save writes there and
// the signature. A kept entry that matches one of those names, or an earlier kept one, without
// case could not be created beside it, and would fail the whole save: it is left out with a
// warning.
void keepForeignEntries(const OdDgBaseBlock& storage, const OdString& path, const dgn::SignatureKey* key,
                        std::span<const char16_t* const> streams, std::span<const char16_t* const> storages,
                        std::vector<OdDgBaseChunkPtr>& chunks, std::vector<OdDgBaseBlockPtr>& blocks) {
    chunks.clear();
    blocks.clear();
    std::vector<std::u16string> taken;
    for (const char16_t* name : streams) taken.emplace_back(name);
    for (const char16_t* name : storages) taken.emplace_back(name);
    const auto keep = [&](const OdString& name, bool stream) {
        bool read = false;
        for (const char16_t* known : stream ? streams : storages) read = read || name == OdString(known);
        if (read) return false;
        // A signature covers the content as it was read; a save changes what it signs.
        if (stream && key && name == key->streamName) return false;
        const std::u16string units = dgn::toU16(name);
        for (const std::u16string& other : taken)
            if (cfb::namesMatch(units, other)) {
                cadkit::warning(OdString(u"the entry ") + path + name +
                                u" has the name of another in its storage but for case; a save does not write it");
                return false;
            }
        taken.push_back(units);
        return true;
    };
    for (OdUInt32 i = 0; i < storage.numChunks(); ++i) {
        OdDgBaseChunkPtr chunk = storage.getChunkAt(i);
        if (keep(chunk->getName(), true)) chunks.push_back(chunk);
    }
    for (OdUInt32 i = 0; i < storage.numBlocks(); ++i) {
        OdDgBaseBlockPtr block = storage.getBlockAt(i);
        if (keep(block->getName(), false)) blocks.push_back(block);
    }
}
}  // namespace

namespace {
// The factors a model's lengths take at the end of the load (to master units, as modelPass(3)
// scales them) and at a save (back to UORs).
dgn::UnitsRoundTripScope::Factors roundTripOf(const dgn::CDGModel& m) {
    const OdInt32 level = m.getWorkingUnitLevel();
    if (level == dgn::kMasterUnits) return {};
    return {m.getConversionFactor(level, dgn::kMasterUnits), m.getConversionFactor(dgn::kMasterUnits, dgn::kUors)};
}
}  // namespace

void OdDgDatabaseImpl::loadDesignFile(const OdDgFile* file) {
    if (!file) throw OdError(eNullObjectPointer);
    OdDgDatabase* db = dgDatabaseOf(ownDatabase);
    const LoadProgress progress(hostAppServices(), *file);
    listUnread(*file, OdString(), loadGaps);
    fileHeader.readFromRootBlock(file);
    // The seed names the largest handle given out; a writer may leave it behind its records. The
    // largest possible handle is left alone: the load's own objects then take what is free.
    const OdUInt64 largest = largestRecordHandle(*file);
    if (largest > fileHeader.handleSeed && largest < std::numeric_limits<OdUInt64>::max())
        fileHeader.handleSeed = largest;
    const dgn::SignatureKey* key = hostAppServices() ? hostAppServices()->signatureKey() : nullptr;
    if (key)
        if (OdDgBaseChunkPtr signature = file->findChunk(key->streamName))
            fileHeader.signatureValue = dgn::readSignatureStream(signature->data(), signature->size(), *key);
    rawStreamS.readFromRootBlock(file);
    properties(file, dgn::kSummaryInformationStream, summaryProperties, loadGaps);
    properties(file, dgn::kDocumentSummaryStream, documentSummaryProperties, loadGaps);

    // Models first, so that the non-model elements that refer to them find them.
    loadModels(file);
    loadGaps.stream = OdString(u"Dgn^Ix/Dgn~Mix");
    for (OdUInt32 number : modelsList()->repeatedNumbers)
        loadGaps.repairRecord(
            OdString().format(u"the model index names the model %u again; the later entry is left out", number), 0);
    loadGaps.stream = OdString();
    keptModelEntries.clear();
    const OdDgBaseBlockPtr modelsBlock = file->findBlock(OdString(u"Dgn-Md"));
    for (OdDgElementIteratorPtr it = modelTable->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        const OdString storage = model->getStorageName();
        const OdDgBaseBlockPtr block = modelsBlock ? modelsBlock->findBlock(storage) : OdDgBaseBlockPtr();
        if (!block) continue;
        KeptModelEntries& kept = keptModelEntries[OdUInt64(model->elementId().getHandle())];
        const OdString path = OdString(u"Dgn-Md/") + storage + u"/";
        const dgn::UnitsRoundTripScope units({roundTripOf(*model->modelImpl())});
        const std::pair<const char16_t*, std::vector<OdDgXAttributeSetPtr>*> kinds[] = {
            {u"Dgn^G", &kept.graphicOrphans}, {u"Dgn^C", &kept.controlOrphans}};
        for (const auto& [name, orphans] : kinds) {
            const OdDgBaseBlockPtr elements = block->findBlock(OdString(name));
            if (elements)
                loadElementBlock(*block, *elements, path + OdString(name), db, model.get(), nullptr, *orphans,
                                 orphans == &kept.controlOrphans);
            checkXAttributeBlock(*block, elements.get(), OdString(name), path + OdString(name), *orphans, loadGaps);
        }
        keepForeignModelEntries(*block, path, key, kept);
    }
    {
        // The views among the non-model elements scale with the model they show.
        std::vector<dgn::UnitsRoundTripScope::Factors> all;
        for (const dgn::CDGModelPtr& m : modelsList()->models())
            if (const dgn::CDGModel* impl = m->modelImpl()) all.push_back(roundTripOf(*impl));
        const dgn::UnitsRoundTripScope units(all);
        loadControlElements(file);
    }
    postLoadPass();
    rawStreamMf.readFromRootBlock(file);
    keepForeignRootEntries(*file, key);
    modelPass(3);
    loadGaps.tellDamage();
}

void OdDgDatabaseImpl::keepForeignRootEntries(const OdDgBaseBlock& root, const dgn::SignatureKey* key) {
    static const char16_t* const kStreams[] = {u"Dgn~H", u"Dgn~S", u"Dgn~Mf", dgn::kSummaryInformationStream,
                                               dgn::kDocumentSummaryStream};
    static const char16_t* const kStorages[] = {u"Dgn^Nm", u"Dgn^NmA", u"Dgn^Ix", u"Dgn-Md"};
    keepForeignEntries(root, OdString(), key, kStreams, kStorages, foreignRootChunks, foreignRootBlocks);
}

void OdDgDatabaseImpl::keepForeignModelEntries(const OdDgBaseBlock& storage, const OdString& path,
                                               const dgn::SignatureKey* key, KeptModelEntries& into) {
    static const char16_t* const kStreams[] = {u"Dgn~Mh"};
    static const char16_t* const kStorages[] = {u"Dgn^G", u"Dgn^GA", u"Dgn^C", u"Dgn^CA"};
    keepForeignEntries(storage, path, key, kStreams, kStorages, into.foreignChunks, into.foreignBlocks);
}

void OdDgDatabaseImpl::loadElementBlock(const OdDgBaseBlock& parent, const OdDgBaseBlock& block, const OdString& path,
                                        OdDgDatabase* db, OdDgModel* model, std::vector<OdDgElementId>* ids,
                                        std::vector<OdDgXAttributeSetPtr>& orphans, bool control) {
    // Each element chunk's sets are in the chunk of its name in the sibling block ("Dgn^G" and
    // "Dgn^GA").
    const dgn::XAttributeChunks xattributeChunks(&parent, &block);
    for (const OdDgElementChunk* elements : elementChunksInNumberOrder(block)) {
        const OdDgBaseChunk* chunk = elements;
        const OdString name = path + u"/" + chunk->getName();
        if (chunk->loadResult() != eOk) {
            loadGaps.leaveOut(name, "its compressed data is damaged or inflates past the limit");
            continue;
        }
        loadGaps.stream = name;
        const OdDgXAttributeChunk* xattributes = xattributeChunks.partnerOf(chunk);
        dgn::readChunkElements(*elements, xattributes, db, model, ids, loadGaps, control);
        loadGaps.stream = OdString();
        if (!xattributes) continue;
        // A set the element of its handle does not hold (there is none in this chunk, or another
        // set of the handle came later) is nobody's: kept as read, so that a save loses it not.
        for (const OdDgXAttributeSetPtr& set : xattributes->sets()) {
            const OdDgElementPtr owner = db->getElementIdForHandle(set->elementHandle).openElement(OdDg::kForRead);
            const CDGElementGeneral* general = owner ? dgn::generalImpl(owner.get()) : nullptr;
            if (!general || general->xAttributeSet().get() != set.get()) orphans.push_back(set);
        }
    }
}

void OdDgDatabaseImpl::loadControlElements(const OdDgFile* file) {
    nonModelOrphanSets.clear();
    const OdDgBaseBlockPtr block = file->findBlock(OdString(u"Dgn^Nm"));
    checkXAttributeBlock(*file, block.get(), OdString(u"Dgn^Nm"), OdString(u"Dgn^Nm"), nonModelOrphanSets, loadGaps);
    if (!block) return;
    OdDgDatabase* db = dgDatabaseOf(ownDatabase);
    std::vector<OdDgElementId> ids;
    loadElementBlock(*file, *block, OdString(u"Dgn^Nm"), db, nullptr, &ids, nonModelOrphanSets);
    for (const OdDgElementId& id : ids) {
        OdDgElementPtr element = id.openElement(OdDg::kForRead);
        if (!element) continue;
        dispatchControlElement(element);
    }
    loadTrueColorTable();
}

void OdDgDatabaseImpl::loadTrueColorTable() {
    const OdDgElementPtr header = designFileHeaderId.openElement(OdDg::kForRead);
    if (!header) return;
    OdArray<OdSmartPtr<OdDgXAttribute>> found;
    header->getXAttributesByHandler(0x57090000u, found);
    if (found.isEmpty()) return;
    const auto* table = dynamic_cast<const OdDgTrueColorXAttribute*>(found[0].get());
    std::vector<OdDgCmColor> colors;
    if (!table || !table->getColors(colors)) {
        cadkit::warning(OdString(u"the design's true-colour table does not read: its colours draw as palette colours"));
        return;
    }
    extendedColors.clear();
    extendedColorPositions.clear();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        extendedColors.push_back(colors[i].color());
        extendedColorPositions[colors[i].color()] = static_cast<OdUInt32>(i);
    }
}

void OdDgDatabaseImpl::dispatchControlElement(const OdDgElementPtr& element) {
    const OdUInt32 type = element->getElementType();
    const OdUInt32 subtype = element->getElementSubType();
    // A damaged record of a kind the database holds is read as a proxy (or as another class when
    // its type was damaged): it stays among the non-model elements, and the database goes on
    // with what it had.
    const auto misread = [&](bool fits) {
        if (fits) return false;
        char kind[48];
        std::snprintf(kind, sizeof kind, "(type %u, subtype %u)", type, subtype);
        cadkit::warning(OdString(u"the database record ") + OdString::fromUtf8(kind) + OdString(u" read as ") +
                        element->isA()->name() +
                        OdString(u" is damaged and kept as it is; the design's own is not used"));
        return true;
    };
    if (type == 9 &&
        !misread(OdDgDesignFileHeader::queryPtr(element.get()) && dynamic_cast<const EFileHeader*>(element->impl()))) {
        designFileHeaderId = element->elementId();
        return;
    }
    if (type == 5 && subtype == 1 && !misread(OdDgColorTable::queryPtr(element.get()) != nullptr)) {
        colorTableId = element->elementId();
        return;
    }
    if ((type == 96 || type == 97 || type == 98) &&
        (OdDgProxyElement::queryPtr(element.get()) || OdDgComplexProxyElement::queryPtr(element.get()))) {
        misread(false);
        try {
            nonModelCollection->collection()->addComponent(element.get());
        } catch (const OdError& e) {
            if (e.code() == eOutOfMemory) throw;
            loadGaps.dropRecords(OdString(u"a non-model element its collection refuses: ") + e.description(), 0);
        }
        return;
    }
    if (type == 96) {
        // A table of a kind the database holds replaces the one it had.
        bool taken = true;
        switch (subtype) {
            case 1: {
                // A level table that belongs to a reference attachment (its owner handle set)
                // stays among the non-model elements, where the attachment finds it; only the
                // design's own becomes its level table.
                const auto* own = dynamic_cast<const CDGLevelTable*>(element->impl());
                taken = (!own || own->referenceHandle == 0) && replace(levelTable, element);
                break;
            }
            case 2: taken = replace(fontTable, element); break;
            case 3: taken = replace(textStyleTable, element); break;
            case 4: taken = replace(levelFilterTable, element); break;
            case 5: taken = replace(dimStyleTable, element); break;
            case 6: taken = replace(multilineStyleTable, element); break;
            case 7: taken = replace(lineStyleTable, element); break;
            case 8: taken = replace(lineStyleDefTable, element); break;
            case 10: taken = replace(regAppTable, element); break;
            case 18: taken = replace(materialTable, element); break;
            case 19: taken = replace(levelMaskIndexTable, element); break;
            default: taken = false;
        }
        if (taken) return;
    }
    // View groups, saved views, shared cell definitions, tag sets and templates are listed in their tables
    // too (they stay non-model elements).
    try {
        if (type == 97) viewGroupTable->collection()->addComponent(element.get());
        if (type == 98) namedViewTable->collection()->addComponent(element.get());
        if (type == 34) sharedCellDefinitionTable->collection()->addComponent(element.get());
        if (type == 39) tagDefinitionSetTable->collection()->addComponent(element.get());
        // Element templates go to their table, children to their groups (the table passes over any
        // other application element).
        if (type == 66) elementTemplateTable->collection()->addComponent(element.get());
    } catch (const OdError& e) {
        if (e.code() == eOutOfMemory) throw;
    }
    try {
        nonModelCollection->collection()->addComponent(element.get());
    } catch (const OdError& e) {
        if (e.code() == eOutOfMemory) throw;
        loadGaps.dropRecords(OdString(u"a non-model element its collection refuses: ") + e.description(), 0);
    }
}
