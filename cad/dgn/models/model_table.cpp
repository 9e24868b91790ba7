#include "model_table.h"

#include "model_classes.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "../file/blocks.h"
#include "../linkages/stored_fields.h"
#include "platform/common/byte_order.h"

namespace dgn {
namespace {

// Text of `bytes` UTF-16 code units; it ends at the first zero character.
OdString wideText(const OdUInt8* p, OdUInt32 bytes) {
    OdString text;
    for (OdUInt32 i = 0; i + 1 < bytes; i += 2) {
        const OdChar c = static_cast<OdChar>(load_le16(p + i));
        if (c == 0) break;
        text += c;
    }
    return text;
}

// Nothing when the block is empty; else both values and every word, so that what was read is
// written back whole (a block of B alone, or of words behind two zeros, is not dropped).
OdUInt32 entryDataSize(const ModelTableEntryData& d) {
    const OdUInt32 words = static_cast<OdUInt32>(std::min<std::size_t>(d.words.size(), 0x7FF0));
    if (d.a == 0 && d.b == 0 && words == 0) return 0;
    return 8 + 2 * words;
}

}  // namespace

bool CDGModelsList::acceptsClass(const OdRxClass* cls) const {
    const OdRxClass* model = OdDgModel::desc();
    return cls && model && cls->isDerivedFrom(model);
}

std::vector<CDGModelPtr> CDGModelsList::models() const {
    std::vector<CDGModelPtr> out;
    for (OdDbStub* stub : resident_) {
        const OdDgElementId id(stub);
        if (id.isNull() || id.isErased()) continue;
        OdDgElementPtr element = id.openElement(OdDg::kForRead);
        if (auto* model = dynamic_cast<OdDgModel*>(element.get())) out.emplace_back(model);
    }
    for (const CDGModelPtr& m : held_)
        if (m && !m->impl()->erased) out.push_back(m);
    return out;
}

CDGModelPtr CDGModelsList::findModelByNumber(OdUInt32 number) const {
    for (const CDGModelPtr& m : models())
        if (m->getModelNumber() == number) return m;
    return CDGModelPtr();
}

CDGModelPtr CDGModelsList::findModelByName(const OdString& name) const {
    if (name.isEmpty()) return CDGModelPtr();
    for (const CDGModelPtr& m : models())
        if (m->getName().iCompare(name) == 0) return m;
    return CDGModelPtr();
}

OdDgElementId CDGModelsList::getAt(const OdString& name) const {
    const CDGModelPtr m = findModelByName(name);
    return m ? m->elementId() : OdDgElementId();
}

bool CDGModelsList::has(const CDGModel* model) const {
    for (const CDGModelPtr& m : models())
        if (m->impl() == model) return true;
    return false;
}

OdUInt32 CDGModelsList::highestModelNumber() const {
    OdUInt32 n = 0;
    for (const CDGModelPtr& m : models()) n = std::max(n, m->getModelNumber());
    return n;
}

OdUInt32 CDGModelsList::nextModelNumber() {
    const OdUInt32 n = lastModelNumber;
    // Never a number a model already has: past the highest when the counter or the one after it
    // is taken. The counter of a new design (all bits set) wraps to 0, the first number.
    OdUInt32 next = n + 1;
    if (findModelByNumber(n) || findModelByNumber(next)) {
        const OdUInt32 highest = highestModelNumber();
        if (highest == 0xFFFFFFFFu) throw OdError(eInvalidInput);
        next = highest + 1;
    }
    lastModelNumber = next;
    return next;
}

void CDGModelsList::addComponent(OdDgElement* element) {
    if (!element) return;
    auto* model = dynamic_cast<OdDgModel*>(element);
    if (!model || (OdDgModel::desc() && !acceptsClass(element->isA())))
        throw OdError_NotThatKindOfClass(element->isA() ? element->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"OdDgModel"));
    OdRxObject* db = database();
    if (!db) {
        held_.emplace_back(model);
        return;
    }
    OdDgElementId id = element->elementId();
    if (id.isNull()) {
        OdDgDatabaseHooks* hooks = databaseHooks(db);
        if (!hooks) throw OdError(eNoDatabase);
        // A loaded model keeps the handle its header names.
        OdUInt64 handle = model->modelImpl()->savedElementHandle;
        id = hooks->enterObject(element, handle);
    } else if (id.databaseObject() != db) {
        throw OdError(eWrongDatabase);
    }
    resident_.append(id.stub());
}

void CDGModelsList::addComponent(const CDGModelPtr& model) { addComponent(static_cast<OdDgElement*>(model.get())); }

void CDGModelsList::add(const CDGModelPtr& model) {
    if (!model) throw OdError(eNullObjectPointer);
    CDGModel* m = model->modelImpl();
    // The number first, so that the model itself never counts as taking it.
    m->setModelNumber(nextModelNumber());
    // A new model takes a fresh handle, not whatever its header carried.
    if (model->elementId().isNull()) m->savedElementHandle = 0;
    addComponent(model);
    if (model->elementId().isNotNull()) m->savedElementHandle = static_cast<OdUInt64>(model->elementId().getHandle());
}

CDGModelPtr CDGModelsList::createDefaultModel(bool is3d) {
    CDGModelPtr model = OdDgModel::createObject();
    model->setName(OdString::fromUtf8("Model"));
    model->setDescription(OdString::fromUtf8("Default Model"));
    model->setThreeDimensional(is3d);
    add(model);
    defaultModelNumber = model->getModelNumber();
    return model;
}

CDGModelPtr CDGModelsList::getDefaultModel() {
    if (CDGModelPtr m = findModelByNumber(defaultModelNumber)) return m;
    const std::vector<CDGModelPtr> all = models();
    if (all.empty()) return CDGModelPtr();
    defaultModelNumber = all.front()->getModelNumber();
    return all.front();
}

void CDGModelsList::modelPass(OdInt32 level) {
    for (const CDGModelPtr& m : models()) m->modelImpl()->setWorkingUnitLevel(level);
}

void CDGModelsList::visitContents() const {
    for (OdDbStub* stub : memberIds())
        if (const OdDgModelPtr m = OdDgModel::queryPtr(OdDgElementId(stub).openElement(OdDg::kForRead, true).get()))
            m->modelImpl()->visitContents();
}

// ---- the index stream ----

OdResult CDGModelsList::loadModelIndex(const OdUInt8* bytes, OdUInt64 length) {
    pendingModels.clear();
    if (!bytes || length == 0) return eInvalidInput;
    if (length < kIndexHeaderSize) return eEndOfFile;
    const OdUInt64 declared = load_le32(bytes + 8);
    // Each entry takes at least its fixed fields, so the bytes bound the count.
    const OdUInt64 count = std::min(declared, (length - kIndexHeaderSize) / kEntryFixedSize);
    pendingModels.reserve(static_cast<std::size_t>(count));
    OdUInt64 at = kIndexHeaderSize;
    for (OdUInt64 i = 0; i < count; ++i) {
        if (length - at < kEntryFixedSize) return eEndOfFile;
        const OdUInt8* e = bytes + at;
        const OdUInt32 size = load_le16(e + 16);
        const OdUInt32 nameBytes = load_le16(e + 18);
        const OdUInt32 descriptionBytes = load_le16(e + 20);
        const OdUInt32 dataBytes = load_le16(e + 24);
        if (size < kEntryFixedSize + nameBytes + descriptionBytes + dataBytes) return eInvalidInput;
        if (length - at < size) return eEndOfFile;

        const OdUInt16 type = load_le16(e);
        // A sheet model is made as one; every other type is a design model.
        CDGModelPtr element = type == 1 ? CDGModelPtr(OdDgSheetModel::createObject()) : OdDgModel::createObject();
        CDGModel* model = element->modelImpl();
        const OdUInt16 flags = load_le16(e + 2);
        model->setModelType(static_cast<OdInt16>(type));
        model->setModelNumber(load_le32(e + 4));
        model->setTimeStamp(storedReal(e + 8));
        model->setIndexWord(static_cast<OdInt16>(load_le16(e + 26)));
        model->setThreeDimensional(flags & 1);
        model->setReadOnly(flags & 2);
        model->setIndexFlag(flags & 4);
        model->tableEntryFlag = (flags & 8) != 0;
        const OdUInt8* text = e + kEntryFixedSize;
        model->setName(wideText(text, nameBytes));
        model->setDescription(wideText(text + nameBytes, descriptionBytes));
        // Eight bytes hold the two values; a shorter block holds nothing.
        if (dataBytes >= 8) {
            StoredReader r(text + nameBytes + descriptionBytes, dataBytes);
            ModelTableEntryData& d = model->tableEntryData;
            d.a = static_cast<OdInt32>(r.u32());
            d.b = static_cast<OdInt32>(r.u32());
            d.words.assign((dataBytes - 8) / 2, 0xFFFF);
            for (OdUInt16& w : d.words) w = r.u16();
        }
        pendingModels.push_back(element);
        at += size;
    }
    return eOk;
}

OdBinaryData CDGModelsList::saveModelIndex() const {
    const std::vector<CDGModelPtr> all = models();
    StoredWriter w;
    w.u32(kIndexSignature);
    w.u32(kIndexVersion);
    w.u32(static_cast<OdUInt32>(all.size()));
    w.u32(0);
    const double now = clock_ ? clock_() : 0.0;
    for (const CDGModelPtr& element : all) {
        const CDGModel* m = element->modelImpl();
        const OdString name = m->getName(), description = m->getDescription();
        const OdUInt32 nameBytes = 2 * static_cast<OdUInt32>(name.getLength());
        const OdUInt32 descriptionBytes = 2 * static_cast<OdUInt32>(description.getLength());
        const OdUInt32 dataBytes = entryDataSize(m->tableEntryData);
        // The entry's size is a 16-bit field: an entry that cannot state its size is not written.
        if (kEntryFixedSize + nameBytes + descriptionBytes + dataBytes > 0xFFFF) throw OdError(eInvalidInput);
        const OdUInt32 flags = (m->isThreeDimensional() ? 1u : 0u) | (m->isReadOnly() ? 2u : 0u) |
                               (m->getIndexFlag() ? 4u : 0u) | (m->tableEntryFlag ? 8u : 0u);
        w.u16(static_cast<OdUInt16>(m->getModelType()));
        w.u16(flags);
        w.u32(m->getModelNumber());
        w.real(now);
        w.u16(kEntryFixedSize + nameBytes + descriptionBytes + dataBytes);
        w.u16(nameBytes);
        w.u16(descriptionBytes);
        w.u16(0);
        w.u16(dataBytes);
        w.u16(static_cast<OdUInt16>(m->getIndexWord()));
        w.u32(0);
        for (int i = 0; i < name.getLength(); ++i) w.u16(name.c_str()[i]);
        for (int i = 0; i < description.getLength(); ++i) w.u16(description.c_str()[i]);
        if (dataBytes) {
            const ModelTableEntryData& d = m->tableEntryData;
            w.u32(static_cast<OdUInt32>(d.a));
            w.u32(static_cast<OdUInt32>(d.b));
            for (OdUInt32 i = 0; i < (dataBytes - 8) / 2; ++i) w.u16(d.words[i]);
        }
    }
    return w.bytes();
}

// ---- the container ----

OdResult CDGModelsList::loadFromFile(const OdDgFile* file) {
    headerResults.clear();
    repeatedNumbers.clear();
    OdDgBaseBlockPtr indexBlock = file ? file->findBlock(OdString::fromUtf8("Dgn^Ix")) : OdDgBaseBlockPtr();
    OdDgBaseChunkPtr index = indexBlock ? indexBlock->findChunk(OdString::fromUtf8("Dgn~Mix")) : OdDgBaseChunkPtr();
    if (!index) return eInvalidInput;
    const OdResult read = loadModelIndex(index->data(), index->size());
    OdDgBaseBlockPtr modelsBlock = file->findBlock(OdString::fromUtf8("Dgn-Md"));
    std::set<OdUInt32> numbers;
    for (const CDGModelPtr& model : models()) numbers.insert(model->modelImpl()->getModelNumber());
    for (const CDGModelPtr& element : pendingModels) {
        CDGModel* m = element->modelImpl();
        // A second entry of a number names the first one's storage: it would load that model's
        // elements again, and no save could create the storage twice.
        if (!numbers.insert(m->getModelNumber()).second) {
            repeatedNumbers.push_back(m->getModelNumber());
            continue;
        }
        OdDgBaseBlockPtr storage = modelsBlock ? modelsBlock->findBlock(m->getStorageName()) : OdDgBaseBlockPtr();
        OdDgBaseChunkPtr header = storage ? storage->findChunk(OdString::fromUtf8("Dgn~Mh")) : OdDgBaseChunkPtr();
        // The stored header knows the model's type and flags too; the index's number stays.
        const OdResult r = header ? m->readModelFromChunk(header->data(), header->size()) : eKeyNotFound;
        if (r != eOk) headerResults.emplace_back(m->getModelNumber(), r);
        addComponent(element);
    }
    pendingModels.clear();
    return read;
}

}  // namespace dgn
