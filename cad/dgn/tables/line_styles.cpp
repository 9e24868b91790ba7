/*
 * Reads, writes and resolves line style records and their definitions, and turns a style into the
 * pattern that drawing needs. setAttributes picks the path: sinks with DGN linetype traits get
 * components from prepareComponents, others get signed dashes and symbols from preparePlainDashes.
 * Both find the definition by its handle in the database or by name in the process's resource map,
 * follow its references the same way, and share the converted flag, which readData clears. The
 * style table looks among its own entries first, then among records made for resource styles, then
 * among the built-in ones it makes on demand.
 */
#include "tables/line_styles.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "cadkit/path_policy.h"
#include "elements/complex.h"
#include "elements/element_id.h"
#include "tables/line_style_rsc_map.h"
#include "tables/table.h"

namespace dgn {

namespace {
// Multiples 0, 1.5, 2, 3, 3.5, 4, 4.5 and 5 of one step; written out so that the doubles are
// exactly these, not what a product of them rounds to.
const double kStyle1[] = {0, -0.03707715704906973};
// A positive value is a dash, a negative one a gap and 0 a dot. This style has a dash of 3 steps
// and a gap of 2, which gives the 5 steps, 0.06179526174844955, stated as its length in the table
// below.
const double kStyle2[] = {0.03707715704906973, -0.024718104699379823};
const double kStyle3[] = {0.06179526174844955, -0.024718104699379823};
const double kStyle4[] = {0.049436209398759645, -0.024718104699379823, 0, -0.024718104699379823};
const double kStyle5[] = {0.018538578524534863, -0.024718104699379823};
const double kStyle6[] = {0, -0.024718104699379823, 0.04325668322391468, -0.024718104699379823,
                          0, -0.024718104699379823};
const double kStyle7[] = {0.055615735573604594, -0.024718104699379823, 0.018538578524534863, -0.024718104699379823};
// The row for style n is at n - 1. The count must match the array, because callers copy from
// strokes to strokes + count, and the last value is the sum of the strokes without their signs:
// for style 4 it is 4 + 2 + 0 + 2 = 8 steps.
const BuiltInLineStyle kBuiltIns[7] = {
    {kStyle1, 2, 0.03707715704906973}, {kStyle2, 2, 0.06179526174844955}, {kStyle3, 2, 0.08651336644782937},
    {kStyle4, 4, 0.09887241879751929}, {kStyle5, 2, 0.04325668322391468}, {kStyle6, 6, 0.11741099732205415},
    {kStyle7, 4, 0.1235905234968991},
};
}  // namespace

// Null for 0 and for anything above 7, which is how callers tell a built-in pattern from other
// entry numbers.
const BuiltInLineStyle* builtInLineStyle(OdUInt32 number) {
    return number >= 1 && number <= 7 ? &kBuiltIns[number - 1] : nullptr;
}

}  // namespace dgn

namespace {

constexpr OdUInt32 kNameUnits = 64;
constexpr OdUInt32 kNameBytes = 2 * kNameUnits;

// Fills a fixed field of 128 bytes, low byte first, with zeros after the name: the letter A
// becomes 0x41, 0x00. Longer names are cut at 64 units, and a name of exactly 64 has no
// terminator.
void writeName(OdDgFiler* filer, const OdString& name) {
    const OdUInt32 units = std::min<OdUInt32>(static_cast<OdUInt32>(name.getLength()), kNameUnits);
    OdUInt8 bytes[kNameBytes] = {};
    for (OdUInt32 i = 0; i < units; ++i) {
        const OdChar c = name.c_str()[i];
        bytes[2 * i] = static_cast<OdUInt8>(c);
        bytes[2 * i + 1] = static_cast<OdUInt8>(c >> 8);
    }
    filer->writeBytes(bytes, kNameBytes);
}

// Gives 0 at or past the end instead of wrapping, so the size checks in both readData methods can
// compare against it directly.
OdUInt64 bytesLeft(OdDgFiler* filer) {
    const OdUInt64 end = filer->length(), at = filer->tell();
    return end > at ? end - at : 0;
}

OdDgDatabaseHooks* hooksOf(const OdDgElementImpl& impl) { return dgn::databaseHooks(impl.database()); }

// A definition found for a record: one of its database, held while it is used, or one of the
// resource map, which lives as long as the process and is never counted.
struct FoundDefinition {
    // Keeps a database record alive for as long as def points to it. For a definition of the
    // resource map it stays null and def alone is set.
    OdDgLineStyleDefTableRecordPtr held;
    const OdDgLineStyleDefTableRecord* def = nullptr;
    explicit operator bool() const { return def != nullptr; }
    OdDgLineStyleResourcePtr resource() const { return def ? def->getResource() : OdDgLineStyleResourcePtr(); }
};

// A definition by its handle in the record's database, or through the resource map by position.
FoundDefinition resolveDefinition(OdDgDatabaseHooks* hooks, OdUInt64 handle, OdInt64 position, int kind) {
    // A handle, when there are hooks to resolve it, decides alone: if it leads to no definition
    // the result is empty and the map is not tried. With handle 0, a reference with id 3 and kind
    // 5 takes the definition at position 3 of the map.
    FoundDefinition found;
    if (handle && hooks) {
        const OdDgElementId id = hooks->elementIdForHandle(handle);
        if (!id.isNull()) found.held = OdDgLineStyleDefTableRecord::queryPtr(id.openElement(OdDg::kForRead).get());
        found.def = found.held.get();
        return found;
    }
    found.def = dgn::rscGetDefinitionAt(position, kind);
    return found;
}

// Null when nothing was found or when the resource is of another class. Callers depend on this
// check, since the look-up by position does not compare kinds.
template <class R>
OdSmartPtr<R> resourceAs(const FoundDefinition& found) {
    return found ? R::queryPtr(found.resource().get()) : OdSmartPtr<R>();
}

// Symbols without a cell (those of resource files) have no drawing yet: said once a process.
void tellSymbolsNotDrawn() {
    // exchange sets the flag and reads its old value in one step, so of several drawing threads
    // just one gives the warning.
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) cadkit::warning(OdString(u"line style symbols without a cell are not drawn yet"));
}

}  // namespace

// Null until someone assigns it through the returned reference; placeSymbols tests it before the
// call.
dgn::SymbolTextStyleSource& dgn::symbolTextStyleSource() {
    static SymbolTextStyleSource hook = nullptr;
    return hook;
}

// ---- definition records ----

OdDgLineStyleDefTableRecordImpl::OdDgLineStyleDefTableRecordImpl() {
    // Type and table number are held twice, in the record's members and in the element header, and
    // have to agree.
    recordType = 95;
    recordSubType = dgn::kLineStyleDefTable;
    header_.type = 95;
    header_.level = dgn::kLineStyleDefTable;
}

// Keeps at most 63 units, so the 64-unit field that writeName fills still ends in a zero. A name
// of 70 letters keeps its first 63.
void OdDgLineStyleDefTableRecordImpl::setName(const OdString& text) {
    name = text.getLength() >= 64 ? OdString(text.c_str(), 63) : text;
}

// Asking for the type already present keeps the resource and its data; another type replaces it
// with a new one.
void OdDgLineStyleDefTableRecordImpl::setResourceType(OdUInt16 type) {
    if (resource && resource->getResourceType() == type) return;
    resource = dgn::createResourceOfType(type);
}

OdResult OdDgLineStyleDefTableRecordImpl::readData(OdDgFiler* filer) {
    // A shorter record is refused before any member is changed.
    if (bytesLeft(filer) < 172) throw OdError(eInvalidInput);
    for (OdInt32& v : keptInts) v = filer->readInt32();
    keptShort1 = filer->readInt16();
    const auto type = static_cast<OdUInt16>(filer->readInt16());
    name = filer->readWideString(kNameBytes);
    // The number of handles after the resource block. The short that follows is skipped, since the
    // handles' size is worked out from this count; then comes the size of the block.
    const auto n = static_cast<OdUInt16>(filer->readInt16());
    filer->readInt16();
    const auto s = static_cast<OdUInt16>(filer->readInt16());
    keptShort2 = filer->readInt16();
    if (s > bytesLeft(filer)) throw OdError(eInvalidInput);
    OdDgLineStyleResourcePtr made = dgn::createResourceOfType(type);
    // A type without a class of its own still gets a resource object, so the record can be read
    // and keeps its type number.
    if (!made) made = dgn::createUnknownResource(type);
    made->readResource(filer, s);
    // A handle takes 8 bytes, so a count of 3 needs 24 left. The check comes before the vector is
    // sized.
    if (8ull * n > bytesLeft(filer)) throw OdError(eInvalidInput);
    std::vector<OdUInt64> read(n);
    for (OdUInt64& h : read) h = static_cast<OdUInt64>(filer->readInt64());
    // Resource and references change together, after both were read. A throw further up leaves the
    // old pair in place.
    resource = made;
    references = std::move(read);
    // Read only when exactly the block's size is left; with any other remainder the member keeps
    // the value it had.
    if (bytesLeft(filer) == sizeof trailingBlock) filer->readBytes(trailingBlock, sizeof trailingBlock);
    // Copies the handles into the resource, where drawing looks for them; the references vector
    // alone is not consulted there.
    distributeReferences();
    return eOk;
}

void OdDgLineStyleDefTableRecordImpl::writeData(OdDgFiler* filer) const {
    auto* self = const_cast<OdDgLineStyleDefTableRecordImpl*>(this);
    // The resource's own fields are what callers edit, so the handle list is rebuilt from them
    // before its count is written. The cast is needed because this const method refreshes that
    // list.
    self->gatherReferences();
    OdUInt64 size = resource ? resource->getResourceSize() : 0;
    // A resource of unknown type states its size through byteCount.
    if (const auto* unknown = dynamic_cast<const OdDgLineStyleUnknownResource*>(resource.get()))
        size = unknown->byteCount();
    // The record states both in 16 bits: a longer block would be written cut short.
    if (size > 0xFFFF || references.size() > 0xFFFF) throw OdError(eInvalidInput);
    for (OdInt32 v : keptInts) filer->writeInt32(v);
    filer->writeInt16(keptShort1);
    filer->writeInt16(static_cast<OdInt16>(resource ? resource->getResourceType() : 0));
    writeName(filer, name);
    const auto n = static_cast<OdUInt16>(references.size());
    filer->writeInt16(static_cast<OdInt16>(n));
    // The handles' size in bytes, 24 for three of them, in the place of the short that readData
    // skips.
    filer->writeInt16(static_cast<OdInt16>(8 * n));
    filer->writeInt16(static_cast<OdInt16>(size));
    filer->writeInt16(keptShort2);
    if (size) resource->writeResource(filer);
    for (OdUInt64 h : references) filer->writeInt64(static_cast<OdInt64>(h));
    filer->writeBytes(trailingBlock, sizeof trailingBlock);
}

// Hands the flat handle list out by resource type. If it is shorter than the resource's entries,
// the remaining entries keep their values, and extra handles are ignored. gatherReferences must
// use the same order.
void OdDgLineStyleDefTableRecordImpl::distributeReferences() {
    if (!resource) return;
    switch (resource->getResourceType()) {
        case 1:
            if (!references.empty())
                static_cast<OdDgPointSymbolResource*>(resource.get())->symbolCellId = references[0];
            break;
        case 2: {
            auto* compound = static_cast<OdDgCompoundLineStyleResource*>(resource.get());
            for (std::size_t i = 0; i < compound->components.size() && i < references.size(); ++i)
                compound->components[i].definitionId = references[i];
            break;
        }
        case 4: {
            auto* point = static_cast<OdDgLinePointResource*>(resource.get());
            // The first handle is the base pattern's and the rest belong to the symbols: from h0,
            // h1, h2 the base gets h0, symbol 0 gets h1 and symbol 1 gets h2.
            if (references.empty()) break;
            point->baseDefinitionId = references[0];
            for (std::size_t i = 0; i < point->symbols.size() && i + 1 < references.size(); ++i)
                point->symbols[i].definitionId = references[i + 1];
            break;
        }
        default: break;
    }
}

// The reverse of distributeReferences. Zero handles are kept in the list, because a reader finds
// out by place alone which entry a handle belongs to.
void OdDgLineStyleDefTableRecordImpl::gatherReferences() {
    references.clear();
    if (!resource || dynamic_cast<OdDgLineStyleUnknownResource*>(resource.get())) return;
    switch (resource->getResourceType()) {
        case 1: references.push_back(static_cast<OdDgPointSymbolResource*>(resource.get())->symbolCellId); break;
        case 2:
            for (const auto& c : static_cast<OdDgCompoundLineStyleResource*>(resource.get())->components)
                references.push_back(c.definitionId);
            break;
        case 4: {
            const auto* point = static_cast<OdDgLinePointResource*>(resource.get());
            references.push_back(point->baseDefinitionId);
            for (const auto& s : point->symbols) references.push_back(s.definitionId);
            break;
        }
        default: break;
    }
}

// Uses the references member as working space and puts the old list back at the end, so nothing
// else may use the record meanwhile. The result leaves out zero handles and therefore no longer
// lines up with the entries.
std::vector<OdUInt64> OdDgLineStyleDefTableRecordImpl::referencedHandles() const {
    auto* self = const_cast<OdDgLineStyleDefTableRecordImpl*>(this);
    const std::vector<OdUInt64> kept = references;
    self->gatherReferences();
    std::vector<OdUInt64> out;
    for (OdUInt64 h : references)
        if (h) out.push_back(h);
    self->references = kept;
    return out;
}

// Throws on an impl of another class, so callers use the result without a null test.
OdDgLineStyleDefTableRecordImpl* OdDgLineStyleDefTableRecord::defImpl() const {
    auto* impl = dynamic_cast<OdDgLineStyleDefTableRecordImpl*>(this->impl());
    if (!impl) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"OdDgLineStyleDef"));
    return impl;
}

// 0xFFFF stands for a record without a resource.
OdUInt16 OdDgLineStyleDefTableRecord::getResourceType() const {
    const OdDgLineStyleResourcePtr& r = defImpl()->resource;
    return r ? r->getResourceType() : 0xFFFF;
}

OdDgLineStyleResourcePtr OdDgLineStyleDefTableRecord::getResource() const { return defImpl()->resource; }

OdDgLineStyleDefTableRecordPtr OdDgLineStyleDefTableRecord::createForResourceType(OdUInt16 type) {
    OdDgLineStyleDefTableRecordPtr made = createObject();
    if (!made) throw OdError(eNotInitializedYet);
    made->defImpl()->setResourceType(type);
    return made;
}

// ---- line style records ----

OdDgLineStyleTableRecordImpl::~OdDgLineStyleTableRecordImpl() {
    // The stubs made by bindSymbolCell belong to no database, so the record that made them frees
    // them.
    OdDgStubFactory factory;
    for (OdDbStub* stub : symbolStubs) factory.freeStub(stub);
}

// Gives a cell an id of its own, owned by this record, so the id is good only while the record
// lives.
OdDgElementId OdDgLineStyleTableRecordImpl::bindSymbolCell(OdDgElement* cell) const {
    // An id without a database keeps the cell out of the design: its components stay pending,
    // where its drawing finds them, and only take the design's levels and colours.
    OdDgStubFactory factory;
    OdDbStub* stub = factory.createStub(OdDbHandle(), nullptr);
    // Noted before the cell is bound, so the destructor frees the stub even if a later step
    // throws.
    symbolStubs.push_back(stub);
    OdDgElementId(stub).bindObject(cell);
    cell->impl()->setDatabase(database());
    if (const auto* complex = dynamic_cast<const CDGComplexGeneral*>(cell->impl()))
        for (OdDgElementIteratorPtr it = complex->newPendingComponentIterator(); !it->isDone(); it->advance())
            if (const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead))
                c->impl()->setDatabase(database());
    return OdDgElementId(stub);
}

OdDgLineStyleTableRecordImpl::OdDgLineStyleTableRecordImpl() {
    recordType = 95;
    recordSubType = dgn::kLineStyleTable;
    header_.type = 95;
    header_.level = dgn::kLineStyleTable;
}

OdResult OdDgLineStyleTableRecordImpl::readData(OdDgFiler* filer) {
    // The fields up to the name take 64 bytes and the name 128, so a record under 192 bytes is
    // refused before anything is read.
    if (bytesLeft(filer) < 64 + kNameBytes) throw OdError(eInvalidInput);
    stored1 = filer->readInt32();
    stored2 = filer->readInt32();
    stored3 = filer->readInt16();
    stored4 = filer->readInt16();
    recordFlags = static_cast<OdUInt16>(filer->readInt16());
    stored5 = filer->readInt16();
    stored6 = filer->readInt32();
    stored7 = filer->readInt32();
    stored8 = filer->readInt32();
    stored9 = filer->readInt32();
    unitsWord = static_cast<OdUInt32>(filer->readInt32());
    stored10 = filer->readInt32();
    stored11 = filer->readInt32();
    stored12 = filer->readInt32();
    definitionHandle = static_cast<OdUInt64>(filer->readInt64());
    definitionType = filer->readInt16();
    stored13 = filer->readInt16();
    entryId = static_cast<OdUInt32>(filer->readInt32());
    name = filer->readWideString(kNameBytes);
    // What follows the name is kept as raw bytes, and writeData puts it back unchanged.
    tailBytes = dgn::readRestOfWindow(filer);
    // The cached pattern came from the old fields. Without this reset the next drawing would go on
    // using it.
    converted = false;
    plainDashes.clear();
    components.clear();
    patternLength = 0.0;
    return eOk;
}

// Writes in the order readData reads; a field added or moved in one must follow in the other, or
// what comes after it shifts.
void OdDgLineStyleTableRecordImpl::writeData(OdDgFiler* filer) const {
    filer->writeInt32(stored1);
    filer->writeInt32(stored2);
    filer->writeInt16(stored3);
    filer->writeInt16(stored4);
    filer->writeInt16(static_cast<OdInt16>(recordFlags));
    filer->writeInt16(stored5);
    for (OdInt32 v : {stored6, stored7, stored8, stored9}) filer->writeInt32(v);
    filer->writeInt32(static_cast<OdInt32>(unitsWord));
    for (OdInt32 v : {stored10, stored11, stored12}) filer->writeInt32(v);
    filer->writeInt64(static_cast<OdInt64>(definitionHandle));
    filer->writeInt16(definitionType);
    filer->writeInt16(stored13);
    filer->writeInt32(static_cast<OdInt32>(entryId));
    writeName(filer, name);
    if (!tailBytes.isEmpty()) filer->writeBytes(tailBytes.getPtr(), static_cast<OdUInt32>(tailBytes.size()));
}

namespace {

struct Scales {
    double unit = 1.0;    // units of resolution per storage unit
    double length = 1.0;  // storage unit in master units, times `unit`
};

// The record's definition and the scales its lengths are read at.
FoundDefinition findDefinition(const OdDgLineStyleTableRecordImpl& record, Scales& scales) {
    // A style that does not refer to an element is looked up by its name in the process's map. Its
    // scales stay 1, so its lengths are taken as they stand.
    if (!record.refersToElement()) {
        FoundDefinition found;
        found.def = dgn::rscFindDefinitionByName(record.name);
        return found;
    }
    OdDgDatabaseHooks* hooks = hooksOf(record);
    // Without a database a handle cannot be resolved, so the style has no definition.
    if (!hooks) return FoundDefinition();
    hooks->defaultModelUnitScales(scales.unit, scales.length);
    // Position -1 and kind 0 make sure that a record with handle 0 finds nothing in the map.
    return resolveDefinition(hooks, record.definitionHandle, -1, 0);
}

// Fills plainDashes with one signed length per stroke, so a stroke number is also an index until
// placeSymbols splits strokes.
void dashesFromLineCode(const OdDgLineStyleTableRecordImpl& record, const OdDgLineCodeResource& code, double unit,
                        const std::vector<OdUInt32>& symbolStrokes) {
    record.plainDashes.assign(code.strokes.size(), 0.0);
    record.patternLength = 0.0;
    for (std::size_t i = 0; i < code.strokes.size(); ++i) {
        const OdDgLineCodeStroke& s = code.strokes[i];
        double length = s.length;
        // Only units mode 1 is scaled: a stroke of 500 with 1000 units of resolution per storage
        // unit becomes 0.5. A unit of 0 is left out to avoid dividing by it.
        if (record.unitsMode() == 1 && unit != 0.0) length /= unit;
        record.patternLength += length;
        // A stroke that carries a symbol becomes a gap, so no line runs under the symbol. Strokes
        // of 0.5 (dash, with symbol) and 0.25 (gap) give -0.5 and -0.25, with a pattern length of
        // 0.75.
        const bool carriesSymbol =
            std::find(symbolStrokes.begin(), symbolStrokes.end(), static_cast<OdUInt32>(i)) != symbolStrokes.end();
        record.plainDashes[i] = !s.isDash() || carriesSymbol ? -length : length;
    }
}

// The cell that draws a symbol entry: the element its point symbol names; for a symbol of a
// resource file, a cell of the record's own made from the elements its glyph was built from; or
// none. `fromResourceFile` says which: a resource file's symbol is in the line's units already.
OdDgElementId symbolCell(const OdDgLineStyleTableRecordImpl& record, OdDgDatabaseHooks* hooks,
                         const OdDgLinePointSymbolEntry& e, double& scale, bool& fromResourceFile) {
    // Set first, so the early returns below report false; it turns true only for a cell made from
    // a symbol's records.
    fromResourceFile = false;
    const auto symbol =
        resourceAs<OdDgPointSymbolResource>(resolveDefinition(hooks, e.definitionId, e.symbolId, e.getSymbolKind()));
    if (!symbol) return OdDgElementId();
    // A scale of 0 or one that is not finite counts as 1, since the caller goes on to compute with
    // it.
    scale = std::isfinite(symbol->scale) && symbol->scale != 0.0 ? symbol->scale : 1.0;
    // A cell handle settles the matter: if it cannot be resolved the symbol has no cell, and its
    // records are not tried.
    if (symbol->symbolCellId) return hooks ? hooks->elementIdForHandle(symbol->symbolCellId) : OdDgElementId();
    const dgn::SymbolCellMaker make = dgn::symbolCellMaker();
    if (!make || symbol->drawnRecords.isEmpty()) return OdDgElementId();
    const OdDgElementPtr cell = make(symbol->drawnRecords);
    if (!cell) return OdDgElementId();
    fromResourceFile = true;
    // The new cell is bound to the line style record, which keeps its id until the record goes.
    return record.bindSymbolCell(cell.get());
}

// Each symbol's stroke is halved and the symbol carried by the dash at the stroke's start (mode
// 1), its middle (3) or its end (2).
void placeSymbols(const OdDgLineStyleTableRecordImpl& record, OdDgDatabaseHooks* hooks,
                  const OdDgLinePointResource& point, double unit) {
    using DashSymbol = OdDgLineStyleTableRecordImpl::DashSymbol;
    // Works on the dashes already prepared, so it must run after dashesFromLineCode. Take dashes
    // -1, 0.5 and a symbol on stroke 0: the list becomes -0.5, -0.5, 0.5, and the symbol goes to
    // dash 0 for the start, 1 for the middle or 2 for the end. The pattern length does not change.
    std::vector<DashSymbol>& symbols = record.plainSymbols;
    symbols.clear();
    std::size_t placed = 0;
    bool undrawn = false, stylesMade = false;
    // Divides the symbol offsets the same way the stroke lengths were divided, or by 1 when those
    // were left alone.
    const double u = record.unitsMode() == 1 && unit != 0.0 ? unit : 1.0;
    for (const OdDgLinePointSymbolEntry& e : point.symbols) {
        if (e.getMode() == 0) continue;
        // Each split before this one moved the later strokes up by one, so the count of splits is
        // added to the stroke number. This relies on entries listed by rising stroke number.
        const std::size_t j = placed + e.strokeNumber;
        // A stroke number outside the pattern is passed over without splitting anything.
        if (j >= record.plainDashes.size()) continue;
        record.plainDashes[j] /= 2;
        record.plainDashes.insert(record.plainDashes.begin() + static_cast<std::ptrdiff_t>(j), record.plainDashes[j]);
        ++placed;
        // Symbols already placed beyond the split follow their dash: with j = 2, one at 3 moves to
        // 4. One at 2 stays, because the first half still begins there.
        for (DashSymbol& s : symbols)
            if (s.dash > j) ++s.dash;
        // The cell's elements are in units of resolution, the line in storage units.
        DashSymbol s;
        bool fromResourceFile = false;
        s.cell = symbolCell(record, hooks, e, s.scale, fromResourceFile);
        if (!fromResourceFile && unit > 0.0 && std::isfinite(unit)) s.scale /= unit;
        // The stroke stays split in this case, which does no harm as its two halves add up to the
        // old length.
        if (s.cell.isNull()) {
            undrawn = true;
            continue;
        }
        // A symbol's text draws in the design's plain symbol text style, made before the first
        // symbol is placed.
        if (!stylesMade) {
            stylesMade = true;
            const dgn::SymbolTextStyleSource source = dgn::symbolTextStyleSource();
            if (source && hooks) source(hooks->dgDatabase());
        }
        const std::size_t n = record.plainDashes.size();
        // The end of a stroke is the start of the next one. After the last stroke the index wraps
        // to 0, where the pattern repeats, so it always stays inside the list.
        s.dash = e.getMode() == 1 ? j : e.getMode() == 3 ? j + 1 : (j + 2) % n;
        s.x = e.offsetX / u;
        s.y = e.offsetY / u;
        s.rotation = e.getAngleRadians();
        symbols.push_back(s);
    }
    if (undrawn) tellSymbolsNotDrawn();
}

// Null when the base reference leads nowhere or to something other than a line code.
OdDgLineCodeResourcePtr baseLineCode(OdDgDatabaseHooks* hooks, const OdDgLinePointResource& point) {
    return resourceAs<OdDgLineCodeResource>(
        resolveDefinition(hooks, point.baseDefinitionId, point.baseId, point.getBaseKind()));
}

void dashesFromLinePoint(const OdDgLineStyleTableRecordImpl& record, OdDgDatabaseHooks* hooks,
                         const OdDgLinePointResource& point, double unit) {
    const OdDgLineCodeResourcePtr code = baseLineCode(hooks, point);
    // Without a base pattern there are no strokes to carry the symbols, so the dashes stay empty
    // and the style has no plain pattern.
    if (!code) return;
    std::vector<OdUInt32> strokes;
    // The strokes are gathered before the dashes are made, because their sign depends on whether a
    // symbol sits on them.
    for (const OdDgLinePointSymbolEntry& e : point.symbols) strokes.push_back(e.strokeNumber);
    dashesFromLineCode(record, *code, unit, strokes);
    placeSymbols(record, hooks, point, unit);
}

}  // namespace

bool OdDgLineStyleTableRecordImpl::preparePlainDashes() const {
    // The outcome of the first call is kept, failure included. Built-in styles arrive here with
    // converted already set and return their preset dashes without looking for a definition.
    if (converted) return !plainDashes.empty();
    converted = true;
    plainDashes.clear();
    plainSymbols.clear();
    patternLength = 0.0;
    Scales scales;
    const FoundDefinition def = findDefinition(*this, scales);
    if (!def) return false;
    OdDgDatabaseHooks* hooks = hooksOf(*this);
    const OdDgLineStyleResourcePtr resource = def.resource();
    if (const auto code = OdDgLineCodeResource::queryPtr(resource.get())) {
        dashesFromLineCode(*this, *code, scales.unit, {});
    } else if (const auto point = OdDgLinePointResource::queryPtr(resource.get())) {
        dashesFromLinePoint(*this, hooks, *point, scales.unit);
    } else if (const auto compound = OdDgCompoundLineStyleResource::queryPtr(resource.get())) {
        OdDgLinePointResourcePtr point;
        OdDgLineCodeResourcePtr code;
        // A plain pattern is a single line, so of a compound only the first line point and the
        // first line code count. Component offsets play no part.
        for (const OdDgCompoundComponentEntry& c : compound->components) {
            const int kind = c.getComponentKind();
            if (kind == 4 && !point)
                point = resourceAs<OdDgLinePointResource>(resolveDefinition(hooks, c.definitionId, c.id, kind));
            if (kind == 5 && !code)
                code = resourceAs<OdDgLineCodeResource>(resolveDefinition(hooks, c.definitionId, c.id, kind));
        }
        // The line code gives the dashes and the line point adds its symbols to them. Without a
        // line code the line point falls back on its own base pattern.
        if (code) {
            dashesFromLineCode(*this, *code, scales.unit, {});
            if (point) placeSymbols(*this, hooks, *point, scales.unit);
        } else if (point) {
            dashesFromLinePoint(*this, hooks, *point, scales.unit);
        }
    }
    return !plainDashes.empty();
}

namespace {

OdGiDgLinetypeItem componentFromPlainDashes(const std::vector<double>& lengths, double offset) {
    OdGiDgLinetypeItem item;
    item.flags = 0x1 | 0x10;
    item.offset = offset;
    for (double l : lengths) {
        OdGiDgLinetypeDash dash;
        dash.length = std::fabs(l);
        dash.strokeFlags = l >= 0 ? 1u : 0u;
        item.patternLength += dash.length;
        item.dashes.append(dash);
    }
    // An empty list still yields one dot, so the item has something to draw.
    if (lengths.empty()) {
        OdGiDgLinetypeDash dot;
        dot.strokeFlags = 1;
        item.dashes.append(dot);
    }
    return item;
}

// Packs option bits 0, 3, 4 and 5 into bits 0 to 3: options 0 and 4 together give 1 + 4 = 5.
OdUInt32 componentFlags(const OdDgLineCodeResource& code) {
    return (code.optionBit(0) ? 1u : 0u) | (code.optionBit(3) ? 2u : 0u) | (code.optionBit(4) ? 4u : 0u) |
           (code.optionBit(5) ? 8u : 0u);
}

// Lengths, widths and the offset are divided by m, which the caller keeps from being 0. dashBit is
// the flag a dash receives: 1 for a plain line code, 0x80 when the code is the base of a line
// point.
OdGiDgLinetypeItem componentFromLineCode(const OdDgLineCodeResource& code, double offset, double m, OdUInt32 dashBit) {
    OdGiDgLinetypeItem item;
    for (const OdDgLineCodeStroke& s : code.strokes) {
        OdGiDgLinetypeDash dash;
        dash.length = s.length / m;
        dash.startWidth = s.valueA / m;
        dash.endWidth = s.valueB / m;
        dash.widthMode = s.getModeValue();
        dash.capMode = s.modeByte;
        // Stroke bits 1 to 4 keep their places, while mode bits 2 and 3 move to 0x20 and 0x40. A
        // dash with stroke bit 2 set and dashBit 1 gives 5.
        dash.strokeFlags = (s.isDash() ? dashBit : 0u) | (s.strokeBit(1) ? 0x2u : 0u) | (s.strokeBit(2) ? 0x4u : 0u) |
                           (s.strokeBit(3) ? 0x8u : 0u) | (s.strokeBit(4) ? 0x10u : 0u) | (s.modeBit(2) ? 0x20u : 0u) |
                           (s.modeBit(3) ? 0x40u : 0u);
        item.patternLength += dash.length;
        item.dashes.append(dash);
    }
    if (code.strokes.empty()) item.dashes.append(OdGiDgLinetypeDash());
    item.flags = componentFlags(code);
    item.parameter = code.patternReal;
    item.parameterInt = code.patternInt;
    item.offset = offset / m;
    return item;
}

// Symbols have no cells to draw with yet: a line point gives its base pattern's strokes (or the
// symbol-only stand-in without one).
OdGiDgLinetypeItem componentFromLinePoint(OdDgDatabaseHooks* hooks, const OdDgLinePointResource& point, double offset,
                                          double m) {
    const OdDgLineCodeResourcePtr code = baseLineCode(hooks, point);
    if (!point.symbols.empty()) tellSymbolsNotDrawn();
    // No base pattern: a single entry with flag 0x80 stands for the symbols, so the component is
    // not empty.
    if (!code) {
        OdGiDgLinetypeItem item;
        OdGiDgLinetypeDash dash;
        dash.strokeFlags = 0x80;
        item.dashes.append(dash);
        item.flags = 0x1 | 0x8;
        item.offset = offset / m;
        return item;
    }
    OdGiDgLinetypeItem item = componentFromLineCode(*code, offset, m, 0x80);
    // Three default dashes follow the base's strokes. They are added after the pattern length was
    // summed and do not change it.
    for (int i = 0; i < 3; ++i) item.dashes.append(OdGiDgLinetypeDash());
    return item;
}

// Walks a compound and the compounds inside it and appends one item per component it can resolve.
// stack holds the compounds now being expanded.
void compoundComponents(OdDgDatabaseHooks* hooks, const OdDgCompoundLineStyleResource& compound, double offset,
                        double m, std::vector<const OdDgCompoundLineStyleResource*>& stack,
                        std::vector<OdGiDgLinetypeItem>& out) {
    stack.push_back(&compound);
    for (const OdDgCompoundComponentEntry& c : compound.components) {
        // Offsets add up on the way down and are divided by m only at the leaves: 10 outside and
        // 2.5 inside give 12.5 / m.
        const double at = offset + c.offset;
        if (c.type == 0) {
            // Built-in styles are stored as 0x80000000 plus their number, so 0x80000003 means
            // style 3. An id of 0, which resolveReferences leaves for an undefined reference,
            // becomes 0x80000000, matches no style and adds nothing.
            const OdUInt32 number = static_cast<OdUInt32>(c.id);
            if (const dgn::BuiltInLineStyle* b = dgn::builtInLineStyle(number - 0x80000000u))
                out.push_back(componentFromPlainDashes(std::vector<double>(b->strokes, b->strokes + b->count), at / m));
            continue;
        }
        const int kind = c.getComponentKind();
        const OdDgLineStyleResourcePtr r = resolveDefinition(hooks, c.definitionId, c.id, kind).resource();
        if (const auto inner = OdDgCompoundLineStyleResource::queryPtr(r.get())) {
            // A compound that contains itself, directly or through others, is skipped here, or the
            // recursion would not end. The same compound used twice side by side is expanded both
            // times, since it leaves the stack in between.
            if (std::find(stack.begin(), stack.end(), inner.get()) == stack.end())
                compoundComponents(hooks, *inner, at, m, stack, out);
        } else if (const auto point = OdDgLinePointResource::queryPtr(r.get())) {
            out.push_back(componentFromLinePoint(hooks, *point, at, m));
        } else if (const auto code = OdDgLineCodeResource::queryPtr(r.get())) {
            out.push_back(componentFromLineCode(*code, at, m, 1));
        }
    }
    stack.pop_back();
}

}  // namespace

bool OdDgLineStyleTableRecordImpl::prepareComponents(OdArray<OdGiDgLinetypeItem>& out, double& length) const {
    out.clear();
    length = patternLength;
    if (converted) {
        // Built-in styles 1 to 7 have their strokes in plainDashes and no definition, so their
        // single component is built from those.
        if (dgn::builtInLineStyle(entryId)) {
            out.append(componentFromPlainDashes(plainDashes, 0.0));
            conversionEmpty = false;
            return true;
        }
        for (const OdGiDgLinetypeItem& c : components) out.append(c);
        return !conversionEmpty;
    }
    converted = true;
    Scales scales;
    const FoundDefinition def = findDefinition(*this, scales);
    // Used as a divisor for lengths further down, so 0 is replaced by 1.
    const double m = scales.length != 0.0 ? scales.length : 1.0;
    if (!def) return true;
    OdDgDatabaseHooks* hooks = hooksOf(*this);
    components.clear();
    const OdDgLineStyleResourcePtr resource = def.resource();
    if (const auto compound = OdDgCompoundLineStyleResource::queryPtr(resource.get())) {
        std::vector<const OdDgCompoundLineStyleResource*> stack;
        compoundComponents(hooks, *compound, 0.0, m, stack, components);
    } else if (const auto code = OdDgLineCodeResource::queryPtr(resource.get())) {
        components.push_back(componentFromLineCode(*code, 0.0, m, 1));
    } else if (const auto point = OdDgLinePointResource::queryPtr(resource.get())) {
        components.push_back(componentFromLinePoint(hooks, *point, 0.0, m));
    }
    // Remembered so that later calls, which copy the cached components, report the same outcome.
    conversionEmpty = components.empty();
    for (const OdGiDgLinetypeItem& c : components) out.append(c);
    return !conversionEmpty;
}

OdUInt32 OdDgLineStyleTableRecordImpl::setAttributes(OdGiDrawableTraits* traits) const {
    OdUInt32 flags = 0;
    // Continuous, by-cell and by-level styles are told by flags alone; the return below leaves
    // before any pattern is looked up or the scaled flag is added.
    if (entryId == 0) flags = kLinetypeContinuous;
    if (entryId == dgn::kLineStyleByCell) flags = kLinetypeByBlock;
    if (entryId == dgn::kLineStyleByLevel) flags = kLinetypeByLayer;
    OdUInt32 result = flags | dgn::kLineStyleNotConverted;
    if (flags) return result;
    const OdSmartPtr<OdGiDgLinetypeTraits> dg = OdSmartPtr<OdGiDgLinetypeTraits>::query(traits);
    if (!dg) {
        // The sinks draw every style, not only 1 to 7, from its plain pattern.
        result &= ~dgn::kLineStyleNotConverted;
        if (preparePlainDashes()) {
            if (const OdSmartPtr<OdGiLinetypeTraits> plain = OdSmartPtr<OdGiLinetypeTraits>::query(traits)) {
                OdArray<OdGiLinetypeDashData> dashes;
                // The signs are passed on as they are, with gaps negative.
                for (double d : plainDashes) {
                    OdGiLinetypeDashData dash;
                    dash.length = d;
                    dashes.append(dash);
                }
                for (const DashSymbol& s : plainSymbols) {
                    // Symbol indexes count the dashes after splitting, so this list must have the
                    // same order and length as plainDashes.
                    OdGiLinetypeDashData& dash = dashes[static_cast<unsigned>(s.dash)];
                    dash.symbolId = s.cell;
                    dash.symbolX = s.x;
                    dash.symbolY = s.y;
                    dash.symbolRotation = s.rotation;
                    dash.symbolScale = s.scale;
                }
                plain->setDashes(dashes);
                plain->setPatternLength(patternLength);
            }
        } else {
            // With no pattern to be had the line is drawn continuous.
            result |= kLinetypeContinuous;
        }
    } else {
        OdArray<OdGiDgLinetypeItem> items;
        double length = 0.0;
        if (prepareComponents(items, length)) {
            dg->setComponents(items);
            dg->setPatternLength(length);
        } else {
            result = flags | dgn::kLineStyleNotConverted | kLinetypeContinuous;
        }
    }
    if (scaleOption) result |= dgn::kLineStyleScaled;
    return result;
}

OdDgLineStyleTableRecordImpl* OdDgLineStyleTableRecord::styleImpl() const {
    auto* impl = dynamic_cast<OdDgLineStyleTableRecordImpl*>(this->impl());
    if (!impl) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"OdDgLineStyle"));
    return impl;
}

// Changes bit 0 alone. It decides whether the definition is sought by handle in the database or by
// name in the resource map.
void OdDgLineStyleTableRecord::setRefersToElement(bool on) {
    OdDgLineStyleTableRecordImpl* s = styleImpl();
    s->recordFlags = static_cast<OdUInt16>(on ? (s->recordFlags | 1u) : (s->recordFlags & ~1u));
}
void OdDgLineStyleTableRecord::setUnitsMode(OdUInt32 mode) {
    OdDgLineStyleTableRecordImpl* s = styleImpl();
    // The mode is the low two bits and the others are kept: a word of 0xD with mode 2 becomes 0xE.
    s->unitsWord = (s->unitsWord & ~3u) | (mode & 3u);
}
void OdDgLineStyleTableRecord::setDefinitionId(const OdDgElementId& id) {
    // A null id is stored as handle 0, which resolves to no definition.
    styleImpl()->definitionHandle = id.isNull() ? 0 : static_cast<OdUInt64>(id.getHandle());
}
void OdDgLineStyleTableRecord::setDefinitionType(OdInt16 type) { styleImpl()->definitionType = type; }
void OdDgLineStyleTableRecord::setResourceInfo(const OdString& text) {
    assertWriteEnabled();
    // rscStyle stores the path of the resource file in this same string linkage, so for its
    // records this text is that path.
    styleImpl()->setStringLinkage(3, text);
}
OdString OdDgLineStyleTableRecord::getResourceInfo() const { return styleImpl()->getStringLinkage(3); }
OdUInt64 OdDgLineStyleTableRecord::getDefinitionHandle() const { return styleImpl()->definitionHandle; }
OdInt16 OdDgLineStyleTableRecord::getDefinitionType() const { return styleImpl()->definitionType; }
OdUInt32 OdDgLineStyleTableRecord::getEntryId() const { return styleImpl()->entryId; }
bool OdDgLineStyleTableRecord::getRefersToElement() const { return styleImpl()->refersToElement(); }
OdUInt32 OdDgLineStyleTableRecord::getUnitsMode() const { return styleImpl()->unitsMode(); }

// The first call may do the conversion, so it can open the definition and those it refers to.
// Without a pattern both the list and the length come back empty, whatever was stored before.
std::vector<double> OdDgLineStyleTableRecord::getDashes(double* patternLength) const {
    const OdDgLineStyleTableRecordImpl* s = styleImpl();
    const bool any = s->preparePlainDashes();
    if (patternLength) *patternLength = any ? s->patternLength : 0.0;
    return any ? s->plainDashes : std::vector<double>();
}

OdUInt32 OdDgLineStyleTableRecord::subSetAttributes(OdGiDrawableTraits* traits) const {
    return styleImpl()->setAttributes(traits);
}

bool OdDgLineStyleTableRecord::subWorldDraw(OdGiWorldDraw*) const { return true; }

// ---- the line style table ----

OdDgLineStyleTableImpl::OdDgLineStyleTableImpl() { presetTable(dgn::kLineStyleTable, 0, 4); }

OdDgLineStyleTableImpl::~OdDgLineStyleTableImpl() {
    // Frees the stubs of the built-in and the resource styles alike, since makeStub notes both
    // kinds here.
    OdDgStubFactory factory;
    for (OdDbStub* stub : ownStubs_) factory.freeStub(stub);
}

OdDbStub* OdDgLineStyleTableImpl::makeStub(OdDbHandle handle, OdDgElement* record) const {
    OdDgStubFactory factory;
    OdDbStub* stub = factory.createStub(handle, database());
    ownStubs_.push_back(stub);
    OdDgElementId(stub).bindObject(record);
    // The table's own records (built-in and resource styles) are no part of the design: bound as
    // unmodified, so that drawing, which makes them on its first look-up, tells no reactor of a
    // new or modified element.
    OdDgElementImpl* impl = record->impl();
    impl->setModified(false);
    impl->stateBits &= static_cast<OdUInt16>(
        ~(dgn::statebits::kNew | dgn::statebits::kGraphicsModified | dgn::statebits::kLinkagesChanged));
    return stub;
}

void OdDgLineStyleTableImpl::makeBuiltIns() const {
    // The ten records are made on first need; a filled list means that is done.
    if (!standardIds_.empty()) return;
    // Handles -1 to -7 for styles 1 to 7, 0 for style 0, -8 by level, -9 by cell.
    const OdUInt32 numbers[10] = {0, 1, 2, 3, 4, 5, 6, 7, dgn::kLineStyleByLevel, dgn::kLineStyleByCell};
    const OdInt64 handles[10] = {0, -1, -2, -3, -4, -5, -6, -7, -8, -9};
    // Collected apart and moved into place at the end, so a throw halfway leaves standardIds_
    // empty and the next call starts over.
    std::vector<OdDbStub*> ids;
    for (int i = 0; i < 10; ++i) {
        OdDgLineStyleTableRecordPtr record = OdDgLineStyleTableRecord::createObject();
        OdDgLineStyleTableRecordImpl* s = record->styleImpl();
        s->entryId = numbers[i];
        // Only styles 1 to 7 have strokes. Setting converted keeps preparePlainDashes from
        // clearing them in search of a definition.
        if (const dgn::BuiltInLineStyle* b = dgn::builtInLineStyle(numbers[i])) {
            s->plainDashes.assign(b->strokes, b->strokes + b->count);
            s->patternLength = b->patternLength;
            s->converted = true;
            s->scaleOption = 0;
        }
        ids.push_back(makeStub(static_cast<OdUInt64>(handles[i]), record.get()));
    }
    standardIds_ = std::move(ids);
}

// Answers numbers it does not know with style 0: 5 gives the record at index 5, and 12 the one at
// index 0. add depends on this when it looks for a free number.
OdDgElementId OdDgLineStyleTableImpl::builtIn(OdUInt32 entryId) const {
    if (entryId > 0x7FFFFFFFu) return OdDgElementId();
    makeBuiltIns();
    if (entryId == dgn::kLineStyleByLevel) return standardIds_[8];
    if (entryId == dgn::kLineStyleByCell) return standardIds_[9];
    return standardIds_[entryId <= 7 ? entryId : 0];
}

// The order matters: an entry stored in the table wins over a resource style with the same number,
// and builtIn comes last because it answers nearly any number.
OdDgElementId OdDgLineStyleTableImpl::getAt(OdUInt32 entryId) const {
    const OdDgElementId own = ETable::getAt(entryId);
    if (!own.isNull()) return own;
    const OdDgElementId rsc = findRscEntryByNumber(entryId);
    if (!rsc.isNull()) return rsc;
    return builtIn(entryId);
}

OdDgElementId OdDgLineStyleTableImpl::findRscEntryByName(const OdString& name) const {
    // Opens the records one by one, as only the records know their names. The list holds just the
    // resource styles asked for so far.
    for (OdDbStub* stub : rscEntryIds_) {
        const OdDgLineStyleTableRecordPtr r = OdDgLineStyleTableRecord::cast(OdDgElementId(stub).openElement().get());
        if (r && r->getName() == name) return stub;
    }
    return OdDgElementId();
}

OdDgElementId OdDgLineStyleTableImpl::findRscEntryByNumber(OdUInt32 number) const {
    for (OdDbStub* stub : rscEntryIds_) {
        const OdDgLineStyleTableRecordPtr r = OdDgLineStyleTableRecord::cast(OdDgElementId(stub).openElement().get());
        if (r && r->styleImpl()->entryId == number) return stub;
    }
    return OdDgElementId();
}

OdDgElementId OdDgLineStyleTableImpl::rscStyle(const OdString& name, bool byPosition) {
    if (name.isEmpty()) return OdDgElementId();
    // A second request for a name returns the record made the first time, so ids stay stable while
    // the table lives.
    const OdDgElementId known = findRscEntryByName(name);
    if (!known.isNull()) return known;
    const OdInt32 v = dgn::rscValueOf(name);
    // By name, a value of 0 makes no record. By position the name was taken from the map itself,
    // so 0 is accepted.
    if (!byPosition && v == 0) return OdDgElementId();
    OdDgLineStyleTableRecordPtr record = OdDgLineStyleTableRecord::createObject();
    OdDgLineStyleTableRecordImpl* s = record->styleImpl();
    s->name = name;
    s->setStringLinkage(3, dgn::rscFilePathOf(name));
    // With bit 0 clear the record is resolved by name in the resource map, and units mode 0 leaves
    // its lengths unscaled.
    s->recordFlags &= static_cast<OdUInt16>(~1u);
    s->unitsWord &= ~3u;
    const OdDgLineStyleDefTableRecord* def = dgn::rscFindDefinitionByName(name);
    s->definitionType = def ? static_cast<OdInt16>(def->getResourceType()) : 0;
    s->definitionHandle = 0;
    // The base lifts the map's value into a number range of its own: a value of 4 becomes base +
    // 4, which findRscEntryByNumber later compares.
    s->entryId = v >= 0 ? static_cast<OdUInt32>(v) + dgn::kRscEntryIdBase : 1u;
    makeBuiltIns();
    // Handles below the built-ins' tell the records apart in drawing logs.
    OdDbStub* stub = makeStub(static_cast<OdUInt64>(-10 - static_cast<OdInt64>(rscEntryIds_.size())), record.get());
    // Added after the stub is made, because the handle is taken from the count so far: the first
    // record gets -10, the next -11.
    rscEntryIds_.push_back(stub);
    return stub;
}

// ---- the definition table ----

OdDgLineStyleDefTableImpl::OdDgLineStyleDefTableImpl() { presetTable(dgn::kLineStyleDefTable, 0, 4); }

bool OdDgLineStyleDefTableImpl::acceptsClass(const OdRxClass* cls) const {
    // Goes up the parent classes, so classes derived from these are accepted too. The two cell
    // headers are matched by name, the definition record by its class object.
    for (const OdRxClass* c = cls; c; c = c->myParent()) {
        if (c == OdDgLineStyleDefTableRecord::desc()) return true;
        if (c->name() == OdString(u"OdDgCellHeader2d") || c->name() == OdString(u"OdDgCellHeader3d")) return true;
    }
    return false;
}

OdDgElementId OdDgLineStyleTable::getAtEntryId(OdUInt32 entryId) const { return table()->getAt(entryId); }

// Counts the names in the process's map, not the records made from them.
OdUInt32 OdDgLineStyleTable::getRscStyleCount() const { return dgn::rscNameCount(); }

OdDgElementId OdDgLineStyleTable::getRscStyle(const OdString& name) {
    auto* t = dynamic_cast<OdDgLineStyleTableImpl*>(table());
    return t ? t->rscStyle(name, false) : OdDgElementId();
}

void OdDgLineStyleTable::add(OdDgElement* record) {
    if (!record) return;
    // Holds a reference until the function returns, whichever way it leaves.
    OdDgElementPtr held(record);
    assertWriteEnabled();
    auto* style = dynamic_cast<OdDgLineStyleTableRecord*>(record);
    if (!style) throw OdError_NotThatKindOfClass(record->isA()->name(), OdString(u"OdDgLineStyleTableRecord"));
    const OdString name = style->getName();
    if (name.isEmpty()) throw OdError(eEmptyRecordName);
    if (!getAt(name).isNull()) throw OdError(eDuplicateRecordName);
    // A free number finds nothing, or the built-in style 0 that the table answers for numbers it
    // does not hold.
    const OdDgElementId base = getAtEntryId(0);
    // Numbers 1 to 7 belong to the built-in styles, so the search begins at 8. In a table that
    // holds 8 and 9, asking for 10 returns style 0 and the new record gets 10.
    OdUInt32 n = 8;
    for (;; ++n) {
        if (n >= 0x7FFFFFFEu) {
            if (base.isNull()) throw OdError(eOutOfMemory);
            break;
        }
        const OdDgElementId found = getAtEntryId(n);
        if (found.isNull() || (!base.isNull() && found == base)) break;
    }
    // Set before the record joins the table, so it is never in there under its old number.
    style->styleImpl()->entryId = n;
    table()->addComponent(record);
}

OdUInt32 OdDgLineStyleTable::getResourceValue() const {
    const OdDgLineStyleDefRscMap* map = dgn::lineStyleRscMap();
    return map ? map->resourceValue : 0;
}

OdDgElementId OdDgLineStyleTable::getRscStyleAt(OdUInt32 position) {
    auto* t = dynamic_cast<OdDgLineStyleTableImpl*>(table());
    // A position past the end gives an empty name, for which rscStyle returns a null id.
    return t ? t->rscStyle(dgn::rscNameAt(position), true) : OdDgElementId();
}
