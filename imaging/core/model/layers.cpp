/*
 * Keeps the layers of an image and flattens them into its raster. Layers and layer lists enter a
 * live-object registry when constructed and leave it when destroyed; the exported functions look
 * their pointers up there before use. A list owns its layers and an image layer owns its image, so
 * deleting a list frees the whole tree. Most functions return the thread's current error count,
 * which includes earlier records. Recomposition converts visible layers one after the other to a
 * common pixel structure and blends them into a temporary image, whose raster is then exchanged
 * with the page's.
 */
#include "layers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "layer_compose.h"
#include "model_guard.h"
#include "nr_regions.h"
#include "page_attributes.h"
#include "px_dib.h"
#include "px_raster_accessor.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"
#include "runtime/px_exception.h"

namespace {

// The two kinds must differ from each other and from other registered kinds: the check then also
// refuses a live list passed as a layer, or the reverse.
constexpr auto kLayerKind = static_cast<KR_object_kind>(static_cast<uint32_t>(KR_object_kind::first_free) + 20);
constexpr auto kLayersKind = static_cast<KR_object_kind>(static_cast<uint32_t>(KR_object_kind::first_free) + 21);

bool layer_live(const PXLayerGeneric* layer) { return layer && KR_live_check(layer, kLayerKind); }
bool object_live(const PXLayersObject* object) { return object && KR_live_check(object, kLayersKind); }

int32_t bad_layer() { return static_cast<int32_t>(KR_ERR(-4880, 1, 0)); }
int32_t bad_object() { return static_cast<int32_t>(KR_ERR(-4870, 0, 0)); }

// Gives null for a plain layer. The image, location and opacity functions rely on this: for such a
// layer they change nothing and record no error.
PXLayerImage* image_layer(PXLayerGeneric* layer) { return dynamic_cast<PXLayerImage*>(layer); }

// The raster page behind a handle; records -4870 with the handle when it is not a live image.
PXRasterPage* raster_page(HIORRA image, bool* vector) {
    *vector = false;
    PXPage* page = page_of(image);
    if (!page) {
        KR_ERR(-4870, 0, reinterpret_cast<int64_t>(image));
        return nullptr;
    }
    // A vector page gives null without an error record. The flag lets a caller tell this case from
    // a bad handle, which has been recorded.
    if (page->IsVector()) {
        *vector = true;
        return nullptr;
    }
    return static_cast<PXRasterPage*>(page);
}

// An index as a position of the array, or -1 when it is outside int range of a vector.
bool index_ok(int64_t index) { return index >= 0 && index < (int64_t{1} << 31); }

}  // namespace

// ---- classes -----------------------------------------------------------------------------------

PXLayerGeneric::PXLayerGeneric() {
    // A layer that could not be registered would be refused by the functions below, so
    // construction fails instead. The destructor does not run for it then.
    if (!KR_live_insert(this, kLayerKind)) throw std::bad_alloc();
}

PXLayerGeneric::~PXLayerGeneric() { KR_live_erase(this); }

void PXLayerGeneric::CopyTo(PXLayerGeneric* target) const {
    target->visible = visible;
    target->name = name;
}

PXLayerImage::~PXLayerImage() {
    // The handle may have been deleted elsewhere in the meantime, so it is checked before the
    // layer deletes it.
    if (image && iPX_image_is_valid(image)) iPX_image_delete(image);
}

// Makes a deep copy: the target gets its own duplicate of the image. If the target is not an image
// layer, only the name and the visibility are carried over.
void PXLayerImage::CopyTo(PXLayerGeneric* target) const {
    PXLayerGeneric::CopyTo(target);
    PXLayerImage* t = image_layer(target);
    if (!t) return;
    t->opacity = opacity;
    t->x = x;
    t->y = y;
    HIORRA copy = nullptr;
    // The duplicate is made before the target's old image is deleted, so even a layer copied onto
    // itself keeps its pixels. When duplication fails, the target ends up without an image.
    if (image && iPX_image_duplicate(image, &copy) != 0) copy = nullptr;
    if (t->image && iPX_image_is_valid(t->image)) iPX_image_delete(t->image);
    t->image = copy;
}

PXLayersObject::PXLayersObject() {
    if (!KR_live_insert(this, kLayersKind)) throw std::bad_alloc();
}

PXLayersObject::~PXLayersObject() {
    KR_live_erase(this);
    // Gaps left by inserting past the end are null, and delete ignores them. The list frees its
    // layers, so a layer may stand in one list only, and only once.
    for (PXLayerGeneric* layer : layers) delete layer;
}

PXLayersObject* PXLayersObject_new() { return new PXLayersObject; }
void PXLayersObject_delete(PXLayersObject* object) { delete object; }

// ---- layers ------------------------------------------------------------------------------------

int32_t Orb_Layer_Create_Image(PXLayerGeneric** layer, HIORRA image) {
    model_guard([&] {
        auto made = std::make_unique<PXLayerImage>();
        made->visible = 1;
        // The handle is taken over, not duplicated: the layer deletes the image when it dies. If
        // the caller passes no place for the result, the new layer is destroyed at once and the
        // image goes with it.
        made->image = image;
        if (layer) *layer = made.release();
    });
    return KR_error_check();
}

int32_t Orb_Layer_Create_NonImage(PXLayerGeneric** layer, const char* name, int32_t visible) {
    model_guard([&] {
        auto made = std::make_unique<PXLayerGeneric>();
        if (name) made->name.assign_cstr(name);
        made->visible = visible;
        if (layer) *layer = made.release();
    });
    return KR_error_check();
}

int32_t Orb_Layer_delete(PXLayerGeneric* layer) {
    // A null or dead pointer is ignored without a record, unlike in the functions that read or
    // change a layer.
    if (layer_live(layer)) delete layer;
    return KR_error_check();
}

int32_t Orb_Layer_duplicate(PXLayerGeneric* layer, PXLayerGeneric** copy) {
    if (!layer_live(layer)) return bad_layer();
    if (!copy) return KR_error_check();
    model_guard([&] {
        std::unique_ptr<PXLayerGeneric> made;
        // The copy must be of the same class as the source, or CopyTo would find no image layer to
        // fill. The pointer is handed out only after the copying, so an exception leaves the
        // caller's variable as it was.
        if (layer->IsImage()) {
            auto image = std::make_unique<PXLayerImage>();
            image->visible = 1;
            made = std::move(image);
        } else {
            made = std::make_unique<PXLayerGeneric>();
        }
        layer->CopyTo(made.get());
        *copy = made.release();
    });
    return KR_error_check();
}

int32_t Orb_Layer_Type_Get(PXLayerGeneric* layer, int32_t* type) {
    if (!layer_live(layer)) return bad_layer();
    if (type) *type = layer->IsImage();
    return KR_error_check();
}

int32_t Orb_Layer_Name_Get(PXLayerGeneric* layer, char* buffer, int64_t* length) {
    if (!layer_live(layer)) return bad_layer();
    const int64_t n = layer->name.length_get();
    // The length is only written, never read as the buffer's size. Callers ask with a null buffer
    // first, then pass one with room for that many bytes.
    if (length) *length = n;
    if (buffer && n > 0) std::memcpy(buffer, layer->name.c_str(), static_cast<std::size_t>(n));
    return KR_error_check();
}

int32_t Orb_Layer_Name_Set(PXLayerGeneric* layer, const char* text) {
    if (!layer_live(layer)) return bad_layer();
    model_guard([&] { layer->name.assign_cstr(text ? text : ""); });
    return KR_error_check();
}

int32_t Orb_Layer_Visible_Get(PXLayerGeneric* layer, int32_t* visible) {
    if (!layer_live(layer)) return bad_layer();
    if (visible) *visible = layer->visible;
    return KR_error_check();
}

int32_t Orb_Layer_Visible_Set(PXLayerGeneric* layer, int32_t visible) {
    if (!layer_live(layer)) return bad_layer();
    layer->visible = visible;
    return KR_error_check();
}

int32_t Orb_Layer_Image_Get(PXLayerGeneric* layer, HIORRA* image) {
    if (!layer_live(layer)) return bad_layer();
    // Hands out the layer's own handle, not a copy. The layer still owns it, so the caller must
    // not delete it.
    if (PXLayerImage* l = image_layer(layer); l && image) *image = l->image;
    return KR_error_check();
}

int32_t Orb_Layer_Location_Get(PXLayerGeneric* layer, PXLayerLocation* location) {
    if (!layer_live(layer)) return bad_layer();
    if (PXLayerImage* l = image_layer(layer); l && location) *location = {l->x, l->y};
    return KR_error_check();
}

int32_t Orb_Layer_Location_Set(PXLayerGeneric* layer, const PXLayerLocation* location) {
    if (!layer_live(layer)) return bad_layer();
    if (PXLayerImage* l = image_layer(layer); l && location) {
        l->x = location->x;
        l->y = location->y;
    }
    return KR_error_check();
}

int32_t Orb_Layer_Opacity_Get(PXLayerGeneric* layer, int64_t* opacity) {
    if (!layer_live(layer)) return bad_layer();
    if (PXLayerImage* l = image_layer(layer); l && opacity) *opacity = l->opacity;
    return KR_error_check();
}

int32_t Orb_Layer_Opacity_Set(PXLayerGeneric* layer, int64_t opacity) {
    if (!layer_live(layer)) return bad_layer();
    // Stored as given. Recomposition limits it to 0 to 255, so a value outside that range still
    // reads back unchanged.
    if (PXLayerImage* l = image_layer(layer)) l->opacity = opacity;
    return KR_error_check();
}

// ---- layers objects ----------------------------------------------------------------------------

int32_t Orb_LayersObj_Create(PXLayersObject** object) {
    PXLayersObject* made = nullptr;
    model_guard([&] { made = new PXLayersObject; });
    // If construction failed, the caller gets null here together with the recorded error.
    if (object) *object = made;
    return KR_error_check();
}

int32_t Orb_LayersObj_delete(PXLayersObject* object) {
    if (object_live(object)) delete object;
    return KR_error_check();
}

int32_t Orb_LayersObj_Layer_Add(PXLayersObject* object, PXLayerGeneric* layer) {
    if (!layer_live(layer)) return bad_layer();
    if (!object_live(object)) return bad_object();
    // From here on the list owns the layer and deletes it with itself. If the push fails, the
    // layer stays the caller's.
    model_guard([&] { object->layers.push_back(layer); });
    return KR_error_check();
}

int32_t Orb_LayersObj_Layer_Insert(PXLayersObject* object, int64_t index, PXLayerGeneric* layer) {
    if (!object_live(object)) return static_cast<int32_t>(KR_ERR(-4880, 1, reinterpret_cast<int64_t>(layer)));
    if (!layer_live(layer)) return bad_layer();
    if (!index_ok(index)) return static_cast<int32_t>(KR_ERR(-3320, index, 0));
    model_guard([&] {
        auto& v = object->layers;
        const auto i = static_cast<std::size_t>(index);
        // Within the list, later layers move up by one. Past its end the list grows and the gap is
        // filled with null: index 5 in a list of two gives six entries, with 2, 3 and 4 empty.
        if (i < v.size()) {
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), layer);
        } else {
            v.resize(i + 1, nullptr);
            v[i] = layer;
        }
    });
    return KR_error_check();
}

int32_t Orb_LayersObj_Layer_Set(PXLayersObject* object, int64_t index, PXLayerGeneric* layer) {
    if (!layer_live(layer)) return bad_layer();
    if (!object_live(object)) return bad_object();
    if (!index_ok(index)) return static_cast<int32_t>(KR_ERR(-3320, index, 0));
    model_guard([&] {
        auto& v = object->layers;
        const auto i = static_cast<std::size_t>(index);
        if (i >= v.size()) v.resize(i + 1, nullptr);
        // Replaces only the pointer. A layer that stood here before is not deleted, so whoever
        // still holds it has to do that.
        v[i] = layer;
    });
    return KR_error_check();
}

int32_t Orb_LayersObj_Layer_Get(PXLayersObject* object, int64_t index, PXLayerGeneric** layer) {
    if (!object_live(object)) return bad_object();
    if (layer) {
        // An index out of range gives null and no error, the same answer as for an empty position.
        const auto& v = object->layers;
        *layer = index >= 0 && index < static_cast<int64_t>(v.size()) ? v[static_cast<std::size_t>(index)] : nullptr;
    }
    return KR_error_check();
}

int32_t Orb_LayersObj_Layer_Remove(PXLayersObject* object, int64_t index) {
    if (!object_live(object)) return bad_object();
    auto& v = object->layers;
    if (index >= 0 && index < static_cast<int64_t>(v.size())) {
        PXLayerGeneric* layer = v[static_cast<std::size_t>(index)];
        // The entry leaves the list before its layer is deleted, so the list holds no dead pointer
        // at any moment. An index out of range changes nothing.
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(index));
        delete layer;
    }
    return KR_error_check();
}

int32_t Orb_LayersObj_Layer_Count(PXLayersObject* object, int64_t* count) {
    if (!object_live(object)) return bad_object();
    // Empty positions are counted too, so the number can exceed that of actual layers.
    if (count) *count = static_cast<int64_t>(object->layers.size());
    return KR_error_check();
}

// ---- layered pages -----------------------------------------------------------------------------

int32_t Orb_Layered_Page_LayersObj_Get(HIORRA image, PXLayersObject** object) {
    bool vector = false;
    PXRasterPage* page = raster_page(image, &vector);
    // For a vector page the variable is left as it was and no error is recorded, so callers should
    // set it to null beforehand.
    if (page && object) *object = page->LayersGet();
    return KR_error_check();
}

int32_t Orb_Layered_Page_LayersObj_Set(HIORRA image, PXLayersObject* object) {
    bool vector = false;
    PXRasterPage* page = raster_page(image, &vector);
    // Leaves only for a bad handle. For a vector page the list is still checked, but then not
    // attached to anything.
    if (!page && !vector) return KR_error_check();
    if (!object_live(object)) return bad_layer();
    if (page) page->LayersSet(object);
    return KR_error_check();
}

int32_t Orb_Layered_Page_Layer_Remove(HIORRA image) {
    bool vector = false;
    if (PXRasterPage* page = raster_page(image, &vector)) page->LayersSet(nullptr);
    return KR_error_check();
}

namespace {

std::atomic<layer_contrast_fn> g_layer_contrast{nullptr};

// The layer's alpha scaled by its opacity where image processing's scaling is not in the library.
void alpha_scale_local(HIORRA converted, int64_t alpha_index, double factor) {
    PXDIB* cd = page_dib(converted);
    if (!cd) return;
    // The limit comes from the channel's depth, not from its storage size: 12-bit samples kept in
    // 16 bits end at 4095.
    const uint32_t max = px_sample_max(cd->DepthsGet()[alpha_index]);
    for (int64_t r = 0; r < cd->HeightGet(); ++r) {
        for (int64_t x = 0; x < cd->WidthGet(); ++x) {
            uint8_t px[64];
            cd->PixelGet(x, r, px, sizeof px);
            // Bytes for each stored sample. Copying them to the start of a 32-bit zero gives the
            // value on little-endian machines, for samples of up to four bytes.
            const int64_t unit = cd->StorageBitsGet() / 8;
            uint32_t v = 0;
            std::memcpy(&v, px + alpha_index * unit, static_cast<std::size_t>(unit));
            // Rounds to the nearest level: alpha 200 at opacity 128 becomes 200 * 128 / 255 =
            // 100.4, stored as 100.
            v = static_cast<uint32_t>(std::min<double>(std::nearbyint(v * factor), max));
            std::memcpy(px + alpha_index * unit, &v, static_cast<std::size_t>(unit));
            cd->PixelSet(x, r, px, sizeof px);
        }
    }
}

}  // namespace

void ORb_layer_contrast_operation_set(layer_contrast_fn fn) { g_layer_contrast.store(fn); }

// Flattens the visible image layers, bottom first, into a new raster of the page's size that
// then takes the place of the page's raster. The first layer is pasted (its opacity plays no
// part); later ones are laid over through their alpha channel scaled by their opacity, or mixed
// in by their opacity when they have no alpha. A layer whose image cannot be copied or converted
// is left out; without any layer drawn the page keeps its raster.
int32_t Orb_Layered_Page_Recomposite(HIORRA image) {
    PXRasterPage* page = nullptr;
    if (PXPage* p = page_of(image); p && !p->IsVector()) page = static_cast<PXRasterPage*>(p);
    // A page without layers or without a raster is no error: nothing is drawn and the current
    // error count is returned.
    if (!page || !page->LayersGet() || !page->DIBGetConst()) return KR_error_check();
    const PXDIB* base = page->DIBGetConst();
    const PXColorSpace base_cs = base->ColorSpaceGet();
    const PXChannelDepths base_depths = base->DepthsGet();
    // Counts colour channels only, leaving out an alpha channel of the base, and never reads past
    // the depths the base really has.
    const int64_t colour_count = std::min(base_cs.ColorChannelCount(), base_depths.Count());

    HIORRA composite = nullptr;
    PXColorSpace composite_cs(base_cs.id());
    PXChannelDepths composite_depths;
    // Sets the handle to null after deleting, so a second call for the same variable does nothing.
    auto cleanup = [&](HIORRA& h) {
        if (h) iPX_image_delete(h);
        h = nullptr;
    };
    for (PXLayerGeneric* generic : page->LayersGet()->layers) {
        if (!generic || !generic->visible) continue;
        PXLayerImage* layer = image_layer(generic);
        // Skips plain layers as well as image layers whose image was deleted through its handle
        // elsewhere.
        if (!layer || !layer->image || !page_of(layer->image)) continue;
        HIORRA copy = nullptr;
        if (iPX_image_duplicate(layer->image, &copy) != 0 || !copy) continue;
        const PXDIB* l = page_dib(copy);
        const bool alpha = l && l->ColorSpaceGet().HasAlpha();
        PXROIRecord region;
        // The region is read from the layer's own image, not from the working copy. Only the
        // percentage blend below receives it.
        ORr_NRA_get(layer->image, &region);
        // Each layer is drawn in a guard of its own, so a conversion that raises does not stop the
        // layers after it.
        model_guard([&] {
            // The first layer that gets this far fixes the composite's structure: the base's
            // colour channels, plus an alpha channel if this layer has one. An 8-bit RGB page
            // under a layer with alpha gives depths 8, 8, 8, 8, the last taken from the base's own
            // alpha or else from its first channel.
            if (!composite) {
                std::vector<int64_t> depths(base_depths.Data(), base_depths.Data() + colour_count);
                int32_t value = base_cs.id();
                if (alpha) {
                    value |= PX_CS_FLAG_ALPHA;
                    depths.push_back(base_cs.HasAlpha() && base_depths.Count() > colour_count
                                         ? base_depths[colour_count]
                                         : base_depths[0]);
                }
                composite_cs = PXColorSpace(value);
                composite_depths = PXChannelDepths(depths.data(), static_cast<int64_t>(depths.size()));
                std::unique_ptr<PXDIB> dib(
                    DIB_object_create(base->WidthGet(), base->HeightGet(), composite_cs, composite_depths));
                // The palette is carried over only when the composite is plainly indexed; with the
                // alpha flag added, the identifier no longer matches.
                if (base->PaletteGet() && composite_cs.id() == PX_CS_INDEXED) dib->PaletteSet(base->PaletteGet());
                dib->RasterAlloc();
                // Compares error counts because the stack may already hold records of earlier
                // layers. A composite created with new errors is dropped, and the next layer then
                // starts afresh.
                const int32_t before = KR_error_check();
                ORb_image_create_from_DIB(dib.release(), &composite);
                if (KR_error_check() != before) cleanup(composite);
                if (!composite) return;
                HIORRA converted = layer_convert(copy, composite_cs, composite_depths);
                layer_blend(composite, converted, {layer_blend_mode::paste, layer->x, layer->y, 0, 100, nullptr});
                iPX_image_delete(converted);
            } else if (alpha) {
                // The layer's alpha, scaled by its opacity, decides how much of it shows.
                std::vector<int64_t> depths(composite_depths.Data(),
                                            composite_depths.Data() + composite_depths.Count());
                // Cuts or extends the list to the colour channels plus one. An alpha depth already
                // there is kept, and a missing one is filled with the first channel's: 8, 8, 8
                // becomes 8, 8, 8, 8, with alpha at index 3.
                depths.resize(static_cast<std::size_t>(composite_cs.ColorChannelCount() + 1), composite_depths[0]);
                HIORRA converted = layer_convert(copy, PXColorSpace(composite_cs.id() | PX_CS_FLAG_ALPHA),
                                                 PXChannelDepths(depths.data(), static_cast<int64_t>(depths.size())));
                const int64_t alpha_index = composite_cs.ColorChannelCount();
                // Opacity 128 gives about 0.502. At 255 and above the alpha needs no scaling and
                // the step is skipped.
                const double factor = std::clamp<int64_t>(layer->opacity, 0, 255) / 255.0;
                if (layer->opacity < 255) {
                    // The hook fails only before it writes a sample: the local loop then does it.
                    const layer_contrast_fn scale = g_layer_contrast.load();
                    if (!scale || scale(converted, factor, 0.0, &alpha_index, 1) != 0)
                        alpha_scale_local(converted, alpha_index, factor);
                }
                layer_blend(composite, converted,
                            {layer_blend_mode::alpha, layer->x, layer->y, alpha_index, 100, nullptr});
                iPX_image_delete(converted);
            } else {
                HIORRA converted = layer_convert(copy, composite_cs, composite_depths);
                // Opacity as a percentage: 51 gives 51 / 255 * 100 = 20, so the result is one
                // fifth layer and four fifths composite.
                const double percent = static_cast<double>(std::clamp<int64_t>(layer->opacity, 0, 255)) / 255.0 * 100.0;
                layer_blend(composite, converted, {layer_blend_mode::percent, layer->x, layer->y, 0, percent, &region});
                iPX_image_delete(converted);
            }
        });
        // Stands outside the guarded part, so the working copy is freed even when the conversion
        // raised.
        cleanup(copy);
    }
    if (composite) {
        // The caller's handle stays the same and only the raster behind it changes. The base
        // pointer refers to the old raster and must not be used from here on.
        ORb_image_swap_DIBs(image, composite);
        cleanup(composite);
    }
    return KR_error_check();
}
