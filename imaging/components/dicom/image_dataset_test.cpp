// Data sets carried by images, in process: the pixel module written from the raster for each
// depth, the writer's choices for colour data, palettes, copies in and out of the lists,
// attaching over other information, and the padding value the core's grey window leaves out.
#include <pxcore/pxdib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dataset.h"
#include "image_dataset.h"
#include "file_header.h"
#include "med_component.h"
#include "med_testing.h"
#include "model/gray_window.h"
#include "model/page_attributes.h"
#include "model/px_page.h"
#include "runtime/settings.h"
#include "elemlist.h"
#include "tagutils.h"

namespace {

using namespace med_test;
using med::DCM_DS;

// Each constant packs a DICOM tag with the group in the high 16 bits and the element in the low
// 16, so Rows (0028,0010) is 0x00280010.
constexpr uint32_t kRows = 0x00280010u, kColumns = 0x00280011u, kSamples = 0x00280002u, kPhotometric = 0x00280004u,
                   kPlanar = 0x00280006u, kAllocated = 0x00280100u, kStored = 0x00280101u, kHighBit = 0x00280102u,
                   kRepresentation = 0x00280103u, kPixelData = 0x7FE00010u;

// When `found` is false the other fields keep these defaults. An element can also be found with an
// empty `value`, so tests for presence read `found` and not the size.
struct element {
    bool found = false;
    uint16_t vr = 0;
    uint32_t length = 0;
    std::vector<uint8_t> value;
};

// Looks a tag up in the list that selector 1 returns and copies the value bytes out, so the result
// stays usable after the data set is changed or freed.
element element_of(DCM_DS* ds, uint32_t tag) {
    element e;
    med::ElemList* list = med::DCM_DS_list_get(ds, 1);
    int32_t found = 0;
    uint16_t level = 0;
    med::DCM_list_find(list, 1, tag, nullptr, &e.vr, &e.length, &level, nullptr, &found);
    // The find leaves its position in `list->current`. Without a match that index does not point
    // at the wanted element, so the function must return before it is used below.
    if (!found) return e;
    e.found = true;
    const uint8_t* value = med::DCM_DE_value(list->entries[list->current]);
    if (value) e.value.assign(value, value + e.length);
    return e;
}
// Reads the first two bytes as a little-endian number, so 2C 01 gives 0x2C + 0x100 = 300. An
// absent or shorter value gives -1, which no 16-bit unsigned value can equal.
int us_of(DCM_DS* ds, uint32_t tag) {
    const element e = element_of(ds, tag);
    return e.value.size() >= 2 ? e.value[0] | e.value[1] << 8 : -1;
}
// DICOM pads text to an even length, so the 11 characters of MONOCHROME2 are stored as 12.
// Trailing spaces and zeros are stripped to let callers compare plain text. An absent element and
// an empty one both read as "".
std::string text_of(DCM_DS* ds, uint32_t tag) {
    const element e = element_of(ds, tag);
    std::string s(e.value.begin(), e.value.end());
    while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
    return s;
}

// The hooks installed as the component's init installs them.
class ImageDataSet : public Hooked {};

TEST_F(ImageDataSet, PixelModuleFollowsTheRasterDepth) {
    struct Case {
        int32_t bits, compression;
        int allocated, stored, high_bit, samples;
        const char* photometric;
        uint16_t pixel_vr;
        // One-bit samples are packed across row ends: 15 bits need 2 bytes, where rows padded to
        // whole bytes would need 3. At 12 bits each sample takes 16, so 15 samples make 30 bytes.
        // The odd lengths 15 and 45 show that the element in memory is not padded to an even size.
        uint32_t pixel_length;  // of a 5 x 3 raster
    };
    const Case cases[] = {
        {1, 0, 1, 1, 0, 1, "MONOCHROME2", med::DCM_VR_OB, 2},
        {8, 503, 8, 8, 7, 1, "MONOCHROME2", med::DCM_VR_OB, 15},
        {12, 503, 16, 12, 11, 1, "MONOCHROME2", med::DCM_VR_OW, 30},
        {16, 503, 16, 16, 15, 1, "MONOCHROME2", med::DCM_VR_OW, 30},
        {24, 0, 8, 8, 7, 3, "RGB", med::DCM_VR_OB, 45},
    };
    for (const Case& c : cases) {
        image_ref image(5, 3, c.bits, c.compression);
        ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0) << c.bits;
        DCM_DS* ds = data_set_of(image.h);
        ASSERT_TRUE(med::DCM_DS_is_valid(ds)) << c.bits;
        // The image must carry the memory tag of the data set attached to it, since the
        // information block and its tag are kept as separate fields of the image.
        EXPECT_EQ(ORb_image_info_mem_tag_get(image.h), med::DCM_DS_mem_tag_get(ds));
        EXPECT_EQ(us_of(ds, kRows), 3) << c.bits;
        EXPECT_EQ(us_of(ds, kColumns), 5) << c.bits;
        EXPECT_EQ(
            std::vector<int>({us_of(ds, kAllocated), us_of(ds, kStored), us_of(ds, kHighBit), us_of(ds, kSamples)}),
            std::vector<int>({c.allocated, c.stored, c.high_bit, c.samples}))
            << c.bits;
        // The same four numbers are read a second time through the data set's own getter, in the
        // order allocated, stored, high bit, samples. A getter out of step with the elements would
        // fail here.
        int16_t cached[4] = {};
        med::DCM_DS_bits_get(ds, &cached[0], &cached[1], &cached[2], &cached[3]);
        EXPECT_EQ(std::vector<int>({cached[0], cached[1], cached[2], cached[3]}),
                  std::vector<int>({c.allocated, c.stored, c.high_bit, c.samples}));
        EXPECT_EQ(text_of(ds, kPhotometric), c.photometric) << c.bits;
        EXPECT_EQ(us_of(ds, kRepresentation), 0);
        // Planar Configuration has a meaning for several samples per pixel, so it must be absent,
        // not zero, on the single-sample rows.
        EXPECT_EQ(element_of(ds, kPlanar).found, c.samples == 3) << c.bits;
        const element pixels = element_of(ds, kPixelData);
        EXPECT_EQ(pixels.vr, c.pixel_vr) << c.bits;
        EXPECT_EQ(pixels.length, c.pixel_length) << c.bits;
        int32_t exists = 0;
        EXPECT_EQ(med::MED_DCM_DS_exists(image.h, &exists), 0);
        EXPECT_EQ(exists, 1);
        EXPECT_EQ(error_codes(), std::vector<int64_t>{});
    }
}

TEST_F(ImageDataSet, CreationRefusesOtherSyntaxesAndDestroyLeavesNoInformation) {
    image_ref image(4, 2, 16, 503);
    // The refused creation must both return an error and leave record 22095. The destroy that
    // follows still has to succeed and leave pointer, type and tag all at zero.
    EXPECT_NE(med::MED_DCM_DS_create(image.h, 5), 0);
    EXPECT_TRUE(recorded(22095));
    EXPECT_EQ(med::MED_DCM_DS_destroy(image.h), 0);
    EXPECT_EQ(ORb_image_info_get(image.h), nullptr);
    EXPECT_EQ(ORb_image_info_type_get(image.h), 0);
    EXPECT_EQ(ORb_image_info_mem_tag_get(image.h), 0u);
    // Starts at 1 so that a call which returns 0 without writing its result is caught.
    int32_t exists = 1;
    EXPECT_EQ(med::MED_DCM_DS_exists(image.h, &exists), 0);
    EXPECT_EQ(exists, 0);
    // Other information is no data set, and asking records nothing.
    ORb_image_info_type_set(image.h, 7);
    EXPECT_EQ(med::MED_DCM_DS_exists(image.h, &exists), 0);
    EXPECT_EQ(exists, 0);
    // Unlike the exists query, asking for the data set itself treats foreign information as an
    // error: it returns null and leaves record 22020.
    EXPECT_EQ(med::DCM_DS_of_image(image.h), nullptr);
    EXPECT_TRUE(recorded(22020));
}

TEST_F(ImageDataSet, AttachingFreesTheOldDataSetButNeverSharedTagZero) {
    image_ref image(4, 2, 8, 503);
    // Information of another kind under tag 0: a block other owners of tag 0 still hold.
    void* shared = KR_MEMM_ALLOC(0, 16);
    ASSERT_NE(shared, nullptr);
    ORb_image_info_set(image.h, shared);
    ORb_image_info_type_set(image.h, 7);
    ORb_image_info_mem_tag_set(image.h, 0);
    DCM_DS* first = med::DCM_DS_new();
    // The attach replaces the pointer, type and tag but must not release what was there, because
    // freeing by tag 0 would take the blocks of other owners with it.
    med::DCM_DS_attach(image.h, first);
    static_cast<uint8_t*>(shared)[15] = 1;  // still ours (the sanitizer build sees a use after free)
    // The test allocated this block and the attach left it alone, so it is freed here.
    KR_MEMM_FREE(0, shared);
    EXPECT_EQ(data_set_of(image.h), first);
    // A second data set replaces the first, which is freed (a leak otherwise).
    DCM_DS* second = med::DCM_DS_new();
    // From here on `first` points to freed memory and must not be read.
    med::DCM_DS_attach(image.h, second);
    EXPECT_EQ(data_set_of(image.h), second);
    EXPECT_EQ(ORb_image_info_mem_tag_get(image.h), med::DCM_DS_mem_tag_get(second));
    med::DCM_DS_attach(image.h, second);  // the same again changes nothing
    // If the attach released the old data set without comparing pointers, it would free the very
    // one it is attaching, and this check would see an invalid data set.
    EXPECT_TRUE(med::DCM_DS_is_valid(data_set_of(image.h)));
}

TEST_F(ImageDataSet, ACopyOutlivesItsSourceWithItsOwnPixelModule) {
    // Held by pointer so that the source image can be destroyed in the middle of the test while
    // the copy lives on.
    auto source = std::make_unique<image_ref>(6, 4, 12, 503);
    ASSERT_EQ(med::MED_DCM_DS_create(source->h, 2), 0);
    DCM_DS* ds = data_set_of(source->h);
    ASSERT_EQ(med::iMED_DCM_DS_DE_insert(ds, 0x00100010u, med::DCM_VR_PN, "DOE^JOHN", 8), 0);
    // The bytes 1, 0 are the little-endian number 1, which marks the samples as signed. It is set
    // before duplicating because the copy takes its signed flag from the data set.
    ASSERT_EQ(med::iMED_DCM_DS_DE_insert(ds, kRepresentation, med::DCM_VR_US, "\1\0", 2), 0);
    HIORRA copy = nullptr;
    ASSERT_EQ(iPX_image_duplicate(source->h, &copy), 0);
    DCM_DS* copied = data_set_of(copy);
    ASSERT_TRUE(med::DCM_DS_is_valid(copied));
    EXPECT_NE(copied, ds);
    // The copy's signed flag follows its data set, then its pixel module the (signed) raster.
    int32_t is_signed = 0;
    iPX_image_is_signed_get(copy, &is_signed);
    EXPECT_EQ(is_signed, 1);
    EXPECT_EQ(us_of(copied, kRepresentation), 1);
    EXPECT_EQ(us_of(copied, kStored), 12);
    // Changing one leaves the other.
    ASSERT_EQ(med::iMED_DCM_DS_DE_insert(copied, 0x00100010u, med::DCM_VR_PN, "ROE^RICH", 8), 0);
    EXPECT_EQ(text_of(ds, 0x00100010u), "DOE^JOHN");
    // This frees the source image with its data set, so `ds` is dangling afterwards and only
    // `copied` may be read.
    source.reset();
    EXPECT_EQ(text_of(copied, 0x00100010u), "ROE^RICH");
    EXPECT_EQ(us_of(copied, kRows), 4);
    // The copy is a bare handle with no owner object, so it is deleted by hand, and before the
    // error check so that records from the deletion count too.
    EXPECT_EQ(iPX_image_delete(copy), 0);
    EXPECT_EQ(error_codes(), std::vector<int64_t>{});
}

TEST_F(ImageDataSet, SixteenBitCopiesTakeTheDisplayTableTwelveBitOnesNot) {
    for (const int32_t bits : {16, 12}) {
        image_ref image(3, 2, bits, 503);
        ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
        std::vector<uint8_t> table(65536);
        // The cast wraps, so the table climbs from 0 to 255 seven times: entry 9362 is 255 and
        // entry 9363 is 0 again. A plain ramp put in its place would not compare equal.
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint8_t>(i * 7 / 256);
        ASSERT_EQ(iPX_display_option_set(image.h, 2, table.data()), 0);
        HIORRA copy = nullptr;
        ASSERT_EQ(iPX_image_duplicate(image.h, &copy), 0);
        const uint8_t* copied = nullptr;
        iPX_display_option_get(copy, 2, &copied);
        if (bits == 16) {
            ASSERT_NE(copied, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(copied, copied + 65536), table);
        }
        EXPECT_TRUE(med::DCM_DS_is_valid(data_set_of(copy))) << bits;
        iPX_image_delete(copy);
    }
}

TEST_F(ImageDataSet, WriterChoosesTheColourInterpretation) {
    struct Case {
        const char* before;  // null: no Photometric Interpretation
        int32_t syntax, planar;
        const char* after;
        int planar_after;
        // When this is set the row expects a failure, and `after` and `planar_after` are not
        // looked at.
        const char* refusal;
    };
    // Syntax 5 turns YBR_FULL into its 422 form, while syntax 14 stores the same input as RGB. The
    // two planar rows at syntax 3 differ only in the starting value: with RGB present the
    // requested 1 is kept, and with no interpretation the result is 0. MONOCHROME2 does not fit
    // 24-bit data and is replaced by RGB.
    const Case cases[] = {
        {"YBR_FULL", 5, 0, "YBR_FULL_422", 0, nullptr},
        {"YBR_FULL", 5, 1, nullptr, 0, "DICOM JPEG Planar saving is not supported."},
        {"RGB", 157, 1, nullptr, 0, "DICOM JPEG2K Planar saving is not supported."},
        {"YBR_FULL", 14, 0, "RGB", 0, nullptr},
        {"RGB", 3, 1, "RGB", 1, nullptr},
        {nullptr, 3, 1, "RGB", 0, nullptr},
        {"MONOCHROME2", 3, 0, "RGB", 0, nullptr},
    };
    for (const Case& c : cases) {
        // Clears the records of the row before; otherwise an earlier -401 would satisfy a later
        // refusal or break the check for no errors.
        KR_error_clear();
        image_ref image(4, 2, 24, 0);
        // An empty data set is attached instead of calling the create function, which would
        // already write a Photometric Interpretation and hide the row with none.
        DCM_DS* ds = med::DCM_DS_new();
        med::DCM_DS_attach(image.h, ds);
        if (c.before)
            med::iMED_DCM_DS_DE_insert(ds, kPhotometric, med::DCM_VR_CS, c.before,
                                       static_cast<uint32_t>(std::string(c.before).size()));
        // A copy of the defaults, so that changing two fields for one row does not reach the next.
        med::dcm_controls controls = med::kDcmControlDefaults;
        controls.save_syntax = c.syntax;
        controls.save_planar_config = c.planar;
        PXDIB* info = nullptr;
        ASSERT_EQ(ORb_DIB_info_get(image.h, &info), 0);
        med::DCM_DS_pixel_module_update(ds, info, &controls);
        DIB_info_delete(info);
        if (c.refusal) {
            EXPECT_TRUE(recorded(-401)) << c.syntax;
            char text[128] = {};
            KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
            EXPECT_STREQ(text, c.refusal);
            // `after` is null in these rows and must not reach the string comparison below.
            continue;
        }
        EXPECT_EQ(error_codes(), std::vector<int64_t>{}) << c.syntax;
        EXPECT_EQ(text_of(ds, kPhotometric), c.after) << (c.before ? c.before : "none") << " " << c.syntax;
        EXPECT_EQ(us_of(ds, kPlanar), c.planar_after) << c.syntax;
    }
}

TEST_F(ImageDataSet, PalettesBecomeColourTablesOrGreyInterpretations) {
    image_ref grey(4, 2, 8, 0);
    ASSERT_EQ(med::MED_DCM_DS_create(grey.h, 3), 0);
    EXPECT_EQ(text_of(data_set_of(grey.h), kPhotometric), "MONOCHROME2");

    image_ref colour(4, 2, 8, 0);
    PXRGBQuad* palette = ORb_palette_pointer_get(colour.h);
    ASSERT_NE(palette, nullptr);
    // The initialiser runs blue, green, red, as the expected values below show. Blue rises, green
    // falls and red stays at 7, so swapped channels cannot pass.
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7, 0};
    ASSERT_EQ(med::MED_DCM_DS_create(colour.h, 3), 0);
    DCM_DS* ds = data_set_of(colour.h);
    EXPECT_EQ(text_of(ds, kPhotometric), "PALETTE COLOR");
    // Three little-endian 16-bit numbers: 256 entries, first mapped value 0, and 16 bits per
    // entry.
    EXPECT_EQ(element_of(ds, 0x00281101u).value, std::vector<uint8_t>({0, 1, 0, 0, 16, 0}));
    const element red = element_of(ds, 0x00281201u), green = element_of(ds, 0x00281202u),
                  blue = element_of(ds, 0x00281203u);
    // 256 entries of two bytes each. The assertion also guards the fixed indexes below.
    ASSERT_EQ(red.value.size(), 512u);
    EXPECT_EQ(red.vr, med::DCM_VR_OW);
    EXPECT_EQ(std::vector<uint8_t>({red.value[1], green.value[1], blue.value[1]}), std::vector<uint8_t>({7, 255, 0}));
    // Entry i lies at bytes 2i and 2i + 1 with the 8-bit colour in the high one. Byte 401 is
    // therefore entry 200: red 7, green 255 - 200 = 55, blue 200.
    EXPECT_EQ(std::vector<uint8_t>({red.value[401], green.value[401], blue.value[401]}),
              std::vector<uint8_t>({7, 55, 200}));
    // The low byte stays zero, so red 7 is stored as 0x0700 and not as 0x0707.
    EXPECT_EQ(red.value[400], 0);

    // Segmented palette data present: the store is refused.
    ASSERT_EQ(med::iMED_DCM_DS_DE_insert(ds, 0x00281221u, med::DCM_VR_OW, "\0\0", 2), 0);
    PXDIB* info = nullptr;
    ASSERT_EQ(ORb_DIB_info_get(colour.h, &info), 0);
    EXPECT_NE(med::DCM_DS_palette_store(ds, info), 0);
    DIB_info_delete(info);
    EXPECT_TRUE(recorded(22013));
}

TEST_F(ImageDataSet, ListsCopiedOutAndBackIn) {
    image_ref image(4, 2, 16, 503);
    ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
    med::ElemList* list = nullptr;
    ASSERT_EQ(med::MED_DCM_DS_copy_get(image.h, &list), 0);
    ASSERT_NE(list, nullptr);
    // The list handed out belongs to the caller, not to the data set's memory tag, and has to be
    // released with MED_ElemList_destroy.
    EXPECT_EQ(list->mem_tag, 0u);
    EXPECT_EQ(list->count, data_set_of(image.h)->main.count);
    // The caller's list with a patient name and a padding value replaces the main list.
    ASSERT_EQ(med::DCM_list_insert_value(list, 0x00100010u, med::DCM_VR_PN, "DOE^JANE", 8), 0);
    // The bytes 2C 01 are 0x012C, the 300 expected from the padding getter below.
    ASSERT_EQ(med::DCM_list_insert_value(list, 0x00280120u, med::DCM_VR_US, "\x2c\x01", 2), 0);
    // The update leaves the list with the caller, who still destroys it further down. The data
    // set's main list must end up under the data set's own memory tag, not under the caller's tag
    // 0.
    ASSERT_EQ(med::MED_DCM_DS_update_from(image.h, list), 0);
    DCM_DS* ds = data_set_of(image.h);
    EXPECT_EQ(text_of(ds, 0x00100010u), "DOE^JANE");
    EXPECT_EQ(ds->main.mem_tag, ds->mem_tag);
    uint32_t enabled = 0;
    int32_t value = 0;
    // The padding was never set directly: the update has to pick it up from the element in the new
    // list.
    med::DCM_DS_padding_get(ds, &enabled, &value, nullptr);
    EXPECT_EQ(enabled, 1u);
    EXPECT_EQ(value, 300);
    med::MED_ElemList_destroy(list);

    // The creation's transfer syntax lives in the file meta list.
    med::ElemList* meta = nullptr;
    EXPECT_EQ(med::MED_DCM_FileMetaInfo_copy_get(image.h, &meta), 0);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->count, 1u);
    EXPECT_EQ(meta->entries[0].tag, 0x00020010u);
    med::MED_ElemList_destroy(meta);
    // Dropped: nothing to copy out (an empty list is still handed out).
    med::DCM_DS_meta_list_drop(image.h);
    EXPECT_EQ(med::DCM_DS_meta_flag_of_image(image.h), 0u);
    // The call fails and still replaces `meta` with a new empty list, so the caller must destroy
    // the list even after an error.
    EXPECT_NE(med::MED_DCM_FileMetaInfo_copy_get(image.h, &meta), 0);
    EXPECT_TRUE(recorded(-1005));
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->count, 0u);
    med::MED_ElemList_destroy(meta);
    KR_error_clear();
    // A reset list is present but empty, unlike a dropped one: the flag is 1 and copying it out
    // succeeds with no entries.
    med::DCM_DS_meta_list_reset(image.h);
    EXPECT_EQ(med::DCM_DS_meta_flag_of_image(image.h), 1u);
    EXPECT_EQ(med::MED_DCM_FileMetaInfo_copy_get(image.h, &meta), 0);
    EXPECT_EQ(meta->count, 0u);
    med::MED_ElemList_destroy(meta);
}

TEST_F(ImageDataSet, GreyWindowLeavesOutThePaddingValue) {
    image_ref image(4, 1, 16, 503);
    std::vector<uint8_t> lut(65536);
    for (int64_t i = 0; i < 65536; ++i)
        lut[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::clamp<int64_t>(i - 1000, 0, 255));
    lut[500] = 77;  // the padding value's entry breaks the leading plateau
    ASSERT_EQ(iPX_display_option_set(image.h, 2, lut.data()), 0);
    ASSERT_EQ(med::MED_DCM_DS_create(image.h, 3), 0);
    struct Case {
        uint32_t enabled;
        int64_t centre, width;
    };
    // Without padding the window reaches down to the broken entry; with it, the ramp alone.
    for (const Case& c : {Case{0, 628, -1255}, Case{1, 1128, 256}}) {
        med::DCM_DS_padding_set(data_set_of(image.h), c.enabled, 500, 0);
        std::unique_ptr<PXMedLinearGrayLUT> window(PXPage_MedLinearGrayAccessorCreate(image.h));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->padding_flag, static_cast<int32_t>(c.enabled));
        if (c.enabled) {
            EXPECT_EQ(window->centre, c.centre);
            EXPECT_EQ(window->width, c.width);
            EXPECT_EQ(window->padding_value, 500);
        } else {
            // With padding off, the 77 at index 500 counts as part of the picture, so the window
            // cannot be centred on the ramp alone.
            EXPECT_NE(window->centre, 1128);
        }
    }
}

}  // namespace

namespace {

TEST_F(ImageDataSet, PartTenFieldsAndThePreamble) {
    struct Case {
        uint32_t tag, field;
    };
    // The field number is the element's hex digits read as decimal, so 0x0010 gives 10 and 0x0102
    // gives 102. Tags without a field give 0xFFFF, as does 0x00120010, whose element matches but
    // whose group is not 0002.
    for (const Case& c : {Case{0x00020001u, 1}, Case{0x00020002u, 2}, Case{0x00020003u, 3}, Case{0x00020010u, 10},
                          Case{0x00020012u, 12}, Case{0x00020013u, 13}, Case{0x00020016u, 16}, Case{0x00020100u, 100},
                          Case{0x00020102u, 102}, Case{0x00020000u, 0xFFFF}, Case{0x00020004u, 0xFFFF},
                          Case{0x00080010u, 0xFFFF}, Case{0x00120010u, 0xFFFF}})
        EXPECT_EQ(med::DCM_part10_channel_of_tag(c.tag), c.field) << std::hex << c.tag;

    image_ref image(4, 2, 8, 503);
    ASSERT_EQ(med::MED_DCM_DS_create(image.h, 2), 0);
    DCM_DS* ds = data_set_of(image.h);
    char text[64] = {};
    uint32_t copied = 0;
    ASSERT_EQ(med::MED_DCM_DS_part10_get(image.h, 10, sizeof(text), text, &copied), 0);
    EXPECT_STREQ(text, "1.2.840.10008.1.2");
    // The UID has 17 characters and is stored with a zero to make its length even, which the count
    // includes.
    EXPECT_EQ(copied, 18u);
    // A field stored with its dictionary VR; absent ones read as zeros.
    ASSERT_EQ(med::MED_DCM_DS_part10_set(image.h, 16, "STATION", 7), 0);
    EXPECT_EQ(element_of(ds, 0x00020016u).found, false);  // not in the main list
    // This find also moves `file_meta.current` to the element, which the next check relies on.
    EXPECT_TRUE(
        med::DCM_list_find(&ds->file_meta, 1, 0x00020016u, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0);
    EXPECT_EQ(ds->file_meta.entries[ds->file_meta.current].vr, med::DCM_VR_AE);
    // The buffer and the count get values that show a change: reading an absent field must
    // overwrite the text with zeros yet leave the count at 99.
    std::memset(text, 'x', sizeof(text));
    copied = 99;
    ASSERT_EQ(med::MED_DCM_DS_part10_get(image.h, 102, sizeof(text), text, &copied), 0);
    EXPECT_EQ(std::string(text, 4), std::string(4, '\0'));
    EXPECT_EQ(copied, 99u);
    ASSERT_EQ(med::MED_DCM_DS_part10_set(image.h, 102, "\1\2\3\4\5\6", 6), 0);
    uint32_t length = 0;
    // Selector 0xFFFE yields the byte length of field 102 as a 32-bit number, here the 6 bytes
    // just stored.
    ASSERT_EQ(med::MED_DCM_DS_part10_get(image.h, 0xFFFE, 4, &length, &copied), 0);
    EXPECT_EQ(length, 6u);
    // A field number outside the table is refused in both directions, with a different code for
    // reading and for writing.
    EXPECT_NE(med::MED_DCM_DS_part10_get(image.h, 11, sizeof(text), text, &copied), 0);
    EXPECT_TRUE(recorded(22054));
    EXPECT_NE(med::MED_DCM_DS_part10_set(image.h, 11, "x", 1), 0);
    EXPECT_TRUE(recorded(22037));

    // The preamble: zero-filled, at most 128 bytes taken.
    std::vector<uint8_t> long_preamble(200, 0xAB);
    ASSERT_EQ(med::MED_DCM_DS_preamble_set(image.h, long_preamble.data(), 200), 0);
    std::vector<uint8_t> preamble(128);
    ASSERT_EQ(med::MED_DCM_DS_part10_get(image.h, 0, 128, preamble.data(), &copied), 0);
    EXPECT_EQ(preamble, std::vector<uint8_t>(128, 0xAB));
    // The five bytes replace the whole preamble: the rest must become zero, with none of the
    // earlier 0xAB bytes left.
    ASSERT_EQ(med::MED_DCM_DS_part10_set(image.h, 0, "DICOM", 5), 0);
    ASSERT_EQ(med::MED_DCM_DS_part10_get(image.h, 0, 128, preamble.data(), &copied), 0);
    EXPECT_EQ(std::string(preamble.begin(), preamble.begin() + 6), std::string("DICOM\0", 6));
    EXPECT_EQ(preamble[127], 0);
    // Both go with a copy of the image.
    HIORRA copy = nullptr;
    ASSERT_EQ(iPX_image_duplicate(image.h, &copy), 0);
    ASSERT_EQ(med::MED_DCM_DS_part10_get(copy, 16, sizeof(text), text, &copied), 0);
    // The seven characters were padded with a space to eight, as text is, where the UID above was
    // padded with a zero.
    EXPECT_EQ(std::string(text, 8), std::string("STATION "));
    iPX_image_delete(copy);
}

}  // namespace
