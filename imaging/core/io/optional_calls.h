// Calls into parts of the library that the caller may not depend on: the core's image conversion
// into the JFIF family's lossless transforms, the JFIF family into the processing functions. Each
// is a weak reference, so a library built without the callee links and the caller tests the
// address first (a build without it answers as if the feature were absent). The callee's defining
// file includes this header, so the compiler checks each declaration against its definition.
#pragma once

#include <pxcore/pxdspl.h>
#include <pxcore/pxprocess.h>
#include <pxcore/pximage.h>

#include <cstdint>

#include "runtime/px_optional.h"

// ---- the JFIF family (imaging/formats/jpeg/jpg_convert.cpp) -------------------------------------------

// source -> destination; format 0 (the source's), 21 (JFIF) or 71 (EXIF-JPEG); transform code;
// options (JPG_CONVERT_TRIM). The destination is written only when the whole conversion succeeds.
// The error count (KR_error_check). The core's conversion answers JPEG words through it; a build
// without the JFIF family answers them like any format without a converter.
int32_t JPG_convert_file(const char* source, const char* destination, int32_t format, int32_t transform,
                         int32_t options) PX_OPTIONAL;

// ---- the processing functions (imaging/processing/ip_geometry.cpp) --------------------------------------

// Turning and scaling a thumbnail's pixels for the lossless conversion (ip_geometry.h declares the
// processing functions through this header).
int32_t iPX_IP_flip(HIORRA image, uint32_t direction) PX_OPTIONAL;
int32_t iPX_IP_rotate_multiple_90(HIORRA image, uint32_t type, int32_t line) PX_OPTIONAL;
int32_t iPX_IP_thumbnail_create(HIORRA image, HIORRA* out, int64_t width, int64_t height, uint32_t method,
                                const uint8_t* background, int32_t reserved, uint32_t value) PX_OPTIONAL;
// The camera RAW processing's crop, scale and 45-degree turn.
int32_t iPX_IP_crop(HIORRA image, const struct YT_RECT* rect) PX_OPTIONAL;
int32_t iPX_IP_resize(HIORRA image, HIORRA* out, int64_t width, int64_t height, uint32_t method,
                      const uint8_t* background, int32_t reserved, uint32_t value) PX_OPTIONAL;
int32_t iPX_IP_rotate_any_angle(HIORRA image, double angle, uint32_t mode) PX_OPTIONAL;

// ---- the display layer (imaging/display/dspl_group.cpp) -------------------------------------------

// The layout of a display group (outputs may be null): the save road reads group 0's image
// rectangle and saves only that part when it is a strict part of the image.
int32_t iPX_dspl_layout_get(HIORRA image, int32_t group, PXDsplRect* image_rect, PXDsplRect* device_rect,
                            PXDsplRect* clip_rect, uint32_t* fit, uint32_t* alignment, uint32_t* ignore_aspect,
                            double* aspect) PX_OPTIONAL;

// The display load's painting: image points (pairs of doubles, exact edges rather than pixel
// centres) to the device coordinates of a window through a display group, and a window rectangle {left, top, right,
// bottom} invalidated without erasing and painted at once (through the window's own thread when another thread owns
// it).
int32_t dspl_window_points_to_device(HIORRA image, int32_t group, void* window, double* points,
                                     int32_t count) PX_OPTIONAL;
void dspl_window_repaint(void* window, int64_t left, int64_t top, int64_t right, int64_t bottom) PX_OPTIONAL;
