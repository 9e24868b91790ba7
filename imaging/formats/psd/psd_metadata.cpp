// A document's structure as metadata items of the "PSD" group: the colour mode data, the image
// resources (an XMP packet as its item tree while "XMP.Parse" is on), the layer records with their
// additional information, the section's own blocks and the global layer mask.
#include <cstring>
#include <string>
#include <vector>

#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "metadata/xmp_reader.h"
#include "platform/common/byte_order.h"
#include "psd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "tif_ifd_metadata.h"

namespace {

// Numbers the metadata group that wraps everything PSD_resources_metad_report hands out; the
// opening and closing calls must both use it.
constexpr int32_t kResourcesGroup = 2151;
// The resource id looked for in the file, while kXmpItem is the id of the item that carries a
// packet which could not be parsed.
constexpr int32_t kXmpResource = 1060;
constexpr int32_t kXmpItem = 113;
// Tag value types.
constexpr int32_t kTagText = 2, kTagBytes = 13;

// A key is four characters plus the literal's terminator; comparisons must stay at four bytes,
// because keys from a document have no terminator.
struct block_key {
    const char key[5];
    int32_t tag;
    const char* description;
};

// The tag and description a layer's additional information block is reported with.
const block_key kLayerKeys[] = {
    {"PtFl", 2134, "Pattern"},
    {"Patt", 2134, "Pattern"},
    {"Anno", 2135, "Annotaiton"},
    {"lfx2", 2142, "ObjBasedEffectsLayerInfo"},
    {"lrFX", 2128, "EffectLayerInfo"},
    {"luni", 2126, "LayerUnicodeName"},
    {"lyid", 2127, "LayerID"},
    {"clbl", 2136, "BlendClipingElements"},
    {"infx", 2137, "BlendInteriorElements"},
    {"knko", 2138, "KnockOutSettings"},
    {"lspf", 2139, "ProtectedSettings"},
    {"lclr", 2140, "SheetColorSettings"},
    {"fxrp", 2141, "ReferencePoint"},
    {"grdm", 2143, "GradientSettings"},
    {"tySh", 2133, "ToolTypeInfo"},
};

// Matches the four bytes exactly, case included, by a linear search. The result refers to static
// storage, so callers may hold it.
const block_key& key_of(const uint8_t key[4]) {
    // A key not in the table still gets a tag and description, so its block is reported rather
    // than dropped.
    static const block_key other{"", 2125, "AdjLayerInfo"};
    for (const block_key& k : kLayerKeys)
        if (std::memcmp(k.key, key, 4) == 0) return k;
    return other;
}

// Kind 1 opens a group and kind 3 closes it, while kind 2 is an item with a value. Each opening
// needs a closing call with the same name and id on every path.
void group(IO_context* io, const char* name, int32_t id, int32_t kind) { PSD_metad_item(io, name, id, kind); }

void u8_item(IO_context* io, const char* name, int32_t id, uint8_t v) {
    PSD_metad_item(io, name, id, 2, &v, METAD_UINT8, 1);
}
void u16_item(IO_context* io, const char* name, int32_t id, uint16_t v) {
    PSD_metad_item(io, name, id, 2, &v, METAD_UINT16, 1);
}
void u32_item(IO_context* io, const char* name, int32_t id, uint32_t v) {
    PSD_metad_item(io, name, id, 2, &v, METAD_UINT32, 1);
}
// Empty data produces no item at all, so a block without data shows only its key and any
// descriptive items.
void bytes_item(IO_context* io, const char* name, int32_t id, const std::vector<uint8_t>& d) {
    if (!d.empty()) PSD_metad_item(io, name, id, 2, d.data(), METAD_UNDEFINED, static_cast<int32_t>(d.size()));
}
// The count of 4 is explicit because the key is not null terminated.
void key_item(IO_context* io, const uint8_t key[4]) { PSD_metad_item(io, "Key", 2146, 2, key, METAD_ASCII, 4); }

void layer_report(IO_context* io, const PsdLayer& l) {
    group(io, "PhotoshopLayerInfo", 2156, 1);
    group(io, "Rectangle", 2157, 1);
    // Coordinates keep their bit pattern: a layer starting at -5 is reported as 4294967291, and a
    // reader must take it back as signed.
    u32_item(io, "Left", 2158, static_cast<uint32_t>(l.left));
    u32_item(io, "Top", 2159, static_cast<uint32_t>(l.top));
    u32_item(io, "Right", 2160, static_cast<uint32_t>(l.right));
    u32_item(io, "Bottom", 2161, static_cast<uint32_t>(l.bottom));
    group(io, "Rectangle", 2157, 3);
    u16_item(io, "LayerChanelsNumber", 2114, static_cast<uint16_t>(l.channels.size()));
    // The ids follow one another in channel order under the same item id. A negative id wraps to
    // 16 bits, so -1 is reported as 65535.
    for (const PsdChannel& c : l.channels) u16_item(io, "ChannelID", 2162, static_cast<uint16_t>(c.id));
    PSD_metad_item(io, "LayerBlendModeKey", 2115, 2, l.blend_key, METAD_UNDEFINED, 4);
    u8_item(io, "LayerOpacity", 2116, l.opacity);
    u8_item(io, "LayerClipping", 2117, l.clipping);
    u8_item(io, "LayerFlags", 2118, l.flags);
    if (!l.name.empty())
        PSD_metad_item(io, "LayerAsciiName", 2120, 2, l.name.c_str(), METAD_ASCII, static_cast<int32_t>(l.name.size()));
    // A layer without additional blocks gets no ExtraData group, not an empty one.
    if (!l.blocks.empty()) {
        group(io, "ExtraData", 2163, 1);
        for (const PsdBlock& b : l.blocks) {
            const block_key& k = key_of(b.key);
            group(io, "PhotoshopAdditionalLayerInfo2", 2164, 1);
            key_item(io, b.key);
            // This is the number from kLayerKeys, not something stored in the block.
            u32_item(io, "Tag", 2148, static_cast<uint32_t>(k.tag));
            PSD_metad_item(io, "Description", 2149, 2, k.description, METAD_ASCII,
                           static_cast<int32_t>(std::strlen(k.description)));
            bytes_item(io, "Data", 2147, b.data);
            group(io, "PhotoshopAdditionalLayerInfo2", 2164, 3);
        }
        group(io, "ExtraData", 2163, 3);
    }
    group(io, "PhotoshopLayerInfo", 2156, 3);
}

}  // namespace

void PSD_metad_item(IO_context* io, const char* name, int32_t number, int32_t kind, const void* value, int32_t type,
                    int32_t count) {
    // A tag of its own lets whatever is allocated under it during this one item be released right
    // after, without touching a caller's allocations.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, "PSD", name, number, kind, value, type, count, 1);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Walks the block once, sorting its records into kept resources and XMP packets, then reports both
// inside one group. A missing or empty block reports nothing, not even the group.
void PSD_resources_metad_report(IO_context* io, const uint8_t* block, uint64_t length) {
    if (!block || length == 0) return;
    const bool parse = ORr_PX_XMP_parse_on();
    const bool tags = IO_tag_set_exists(io) != 0;
    // With parsing on, XMP packets become item trees instead of resources.
    std::vector<uint8_t> kept;
    // Offset and size of each packet within the block; the bytes are not copied.
    std::vector<std::pair<uint64_t, uint32_t>> packets;
    uint64_t at = 0;
    // Twelve bytes is the smallest record: signature 4, id 2, empty name 2, size 4. The
    // subtraction cannot wrap because the position never passes the length.
    while (length - at >= 12 && std::memcmp(block + at, PSD_RESOURCE_SIGNATURE, 4) == 0) {
        const uint16_t id = load_be16(block + at + 4);
        // The name is a length byte plus text, padded to an even total: length 0 takes 2 bytes, 5
        // takes 6, and 6 takes 8.
        const uint64_t name_bytes = (uint64_t{block[at + 6]} + 2) & ~uint64_t{1};
        // The loop condition covers only an empty name, so a longer one needs this check before
        // the size is read.
        if (at + 6 + name_bytes + 4 > length) break;
        const uint32_t size = load_be32(block + at + 6 + name_bytes);
        const uint64_t data = at + 6 + name_bytes + 4;
        // A size running past the block ends the walk; records already collected are still
        // reported.
        if (size > length - data) break;
        // Odd data is followed by a pad byte, so 7 bytes occupy 8. The cap accepts a last record
        // whose pad byte is absent.
        const uint64_t end = std::min<uint64_t>(data + size + (size & 1), length);
        if (tags) IO_tag_set(io, 2110, kTagBytes, block + data, static_cast<int32_t>(size));
        // An empty XMP resource stays with the others. Kept records are copied whole, with header
        // and padding, so the result is again a well-formed resource block.
        if (parse && id == kXmpResource && size > 0)
            packets.emplace_back(data, size);
        else
            kept.insert(kept.end(), block + at, block + end);
        at = end;
    }
    // Shared by the resource report and the packet reads, and therefore freed only after both are
    // done.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    group(io, "PhotoshopResources", kResourcesGroup, 1);
    if (!kept.empty())
        TIF_PSIR_metad_report(io, tag, static_cast<int32_t>(FMT_PSD), kept.data(), kept.size(), 0, nullptr);
    // Packets come after the kept resources, wherever they stood in the file.
    for (const auto& [data, size] : packets) {
        // A packet that does not parse is handed on whole, so that a save writes back what the
        // file carried.
        bool reported = false;
        // The raw item is written only if the read failed before reporting anything; otherwise the
        // packet would appear both as items and as raw bytes.
        if (ORr_PX_XMP_read(io, tag, block + data, static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX)),
                            &reported) != 0 &&
            !reported)
            PSD_metad_item(io, "XMP", kXmpItem, 2, block + data, METAD_UINT8, static_cast<int32_t>(size));
    }
    group(io, "PhotoshopResources", kResourcesGroup, 3);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Unparsed layers give no group, whereas a parsed document with no layers gives a group with a
// count of 0.
void PSD_layers_metad_report(IO_context* io, const PsdDocument& doc) {
    if (!doc.layers_parsed) return;
    group(io, "Layers", 2165, 1);
    u16_item(io, "LayersNumber", 2123, static_cast<uint16_t>(doc.layers.size()));
    for (const PsdLayer& l : doc.layers) layer_report(io, l);
    group(io, "Layers", 2165, 3);
}

// Unlike a layer's blocks, these carry only key and data, with no tag or description. The global
// mask follows as an item outside the group.
void PSD_section_metad_report(IO_context* io, const PsdDocument& doc) {
    if (!doc.section_blocks.empty()) {
        group(io, "AdditionalLayersInfo", 2144, 1);
        for (const PsdBlock& b : doc.section_blocks) {
            group(io, "PhotoshopAdditionalLayerInfo", 2145, 1);
            key_item(io, b.key);
            bytes_item(io, "Data", 2147, b.data);
            group(io, "PhotoshopAdditionalLayerInfo", 2145, 3);
        }
        group(io, "AdditionalLayersInfo", 2144, 3);
    }
    bytes_item(io, "GlobalMask", 2112, doc.global_mask);
}

// Fills the tag set, if there is one, from the parsed document. Resource tags are set separately,
// during the walk in PSD_resources_metad_report.
void PSD_tags_report(IO_context* io, const PsdDocument& doc) {
    if (IO_tag_set_exists(io) == 0) return;
    const PsdHeader& h = doc.header;
    IO_tag_set(io, 2100, kTagText, PSD_SIGNATURE, 4);
    IO_tag_word_set(io, 2101, static_cast<uint16_t>(h.version));
    IO_tag_dword_set(io, 2102, static_cast<uint32_t>(h.rows));
    IO_tag_dword_set(io, 2103, static_cast<uint32_t>(h.columns));
    IO_tag_word_set(io, 2104, static_cast<uint16_t>(h.depth));
    IO_tag_word_set(io, 2105, static_cast<uint16_t>(h.mode));
    if (!doc.colour_data.empty())
        IO_tag_set(io, 2109, kTagBytes, doc.colour_data.data(), static_cast<int32_t>(doc.colour_data.size()));
    if (!doc.global_mask.empty())
        IO_tag_set(io, 2112, kTagBytes, doc.global_mask.data(), static_cast<int32_t>(doc.global_mask.size()));
    // Left unset when the layers were not parsed, which keeps that case distinct from a count of
    // zero.
    if (doc.layers_parsed) IO_tag_word_set(io, 2123, static_cast<uint16_t>(doc.layers.size()));
}
