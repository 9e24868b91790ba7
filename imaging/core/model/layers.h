// Layers of raster pages: image layers (an image, its position on the page and an opacity) and
// non-image layers (a name and a visibility), held bottom first in the page's layers object, and
// the recomposition that flattens the visible image layers into the page's raster.
//
// Every Orb_ routine returns the calling thread's error count; outputs are written only when
// their pointer is not null. Layers and layers objects are live objects: a pointer that is not
// one is treated like a null one.
#pragma once

#include <pxcore/pxlayer.h>

#include <cstdint>
#include <vector>

#include "px_page.h"
#include "runtime/px_string.h"

class PXLayerGeneric {
public:
    PXLayerGeneric();
    PXLayerGeneric(const PXLayerGeneric&) = delete;
    PXLayerGeneric& operator=(const PXLayerGeneric&) = delete;
    virtual ~PXLayerGeneric();

    virtual int32_t IsImage() const { return 0; }
    // Copies what this layer has into the target (which is of the same kind).
    virtual void CopyTo(PXLayerGeneric* target) const;

    PXString name;
    int32_t visible = 0;
};

class PXLayerImage final : public PXLayerGeneric {
public:
    PXLayerImage() = default;
    ~PXLayerImage() override;

    int32_t IsImage() const override { return 1; }
    // Also copies opacity and position, and stores a duplicate of the image into the target
    // (deleting the target's previous image).
    void CopyTo(PXLayerGeneric* target) const override;

    HIORRA image = nullptr;  // owned
    int64_t x = 0;
    int64_t y = 0;
    int64_t opacity = 255;
};

// An ordered array of layer pointers, bottom first; entries may be null. It owns its layers.
class PXLayersObject {
public:
    PXLayersObject();
    PXLayersObject(const PXLayersObject&) = delete;
    PXLayersObject& operator=(const PXLayersObject&) = delete;
    ~PXLayersObject();

    std::vector<PXLayerGeneric*> layers;
};

PXLayersObject* PXLayersObject_new();
void PXLayersObject_delete(PXLayersObject* object);

// Layers.
int32_t Orb_Layer_Create_Image(PXLayerGeneric** layer, HIORRA image);
int32_t Orb_Layer_Create_NonImage(PXLayerGeneric** layer, const char* name, int32_t visible);
int32_t Orb_Layer_delete(PXLayerGeneric* layer);
int32_t Orb_Layer_duplicate(PXLayerGeneric* layer, PXLayerGeneric** copy);
int32_t Orb_Layer_Type_Get(PXLayerGeneric* layer, int32_t* type);
int32_t Orb_Layer_Name_Get(PXLayerGeneric* layer, char* buffer, int64_t* length);
int32_t Orb_Layer_Name_Set(PXLayerGeneric* layer, const char* text);
int32_t Orb_Layer_Visible_Get(PXLayerGeneric* layer, int32_t* visible);
int32_t Orb_Layer_Visible_Set(PXLayerGeneric* layer, int32_t visible);
int32_t Orb_Layer_Image_Get(PXLayerGeneric* layer, HIORRA* image);
int32_t Orb_Layer_Location_Get(PXLayerGeneric* layer, PXLayerLocation* location);
int32_t Orb_Layer_Location_Set(PXLayerGeneric* layer, const PXLayerLocation* location);
int32_t Orb_Layer_Opacity_Get(PXLayerGeneric* layer, int64_t* opacity);
int32_t Orb_Layer_Opacity_Set(PXLayerGeneric* layer, int64_t opacity);

// Layers objects.
int32_t Orb_LayersObj_Create(PXLayersObject** object);
int32_t Orb_LayersObj_delete(PXLayersObject* object);
int32_t Orb_LayersObj_Layer_Add(PXLayersObject* object, PXLayerGeneric* layer);
int32_t Orb_LayersObj_Layer_Insert(PXLayersObject* object, int64_t index, PXLayerGeneric* layer);
// Stores the layer at index (growing the array); the layer that was there is not deleted.
int32_t Orb_LayersObj_Layer_Set(PXLayersObject* object, int64_t index, PXLayerGeneric* layer);
int32_t Orb_LayersObj_Layer_Get(PXLayersObject* object, int64_t index, PXLayerGeneric** layer);
int32_t Orb_LayersObj_Layer_Remove(PXLayersObject* object, int64_t index);
int32_t Orb_LayersObj_Layer_Count(PXLayersObject* object, int64_t* count);

// Layered pages.
int32_t Orb_Layered_Page_LayersObj_Get(HIORRA page, PXLayersObject** object);
int32_t Orb_Layered_Page_LayersObj_Set(HIORRA page, PXLayersObject* object);
int32_t Orb_Layered_Page_Layer_Remove(HIORRA page);
int32_t Orb_Layered_Page_Recomposite(HIORRA page);
// Image processing's scaling of listed channels (each sample x becomes x factor + offset, held to
// its range), installed by it; the recomposition scales a layer's alpha by its opacity with it.
// It never asks the status callback, so a caller's stop cannot leave the alpha unscaled; until it
// is installed, or should it fail before writing, a local loop serves.
using layer_contrast_fn = int32_t (*)(HIORRA image, double factor, double offset, const int64_t* channels,
                                      int64_t count);
void ORb_layer_contrast_operation_set(layer_contrast_fn fn);
