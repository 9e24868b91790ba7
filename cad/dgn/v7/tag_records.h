#pragma once
// Tags: a tag set (type 66 level 24) names its set and declares its tag definitions (name, tag
// number, prompt, value type, default); a tag element (type 37) carries one value of one
// definition, placed at an origin that may be associated with another element. Both records
// keep the element's bytes as read (a tag set `rawData`, every byte after word 1; a tag `body`,
// word 18 to the element's end, linkages included), so that a read record goes out byte for
// byte, and decode their fields from them, never past the element's data.
//
// Tag set, from byte 36: six words (four kept, the definition count, one kept), the set's name
// and a second text (8-bit, zero-ended), then per definition its name, tag number (word), prompt,
// value type (word), five bytes kept, and the default: text zero-ended, a 16-bit word, a long
// (high word first), a D-float, nothing for bytes. The set's key is the association id of its
// linkage (0 without one).
//
// Tag element, from byte 36: association id (int32), a word, flags byte (bit 2: not shown), a
// byte, the origin (12-byte association point), the offset (three int32), the tag set's key
// (int32), tag number, value type, three words, the option flags, the option angle (a D-float in
// radians), three option values (longs of a quarter), two words, text width and height (int32 of
// the size over 0.006), the rotation (3D: four int32 quaternion values of 2147483647; 2D: an
// int32 angle in 1/360000 degree and 12 bytes), six words, font and justification bytes, two
// words, the value's length byte, a byte, its length word, then the value: 118 bytes and the
// value. A vertex linkage counting one vertex adds its fractions to the origin.
//
// A count or length past the element is cut to what the element holds, and said in `damage`;
// the conversion tells it. A tag shorter than its 118 fixed bytes, or a set cut inside its six
// words, is kept with its bytes (what it holds decoded, `kTagCutShort` said) and goes out as read;
// the conversion leaves it out and tells it. A tag keeps the stream's divisor, so that what its
// setters encode is in the units it was read in. A record changed through its setters, or made by `Create`, encodes
// its bytes from its fields in the layout above (the reader's), the linkages kept after them.

#include <array>
#include <vector>

#include "in_stream.h"
#include "records.h"

class CIsffOutStream;

// Value types of definitions and tags.
namespace dgn7 {
constexpr OdUInt16 kTagText = 1, kTagShort = 2, kTagLong = 3, kTagDouble = 4, kTagBinary = 5;
// What a tag set or tag element held that its counts or lengths overstated.
enum TagDamage : unsigned {
    kTagCountPastElement = 1,  // definitions counted past the element's end: those it holds kept
    kTagUnknownType = 2,       // a definition of an unknown value type: it and those after it lost
    kTagValuePastElement = 4,  // a value longer than what the element holds: cut there
    kTagCutShort = 8,          // the fixed fields run past the element: what it holds is decoded
    kTagTextsCut = 16,         // a set's name or second text runs to the element's end
};
// Text sizes are held as multiples of it.
constexpr double kTagSizeUnit = 0.006;
}  // namespace dgn7

class I_dgTagDefinition {
public:
    virtual OdUInt16 getValueType() const = 0;
    virtual OdUInt16 getTagNumber() const = 0;
    virtual OdString getName() const = 0;
    virtual OdString getPrompt() const = 0;
    // The defaults: error 25 unless the definition is of that type.
    virtual OdString getStringDefault() const = 0;
    virtual OdInt16 getShortDefault() const = 0;
    virtual OdInt32 getLongDefault() const = 0;
    virtual double getDoubleDefault() const = 0;
    virtual const OdArray<OdUInt8>& getBinaryDefault() const = 0;
    virtual void setTagNumber(OdUInt16 number) = 0;
    virtual void setName(const OdString& name) = 0;
    virtual void setPrompt(const OdString& prompt) = 0;
    // Each stores the default and makes the definition of its type.
    virtual void setStringDefault(const OdString& value) = 0;
    virtual void setShortDefault(OdInt16 value) = 0;
    virtual void setLongDefault(OdInt32 value) = 0;
    virtual void setDoubleDefault(double value) = 0;
    virtual void setBinaryDefault(const OdArray<OdUInt8>& value) = 0;

protected:
    ~I_dgTagDefinition() = default;
};

class TagDefinition : public I_dgTagDefinition {
public:
    TagDefinition() = default;
    TagDefinition(const TagDefinition&) = default;
    TagDefinition& operator=(const TagDefinition&) = default;

    OdUInt16 getValueType() const override { return valueType; }
    OdUInt16 getTagNumber() const override { return tagNumber; }
    OdString getName() const override { return name; }
    OdString getPrompt() const override { return prompt; }
    OdString getStringDefault() const override;
    OdInt16 getShortDefault() const override;
    OdInt32 getLongDefault() const override;
    double getDoubleDefault() const override;
    const OdArray<OdUInt8>& getBinaryDefault() const override;
    void setTagNumber(OdUInt16 number) override { tagNumber = number; }
    void setName(const OdString& text) override { name = text; }
    void setPrompt(const OdString& text) override { prompt = text; }
    void setStringDefault(const OdString& value) override;
    void setShortDefault(OdInt16 value) override;
    void setLongDefault(OdInt32 value) override;
    void setDoubleDefault(double value) override;
    void setBinaryDefault(const OdArray<OdUInt8>& value) override;

    bool operator==(const TagDefinition& other) const;

    OdString name, prompt, stringDefault;
    OdUInt16 tagNumber = 0;
    OdUInt16 valueType = 0;
    OdInt16 shortDefault = 0;
    OdInt32 longDefault = 0;
    double doubleDefault = 0;
    OdArray<OdUInt8> binaryDefault;
    std::array<OdUInt8, 5> extraBytes{};
};

class I_dgTagSet {
public:
    // 28 for an index not below the count.
    virtual TagDefinition* getDefinition(int index) = 0;
    virtual int getDefinitionCount() const = 0;
    virtual OdString getName() const = 0;
    // New definitions start empty (numbers and kept bytes 0); a negative count is 5.
    virtual void setDefinitionCount(int count) = 0;
    virtual void setName(const OdString& name) = 0;

protected:
    ~I_dgTagSet() = default;
};

class CIsffTagSet : public CIsffRawRecord, public I_dgTagSet {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgTagSet*>(this); }

    TagDefinition* getDefinition(int index) override;
    int getDefinitionCount() const override { return int(definitions.size()); }
    OdString getName() const override { return name; }
    void setDefinitionCount(int count) override;
    void setName(const OdString& text) override { name = text; }

    // The association id of the set's linkage: the key tags name it by; false without one.
    bool getSetKey(OdUInt32& key) const;
    // Whether the fields are what `rawData` decodes to (the writer then writes the bytes).
    bool matchesBytes() const;

    // bodyWord1 to bodyWord4 and bodyWord6; the count is the size of `definitions`.
    std::array<OdUInt16, 5> bodyWords{1, 3969, 0, 0, 3};
    OdString name, extraText;
    std::vector<TagDefinition> definitions;
    unsigned damage = 0;  // dgn7::TagDamage bits
};

// The fields of a tag set from its `rawData`.
void decodeTagSet(CIsffTagSet& record);
// The tag set element after word 1 in the reader's layout: the bytes before the body as read (a
// record made in memory: a zero range and no linkages), the body from the fields, the linkages
// as read after it and the attribute index pointing at them.
OdArray<OdUInt8> encodeTagSet(const CIsffTagSet& record);
// The writer's form: the bytes as read while the fields are theirs, else encodeTagSet.
void writeTagSet(CIsffOutStream& out, CIsffTagSet& record);

// The option block of a tag, handed out and taken back whole.
struct DG_TAG_OPTIONS {
    OdUInt16 flags = 0;
    double angle = 0;  // degrees
    double value1 = 0, value2 = 0, value3 = 0;
};

class I_dgTag {
public:
    virtual OdUInt32 getTagAssociationId() const = 0;
    virtual double getTextWidth() const = 0;
    virtual double getTextHeight() const = 0;
    virtual OdUInt8 getFont() const = 0;
    virtual OdUInt8 getJustification() const = 0;
    virtual void getOrigin(DG_ASSOC_POINT& origin, OdGePoint3d& offset) const = 0;
    // Row by row.
    virtual void getRotation(double m[9]) const = 0;
    virtual OdUInt16 getTagNumber() const = 0;
    virtual OdUInt32 getTagSetId() const = 0;
    virtual OdUInt16 getValueType() const = 0;
    // The values: error 25 unless the tag is of that type.
    virtual OdString getStringValue() const = 0;
    virtual OdInt16 getShortValue() const = 0;
    virtual OdInt32 getLongValue() const = 0;
    virtual double getDoubleValue() const = 0;
    virtual const OdArray<OdUInt8>& getBinaryValue() const = 0;
    virtual bool isDisplayed() const = 0;
    virtual void setTagAssociationId(OdUInt32 id) = 0;
    virtual void setOrigin(const DG_ASSOC_POINT& origin, const OdGePoint3d& offset) = 0;
    virtual void setTextWidth(double value) = 0;
    virtual void setTextHeight(double value) = 0;
    virtual void setFont(OdUInt8 font) = 0;
    virtual void setJustification(OdUInt8 code) = 0;
    virtual void setRotation(const double m[9]) = 0;
    virtual void setTagSetId(OdUInt32 id) = 0;
    virtual void setTagNumber(OdUInt16 number) = 0;
    virtual void setStringValue(const OdString& value) = 0;
    virtual void setShortValue(OdInt16 value) = 0;
    virtual void setLongValue(OdInt32 value) = 0;
    virtual void setDoubleValue(double value) = 0;
    virtual void setBinaryValue(const OdArray<OdUInt8>& value) = 0;
    virtual void setDisplayed(bool on) = 0;
    virtual void getOptions(DG_TAG_OPTIONS& out) const = 0;
    virtual void setOptions(const DG_TAG_OPTIONS& in) = 0;

protected:
    ~I_dgTag() = default;
};

class CIsffTag : public CIsffRawElement, public I_dgTag {
public:
    using CIsffRawElement::CIsffRawElement;
    void* getTypeInterface() override { return static_cast<I_dgTag*>(this); }
    // A tag keeps its own association id in its body: the display header's setter stores it
    // there (the getter stays the linkage's, which the converter registers).
    void setAssociationId(OdInt32 id) override { setTagAssociationId(OdUInt32(id)); }

    OdUInt32 getTagAssociationId() const override { return associationId; }
    double getTextWidth() const override { return textWidth; }
    double getTextHeight() const override { return textHeight; }
    OdUInt8 getFont() const override { return font; }
    OdUInt8 getJustification() const override { return justification; }
    void getOrigin(DG_ASSOC_POINT& outOrigin, OdGePoint3d& outOffset) const override;
    void getRotation(double m[9]) const override;
    OdUInt16 getTagNumber() const override { return tagNumber; }
    OdUInt32 getTagSetId() const override { return tagSetId; }
    OdUInt16 getValueType() const override { return valueType; }
    OdString getStringValue() const override;
    OdInt16 getShortValue() const override;
    OdInt32 getLongValue() const override;
    double getDoubleValue() const override;
    const OdArray<OdUInt8>& getBinaryValue() const override;
    bool isDisplayed() const override { return (tagFlags & 0x04) == 0; }
    void setTagAssociationId(OdUInt32 id) override;
    void setOrigin(const DG_ASSOC_POINT& value, const OdGePoint3d& offsetValue) override;
    void setTextWidth(double value) override;
    void setTextHeight(double value) override;
    void setFont(OdUInt8 value) override;
    void setJustification(OdUInt8 code) override;
    void setRotation(const double m[9]) override;
    void setTagSetId(OdUInt32 id) override;
    void setTagNumber(OdUInt16 number) override;
    void setStringValue(const OdString& value) override;
    void setShortValue(OdInt16 value) override;
    void setLongValue(OdInt32 value) override;
    void setDoubleValue(double value) override;
    void setBinaryValue(const OdArray<OdUInt8>& value) override;
    void setDisplayed(bool on) override;
    void getOptions(DG_TAG_OPTIONS& out) const override { out = options; }
    void setOptions(const DG_TAG_OPTIONS& in) override;

    // Encodes `body` from the fields (the linkages kept at its end), coordinates and sizes ×
    // `divisor`; the body then holds every fixed field.
    void refreshBody();

    bool threeD = false;
    double divisor = 1.0;  // the stream's units of resolution a unit: coordinates and sizes × it on file
    OdUInt32 associationId = 0;
    OdUInt16 headWord = 3;
    OdUInt8 tagFlags = 11;
    OdUInt8 headByte = 0;
    DG_ASSOC_POINT origin;
    OdGePoint3d offset;
    OdUInt32 tagSetId = 0;
    OdUInt16 tagNumber = 0;
    OdUInt16 valueType = 0;
    DG_TAG_OPTIONS options;
    double textWidth = 0, textHeight = 0;
    double rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    OdUInt8 font = 0, justification = 0, tailByte = 0;
    OdString stringValue;
    OdInt16 shortValue = 0;
    OdInt32 longValue = 0;
    double doubleValue = 0;
    OdArray<OdUInt8> binaryValue;
    // The origin's and the rotation's bytes as read, so that an unchanged field encodes as it was.
    std::array<OdUInt8, 12> originBytes{};
    std::array<OdUInt8, 16> rotationBytes{};
    // What the vertex linkage added to the origin's point (the bytes hold the point without it).
    OdGeVector3d vertexOffset;
    unsigned damage = 0;  // dgn7::TagDamage bits
};

// The fields from `body` (its data before the linkages), bounded by it: see dgn7::TagDamage.
void decodeTag(CIsffTag& record, bool threeD, double divisor);
// The fields in the reader's layout (coordinates × out.scale), without the linkages.
void encodeTagBody(CIsffOutStream& out, const CIsffTag& record);

// The read loop's readers, after the element header.
std::unique_ptr<CRecHeader> readTagSet(CIsffInStream& stream, OdUInt16 word);
std::unique_ptr<CRecHeader> readTag(CIsffInStream& stream, OdUInt16 word);
// The records `Create` makes: a tag set at level 24 with the body words 1, 3969, 0, 0, 3; a tag
// at `level` with its defaults (head word 3, flags 11, the identity rotation). Both encoded.
std::unique_ptr<CRecHeader> makeTagRecord(int type, int level);
