// Exported functions of the layer family.
#include <pxcore/pxlayer.h>

#include "layers.h"
#include "runtime/frame.h"

namespace {

// One set of options serves each export below: the error record is cleared before the routine
// runs, no lock is asked for, and the status is the error_count result. An error left by an
// earlier call is therefore gone once any of these functions has been entered.
constexpr px_frame::options kCounted{true, px_frame::lock::none, px_frame::result::error_count};

// Hands a lambda to px_frame::run under the shared options. The lambdas capture the wrapper's
// parameters by reference, so the routine has to run before call returns and must not be kept for
// later. No argument is tested on this level: null pointers, indexes and values reach the Orb_
// routine as the caller gave them.
template <class Routine>
int32_t call(Routine&& routine) {
    return px_frame::run(kCounted, std::forward<Routine>(routine));
}

}  // namespace

// The argument order changes here: the public function takes the image first, the inner routine
// takes the output pointer first.
PX_status PX_image_layer_create(HIORRA image, PXLayer** layer) {
    return call([&] { return Orb_Layer_Create_Image(layer, image); });
}
PX_status PX_layer_delete(PXLayer* layer) {
    return call([&] { return Orb_Layer_delete(layer); });
}
PX_status PX_layer_duplicate(PXLayer* layer, PXLayer** copy) {
    return call([&] { return Orb_Layer_duplicate(layer, copy); });
}
PX_status PX_layer_type_get(PXLayer* layer, int32_t* type) {
    return call([&] { return Orb_Layer_Type_Get(layer, type); });
}
PX_status PX_layer_name_get(PXLayer* layer, char* buffer, int64_t* length) {
    return call([&] { return Orb_Layer_Name_Get(layer, buffer, length); });
}
PX_status PX_layer_name_set(PXLayer* layer, const char* name) {
    return call([&] { return Orb_Layer_Name_Set(layer, name); });
}
PX_status PX_layer_visible_get(PXLayer* layer, int32_t* visible) {
    return call([&] { return Orb_Layer_Visible_Get(layer, visible); });
}
PX_status PX_layer_visible_set(PXLayer* layer, int32_t visible) {
    return call([&] { return Orb_Layer_Visible_Set(layer, visible); });
}
PX_status PX_image_layer_image_get(PXLayer* layer, HIORRA* image) {
    return call([&] { return Orb_Layer_Image_Get(layer, image); });
}
// The getter fills a caller's PXLayerLocation, while the setter below takes the same record as
// const.
PX_status PX_image_layer_location_get(PXLayer* layer, PXLayerLocation* location) {
    return call([&] { return Orb_Layer_Location_Get(layer, location); });
}
PX_status PX_image_layer_location_set(PXLayer* layer, const PXLayerLocation* location) {
    return call([&] { return Orb_Layer_Location_Set(layer, location); });
}
PX_status PX_image_layer_opacity_get(PXLayer* layer, int64_t* opacity) {
    return call([&] { return Orb_Layer_Opacity_Get(layer, opacity); });
}
// The 64-bit opacity goes down without a range check, so any limit has to be enforced by the
// routine.
PX_status PX_image_layer_opacity_set(PXLayer* layer, int64_t opacity) {
    return call([&] { return Orb_Layer_Opacity_Set(layer, opacity); });
}

PX_status PX_layer_array_create(PXLayerArray** array) {
    return call([&] { return Orb_LayersObj_Create(array); });
}
PX_status PX_layer_array_delete(PXLayerArray* array) {
    return call([&] { return Orb_LayersObj_delete(array); });
}
PX_status PX_layer_array_layer_add(PXLayerArray* array, PXLayer* layer) {
    return call([&] { return Orb_LayersObj_Layer_Add(array, layer); });
}
// The signed index is neither checked nor adjusted here; a negative one is passed on as it is.
PX_status PX_layer_array_layer_insert(PXLayerArray* array, int64_t index, PXLayer* layer) {
    return call([&] { return Orb_LayersObj_Layer_Insert(array, index, layer); });
}
PX_status PX_layer_array_layer_get(PXLayerArray* array, int64_t index, PXLayer** layer) {
    return call([&] { return Orb_LayersObj_Layer_Get(array, index, layer); });
}
PX_status PX_layer_array_layer_remove(PXLayerArray* array, int64_t index) {
    return call([&] { return Orb_LayersObj_Layer_Remove(array, index); });
}
PX_status PX_layer_array_count_get(PXLayerArray* array, int64_t* count) {
    return call([&] { return Orb_LayersObj_Layer_Count(array, count); });
}

PX_status PX_image_layers_get(HIORRA image, PXLayerArray** array) {
    return call([&] { return Orb_Layered_Page_LayersObj_Get(image, array); });
}
PX_status PX_image_layers_set(HIORRA image, PXLayerArray* array) {
    return call([&] { return Orb_Layered_Page_LayersObj_Set(image, array); });
}
// Takes the image alone, with no index to choose a layer by; removing a single layer from an array
// by index is done by PX_layer_array_layer_remove.
PX_status PX_image_layers_remove(HIORRA image) {
    return call([&] { return Orb_Layered_Page_Layer_Remove(image); });
}
// Flattening is carried out by the recomposite routine, which gets only the image; no array is
// passed in or handed back.
PX_status PX_image_layers_flatten(HIORRA image) {
    return call([&] { return Orb_Layered_Page_Recomposite(image); });
}
