// Image handles and pages. Every image of the library is a page object: it owns its DIB, a page
// data record with the attributes that travel with an image between loading, processing, display
// and saving, and a colour-profile record. A handle (HIORRA) is a pointer to a page; whether it
// is a live page is answered by the live-object registry, never by reading the memory it points to.
#pragma once

#include <pxcore/pximage.h>

#include <cstdint>

#include "px_channel_depths.h"
#include "px_colorspace.h"
#include "runtime/prmgrp.h"
#include "runtime/sync_obj.h"
#include "runtime/px_optional.h"

class PXDIB;
class PXLayersObject;

// "PXIM", first character in the most significant byte.
constexpr uint32_t PX_PAGE_SIGNATURE = 0x5058494Du;

// Change kinds of ChangeNotify.
constexpr int32_t PX_CHANGE_ROTATED = 0;
constexpr int32_t PX_CHANGE_RESIZED = 1;
constexpr int32_t PX_CHANGE_FLIPPED = 3;
constexpr int32_t PX_CHANGE_CROPPED = 4;

// Format ids with page-level meaning: a DICOM image, an image of the FPX component's format.
constexpr int32_t PX_FORMAT_ID_DICOM = 48;
constexpr int32_t PX_FORMAT_ID_FPX = 50;

struct PXROIRecord {
    int64_t x = 0;
    int64_t y = 0;
    HIORRA mask = nullptr;  // 1-bit mask image; owned by the page
};

struct PXPageData {
    uint8_t transparent_colour[3] = {0, 0, 0};  // blue, green, red
    int32_t transparency_on = 0;
    int32_t transparent_index = 0;
    int32_t animation_delay = 0;
    int32_t disposal_method = 0;
    int64_t frame_left = 0;
    int64_t frame_top = 0;
    int32_t background_index = 0;
    int32_t attribute3 = 0;
    uint8_t* grey_lut16 = nullptr;  // 65,536 bytes under the page memory tag
    uint8_t* grey_lut8 = nullptr;   // 256 bytes under the page memory tag
    int32_t display_option1 = 0;
    int32_t display_option5 = 0;
    int32_t display_option6 = 0;
    sync_obj* image_lock = nullptr;
    int32_t lock_holders = 0;
    int32_t paste_operation = 0;
    KR_memm_tag format_info_tag = 0;
    int32_t format_id = 0;
    void* format_info = nullptr;
    KR_memm_tag tag = 0;
    prmgrp* display_params = nullptr;
    int32_t orientation = 1;
    void* hook_data = nullptr;
    PXROIRecord roi;
    int32_t roi_active = 0;
};

// The page's colour profile: its own profile handle, or the colour class ("RGB ", "CMYK") of the
// global profile it is registered with.
struct PXColorProfileRecord {
    void* handle = nullptr;
    int32_t profile_class = 0;
};

// What colour management does for pages: attach the default profile for the page's colour space,
// and release the page's profile handle and its registrations. Until installed, pages carry no
// profile.
struct PXPageProfileOps {
    void (*default_attach)(PXPage* page);
    void (*release)(PXPage* page);
};
void PXPage_profile_ops_set(const PXPageProfileOps* ops);

class PXPage {
public:
    PXPage(const PXPage&) = delete;
    PXPage& operator=(const PXPage&) = delete;
    virtual ~PXPage();

    virtual const PXDIB* DIBGetConst() const { return dib_; }
    virtual PXDIB* DIBGet() { return dib_; }
    // The caller owns the returned DIB; the page has none afterwards.
    virtual PXDIB* DIBDetach();
    virtual void DIBSet(PXDIB* dib, int32_t delete_old);
    virtual void DIBReplace(PXDIB* dib);
    virtual int32_t IsVector() const = 0;
    virtual PXPage* Duplicate() const = 0;
    // Runs settings hook 6 (and 13 for DICOM pages); raises -1 when the calling thread then holds
    // any error record.
    virtual void ChangeNotify(int32_t kind, uint32_t value);
    virtual void ChangeNotify(int32_t kind, uint64_t value);
    virtual PXColorProfileRecord* ColorProfileRef() { return &profile_; }
    virtual void ColorProfileRecordSet(const PXColorProfileRecord& record) { profile_ = record; }

    static int32_t ColorProfileGet(PXPage* page, void** handle, int32_t* profile_class);
    static int32_t ColorProfileSet(PXPage* page, void* handle, int32_t profile_class);
    void DefaultProfileAttach();

    PXPageData* Data() const { return data_; }
    uint32_t SignatureGet() const { return signature_; }

protected:
    // A page with a new DIB of that structure (raster allocated when allocate is set, and cleared
    // unless it is 2 for a raster of interleaved samples; a palette of 2^bits entries for Indexed
    // pages up to 8 bits).
    PXPage(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths,
           int32_t allocate);
    // A page adopting a DIB and a page data record (either may be null: a new record is made).
    PXPage(PXDIB* dib, PXPageData* data);
    // Registers the finished page as a live image; the most derived constructor calls it last.
    void Register();

private:
    void Finish();

    uint32_t signature_ = 0;
    PXDIB* dib_ = nullptr;
    PXPageData* data_ = nullptr;
    PXColorProfileRecord profile_;
};

class PXRasterPage final : public PXPage {
public:
    PXRasterPage(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths,
                 int32_t allocate);
    PXRasterPage(PXDIB* dib, PXPageData* data);
    ~PXRasterPage() override;

    int32_t IsVector() const override { return 0; }
    // A copy of the pixels and attributes; the layers of the source are not copied.
    PXPage* Duplicate() const override;

    // The page's layers (owned); every page starts with an empty set. LayersSet deletes the
    // current object with all its layers and takes the given one (none is allowed).
    PXLayersObject* LayersGet() const { return layers_; }
    void LayersSet(PXLayersObject* layers);

private:
    PXLayersObject* layers_ = nullptr;
};

// Page data records. Create: zeroed, orientation 1, a page memory tag, the image lock and the
// display parameter group (without them when they cannot be made). Duplicate: a new record with
// the orientation and copies of the grey tables only.
PXPageData* page_data_create();
PXPageData* page_data_duplicate(const PXPageData* source);
void page_data_destroy(PXPageData* data);

// The page behind a handle when it is a live image, else null. Never reads the handle's memory.
PXPage* page_of(HIORRA image);
// As page_of, recording -3380 for a null handle and -3060 for a dead one.
PXPage* page_checked(HIORRA image, const char* file, int32_t line);
PXDIB* page_dib(HIORRA image);

// Handle tests; none records anything.
PX_OPTIONAL int32_t iPX_image_is_valid(HIORRA image);
int32_t iPX_image_is_raster(HIORRA image);
int32_t iPX_image_is_vector(HIORRA image);

// Creation: the thread's error count; the handle is written only on success.
int32_t ORb_image_create(const PXDIB* info, HIORRA* image);
int32_t ORb_empty_image_create(const PXDIB* info, HIORRA* image);
// As ORb_image_create, with a raster of interleaved samples left uncleared: for a load whose rows
// all arrive (the load chain clears what does not).
int32_t ORb_image_create_uncleared(const PXDIB* info, HIORRA* image);
int32_t ORb_image_create_with_memtag(KR_memm_tag tag, const PXDIB* info, HIORRA* image);
// A raster page that takes over dib (with or without its raster); on failure dib is deleted.
// The image I/O's load callbacks make their pages through this.
int32_t ORb_image_create_from_DIB(PXDIB* dib, HIORRA* image);
PX_OPTIONAL int32_t iPX_image_create_DIB_ex(int64_t width, int64_t height, int32_t bits, int32_t compression,
                                            const void* block, int64_t block_size, HIORRA* image);
PX_OPTIONAL int32_t iPX_image_duplicate(HIORRA image, HIORRA* copy);
// Deletes without looking at the image lock (temporary images of library code).
PX_OPTIONAL int32_t iPX_image_delete(HIORRA image);
// Deletes unless a thread holds the image lock (-2900 "Image is locked").
int32_t iPX_image_delete_locked(HIORRA image);
int32_t iPX_thread_image_lock(HIORRA image, int32_t mode);
int32_t iPX_thread_image_unlock(HIORRA image, int32_t mode);
KR_memm_tag ORb_image_mem_tag_get(HIORRA image);
void** ORb_hook_data_pntr_get(HIORRA image);
