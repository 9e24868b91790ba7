/*
 * Turns a binary library of stroke fonts into descriptors, and builds one further font from a
 * table held in the code. The file reader caps the size, loads all the bytes and hands them to the
 * in-memory parser, which goes from the section directory to the name lists, then settles each
 * font's resource index, then follows that index to the font's header, characters and strokes.
 * That order matters, since the per-font blocks are found by resource index and not by position in
 * the list. A failed check throws, and the in-memory entry point turns that into an emptied
 * result, false and a reason. The built-in font uses the same run layout as the parsed ones, so
 * both kinds can be read alike.
 */
#include "text/rsc_library.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "cadkit/path_policy.h"
#include "platform/common/byte_order.h"
#include "platform/fs/fs.h"

namespace {

// Packs four characters with the first in the top byte: "ftHD" becomes 0x66744844. Since the
// directory's words are loaded little-endian, the characters stand in reverse order in the file.
// The array parameter of five (four characters and the terminator) makes a tag of another length
// fail to compile, and constexpr lets the results serve as case labels.
constexpr OdUInt32 sectionType(const char (&t)[5]) {
    return OdUInt32(OdUInt8(t[0])) << 24 | OdUInt32(OdUInt8(t[1])) << 16 | OdUInt32(OdUInt8(t[2])) << 8 |
           OdUInt32(OdUInt8(t[3]));
}
constexpr OdUInt32 kHeaders = sectionType("ftHD");
constexpr OdUInt32 kCharacters = sectionType("ftCH");
constexpr OdUInt32 kNumbers = sectionType("ftLB");
constexpr OdUInt32 kNames = sectionType("ftNM");
constexpr OdUInt32 kVectorData = sectionType("ftVC");
constexpr OdUInt32 kVectorOffsets = sectionType("ftVO");

// Marks a font that no name entry has matched. It is above every possible font count, so one such
// font is enough to trigger the renumbering in parse().
constexpr OdUInt32 kNoIndex = 0xFFFFFFFFu;

// Thrown by the checks below and caught in parseRscFontLibrary(), which passes the text on as the
// reason.
struct Refused {
    std::string why;
};

// Reads at absolute offsets; anything that would reach past the end is refused before it is read.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    void need(std::uint64_t offset, std::uint64_t length, const char* what) const {
        // The offset is tested first so that the subtraction cannot wrap, and no sum is formed
        // that could overflow. With 100 bytes, offset 90 and length 20 is refused because 20 > 10,
        // while offset 100 with length 0 passes.
        if (offset > size_ || length > size_ - offset) throw Refused{std::string(what) + " lies past the end"};
    }
    OdUInt32 u32(std::uint64_t offset, const char* what) const {
        need(offset, 4, what);
        return load_le32(data_ + offset);
    }
    OdUInt16 u16(std::uint64_t offset, const char* what) const {
        need(offset, 2, what);
        return load_le16(data_ + offset);
    }
    // Gives a pointer into the caller's buffer, not a copy: it is good for the checked length and
    // only while that buffer lives.
    const std::uint8_t* at(std::uint64_t offset, std::uint64_t length, const char* what) const {
        need(offset, length, what);
        return data_ + offset;
    }
    std::size_t size() const { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The value is the font number in one list and the resource index in the other.
struct NameEntry {
    OdUInt32 value;
    OdString name;
};

// A font-number or font-name list: at the section, two unused words and the list's offset; at the
// list, an unused word, the count and the entries. Counts above `limit` are refused before any
// entry is read.
std::vector<NameEntry> readNameList(const Bytes& b, OdUInt32 section, OdUInt32 packing, OdUInt32 limit,
                                    const char* what) {
    // Widened to 64 bits before adding, so an offset near the 32-bit limit is refused by the range
    // check and does not wrap round to a low address.
    const std::uint64_t list = b.u32(std::uint64_t(section) + 8, what);
    const OdUInt32 count = b.u32(list + 4, what);
    // This limit also lets parse() use a list position as an index into the fonts.
    if (count > limit) throw Refused{std::string(what) + " holds more entries than the library has fonts"};
    std::vector<NameEntry> entries;
    entries.reserve(count);
    std::uint64_t at = list + 8;
    for (OdUInt32 i = 0; i < count; ++i) {
        NameEntry e;
        // An entry is a 20-byte head followed by the name: the value is at byte 8, the name's
        // length at byte 16.
        e.value = b.u32(at + 8, what);
        const OdUInt32 length = b.u32(at + 16, what);
        at += 20;
        // The terminator is read even for a length of 0.
        const std::uint64_t consumed = length ? length : 1;
        const std::uint8_t* name = b.at(at, consumed, what);
        std::u16string text;
        // Leaves out the last byte as the terminator and skips embedded zeros. Each byte becomes
        // the code unit of the same value, so a length of 6 yields at most five characters.
        for (std::uint64_t k = 0; k + 1 < consumed; ++k)
            if (name[k]) text.push_back(char16_t(name[k]));
        e.name = OdString(text.c_str());
        at += consumed;
        // Unless the packing word is 1, names are padded to a multiple of four: a length of 6
        // skips 2 bytes more, a length of 8 none.
        if (packing != 1) at += (4 - length % 4) % 4;
        entries.push_back(std::move(e));
    }
    return entries;
}

// The offset a per-font section's entry gives for the font at `index` (its third word).
std::uint64_t blockOffset(const Bytes& b, OdUInt32 section, OdUInt32 index, const char* what) {
    // Entries are 32 bytes, so index 2 reads the word at section + 72. The result is used as an
    // absolute offset, and whoever reads there must check the range again.
    return b.u32(std::uint64_t(section) + 32ull * index + 8, what);
}

// Every run must end inside the character's words.
void checkRuns(const std::vector<OdInt16>& words) {
    // Steps from run to run by their counts. For the words 1 2 0 0 5 5 the count 2 needs four
    // words and exactly four remain, so the walk ends at 6; a count of 3 would need six and be
    // refused.
    for (std::size_t i = 0; i < words.size();) {
        if (words[i] == 0) {
            ++i;
            continue;
        }
        // Guarantees that the count can be read and that the subtraction below, which is unsigned,
        // cannot wrap.
        if (i + 1 >= words.size()) throw Refused{"a stroke run ends before its point count"};
        const OdInt16 n = words[i + 1];
        if (n < 0 || std::size_t(n) * 2 > words.size() - i - 2)
            throw Refused{"a stroke run claims more points than its character holds"};
        i += 2 + std::size_t(n) * 2;
    }
}

// Checks nothing itself: the caller must supply 96 readable bytes, the last word starting at 94.
// Signed fields are loaded unsigned and then cast, so 0xFFFF becomes -1. The kept fields carry
// their bytes along uninterpreted.
void readHeader(const std::uint8_t* h, RscFontDescriptor& f) {
    std::copy(h, h + 32, f.headerPrefix);
    f.characterCount = load_le16(h + 32);
    f.firstCharacter = OdInt16(load_le16(h + 34));
    f.lastCharacter = OdInt16(load_le16(h + 36));
    f.defaultCharacter = OdInt16(load_le16(h + 38));
    std::copy(h + 40, h + 48, f.kept40);
    f.kept48 = load_le16(h + 48);
    f.fullHeight = load_le16(h + 50);
    f.cellSize = load_le16(h + 52);
    f.ascent = load_le16(h + 54);
    f.defaultWidth = OdInt16(load_le16(h + 56));
    f.kept58 = load_le16(h + 58);
    f.missingAdvance = load_le16(h + 60);
    std::copy(h + 62, h + 72, f.kept62);
    f.kept72 = load_le16(h + 72);
    std::copy(h + 74, h + 90, f.kept74);
    for (int i = 0; i < 3; ++i) f.kept90[i] = load_le16(h + 90 + 2 * i);
}

// May throw with the fonts half filled; the caller has to clear them.
void parse(const Bytes& b, std::vector<RscFontDescriptor>& fonts) {
    const OdUInt32 directory = b.u32(76, "the library header");
    const OdUInt32 entries = b.u32(80, "the library header");
    const OdUInt32 packing = b.u32(84, "the library header");
    // Checking the whole directory at 24 bytes an entry refuses an absurd entry count before the
    // loop starts.
    b.need(directory, std::uint64_t(entries) * 24, "the section directory");
    OdUInt32 fontCount = 0;
    OdUInt32 headers = 0, characters = 0, numbers = 0, names = 0, vectorData = 0, vectorOffsets = 0;
    for (OdUInt32 i = 0; i < entries; ++i) {
        const std::uint64_t e = std::uint64_t(directory) + 24ull * i;
        const OdUInt32 type = b.u32(e + 4, "the section directory");
        const OdUInt32 offset = b.u32(e + 12, "the section directory");
        // Unknown section types are skipped, and if a type occurs twice the later entry wins.
        switch (type) {
            case kHeaders:
                // Only the header section's count is used; it sets the number of fonts for every
                // other section.
                fontCount = b.u32(e + 8, "the section directory");
                headers = offset;
                break;
            case kCharacters: characters = offset; break;
            case kNumbers: numbers = offset; break;
            case kNames: names = offset; break;
            case kVectorData: vectorData = offset; break;
            case kVectorOffsets: vectorOffsets = offset; break;
            default: break;
        }
    }
    if (fontCount == 0) throw Refused{"it holds no fonts"};
    // Each font has a 32-byte entry in every per-font section: a count the file cannot hold is
    // refused before the descriptors are made.
    b.need(headers, std::uint64_t(fontCount) * 32, "the font header section");
    fonts.assign(fontCount, RscFontDescriptor());
    // Must come before the names are matched, so that a font left without a match can be told from
    // one whose index is 0.
    for (RscFontDescriptor& f : fonts) f.resourceIndex = kNoIndex;

    // Entry i describes font i. When the list is shorter than the font count, the remaining fonts
    // keep number 0 and an empty name.
    const std::vector<NameEntry> numbered = readNameList(b, numbers, packing, fontCount, "the font-number list");
    for (std::size_t i = 0; i < numbered.size(); ++i) {
        fonts[i].fontNumber = numbered[i].value;
        fonts[i].name = numbered[i].name;
    }
    const std::vector<NameEntry> named = readNameList(b, names, packing, fontCount, "the font-name list");
    // The two lists are joined by name, not by position. The first font with the name takes the
    // index, so a second font of the same name stays at kNoIndex and causes the renumbering below.
    for (const NameEntry& e : named)
        for (RscFontDescriptor& f : fonts)
            if (f.name.iCompare(e.name) == 0) {
                f.resourceIndex = e.value;
                break;
            }

    // Indices out of range: every font gets its rank instead (equal indices keep their order).
    if (std::any_of(fonts.begin(), fonts.end(),
                    [&](const RscFontDescriptor& f) { return f.resourceIndex >= fontCount; })) {
        // Sorts positions and leaves the fonts where they are. With three fonts and the indices 5,
        // kNoIndex and 2, the order is 2, 0, 1 and the fonts receive 1, 2 and 0.
        std::vector<std::size_t> order(fonts.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(),
                         [&](std::size_t a, std::size_t c) { return fonts[a].resourceIndex < fonts[c].resourceIndex; });
        // Written only once the sort is done, because the comparison reads these same indices.
        for (std::size_t r = 0; r < order.size(); ++r) fonts[order[r]].resourceIndex = OdUInt32(r);
    }

    // The name list was limited to the font count, so fonts[i] exists. Fonts beyond the end of
    // that list keep null tables, for which glyphCount() returns 0.
    for (std::size_t i = 0; i < named.size(); ++i) {
        RscFontDescriptor& f = fonts[i];
        // Below the font count by now, whether it came from the file or from the ranking, so it
        // selects an entry inside the header section checked above.
        const OdUInt32 index = f.resourceIndex;
        readHeader(b.at(blockOffset(b, headers, index, "a font header"), 96, "a font header"), f);
        const OdUInt32 count = f.characterCount;

        const std::uint64_t table = blockOffset(b, characters, index, "a character table");
        // Checked before the table is allocated. The count comes from a 16-bit field, so one table
        // is at most 65535 * 20 bytes.
        const std::uint8_t* t = b.at(table, std::uint64_t(count) * 20, "a character table");
        auto glyphs = std::make_shared<std::vector<RscGlyphInfo>>(count);
        for (OdUInt32 c = 0; c < count; ++c, t += 20) {
            RscGlyphInfo& g = (*glyphs)[c];
            g.code = OdInt16(load_le16(t));
            g.width = load_le16(t + 2);
            g.leftExtent = OdInt16(load_le16(t + 4));
            g.rightExtent = OdInt16(load_le16(t + 6));
            std::copy(t + 8, t + 20, g.kept);
        }

        const std::uint64_t base = blockOffset(b, vectorData, index, "the vector data");
        const std::uint64_t pairs = blockOffset(b, vectorOffsets, index, "the vector offsets");
        // One pair of offset and size per character, in the order of the character table, so entry
        // c of both vectors describes the same character.
        const std::uint8_t* p = b.at(pairs, std::uint64_t(count) * 8, "the vector offsets");
        auto vectors = std::make_shared<std::vector<RscGlyphVectors>>(count);
        for (OdUInt32 c = 0; c < count; ++c, p += 8) {
            RscGlyphVectors& v = (*vectors)[c];
            const OdUInt32 offset = load_le32(p);
            const OdUInt32 size = load_le32(p + 4);
            v.offset = OdInt32(offset);
            // The size includes a 12-byte record head: 32 gives 10 words, an odd 33 also 10, and
            // anything below 12 gives none. Even the largest 32-bit size yields a count that fits
            // OdInt32.
            v.wordCount = size >= 12 ? OdInt32((size - 12) / 2) : 0;
            // A character without strokes is valid; its offset is stored but not checked, since
            // nothing is read there.
            if (v.wordCount == 0) continue;
            // The range is checked before the words are allocated, so a false size cannot cause a
            // large allocation. The base is 64 bits wide, which keeps the sum from wrapping.
            const std::uint8_t* w =
                b.at(base + offset + 12, std::uint64_t(v.wordCount) * 2, "a character's stroke words");
            v.words.resize(std::size_t(v.wordCount));
            for (OdInt32 k = 0; k < v.wordCount; ++k) v.words[std::size_t(k)] = OdInt16(load_le16(w + 2 * k));
            // Checked here once, so that code walking the runs by their counts stays within the
            // words.
            checkRuns(v.words);
        }
        // Attached only when completely filled; from here on the descriptor sees the tables as
        // const.
        f.glyphs = std::move(glyphs);
        f.vectors = std::move(vectors);
    }
}

}  // namespace

namespace dgn {

// The reason may be null and is written only on failure; after a success it holds whatever it held
// before.
bool parseRscFontLibrary(const std::uint8_t* data, std::size_t size, std::vector<RscFontDescriptor>& fonts,
                         std::string* reason) {
    fonts.clear();
    try {
        parse(Bytes(data, size), fonts);
        return true;
    } catch (const Refused& r) {
        if (reason) *reason = r.why;
    } catch (const std::bad_alloc&) {
        if (reason) *reason = "not enough memory";
    }
    // parse() may have thrown after filling some of the fonts, and none of them may reach the
    // caller.
    fonts.clear();
    return false;
}

}  // namespace dgn

bool readRscFontLibrary(const OdString& path, std::vector<RscFontDescriptor>& fonts) {
    fonts.clear();
    // An empty path is turned down quietly, without a warning.
    if (path.isEmpty()) return false;
    // The one way out for every later failure: it warns, empties the fonts and returns false, so
    // that callers can return its result directly.
    auto refuse = [&](const std::string& why) {
        cadkit::warning(OdString::fromUtf8("resource font library " + path.toUtf8() + " skipped: " + why));
        fonts.clear();
        return false;
    };
    auto fd = platform::fs::open_regular_file(path.toUtf8(), platform::fs::access::read);
    if (!fd) return refuse("it cannot be opened");
    // Size and contents are taken through the same open file, so replacing the path in between
    // cannot mix two files.
    const auto size = platform::fs::file_size(fd->get());
    if (!size) return refuse("its size cannot be read");
    // Comes before the buffer is allocated and before the size is narrowed to size_t. A file of
    // exactly the limit is accepted.
    if (*size > dgn::kMaxRscLibraryBytes) return refuse("it is larger than 64 MiB");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
    const auto got = platform::fs::read_at(fd->get(), 0, bytes.data(), bytes.size());
    // A short read is refused as well, for example when the file shrinks after its size was taken.
    if (!got || *got != bytes.size()) return refuse("it cannot be read");
    std::string why;
    if (!dgn::parseRscFontLibrary(bytes.data(), bytes.size(), fonts, &why)) return refuse(why);
    return true;
}

// ---- the built-in font ----

namespace {

// left and right become the character's extents in addGlyph's place, the add() step of
// makeFastFontDescriptor().
struct FastGlyph {
    OdInt16 code, left, right;
    const char* runs;  // points "x,y" separated by spaces, runs by "|"
};

// Codes 33 to 95 in order, 63 rows, with x from 0 to 85 and y from 0 to 126. Adding or removing a
// row changes the character count that makeFastFontDescriptor() states as a constant.
const FastGlyph kFastGlyphs[] = {
    {33, 43, 43, "43,0 43,22 | 43,43 43,126"},
    {34, 22, 43, "22,84 22,126 | 43,84 43,126"},
    {35, 0, 64, "0,64 64,64 | 64,84 0,84 | 22,105 22,43 | 43,105 43,43"},
    {36, 0, 85, "0,43 22,22 64,22 85,43 64,64 22,64 0,84 22,105 64,105 85,84 | 43,0 43,126"},
    {37, 0, 85, "0,105 0,126 22,126 22,105 0,105 | 85,126 0,0 | 64,0 64,22 85,22 85,0 64,0"},
    {38, 0, 85, "85,0 0,84 0,105 22,126 43,105 43,84 0,43 0,22 22,0 43,0 64,22 85,64"},
    {39, 22, 43, "22,84 43,126"},
    {40, 22, 43, "43,0 22,43 22,84 43,126"},
    {41, 43, 64, "43,0 64,43 64,84 43,126"},
    {42, 22, 64, "22,43 64,84 | 43,84 43,43 | 64,43 22,84"},
    {43, 22, 64, "22,64 64,64 | 43,84 43,43"},
    {44, 22, 43, "22,0 43,22 43,43 22,43 22,22 43,22"},
    {45, 22, 64, "22,64 64,64"},
    {46, 22, 43, "22,0 43,0 43,22 22,22 22,0"},
    {47, 0, 85, "0,0 85,126"},
    {48, 0, 85, "0,22 0,105 22,126 64,126 85,105 85,22 64,0 22,0 0,22 | 85,126 0,0"},
    {49, 22, 64, "22,0 64,0 | 43,0 43,126 22,105"},
    {50, 0, 85, "85,0 0,0 0,22 85,84 85,105 64,126 22,126 0,105"},
    {51, 0, 85, "0,105 22,126 64,126 85,105 85,84 64,64 43,64 | 64,64 85,43 85,22 64,0 22,0 0,22"},
    {52, 0, 85, "85,43 0,43 64,126 64,0"},
    {53, 0, 85, "0,22 22,0 64,0 85,22 85,64 64,84 22,84 0,64 0,126 85,126"},
    {54, 0, 85, "85,105 64,126 22,126 0,84 0,43 0,22 22,0 64,0 85,22 85,43 64,64 22,64 0,43"},
    {55, 0, 85, "0,126 85,126 22,0"},
    {56, 0, 85, "22,64 0,84 0,105 22,126 64,126 85,105 85,84 64,64 22,64 0,43 0,22 22,0 64,0 85,22 85,43 64,64"},
    {57, 0, 85, "64,0 85,22 85,84 85,105 64,126 22,126 0,105 0,84 22,64 64,64 85,84"},
    {58, 22, 43, "22,22 43,22 43,43 22,43 22,22 | 22,84 43,84 43,64 22,64 22,84"},
    {59, 22, 43, "22,0 43,22 43,43 22,43 22,22 43,22 | 22,84 43,84 43,64 22,64 22,84"},
    {60, 0, 64, "64,0 0,64 64,126"},
    {61, 22, 64, "22,43 64,43 | 22,64 64,64"},
    {62, 22, 85, "22,0 85,64 22,126"},
    {63, 0, 85, "0,105 22,126 64,126 85,105 85,84 43,64 43,43 | 43,22 43,0"},
    {64, 0, 85, "85,0 22,0 0,22 0,84 22,105 64,105 85,84 85,43 64,22 43,22 22,43 22,64 43,84 64,84 85,64"},
    {65, 0, 85, "0,0 0,64 43,126 85,64 85,0 | 85,43 0,43"},
    {66, 0, 85, "0,64 0,126 64,126 85,105 85,84 64,64 0,64 0,0 64,0 85,22 85,43 64,64"},
    {67, 0, 85, "85,22 64,0 22,0 0,22 0,105 22,126 64,126 85,105"},
    {68, 0, 85, "0,0 0,126 64,126 85,105 85,22 64,0 0,0"},
    {69, 0, 85, "85,0 0,0 0,126 85,126 | 64,64 0,64"},
    {70, 0, 85, "0,0 0,126 85,126 | 64,64 0,64"},
    {71, 0, 85, "64,64 85,64 85,22 64,0 22,0 0,22 0,105 22,126 64,126 85,105"},
    {72, 0, 85, "0,0 0,126 | 85,0 85,126 | 85,64 0,64"},
    {73, 22, 64, "22,0 64,0 | 43,0 43,126 | 64,126 22,126"},
    {74, 22, 85, "85,126 85,22 64,0 43,0 22,22 22,43"},
    {75, 0, 85, "0,0 0,126 | 85,0 22,64 | 85,126 0,43"},
    {76, 0, 85, "85,0 0,0 0,126"},
    {77, 0, 85, "0,0 0,126 43,43 85,126 85,0"},
    {78, 0, 85, "0,0 0,126 85,0 85,126"},
    {79, 0, 85, "0,22 0,105 22,126 64,126 85,105 85,22 64,0 22,0 0,22"},
    {80, 0, 85, "0,0 0,126 64,126 85,105 85,84 64,64 0,64"},
    {81, 0, 85, "0,22 0,105 22,126 64,126 85,105 85,22 64,0 22,0 0,22 | 64,43 85,0"},
    {82, 0, 85, "0,0 0,126 64,126 85,105 85,84 64,64 0,64 | 64,64 85,0"},
    {83, 0, 85, "0,22 22,0 64,0 85,22 85,43 64,64 22,64 0,84 0,105 22,126 64,126 85,105"},
    {84, 0, 85, "0,126 85,126 | 43,0 43,126"},
    {85, 0, 85, "0,126 0,22 22,0 64,0 85,22 85,126"},
    {86, 0, 85, "0,126 43,0 85,126"},
    {87, 0, 85, "0,126 22,0 43,84 64,0 85,126"},
    {88, 0, 85, "0,0 85,126 | 85,0 0,126"},
    {89, 0, 85, "43,0 43,64 0,126 | 43,64 85,126"},
    {90, 0, 85, "85,0 0,0 85,126 0,126"},
    {91, 22, 64, "64,0 22,0 22,126 64,126"},
    {92, 0, 85, "0,126 85,0"},
    {93, 22, 64, "22,0 64,0 64,126 22,126"},
    {94, 22, 43, "22,84 22,105 43,105 43,84 22,84"},
    {95, 0, 85, "0,0 85,0"},
};

// Converts the text into the word layout that checkRuns() describes. "22,84 22,126 | 43,84 43,126"
// becomes 1 2 22 84 22 126 1 2 43 84 43 126.
std::vector<OdInt16> fastStrokes(const char* runs) {
    std::vector<OdInt16> words;
    const char* s = runs;
    while (*s) {
        std::vector<OdInt16> points;
        while (*s && *s != '|') {
            if (*s == ' ') {
                ++s;
                continue;
            }
            char* end = nullptr;
            // strtol leaves end where the number stops. The text may hold only numbers, commas,
            // spaces and bars: at any other character end would equal s and the loop would not
            // advance.
            points.push_back(OdInt16(std::strtol(s, &end, 10)));
            s = end;
            if (*s == ',') ++s;
        }
        if (*s == '|') ++s;
        // The marker has to be nonzero, since a zero word is skipped as filler between runs.
        words.push_back(1);
        words.push_back(OdInt16(points.size() / 2));
        words.insert(words.end(), points.begin(), points.end());
    }
    return words;
}

}  // namespace

void makeFastFontDescriptor(RscFontDescriptor& font) {
    // Resets every field first, so nothing from the descriptor's earlier use survives.
    font = RscFontDescriptor();
    font.fontNumber = 127;
    font.resourceIndex = 0;
    font.name = OdString(u"CHAR_FAST_FONT");
    // The 63 table rows plus 26 small letters. The codes 33 to 122 would make 90, but 96 has no
    // character. This must equal the size of both vectors built below.
    font.characterCount = 89;
    font.firstCharacter = 33;
    font.lastCharacter = 122;
    // The asterisk, which is in the table.
    font.defaultCharacter = 42;
    font.kept48 = 85;
    font.fullHeight = 126;
    font.cellSize = 127;
    font.ascent = 126;
    font.kept90[1] = 15;
    font.kept90[2] = 15;
    auto glyphs = std::make_shared<std::vector<RscGlyphInfo>>();
    auto vectors = std::make_shared<std::vector<RscGlyphVectors>>();
    glyphs->reserve(89);
    vectors->reserve(89);
    OdInt32 offset = 0;
    // Appends to both vectors in one step, which keeps character and strokes at the same position.
    auto add = [&](OdInt16 code, const FastGlyph& g) {
        RscGlyphInfo info;
        info.code = code;
        // Every character advances by the same width; only the extents differ.
        info.width = 126;
        info.leftExtent = g.left;
        info.rightExtent = g.right;
        glyphs->push_back(info);
        RscGlyphVectors v;
        v.words = fastStrokes(g.runs);
        v.wordCount = OdInt32(v.words.size());
        v.offset = offset;
        // Counts a 12-byte head per record, as in a library file, though no such bytes exist here.
        // The first character has 12 words, so the second gets offset 12 + 24 = 36.
        offset += 12 + 2 * v.wordCount;
        vectors->push_back(std::move(v));
    };
    for (const FastGlyph& g : kFastGlyphs) add(g.code, g);
    // The small letters draw as the capitals 32 codes below them.
    for (const FastGlyph& g : kFastGlyphs)
        if (g.code >= 65 && g.code <= 90) add(OdInt16(g.code + 32), g);
    font.glyphs = std::move(glyphs);
    font.vectors = std::move(vectors);
}
