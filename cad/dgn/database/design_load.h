#pragma once
// Reading a V8 design file into a database: the property sets of the summary streams, element
// chunks read into elements (components under their complex headers, top-level elements into
// their model), and the record of what a load had to leave out.

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cadkit/ge_basic.h"
#include "../elements/element.h"
#include "../file/blocks.h"

class OdDgDatabase;
class OdDgModel;

namespace dgn {

namespace detail {
// Makes an element from one record (its class from the element class registry, or a proxy). The
// DGN module installs it while it exists: the classes live above the database.
typedef OdDgElementPtr (*RecordLoader)(const OdUInt8* bytes, OdUInt64 available);
inline RecordLoader& recordLoader() {
    static RecordLoader hook = nullptr;
    return hook;
}
// The element of a more specific class a loaded element calls for (null when it keeps its own);
// installed with the record loader.
typedef OdDgElementPtr (*ElementPromoter)(const OdDgElement* element, OdDgXAttributeSet* xattributes);
inline ElementPromoter& elementPromoter() {
    static ElementPromoter hook = nullptr;
    return hook;
}
// The design-file header's solar settings as a load hands them to the database's distant light:
// on, shadows, the light's colour and intensity, and its axes (origin at 0). The light classes
// live above the database; the DGN module installs the step with the record loader.
struct SolarLightSettings {
    bool on = false, shadowOn = false;
    OdUInt16 shadowResolution = 0;
    double red = 0, green = 0, blue = 0, intensity = 0;
    OdGeVector3d x, y, z;
};
typedef void (*SolarLightSetup)(OdDgElement* light, const SolarLightSettings& settings);
inline SolarLightSetup& solarLightSetup() {
    static SolarLightSetup hook = nullptr;
    return hook;
}
// The image background's file name as the same pass gives it.
typedef void (*BackgroundFileNameSetter)(OdDgElement* background, const OdString& name);
inline BackgroundFileNameSetter& backgroundFileNameSetter() {
    static BackgroundFileNameSetter hook = nullptr;
    return hook;
}
}  // namespace detail

// One property of a property set stream. `text` holds strings, `integer` integers, booleans and
// file times (100 ns since 1601), `real` doubles and `bytes` clipboard data (its size word left out).
struct PropertyValue {
    OdUInt16 type = 0;
    OdString text;
    OdInt64 integer = 0;
    double real = 0.0;
    OdBinaryData bytes;
};
using PropertyMap = std::map<OdUInt32, PropertyValue>;

// The root streams of the two property sets. The 5 stands apart: written as one literal, the
// hex escape would take the 'D' of "Document" as a digit.
inline constexpr char16_t kSummaryInformationStream[] =
    u"\x05"
    u"SummaryInformation";
inline constexpr char16_t kDocumentSummaryStream[] =
    u"\x05"
    u"DocumentSummaryInformation";

// Property identifiers of the summary information set.
enum SummaryProperty : OdUInt32 {
    kPropTitle = 2,
    kPropSubject = 3,
    kPropAuthor = 4,
    kPropKeywords = 5,
    kPropComments = 6,
    kPropLastSavedBy = 8,
    kPropCreated = 12,
    kPropLastSaved = 13,
    kPropThumbnail = 17,
    kPropApplication = 18,
};

// The first section of a property set stream. A stream whose header or section table does not
// hold is 5 (thrown); a property whose value runs past its section, or of a type not kept, is
// left out.
PropertyMap readPropertySet(const OdUInt8* data, OdUInt64 size);

// The picture of a thumbnail property: clipboard data whose first word is -1 and whose format is
// 8 (device-independent bitmap) or 2 (bitmap), without those 8 bytes. False (and empty) otherwise.
bool thumbnailOf(const PropertyMap& properties, OdBinaryData& picture);

// The scramble of the signature stream a saving program may leave beside the header: its name,
// the 9-character text it starts with, the two scramble constants and the starting value. They are
// the saving program's; a host that knows them sets them (OdDgHostAppServices::signatureKey).
struct SignatureKey {
    OdString streamName;
    OdString text;
    OdUInt8 k1 = 0, k2 = 0;
    OdUInt8 seed = 0;
};

// The 32-bit value of a signature stream: each byte b descrambles to prev ^ ((b ^ k1) - k2), prev
// then b (the seed first); the first 9 must give the key's text, the next 4 are the value (least
// significant first). 0 for a stream that does not start with the text or ends early.
OdUInt32 readSignatureStream(const OdUInt8* data, OdUInt64 size, const SignatureKey& key);

// What a load could not read. The database holds less than the file when any stream is listed.
struct LoadGaps {
    std::vector<OdString> streams;  // the path of each stream left out, in load order
    OdUInt64 recordsDropped = 0;    // records of read streams that did not make elements
    OdUInt64 recordsRepaired = 0;   // records read after a repair of their damage
    OdString stream;                // the stream whose records are being read, for the warnings
    bool partial() const { return !streams.empty() || recordsDropped != 0; }
    // Lists the stream and warns through the kit, naming it and why.
    void leaveOut(const OdString& path, const char* why);
    // Counts `n` records of the current stream lost from `offset` on, for the reason `why`.
    void dropRecords(const OdString& why, OdUInt64 offset, OdUInt64 n = 1);
    // Counts a record of the current stream read after the repair `what`.
    void repairRecord(const OdString& what, OdUInt64 offset);
    // Warns once per kind of loss and of repair: how many, and where the first was. A load
    // calls it once at its end, so that damage repeated over a whole file stays a few lines.
    void tellDamage();

private:
    struct Kind {
        bool dropped = false;
        OdUInt64 records = 0;
        OdString stream;
        OdUInt64 offset = 0;
    };
    std::vector<std::pair<OdString, Kind>> kinds_;  // in the order first met
    void note(const OdString& what, bool dropped, OdUInt64 offset, OdUInt64 n);
};

// A handle as the messages name it: hexadecimal, upper case, no prefix.
OdString handleText(OdUInt64 handle);

// Reads every record of a loaded element chunk into elements entered in the database under
// their own handles. A complex header's components become its components; the others are the
// chunk's top-level elements, which join the model when one is given (its control elements when
// `control` is set, as the block they come from says, else its graphic elements) and are appended
// to `ids`.
// An element whose linkages, name or X-attributes call for a more specific class is entered as
// that class under the record's handle. A record that cannot be read (or promoted) is dropped
// with the components it holds (counted in `gaps`).
void readChunkElements(const OdDgElementChunk& chunk, const OdDgXAttributeChunk* xattributes, OdDgDatabase* database,
                       OdDgModel* model, std::vector<OdDgElementId>* ids, LoadGaps& gaps, bool control = false);

// The records after the last one the chunk's index holds: what its data still has room for when
// each record is taken by its own length (at least one when bytes are left), so that a count or
// a first word that stopped the index does not hide them; `first` is the offset of the first.
OdUInt64 recordsPastIndex(const OdDgElementChunk& chunk, OdUInt64& first);

// A block's chunks by name, the first of each name as findChunk answers, built once: an element
// block and its X-attribute block pair their chunks by name, and a scan of the other block for
// each chunk would make a design of many small chunks read in time of their number squared. The
// block keeps the chunks.
class ChunksByName {
public:
    explicit ChunksByName(const OdDgBaseBlock* block);  // null: none
    const OdDgBaseChunk* find(const OdString& name) const;

private:
    std::unordered_map<std::u16string, const OdDgBaseChunk*> chunks_;
};

// The X-attribute chunks that belong to an element block's chunks: those of the sibling block
// whose name ends in "A" ("Dgn^G" and "Dgn^GA"), by name.
class XAttributeChunks {
public:
    XAttributeChunks(const OdDgBaseBlock* parent, const OdDgBaseBlock* elementBlock);
    // The chunk of the element chunk's name there; null without one.
    const OdDgXAttributeChunk* partnerOf(const OdDgBaseChunk* chunk) const;

private:
    OdDgBaseBlockPtr sibling_;
    ChunksByName chunks_;
};

}  // namespace dgn
