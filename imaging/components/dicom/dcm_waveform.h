// DICOM waveforms (ECG and hemodynamic recordings): an item of the Waveform Sequence drawn as a
// vector page through the outside drawing component "VECT" (pxcore/pxvect.h).
#pragma once

#include <cstdint>

#include "dataset.h"
#include "dcm_read.h"

namespace med {

// The items of the data set's Waveform Sequence (wherever it stands), or -1 without one.
int64_t DCM_waveform_items(DCM_DS* ds);
// The DIB information the header read describes the page with: the drawing's size (samples + 100
// by channels × 150 + 290), 1 bit. -2005 for a page past the items, 22052 for counts the item's
// data does not bear; the error count.
int32_t DCM_waveform_DIB_info_make(DCM_DS* ds, uint32_t page, PXDIB** info);
// Draws the item of the page and hands it to the load chain as a vector page of format 68: 1 when
// the page was drawn and delivered, 0 when the data set is no waveform object or an error was
// recorded (-3701 without the component, -2005, 22052).
int32_t DCM_read_waveform(IO_context* io, const dcm_controls* controls, dcm_file_state* state, DCM_DS* ds,
                          uint32_t page);

}  // namespace med
