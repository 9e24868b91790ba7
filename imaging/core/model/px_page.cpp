#include "px_page.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "dib_exchange.h"
#include "layers.h"
#include "model_guard.h"
#include "px_dib.h"
#include "px_dib_std.h"
#include "px_palette.h"
#include "runtime/comm_manager.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/live_objects.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

constexpr int64_t kLut16Size = 65536;
constexpr int64_t kLut8Size = 256;

std::atomic<const PXPageProfileOps*> g_profile_ops{nullptr};

// Guards the lock-holder counts of every page and the locked deletion, so that a page cannot be
// deleted between another thread's count increment and its taking of the image lock.
std::recursive_mutex& module_lock() {
    static std::recursive_mutex lock;
    return lock;
}

// Runs a settings hook under the API read lock. False when the lock could not be had (-2903, the
// hook skipped); a failed release records -2904.
template <class Call>
bool run_hook(int32_t hook, Call&& call) {
    settings_hook_fn fn = nullptr;
    ORb_settings_hook_func_get(hook, &fn);
    if (!ORr_lock_ext(0)) {
        KR_err_record_set(__FILE__, __LINE__, -2903, 0, 0, 0, nullptr);
        return false;
    }
    if (fn) call(fn);
    if (!ORr_unlock_ext(0)) {
        KR_err_record_set(__FILE__, __LINE__, -2904, 0, 0, 0, "Can't unlock data");
        return false;
    }
    return true;
}

using hook_page_fn = void (*)(void* page);
using hook_page_slot_fn = void (*)(void* page, void** slot);
using hook_change_fn = void (*)(void* page, int32_t kind, uint64_t value);

void page_data_release(PXPage* page, PXPageData* data) {
    if (!data) return;
    run_hook(1, [&](settings_hook_fn fn) { reinterpret_cast<hook_page_fn>(fn)(page); });
    page_data_destroy(data);
}

uint8_t* lut_copy(KR_memm_tag tag, const uint8_t* source, int64_t size) {
    auto* copy = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(size)));
    if (!copy) {
        KR_ERR(-1000, size, tag);
        return nullptr;
    }
    std::memcpy(copy, source, static_cast<std::size_t>(size));
    return copy;
}

}  // namespace

void PXPage_profile_ops_set(const PXPageProfileOps* ops) { g_profile_ops.store(ops); }

// ---- page data ---------------------------------------------------------------------------------

PXPageData* page_data_create() {
    auto* data = new PXPageData;
    data->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    if (!ORb_sync_obj_init(data->tag, &data->image_lock)) data->image_lock = nullptr;
    if (ORb_prmgrp_allocate(data->tag, &data->display_params) != 0) {
        // Without its parameter group the page is still usable; its image lock goes too, so that
        // locking such a page fails cleanly.
        if (data->image_lock) ORb_sync_obj_cleanup(data->image_lock);
        data->image_lock = nullptr;
        data->display_params = nullptr;
    }
    return data;
}

PXPageData* page_data_duplicate(const PXPageData* source) {
    PXPageData* data = page_data_create();
    if (!source) return data;
    data->orientation = source->orientation;
    if (source->grey_lut16) data->grey_lut16 = lut_copy(data->tag, source->grey_lut16, kLut16Size);
    if (source->grey_lut8) data->grey_lut8 = lut_copy(data->tag, source->grey_lut8, kLut8Size);
    return data;
}

void page_data_destroy(PXPageData* data) {
    if (!data) return;
    if (data->image_lock) ORb_sync_obj_cleanup(data->image_lock);
    if (data->display_params) ORb_prmgrp_free(data->display_params);
    if (data->format_id == PX_FORMAT_ID_FPX) {
        comm_direct_fn fn = nullptr;
        if (iPX_comm_entry_request("FPX.FPXExtImageDelete", &fn) == 0 && fn) {
            reinterpret_cast<void (*)(void*)>(fn)(data->format_info);
        }
    }
    if (data->roi.mask && iPX_image_is_valid(data->roi.mask)) iPX_image_delete(data->roi.mask);
    if (data->format_info_tag != 0) KR_memm_free_all(data->format_info_tag, __FILE__, __LINE__);
    // The grey tables (and anything else of the page) live under the page tag.
    KR_memm_free_all(data->tag, __FILE__, __LINE__);
    delete data;
}

// ---- pages -------------------------------------------------------------------------------------

PXPage::PXPage(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths,
               int32_t allocate)
    : signature_(PX_PAGE_SIGNATURE) {
    std::unique_ptr<PXDIB> dib(DIB_object_create(width, height, colorspace, depths));
    if (auto* samples = dynamic_cast<PXDIBStd*>(dib.get()); allocate == 2 && samples)
        samples->RasterAllocUncleared();
    else if (allocate)
        dib->RasterAlloc();
    if (colorspace.id() == PX_CS_INDEXED) {
        const int64_t bpp = dib->BitsPerPixelGetSum();
        dib->PaletteAlloc(bpp <= 8 ? int64_t{1} << bpp : 0);
    }
    dib_ = dib.release();
    Finish();
}

PXPage::PXPage(PXDIB* dib, PXPageData* data) : signature_(PX_PAGE_SIGNATURE), dib_(dib), data_(data) { Finish(); }

void PXPage::Finish() {
    try {
        if (!data_) data_ = page_data_create();
        run_hook(0, [&](settings_hook_fn fn) { reinterpret_cast<hook_page_slot_fn>(fn)(this, &data_->hook_data); });
        profile_ = PXColorProfileRecord{};
        DefaultProfileAttach();
        if (!KR_live_insert(this, KR_object_kind::image)) PX_RAISE(-1000, nullptr, 0, 0);
    } catch (...) {
        page_data_release(this, data_);
        data_ = nullptr;
        delete dib_;
        dib_ = nullptr;
        signature_ = 0;
        throw;
    }
}

PXPage::~PXPage() {
    KR_live_erase(this);
    page_data_release(this, data_);
    data_ = nullptr;
    if (const PXPageProfileOps* ops = g_profile_ops.load(); ops && ops->release) ops->release(this);
    profile_ = PXColorProfileRecord{};
    delete dib_;
    dib_ = nullptr;
    signature_ = 0;
}

void PXPage::DefaultProfileAttach() {
    if (const PXPageProfileOps* ops = g_profile_ops.load(); ops && ops->default_attach) ops->default_attach(this);
}

PXDIB* PXPage::DIBDetach() {
    PXDIB* dib = dib_;
    dib_ = nullptr;
    return dib;
}

void PXPage::DIBSet(PXDIB* dib, int32_t delete_old) {
    if (dib == dib_) return;
    if (delete_old) delete dib_;
    dib_ = dib;
}

void PXPage::DIBReplace(PXDIB* dib) {
    if (dib == dib_) return;
    delete dib_;
    dib_ = dib;
    DefaultProfileAttach();
}

void PXPage::ChangeNotify(int32_t kind, uint32_t value) { ChangeNotify(kind, static_cast<uint64_t>(value)); }

void PXPage::ChangeNotify(int32_t kind, uint64_t value) {
    auto call = [&](settings_hook_fn fn) { reinterpret_cast<hook_change_fn>(fn)(this, kind, value); };
    bool ok = run_hook(6, call);
    if (ok && data_ && data_->format_id == PX_FORMAT_ID_DICOM) ok = run_hook(13, call);
    if (!ok || KR_error_check() != 0) PX_RAISE(-1, nullptr, kind, 0);
}

int32_t PXPage::ColorProfileGet(PXPage* page, void** handle, int32_t* profile_class) {
    if (!page) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    const PXColorProfileRecord* r = page->ColorProfileRef();
    if (handle) *handle = r->handle;
    if (profile_class) *profile_class = r->profile_class;
    return KR_error_check();
}

int32_t PXPage::ColorProfileSet(PXPage* page, void* handle, int32_t profile_class) {
    if (!page) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    page->ColorProfileRecordSet(PXColorProfileRecord{handle, profile_class});
    return KR_error_check();
}

PXRasterPage::PXRasterPage(int64_t width, int64_t height, const PXColorSpace& colorspace, const PXChannelDepths& depths,
                           int32_t allocate)
    : PXPage(width, height, colorspace, depths, allocate), layers_(PXLayersObject_new()) {}

PXRasterPage::PXRasterPage(PXDIB* dib, PXPageData* data) : PXPage(dib, data), layers_(PXLayersObject_new()) {}

PXRasterPage::~PXRasterPage() { LayersSet(nullptr); }

void PXRasterPage::LayersSet(PXLayersObject* layers) {
    if (layers == layers_) return;
    PXLayersObject_delete(layers_);
    layers_ = layers;
}

PXPage* PXRasterPage::Duplicate() const {
    std::unique_ptr<PXDIB> dib(DIBGetConst() ? DIBGetConst()->Duplicate() : nullptr);
    PXPageData* data = page_data_duplicate(Data());
    std::unique_ptr<PXPage> copy;
    try {
        copy.reset(new PXRasterPage(dib.get(), data));
    } catch (...) {
        // The constructor released both already.
        (void)dib.release();
        throw;
    }
    (void)dib.release();
    if (Data() && Data()->format_id == PX_FORMAT_ID_DICOM) {
        const int32_t before = KR_error_check();
        ORb_exthook_med_info_dup(const_cast<PXRasterPage*>(this), copy.get());
        if (KR_error_check() > before) PX_RAISE(-1, nullptr, 0, 0);
    }
    return copy.release();
}

// ---- handles -----------------------------------------------------------------------------------

PXPage* page_of(HIORRA image) { return image && KR_live_check(image, KR_object_kind::image) ? image : nullptr; }

PXPage* page_checked(HIORRA image, const char* file, int32_t line) {
    if (!image) {
        KR_err_record_set(file, line, -3380, 0, 0, 0, nullptr);
        return nullptr;
    }
    PXPage* page = page_of(image);
    if (!page) KR_err_record_set(file, line, -3060, 0, 0, 0, "Invalid image handle specified.");
    return page;
}

PXDIB* page_dib(HIORRA image) {
    PXPage* page = page_of(image);
    return page ? page->DIBGet() : nullptr;
}

int32_t iPX_image_is_valid(HIORRA image) {
    const PXPage* page = page_of(image);
    return page && page->SignatureGet() == PX_PAGE_SIGNATURE ? 1 : 0;
}
int32_t iPX_image_is_raster(HIORRA image) {
    const PXPage* page = page_of(image);
    return page && page->IsVector() == 0 ? 1 : 0;
}
int32_t iPX_image_is_vector(HIORRA image) {
    const PXPage* page = page_of(image);
    return page && page->IsVector() == 1 ? 1 : 0;
}

namespace {

int32_t create_from_info(const PXDIB* info, int32_t allocate, HIORRA* image) {
    if (!info || !image) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    // Records left on the stack by earlier calls do not undo this creation.
    const int32_t before = KR_error_check();
    PXPage* made = nullptr;
    model_guard([&] {
        auto page = std::make_unique<PXRasterPage>(info->WidthGet(), info->HeightGet(), info->ColorSpaceGet(),
                                                   info->DepthsGet(), allocate);
        PXDIB* dib = page->DIBGet();
        dib->ResolutionRecordSet(info->ResolutionRecordGet());
        dib->ExtraChannelInfoSet(info->ExtraChannelsGet());
        dib->IsSignedSet(info->IsSignedGet());
        if (info->ColorSpaceGet().id() == PX_CS_INDEXED && info->PaletteGet()) dib->PaletteSet(info->PaletteGet());
        made = page.release();
    });
    const int32_t count = KR_error_check();
    if (count == before && made) {
        *image = made;
    } else {
        delete made;
    }
    return count;
}

}  // namespace

int32_t ORb_image_create(const PXDIB* info, HIORRA* image) { return create_from_info(info, 1, image); }
int32_t ORb_empty_image_create(const PXDIB* info, HIORRA* image) { return create_from_info(info, 0, image); }
int32_t ORb_image_create_uncleared(const PXDIB* info, HIORRA* image) { return create_from_info(info, 2, image); }
int32_t ORb_image_create_with_memtag(KR_memm_tag, const PXDIB* info, HIORRA* image) {
    return ORb_image_create(info, image);
}

int32_t ORb_image_create_from_DIB(PXDIB* dib, HIORRA* image) {
    if (!dib || !image) {
        delete dib;
        return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    }
    // Records left on the stack by earlier calls do not undo this creation.
    const int32_t before = KR_error_check();
    PXPage* made = nullptr;
    // The constructor deletes the DIB itself when it fails.
    model_guard([&] { made = new PXRasterPage(dib, nullptr); });
    const int32_t count = KR_error_check();
    if (count == before && made) {
        *image = made;
    } else {
        delete made;
    }
    return count;
}

int32_t iPX_image_create_DIB_ex(int64_t width, int64_t height, int32_t bits, int32_t compression, const void* block,
                                int64_t block_size, HIORRA* image) {
    if (!image) {
        KR_ERR_TEXT(-3380, 0, 0, "Pointer to output image handle is NULL");
        return KR_error_check();
    }
    *image = nullptr;
    if (block) return iPX_image_DIB_import(block, block_size, image);
    int64_t channels = 1;
    int64_t depth = bits;
    if (bits == 24) {
        channels = 3;
        depth = 8;
    } else if (bits == 32) {
        channels = 4;
        depth = 8;
    } else if (!(bits == 1 || bits == 4 || (bits >= 8 && bits <= 16))) {
        KR_ERR(-3000, bits, 0);
        return KR_error_check();
    }
    int32_t colorspace = PX_CS_RGB;
    if (compression != 0) {
        colorspace = compression == 503 ? PX_CS_GY : PX_CS_NONE;
    } else if (bits == 1 || bits == 4 || bits == 8) {
        colorspace = PX_CS_INDEXED;
    } else if (bits == 32) {
        colorspace = PX_CS_CMYK;
    }
    // Records left on the stack by earlier calls do not undo this creation.
    const int32_t before = KR_error_check();
    PXPage* made = nullptr;
    model_guard(
        [&] { made = new PXRasterPage(width, height, PXColorSpace(colorspace), PXChannelDepths(channels, depth), 1); });
    const int32_t count = KR_error_check();
    if (count == before && made) {
        *image = made;
    } else {
        delete made;
    }
    return count;
}

int32_t iPX_image_duplicate(HIORRA image, HIORRA* copy) {
    if (!image || !copy) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    if (!page) return KR_error_check();
    PXPage* made = nullptr;
    model_guard([&] { made = page->Duplicate(); });
    if (made) *copy = made;
    return KR_error_check();
}

int32_t iPX_image_delete(HIORRA image) {
    if (!image) return static_cast<int32_t>(KR_ERR(-3380, 0, 0));
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    if (page) model_guard([&] { delete page; });
    return KR_error_check();
}

int32_t iPX_image_delete_locked(HIORRA image) {
    std::lock_guard lock(module_lock());
    PXPage* page = page_checked(image, __FILE__, __LINE__);
    if (!page) return KR_error_check();
    if (page->Data() && page->Data()->lock_holders != 0) {
        KR_ERR_TEXT(-2900, 0, 0, "Image is locked");
        return KR_error_check();
    }
    return iPX_image_delete(image);
}

int32_t iPX_thread_image_lock(HIORRA image, int32_t mode) {
    PXPageData* data = nullptr;
    {
        std::lock_guard lock(module_lock());
        PXPage* page = page_of(image);
        if (!page) {
            KR_ERR(-3060, 0, 0);
            return KR_error_check();
        }
        data = page->Data();
        ++data->lock_holders;
    }
    const int32_t ok = !data->image_lock ? 0
                       : mode == 1       ? ORb_sync_obj_lock_for_write(data->image_lock)
                                         : ORb_sync_obj_lock_for_read(data->image_lock);
    if (!ok) {
        {
            std::lock_guard lock(module_lock());
            --data->lock_holders;
        }
        KR_ERR_TEXT(-2901, 0, 0, "Can't lock image");
    }
    return KR_error_check();
}

int32_t iPX_thread_image_unlock(HIORRA image, int32_t mode) {
    PXPage* page = page_of(image);
    if (!page) {
        KR_ERR(-3060, 0, 0);
        return KR_error_check();
    }
    PXPageData* data = page->Data();
    const int32_t ok = !data->image_lock ? 0
                       : mode == 1       ? ORb_sync_obj_release_for_write(data->image_lock)
                                         : ORb_sync_obj_release_for_read(data->image_lock);
    if (ok) {
        std::lock_guard lock(module_lock());
        if (data->lock_holders > 0) --data->lock_holders;
    } else {
        KR_ERR_TEXT(-2902, 0, 0, "Can't unlock image");
    }
    return KR_error_check();
}

KR_memm_tag ORb_image_mem_tag_get(HIORRA image) {
    PXPage* page = page_of(image);
    return page ? page->Data()->tag : 0;
}

void** ORb_hook_data_pntr_get(HIORRA image) {
    PXPage* page = page_of(image);
    return page ? &page->Data()->hook_data : nullptr;
}
