/*
 * Tests the life of an image page through its flat calls: creation from a legacy depth or from a
 * DIB, handle checks, duplication, locking, hooks and deletion, then the callbacks that build
 * pages during a load. Errors collect as records on the calling thread, and several calls return
 * the number of records, so the tests clear them before a call whose status or newest code they
 * check. Images are either held by a guard, which deletes them when a test ends early, or deleted
 * by hand.
 */
#include "px_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "page_attributes.h"
#include "page_load_hooks.h"
#include "px_dib.h"
#include "px_palette.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

// Deletes the image at the end of a test whatever happened.
struct image_guard {
    // Stays null when a creation call fails, since the handle is written only on success; the
    // destructor then has nothing to delete.
    HIORRA image = nullptr;
    ~image_guard() {
        if (image) iPX_image_delete(image);
    }
};

// Returns the code of the newest error record of this thread, or 0 when there is none. Records are
// indexed from 0, so the newest of n is n - 1; the other output pointers are null because only the
// code is wanted.
int64_t last_code() {
    int64_t code = 0;
    const int32_t n = KR_err_count_get();
    if (n > 0)
        KR_err_record_get(static_cast<uint32_t>(n - 1), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                          0);
    return code;
}

// Each row pairs a bit count and compression with the colour space, channel depths and palette
// size expected, or with the error code. Compression decides between structures of equal depth: 12
// bits with 503 make one 12-bit grey channel, while 12 bits with 0 are refused with -401.
TEST(PageCreate, LegacyDepthAndCompressionChooseTheStructure) {
    struct creation_case {
        int32_t bits;
        int32_t compression;
        int64_t error;  // 0, or the code recorded
        int32_t colorspace;
        std::vector<int64_t> depths;
        int64_t palette;
    };
    const std::vector<creation_case> cases = {
        {24, 0, 0, PX_CS_RGB, {8, 8, 8}, 0},
        {12, 503, 0, PX_CS_GY, {12}, 0},
        {8, 0, 0, PX_CS_INDEXED, {8}, 256},
        {4, 0, 0, PX_CS_INDEXED, {4}, 16},
        {1, 0, 0, PX_CS_INDEXED, {1}, 2},
        {32, 0, 0, PX_CS_CMYK, {8, 8, 8, 8}, 0},
        {16, 7, 0, PX_CS_NONE, {16}, 0},
        {2, 0, -3000, 0, {}, 0},
        {40, 0, -3000, 0, {}, 0},
        // One 12-bit channel cannot carry RGB: the DIB refuses the structure.
        {12, 0, -401, 0, {}, 0},
    };
    for (const auto& c : cases) {
        KR_error_clear();
        // Declared inside the loop so that each case's image is deleted before the next case
        // starts.
        image_guard g;
        const int32_t status = iPX_image_create_DIB_ex(5, 3, c.bits, c.compression, nullptr, 0, &g.image);
        if (c.error != 0) {
            EXPECT_NE(status, 0) << c.bits;
            EXPECT_EQ(last_code(), c.error) << c.bits;
            EXPECT_EQ(g.image, nullptr);
            continue;
        }
        // Must be an ASSERT: the lines below dereference the handle, which is still null after a
        // failure.
        ASSERT_EQ(status, 0) << c.bits;
        const PXDIB* dib = g.image->DIBGetConst();
        EXPECT_EQ(dib->ColorSpaceGet().value(), c.colorspace) << c.bits;
        EXPECT_EQ(dib->DepthsGet(), PXChannelDepths(c.depths.data(), static_cast<int64_t>(c.depths.size())));
        // A missing palette counts as 0 entries, so the same comparison serves RGB, grey and
        // indexed cases; 4 bits give 2^4 = 16.
        EXPECT_EQ(dib->PaletteGet() ? dib->PaletteGet()->Count() : 0, c.palette) << c.bits;
        EXPECT_FALSE(dib->IsEmpty());
    }
    // A null output pointer has to come back as an error status, not as a write through it.
    EXPECT_NE(iPX_image_create_DIB_ex(5, 3, 8, 0, nullptr, 0, nullptr), 0);
}

TEST(PageHandles, DeletedAndForeignHandlesAreNeverReadThrough) {
    KR_error_clear();
    HIORRA image = nullptr;
    ASSERT_EQ(iPX_image_create_DIB_ex(4, 4, 24, 0, nullptr, 0, &image), 0);
    EXPECT_EQ(iPX_image_is_valid(image), 1);
    EXPECT_EQ(iPX_image_is_raster(image), 1);
    EXPECT_EQ(iPX_image_is_vector(image), 0);
    // From here on the variable holds a stale address. It may be passed as a handle, but nothing
    // in the test may dereference it.
    EXPECT_EQ(iPX_image_delete_locked(image), 0);

    // The same address after deletion, and memory that merely carries the signature bytes.
    alignas(16) uint8_t foreign[64] = {};
    const uint32_t signature = PX_PAGE_SIGNATURE;
    // In a 64-bit build the signature field follows the 8-byte virtual table pointer, so offset 8
    // makes the buffer look like a page to a check that reads memory. The registry has to reject
    // it all the same.
    std::memcpy(foreign + 8, &signature, sizeof(signature));
    for (HIORRA dead : {image, reinterpret_cast<HIORRA>(foreign)}) {
        EXPECT_EQ(iPX_image_is_valid(dead), 0);
        EXPECT_EQ(iPX_image_is_raster(dead), 0);
        KR_error_clear();
        // The status is the number of records on the thread, hence 1 after the clear just above.
        EXPECT_EQ(iPX_image_delete_locked(dead), 1);
        EXPECT_EQ(last_code(), -3060);
        HIORRA copy = nullptr;
        KR_error_clear();
        EXPECT_EQ(iPX_image_duplicate(dead, &copy), 1);
        EXPECT_EQ(copy, nullptr);
        KR_error_clear();
        EXPECT_EQ(ORb_width_get(dead), 0);
        EXPECT_EQ(last_code(), -3060);
    }
    KR_error_clear();
    // For a null handle this call returns the error code itself, not a count of records.
    EXPECT_EQ(iPX_image_delete(nullptr), -3380);
    KR_error_clear();
}

// Sets one attribute of each sort on the source, then checks which ones reach the copy. The values
// are chosen to differ from the defaults, so a copied attribute can be told from a fresh one.
TEST(PageDuplicate, KeepsOrientationAndGreyTablesOnly) {
    KR_error_clear();
    image_guard src;
    ASSERT_EQ(iPX_image_create_DIB_ex(3, 2, 8, 503, nullptr, 0, &src.image), 0);
    auto* row = static_cast<uint8_t*>(src.image->DIBGet()->RowPtrGetForWrite(1));
    row[2] = 77;
    ASSERT_EQ(iPX_image_orientation_set(src.image, 6), 0);
    uint8_t* lut = nullptr;
    ASSERT_EQ(iPX_display_option_get(src.image, 2, &lut), 0);
    ASSERT_NE(lut, nullptr);
    // Writes into the page's own 16-bit table through the returned pointer. The default ramp has
    // 65535 / 256 = 255 here, so a 3 in the copy can only come from this edit.
    lut[65535] = 3;
    const PXRGBTriple red{0, 0, 255};
    ASSERT_EQ(iPX_display_transparent_set(src.image, &red, 1), 0);
    ASSERT_EQ(iPX_display_animation_delay_set(src.image, 40), 0);
    ASSERT_EQ(ORb_image_info_type_set(src.image, 7), 0);

    image_guard copy;
    ASSERT_EQ(iPX_image_duplicate(src.image, &copy.image), 0);
    ASSERT_NE(copy.image, src.image);
    EXPECT_EQ(static_cast<const uint8_t*>(copy.image->DIBGet()->RowPtrGet(1))[2], 77);
    // Different DIB pointers show that the copy has pixels of its own, so deleting both pages
    // frees two DIBs.
    EXPECT_NE(copy.image->DIBGet(), src.image->DIBGet());
    // The starting values differ from the expected results, so a getter that writes nothing fails
    // the test.
    int32_t orientation = 0, delay = -1, on = -1;
    EXPECT_EQ(iPX_image_orientation_get(copy.image, &orientation), 0);
    EXPECT_EQ(orientation, 6);
    uint8_t* copied = nullptr;
    EXPECT_EQ(iPX_display_option_get(copy.image, 8, &copied), 0);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, lut);
    EXPECT_EQ(copied[65535], 3);
    EXPECT_EQ(copied[256], 1);  // the ramp: entry i holds i / 256
    EXPECT_EQ(iPX_display_animation_delay_get(copy.image, &delay), 0);
    EXPECT_EQ(delay, 0);
    EXPECT_EQ(iPX_display_transparent_get(copy.image, nullptr, &on), 0);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(ORb_image_info_type_get(copy.image), 0);
}

// A second thread holds the image lock while this one tries to delete. The stage variable orders
// them: 1 means locked, 2 lets the holder unlock.
TEST(PageLock, LockedImageSurvivesDeleteUntilUnlocked) {
    KR_error_clear();
    HIORRA image = nullptr;
    ASSERT_EQ(iPX_image_create_DIB_ex(2, 2, 8, 0, nullptr, 0, &image), 0);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        KR_error_clear();
        // EXPECT, not ASSERT, inside the thread: an ASSERT would return from the lambda before
        // stage becomes 1, and the main thread would wait forever.
        EXPECT_EQ(iPX_thread_image_lock(image, 1), 0);
        stage = 1;
        while (stage != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(iPX_thread_image_unlock(image, 1), 0);
        stage = 3;
    });
    while (stage != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    KR_error_clear();
    EXPECT_EQ(iPX_image_delete_locked(image), 1);
    EXPECT_EQ(last_code(), -2900);
    EXPECT_EQ(iPX_image_is_valid(image), 1);
    stage = 2;
    // Joining guarantees that the unlock has run before the second delete, which would otherwise
    // still meet the lock.
    holder.join();
    KR_error_clear();
    EXPECT_EQ(iPX_image_delete_locked(image), 0);
    EXPECT_EQ(iPX_image_is_valid(image), 0);
    KR_error_clear();
    EXPECT_EQ(iPX_thread_image_lock(image, 0), 1);
    EXPECT_EQ(last_code(), -3060);
    KR_error_clear();
}

// Hooks are plain function pointers and cannot capture locals, so their counts live at namespace
// scope.
std::atomic<int> g_created{0};
std::atomic<int> g_released{0};
std::atomic<int> g_changes{0};
void hook_created(void*, void**) { ++g_created; }
void hook_released(void*) { ++g_released; }
void hook_changed(void*, int32_t, uint64_t) { ++g_changes; }

TEST(PageHooks, CreationDeletionAndChangeReachTheSettingsHooks) {
    KR_error_clear();
    // The cast only fits the pointer into the common hook type. Each function's parameter list
    // must match the one the library uses when it calls that hook.
    ORb_settings_hook_func_set(0, reinterpret_cast<settings_hook_fn>(hook_created));
    ORb_settings_hook_func_set(1, reinterpret_cast<settings_hook_fn>(hook_released));
    ORb_settings_hook_func_set(6, reinterpret_cast<settings_hook_fn>(hook_changed));
    // Later checks compare differences from these values, so calls counted earlier do not matter.
    const int created = g_created, released = g_released, changes = g_changes;
    HIORRA image = nullptr;
    ASSERT_EQ(iPX_image_create_DIB_ex(2, 2, 24, 0, nullptr, 0, &image), 0);
    HIORRA copy = nullptr;
    ASSERT_EQ(iPX_image_duplicate(image, &copy), 0);
    // One call for the creation and one for the duplicate, which is a new page too.
    EXPECT_EQ(g_created - created, 2);

    // The typed zero selects the 32-bit overload; a plain 0 would be ambiguous between the 32-bit
    // and 64-bit versions. The other overload is used below.
    EXPECT_NO_THROW(image->ChangeNotify(PX_CHANGE_RESIZED, uint32_t{0}));
    EXPECT_EQ(g_changes - changes, 1);
    // A thread that already holds an error record cannot report a successful change.
    KR_ERR(-401, 0, 0);
    EXPECT_THROW(image->ChangeNotify(PX_CHANGE_ROTATED, uint64_t{1}), PXException);
    KR_error_clear();

    EXPECT_EQ(iPX_image_delete(image), 0);
    EXPECT_EQ(iPX_image_delete(copy), 0);
    EXPECT_EQ(g_released - released, 2);
    // Removes the hooks again so that pages made by later tests do not call them.
    for (int32_t hook : {0, 1, 6}) ORb_settings_hook_func_set(hook, nullptr);
}

// Creates two pages from one DIB description, which stays owned by the test, and checks that each
// received its palette and resolution. One page gets a raster, the other stays empty.
TEST(PageCreate, FromDIBInfoCopiesResolutionPaletteAndSignedness) {
    KR_error_clear();
    std::unique_ptr<PXDIB> info(DIB_object_create(6, 2, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 4)));
    info->PaletteAlloc(16);
    // The members are in the order blue, green, red, so the value to look for in red is 3.
    info->PaletteGet()->Data()[5] = PXRGBQuad{1, 2, 3, 0};
    PXDIBResolution r;
    r.x_numerator = 300;
    r.y_numerator = 150;
    r.unit = 3;
    info->ResolutionRecordSet(r);
    image_guard full, empty;
    ASSERT_EQ(ORb_image_create(info.get(), &full.image), 0);
    ASSERT_EQ(ORb_empty_image_create(info.get(), &empty.image), 0);
    EXPECT_FALSE(full.image->DIBGet()->IsEmpty());
    EXPECT_TRUE(empty.image->DIBGet()->IsEmpty());
    for (HIORRA image : {full.image, empty.image}) {
        EXPECT_EQ(image->DIBGet()->PaletteGet()->Data()[5].red, 3);
        uint32_t xn = 0, yn = 0;
        int32_t unit = 0;
        EXPECT_EQ(iPX_image_resolution_get(image, &xn, nullptr, &yn, nullptr, &unit), 0);
        EXPECT_EQ(xn, 300u);
        EXPECT_EQ(yn, 150u);
        EXPECT_EQ(unit, 3);
    }
    // The failing call leaves the handle as it was, so the guard still owns the first image and
    // deletes it.
    EXPECT_EQ(ORb_image_create(nullptr, &full.image), -3380);
    KR_error_clear();

    // A DIB handed over by a reader becomes the page's own.
    PXDIB* adopted = DIB_object_create(3, 3, PXColorSpace(PX_CS_RGB), PXChannelDepths(3, 8));
    image_guard from;
    // From this call on the test must not delete the DIB: the page owns it on success, and on
    // failure the call has already deleted it.
    ASSERT_EQ(ORb_image_create_from_DIB(adopted, &from.image), 0);
    EXPECT_EQ(from.image->DIBGet(), adopted);
}

}  // namespace

namespace {

// The second argument selects the kind of page: 1 with a raster, 2 empty, 3 vector. The hooks pass
// pages as void pointers, so the flat image calls need a cast back to a handle.
TEST(PageLoadHooks, MakeRasterEmptyAndVectorPages) {
    KR_error_clear();
    std::unique_ptr<PXDIB> info(DIB_object_create(12, 2, PXColorSpace(PX_CS_INDEXED), PXChannelDepths(1, 1)));
    void* raster = nullptr;
    void* empty = nullptr;
    void* vector = nullptr;
    ASSERT_EQ(page_load_create(info.get(), 1, &raster), 0);
    ASSERT_EQ(page_load_create(info.get(), 2, &empty), 0);
    ASSERT_EQ(page_load_create(info.get(), 3, &vector), 0);
    EXPECT_EQ(iPX_image_is_vector(static_cast<HIORRA>(vector)), 1);
    EXPECT_TRUE(page_load_dib_get(vector)->IsEmpty());
    iPX_image_delete(static_cast<HIORRA>(vector));
    EXPECT_EQ(page_load_valid(raster), 1);
    EXPECT_FALSE(page_load_dib_get(raster)->IsEmpty());
    EXPECT_TRUE(page_load_dib_get(empty)->IsEmpty());
    const int64_t runs[] = {5, 4, 12, 12, 12};
    ASSERT_EQ(page_load_run_row_set(raster, 1, runs), 0);
    // The row of this 1-bit image is read as 64-bit run values, not as packed pixels: element 1 of
    // the array passed in, 4, comes back at index 1.
    EXPECT_EQ(static_cast<const int64_t*>(page_load_dib_get(raster)->RowPtrGet(1))[1], 4);
    // Attribute 2 arrives as the animation delay, which the getter below confirms.
    ASSERT_EQ(page_load_attribute_set(raster, 2, 70), 0);
    int32_t delay = 0;
    ASSERT_EQ(iPX_display_animation_delay_get(static_cast<HIORRA>(raster), &delay), 0);
    EXPECT_EQ(delay, 70);
    iPX_image_delete(static_cast<HIORRA>(raster));
    iPX_image_delete(static_cast<HIORRA>(empty));
    EXPECT_EQ(page_load_valid(raster), 0);
}

}  // namespace
