/*
 * Decides which levels a view shows and freezes the hidden ones in it. A mask holds one bit per
 * level number and, once in index mode, also a two-bit entry per level name, located through an
 * index table shared by the database. Loading reads the bits first and then the linkage, whose
 * presence turns index mode on; setting a level can also switch the mode on and then updates both
 * forms. Queries ask the name entry first and fall back to the bit. Applying a mask also records
 * the hidden levels in a mutex-guarded list.
 */
#include "views/level_mask.h"

#include <algorithm>

#include "cadkit/gs.h"
#include "cadkit/path_policy.h"
#include "file/filer.h"
#include "tables/table.h"

namespace dgn {

void GsViewLevelReceiver::freezeLevel(OdDbStub* levelId) { view_.freezeLayer(levelId); }

// With once set, an id already in the list is left alone. Without it duplicates are stored, and
// since unregisterLevel erases one match per call, an id added twice needs two removals.
void HiddenLevels::registerLevel(OdDbStub* id, bool once) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (once && std::find(ids_.begin(), ids_.end(), id) != ids_.end()) return;
    ids_.push_back(id);
}
void HiddenLevels::unregisterLevel(OdDbStub* id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = std::find(ids_.begin(), ids_.end(), id);
    if (it != ids_.end()) ids_.erase(it);
}
bool HiddenLevels::isRegistered(OdDbStub* id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(ids_.begin(), ids_.end(), id) != ids_.end();
}
void HiddenLevels::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    ids_.clear();
}
// Returns a copy made under the lock, so the caller can walk it while other threads register or
// remove levels.
std::vector<OdDbStub*> HiddenLevels::levels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ids_;
}

namespace {
// Eight two-bit pairs, each binary 10: the high bit of a pair means "no answer for this level",
// the low bit is the visibility. Filling new words with this value keeps untouched entries from
// reading as hidden.
constexpr OdUInt16 kUnspecified = 0xAAAA;

OdDgLevelMaskIndexTablePtr indexTableOf(OdRxObject* database) {
    OdDgDatabaseHooks* hooks = databaseHooks(database);
    if (!hooks) return OdDgLevelMaskIndexTablePtr();
    return OdDgLevelMaskIndexTable::cast(hooks->levelMaskIndexTableId().openElement(OdDg::kForWrite).get());
}

// The live levels of the database's level table, in order.
template <class Visit>
void forEachLevel(OdRxObject* database, Visit visit) {
    OdDgDatabaseHooks* hooks = databaseHooks(database);
    if (!hooks) return;
    const OdDgLevelTablePtr table = OdDgLevelTable::cast(hooks->levelTableId().openElement(OdDg::kForRead).get());
    if (!table) return;
    const ElementIdList ids = table->recordIds();  // a copy: the walk may add index records elsewhere
    for (OdDbStub* member : ids) {
        const OdDgLevelTableRecordPtr level =
            OdDgLevelTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get());
        if (level) visit(OdDgElementId(member), *level);
    }
}
}  // namespace

}  // namespace dgn

using namespace dgn;

OdDgLevelMaskImpl::OdDgLevelMaskImpl() {
    recordType = 99;
    recordSubType = 0;
    header_.type = 99;
    header_.flags = static_cast<OdUInt16>((header_.flags | 0x0400u | 0x4000u) & ~0x1000u);
}

// The count becomes unsigned before it is checked, so a negative one turns huge and fails the
// length test: -1 would ask for 268435456 words. A count of 17 needs two words, that is four
// bytes.
OdResult OdDgLevelMaskImpl::readData(OdDgFiler* filer) {
    leadingHalf = filer->readInt16();
    leadingWord = filer->readInt32();
    viewNumber = filer->readInt16();
    attachmentHandle = filer->readUInt64();
    const auto count = static_cast<OdUInt32>(filer->readInt32());
    // The words the count asks for must be in the record before any is allocated.
    const OdUInt64 wordCount = (static_cast<OdUInt64>(count) + 15) / 16;
    const OdUInt64 end = filer->length(), at = filer->tell();
    if (at > end || wordCount * 2 > end - at) {
        cadkit::warning(
            OdString().format(u"level mask: a bit count of %u needs more bytes than its record holds", count));
        throw OdError(eInvalidInput);
    }
    // The words go into a local vector and are swapped in at the end, so a read that throws midway
    // leaves the old bitCount and words as a matching pair.
    std::vector<OdUInt16> read(static_cast<std::size_t>(wordCount), 0xFFFF);
    for (OdUInt16& w : read) w = static_cast<OdUInt16>(filer->readInt16());
    bitCount = count;
    words.swap(read);
    return eOk;
}

// Field order must mirror readData. The number of words follows from bitCount, not from the
// vector, and missing words go out as 0xFFFF (all visible), so the stored count and data agree.
void OdDgLevelMaskImpl::writeData(OdDgFiler* filer) const {
    filer->writeInt16(leadingHalf);
    filer->writeInt32(leadingWord);
    filer->writeInt16(viewNumber);
    filer->writeUInt64(attachmentHandle);
    filer->writeInt32(static_cast<OdInt32>(bitCount));
    const std::size_t n = (static_cast<std::size_t>(bitCount) + 15) / 16;
    for (std::size_t i = 0; i < n; ++i) filer->writeInt16(static_cast<OdInt16>(i < words.size() ? words[i] : 0xFFFF));
}

OdResult OdDgLevelMaskImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult result = CDGElementGeneral::readLinkageData(filer);
    if (result != eOk) return result;
    // Cleared before any check, so a missing, short or inconsistent linkage leaves the mask
    // answering from its bits.
    indexMode = false;
    const auto [first, last] = linkageMap().equalRange(kLevelMaskIndexLinkage);
    if (first == last) return result;
    const OdBinaryData& block = linkageMap().entries()[first].bytes;
    // Header word, h1, h2, h3, covered, word count, then the words: all inside the block.
    const OdUInt8* p = block.getPtr();
    const OdUInt64 size = static_cast<OdUInt64>(block.size());
    // 20 bytes is the fixed part: 4 for the header word, 2 + 2 for h1 and h2, and 4 each for h3,
    // covered and the word count.
    if (size < 20) return result;
    auto u16 = [&](OdUInt64 at) { return static_cast<OdUInt16>(p[at] | (p[at + 1] << 8)); };
    auto u32 = [&](OdUInt64 at) { return static_cast<OdUInt32>(u16(at) | (static_cast<OdUInt32>(u16(at + 2)) << 16)); };
    const OdUInt32 n = u32(16);
    // The product is taken in 64 bits so a large count cannot wrap past the test. No index field
    // has been assigned yet, so a rejected block changes none of them.
    if (static_cast<OdUInt64>(n) * 2 > size - 20) return result;
    h1 = static_cast<OdInt16>(u16(4));
    h2 = static_cast<OdInt16>(u16(6));
    h3 = static_cast<OdInt32>(u32(8));
    covered = static_cast<OdInt32>(u32(12));
    indexWords.assign(n, 0);
    for (OdUInt32 i = 0; i < n; ++i) indexWords[i] = u16(20 + 2ull * i);
    indexMode = true;
    indexChanged = false;
    return result;
}

void OdDgLevelMaskImpl::writeLinkageData(OdDgFiler* filer) {
    // The linkage is rebuilt only after an index entry has changed; otherwise the one already held
    // is written as it stands. This has to precede the base call, which does the writing.
    if (indexMode && indexChanged && !keepsRawLinkageArea()) {
        std::vector<OdUInt8> data;
        auto put16 = [&](OdUInt16 v) {
            data.push_back(OdUInt8(v));
            data.push_back(OdUInt8(v >> 8));
        };
        auto put32 = [&](OdUInt32 v) {
            put16(OdUInt16(v));
            put16(OdUInt16(v >> 16));
        };
        put16(static_cast<OdUInt16>(h1));
        put16(static_cast<OdUInt16>(h2));
        put32(static_cast<OdUInt32>(h3));
        put32(static_cast<OdUInt32>(covered));
        put32(static_cast<OdUInt32>(indexWords.size()));
        for (OdUInt16 w : indexWords) put16(w);
        removeLinkagesById(kLevelMaskIndexLinkage);
        addLinkageData(kLevelMaskIndexLinkage, data.data(), static_cast<OdUInt32>(data.size()));
        indexChanged = false;
    }
    CDGElementGeneral::writeLinkageData(filer);
}

// Level numbers start at 1, so level 18 is bit 1 of word 1. Zero and numbers beyond the stored
// bits count as visible.
bool OdDgLevelMaskImpl::bitVisible(OdUInt32 n) const {
    if (n == 0 || n > bitCount) return true;
    const std::size_t w = (n - 1) / 16;
    if (w >= words.size()) return true;
    return (words[w] >> ((n - 1) % 16)) & 1;
}

// Grows the mask on demand with visible bits. Hiding level 40 in an empty mask makes three words,
// sets bitCount to 40 and turns the last word into 0xFF7F. Zero and numbers above kMaxMaskBits are
// ignored.
void OdDgLevelMaskImpl::bitSet(OdUInt32 n, bool visible) {
    if (n == 0 || n > kMaxMaskBits) return;
    const std::size_t w = (n - 1) / 16;
    if (words.size() <= w) words.resize(w + 1, 0xFFFF);
    bitCount = std::max(bitCount, n);
    const auto bit = static_cast<OdUInt16>(1u << ((n - 1) % 16));
    words[w] = static_cast<OdUInt16>(visible ? (words[w] | bit) : (words[w] & ~bit));
}

OdUInt32 OdDgLevelMaskImpl::indexOf(const OdString& name) const {
    const OdDgLevelMaskIndexTablePtr table = indexTableOf(database());
    return table ? table->getMaskIndexByName(name) : 0;
}

// Returns 1 for visible, 0 for hidden and -1 when the index has no say: name not indexed, index
// beyond covered or the words, or pair marked unspecified. Index 10 is pair 1 of word 1, with
// visibility in bit 2 and the unspecified mark in bit 3.
int OdDgLevelMaskImpl::indexAnswer(const OdString& name) const {
    const OdUInt32 i = indexOf(name);
    if (i == 0) return -1;
    const OdUInt32 w = (i - 1) / 8, k = (i - 1) % 8;
    if (static_cast<OdInt64>(i) - 1 >= covered || w >= indexWords.size()) return -1;
    if ((indexWords[w] >> (2 * k + 1)) & 1) return -1;
    return (indexWords[w] >> (2 * k)) & 1;
}

// In index mode the number must first be resolved to a level record to get its name; if that fails
// the answer is hidden, whereas bit mode treats unknown numbers as visible. An error during the
// name lookup falls through to the bit.
bool OdDgLevelMaskImpl::getLevelVisibility(OdUInt32 n) const {
    if (!indexMode) return bitVisible(n);
    OdDgDatabaseHooks* hooks = databaseHooks(database());
    if (!hooks) return false;
    const OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::queryPtr(
        hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, n).openElement(OdDg::kForRead).get());
    if (!level) return false;
    try {
        const int answer = indexAnswer(level->getName());
        if (answer >= 0) return answer != 0;
    } catch (const OdError&) {
    }
    return bitVisible(n);
}

// For callers that already hold the level's name, which saves opening the record. Unlike
// getLevelVisibility, it lets lookup errors reach the caller.
bool OdDgLevelMaskImpl::isLevelVisibleByName(OdUInt32 n, const OdString& name) const {
    if (indexMode) {
        const int answer = indexAnswer(name);
        if (answer >= 0) return answer != 0;
    }
    return bitVisible(n);
}

void OdDgLevelMaskImpl::growIndexWords(std::size_t count) {
    if (indexWords.size() < count) indexWords.resize(count, kUnspecified);
}

// Adds the name to the index table if needed, then overwrites its pair. For index 10 in a fresh
// 0xAAAA word, hiding gives 0xAAA2 and showing gives 0xAAA6. Without a database it does nothing;
// without an index table it throws.
void OdDgLevelMaskImpl::indexSet(const OdString& name, bool visible) {
    if (!database()) return;
    if (!indexTableOf(database())) throw OdError(eInvalidInput);
    OdUInt32 i = indexOf(name);
    if (i == 0) {
        addLevelToIndex(name);
        i = indexOf(name);
        if (i == 0) throw OdError(eInvalidInput);
    }
    const OdUInt32 w = (i - 1) / 8, k = (i - 1) % 8;
    growIndexWords(w + 1);
    // indexAnswer ignores an index greater than covered, so without this the pair written below
    // would not be read back.
    covered = std::max<OdInt32>(covered, static_cast<OdInt32>(i));
    OdUInt16 word = indexWords[w];
    word = static_cast<OdUInt16>(word & ~(1u << (2 * k + 1)));
    word = static_cast<OdUInt16>(visible ? (word | (1u << (2 * k))) : (word & ~(1u << (2 * k))));
    indexWords[w] = word;
    indexChanged = true;
}

// Takes the next free index, one above the table's maximum. Coverage is raised only to the entry
// before the new one; indexSet includes the new one when it stores a value.
void OdDgLevelMaskImpl::addLevelToIndex(const OdString& name) {
    const OdDgLevelMaskIndexTablePtr table = indexTableOf(database());
    if (!table) throw OdError(eInvalidInput);
    OdDgLevelMaskIndexTableRecordPtr record = OdDgLevelMaskIndexTableRecord::createObject();
    record->setName(name);
    record->setMaskIndex(table->getMaxMaskIndex() + 1);
    table->addIndexRecord(record.get());
    const OdUInt32 i = table->getMaskIndexByName(name);
    if (i == 0) return;
    covered = std::max<OdInt32>(covered, static_cast<OdInt32>(i) - 1);
    growIndexWords((i - 1) / 8 + 1);
}

// If the name is not indexed yet, every unindexed level gets an entry, not just this one, in level
// table order. Coverage is then extended to one below the highest index: a maximum of 17 gives 16
// covered entries in two words.
void OdDgLevelMaskImpl::indexAllLevels(const OdString& name) {
    const OdDgLevelMaskIndexTablePtr table = indexTableOf(database());
    if (!table) throw OdError(eInvalidInput);
    if (table->getMaskIndexByName(name) == 0) {
        forEachLevel(database(), [&](const OdDgElementId&, const OdDgLevelTableRecord& level) {
            if (table->getMaskIndexByName(level.getName()) == 0) addLevelToIndex(level.getName());
        });
    }
    // Signed and 64 bits wide so that an empty table, with maximum 0, gives -1 below instead of
    // wrapping.
    const auto m = static_cast<OdInt64>(table->getMaxMaskIndex());
    if (covered < m - 1) {
        covered = static_cast<OdInt32>(m - 1);
        const auto count = static_cast<std::size_t>((m - 1 + 7) / 8);
        indexWords.resize(count, kUnspecified);
        indexChanged = true;
    }
}

bool OdDgLevelMaskImpl::switchToIndexMode() {
    const OdDgLevelMaskIndexTablePtr table = indexTableOf(database());
    // Masks of reference attachments have no level tables of their own yet: an empty index table
    // leaves the mask in bit mode.
    if (!table || table->getMaxMaskIndex() == 0) return false;
    // Records are added directly rather than through addLevelToIndex, because covered and the
    // words are built afresh once the final maximum is known.
    forEachLevel(database(), [&](const OdDgElementId&, const OdDgLevelTableRecord& level) {
        if (table->getMaskIndexByName(level.getName()) != 0) return;
        OdDgLevelMaskIndexTableRecordPtr record = OdDgLevelMaskIndexTableRecord::createObject();
        record->setName(level.getName());
        record->setMaskIndex(table->getMaxMaskIndex() + 1);
        table->addIndexRecord(record.get());
    });
    h1 = 1;
    h2 = 2;
    h3 = 2;
    const auto m = static_cast<OdInt64>(table->getMaxMaskIndex());
    covered = static_cast<OdInt32>(m - 1);
    indexWords.assign(static_cast<std::size_t>(std::max<OdInt64>(0, (m - 1 + 7) / 8)), kUnspecified);
    indexChanged = true;
    indexMode = true;
    // Entries start from each level's own display flag, not from the mask's bits. indexSet also
    // extends covered to the last index, which the sizing above leaves out.
    forEachLevel(database(), [&](const OdDgElementId&, const OdDgLevelTableRecord& level) {
        indexSet(level.getName(), level.getIsDisplayedFlag());
    });
    return true;
}

// Updates the name entry where it can and the bit in either mode. The switch to index mode runs
// outside the try block, so an error there reaches the caller before the bit is set, while errors
// in the index update are swallowed.
void OdDgLevelMaskImpl::setLevelVisibility(OdUInt32 n, bool visible) {
    if (!indexMode) switchToIndexMode();
    if (indexMode && database()) {
        try {
            OdDgDatabaseHooks* hooks = databaseHooks(database());
            const OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::queryPtr(
                hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLevels, n).openElement(OdDg::kForRead).get());
            if (level) {
                indexAllLevels(level->getName());
                indexSet(level->getName(), visible);
            }
        } catch (const OdError&) {
            // The bit set below still records the visibility.
        }
    }
    bitSet(n, visible);
}

// Collects the hidden levels first, then registers and freezes each one. A level that is already
// registered is frozen again in this receiver but is not reported in newlyHidden, which may be
// null.
void OdDgLevelMaskImpl::applyToView(LevelReceiver& receiver, const OdDgElementId& levelTable, HiddenLevels& hidden,
                                    std::vector<OdDbStub*>* newlyHidden) const {
    std::vector<OdDbStub*> ids;
    const OdDgLevelTablePtr table = OdDgLevelTable::cast(levelTable.openElement(OdDg::kForRead).get());
    if (!table) return;
    if (indexMode) {
        for (OdDbStub* member : table->recordIds()) {
            const OdDgLevelTableRecordPtr level =
                OdDgLevelTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get());
            if (level && !isLevelVisibleByName(level->getLevelEntryId(), level->getName())) ids.push_back(member);
        }
    } else {
        // Numbers past the stored bits are visible by definition, so the walk can stop there. A
        // cleared bit whose number has no level in the table is skipped.
        for (OdUInt32 n = 1; n <= bitCount && (n - 1) / 16 < words.size(); ++n) {
            if (bitVisible(n)) continue;
            const OdDgElementId id = table->getAt(n);
            if (id.isNotNull()) ids.push_back(id.stub());
        }
    }
    for (OdDbStub* id : ids) {
        // This test must come before registerLevel; afterwards each id would count as registered
        // and nothing would be reported as new.
        if (newlyHidden && !hidden.isRegistered(id)) newlyHidden->push_back(id);
        hidden.registerLevel(id, true);
        receiver.freezeLevel(id);
    }
}

// ---- OdDgLevelMask ----

OdDgLevelMaskImpl* OdDgLevelMask::mask() const {
    // The accessors go through this checked cast, so an element with another kind of
    // implementation raises an error instead of yielding a null pointer.
    auto* m = dynamic_cast<OdDgLevelMaskImpl*>(impl());
    if (!m) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"OdDgLevelMaskImpl"));
    return m;
}

bool OdDgLevelMask::getLevelVisibility(OdUInt32 entryId) const { return mask()->getLevelVisibility(entryId); }

void OdDgLevelMask::setLevelVisibility(OdUInt32 entryId, bool visible) {
    assertWriteEnabled();
    mask()->setLevelVisibility(entryId, visible);
}

// A nonzero stored handle takes precedence. Otherwise the owner is returned if its element type is
// 100, and a null id if it is not.
OdDgElementId OdDgLevelMask::getReferenceAttachmentId() const {
    const OdDgLevelMaskImpl* m = mask();
    OdDgDatabaseHooks* hooks = databaseHooks(m->database());
    if (hooks && m->attachmentHandle) return hooks->elementIdForHandle(m->attachmentHandle);
    const OdDgElementPtr owner = ownerId().openElement(OdDg::kForRead);
    return owner && owner->getElementType() == 100 ? owner->elementId() : OdDgElementId();
}

// Accepts 0 to 7; a larger number throws and leaves the stored one unchanged.
void OdDgLevelMask::setViewIndex(OdUInt16 number) {
    if (number > 7) throw OdError(eInvalidInput);
    mask()->viewNumber = static_cast<OdInt16>(number);
}

OdUInt16 OdDgLevelMask::getViewIndex() const { return static_cast<OdUInt16>(mask()->viewNumber); }
