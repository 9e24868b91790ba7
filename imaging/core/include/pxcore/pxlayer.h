// Layers of raster images. A page can carry a stack of layers as layered file formats deliver
// them: image layers (an image with a position on the page and an opacity 0..255) and non-image
// layers (a name and a visibility). The layers do not change the page's own pixels until
// PX_image_layers_flatten recomposes the visible image layers, bottom first, into a new raster of
// the page's size that takes the place of the page's raster.
//
// Ownership: a layer array owns its layers and an image layer owns its image; a page owns its
// array. A layer added, inserted or set into an array belongs to the array; layers and images
// handed out by the get functions still belong to their owner and must not be deleted.
// Results are the calling thread's error count; -4880 stands for a null layer (or a null array
// on insert), -4870 for a null array or an invalid image handle.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#ifdef __cplusplus
class PXLayerGeneric;
class PXLayersObject;
typedef PXLayerGeneric PXLayer;
typedef PXLayersObject PXLayerArray;
#else
typedef struct PXLayer PXLayer;
typedef struct PXLayerArray PXLayerArray;
#endif

PX_EXTERN_C_BEGIN

typedef struct PXLayerLocation {
    int64_t x;
    int64_t y;
} PXLayerLocation;

// A new image layer owning the image: unnamed, visible, at (0, 0), opacity 255.
PX_API PX_status PX_image_layer_create(HIORRA image, PXLayer** layer);
PX_API PX_status PX_layer_delete(PXLayer* layer);
// A new layer of the same kind; an image layer's copy holds a duplicate of its image.
PX_API PX_status PX_layer_duplicate(PXLayer* layer, PXLayer** copy);
// 1 image layer, 0 other.
PX_API PX_status PX_layer_type_get(PXLayer* layer, int32_t* type);
// The name's length in bytes; with a buffer (which must hold that many bytes) the name itself,
// without a terminating zero.
PX_API PX_status PX_layer_name_get(PXLayer* layer, char* buffer, int64_t* length);
PX_API PX_status PX_layer_name_set(PXLayer* layer, const char* name);
PX_API PX_status PX_layer_visible_get(PXLayer* layer, int32_t* visible);
PX_API PX_status PX_layer_visible_set(PXLayer* layer, int32_t visible);
// The image, position and opacity of image layers; other layers leave the output as it was.
PX_API PX_status PX_image_layer_image_get(PXLayer* layer, HIORRA* image);
PX_API PX_status PX_image_layer_location_get(PXLayer* layer, PXLayerLocation* location);
PX_API PX_status PX_image_layer_location_set(PXLayer* layer, const PXLayerLocation* location);
PX_API PX_status PX_image_layer_opacity_get(PXLayer* layer, int64_t* opacity);
PX_API PX_status PX_image_layer_opacity_set(PXLayer* layer, int64_t opacity);

PX_API PX_status PX_layer_array_create(PXLayerArray** array);
PX_API PX_status PX_layer_array_delete(PXLayerArray* array);
PX_API PX_status PX_layer_array_layer_add(PXLayerArray* array, PXLayer* layer);
// Below the count the layers from index on move up one place; at or beyond it the array grows to
// index + 1, the gap holding no layer.
PX_API PX_status PX_layer_array_layer_insert(PXLayerArray* array, int64_t index, PXLayer* layer);
// No layer (null) for an index outside the array.
PX_API PX_status PX_layer_array_layer_get(PXLayerArray* array, int64_t index, PXLayer** layer);
// Removes and deletes the layer at index; an index outside the array changes nothing.
PX_API PX_status PX_layer_array_layer_remove(PXLayerArray* array, int64_t index);
PX_API PX_status PX_layer_array_count_get(PXLayerArray* array, int64_t* count);

PX_API PX_status PX_image_layers_get(HIORRA image, PXLayerArray** array);
// The page deletes its current array with its layers and takes this one.
PX_API PX_status PX_image_layers_set(HIORRA image, PXLayerArray* array);
PX_API PX_status PX_image_layers_remove(HIORRA image);
PX_API PX_status PX_image_layers_flatten(HIORRA image);

PX_EXTERN_C_END
