// The frame every processing call runs in. An operation is declared once, as a row of the
// operation table: which layers it passes (region wrapper or not), what its entry checks and
// notifies, what its dispatcher refuses, how the working model and channels are chosen, and its
// implementation: a row kernel with the table of formats it accepts, or a whole-DIB routine.
// The base does the rest, once for all operations:
//
//   region wrapper  the active region's bounds copied, the entry run on the copy, merged back
//                   through the mask on success (NRA_region_call);
//   entry           vector pages skipped, the caller's rectangle turned into an area, argument
//                   checks, the grey-window route, notifications, every PXException recorded at
//                   level 0 and the thread's error count returned: nothing below throws out;
//   dispatcher      -1005 for a missing image or empty DIB, then the refusals in table order,
//                   the working model and channels, the implementation for the DIB's kind;
//   row loop        rows of the clipped rectangle through the row accessor, the status callback
//                   after each row (0 stops with -2113).
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "ip_rect.h"
#include "ip_row_accessor.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

class PXDIB;

// Source modules of the frame's records.
inline constexpr const char* PX_IP_MODULE_DISPATCH = "RasterProcessing";
inline constexpr const char* PX_IP_MODULE_ENTRY = "c_Processing";

enum class PXIPRegion : int32_t {
    none,   // the export calls the entry directly; the region is ignored
    yes,    // a region wrapper with the caller's rectangle
    whole,  // a region wrapper; the operation covers the whole image (or the whole copy)
};

// Dispatcher refusals, checked in this order after the -1005 check.
enum PXIPRefusal : uint32_t {
    PX_IP_REFUSE_SECOND = 1u << 0,       // the second image checked like the first (-1005)
    PX_IP_REFUSE_RUNENDS = 1u << 1,      // R: run-ends DIB, -3210 at 201
    PX_IP_REFUSE_PALETTE = 1u << 2,      // P: palette image that is not grey, -3210 at 70
    PX_IP_REFUSE_DISPLAY_LUT = 1u << 3,  // L: display option 8 on a standard DIB, -3210 at 70
};

// How the dispatcher picks the working model and channel list.
enum class PXIPChannels : int32_t {
    all,           // the DIB's own model, every channel
    all_rgb_cmyk,  // as all, CMYK worked in RGB
    rgb3,          // RGB channels 0, 1, 2
    selected,      // the selection flags from the DIB's own model
    selected_rgb,  // the selection flags from RGB
    tone,          // the tone switch of the contrast operations
    convolve,      // Indexed for run-ends, Gy for grey images, else RGB; then the flags (on grey
                   // images 7, 0x10 and 0x100000 count as 0)
    blend,         // Indexed for run-ends, else the DIB's own model; then the flags
};

// Entries that route to a grey-window variant when the image carries a grey display LUT.
enum class PXIPWindowRoute : int32_t {
    none,
    any_lut,    // option 8 or 22 present
    invert,     // option 8 on Gy of 9 to 16 bits, or option 22 on Gy of 2 to 8 bits
    deep_grey,  // option 8 on Gy of 9 to 16 bits
};

// The arguments every call carries; operation arguments ride in args.
struct PXIPCall {
    HIORRA image = nullptr;
    const YT_RECT* rect = nullptr;
    uint32_t flags = 0;       // channel selection flags
    int32_t mode = 1;         // contrast mode: 1 pixels, other values the palette
    HIORRA second = nullptr;  // second image of two-image operations
    void* args = nullptr;
    uint64_t notify_value = 0;  // value of the change notifications (when the row gives none)
};

// What the dispatcher hands an implementation.
struct PXIPWork {
    HIORRA image = nullptr;
    PXDIB* dib = nullptr;
    int32_t colorspace = 0;
    std::vector<int64_t> channels;
    PXIPArea area;
    const PXIPCall* call = nullptr;
};

// A format a row kernel accepts: a model (0 any) and a range of storage bits per sample; the
// row accessor delivers it in that model at working_depth (0: the DIB's own storage).
struct PXIPFormat {
    int32_t model = 0;
    int64_t min_bits = 1;
    int64_t max_bits = 32;
    bool runends = false;
};

struct PXIPOperation;

// The per-row work: span holds count pixels of row y in working form; it is written back after.
using PXIPRowKernel = void (*)(const PXIPOperation& op, const PXIPWork& work, const PXIPCSOptions& rows, uint8_t* span,
                               int64_t y, int64_t count);
// A whole-DIB implementation; returns a DIB that replaces the page's, or null.
using PXIPImplementation = PXDIB* (*)(const PXIPOperation& op, PXIPWork& work);
// Argument checks of the entry, and refusals of the dispatcher beyond the table's; both throw.
using PXIPEntryCheck = void (*)(const PXIPCall& call);
using PXIPDispatchCheck = void (*)(const PXIPWork& work);
// A dispatcher of its own (the geometry): refusals, page kinds and installing a new DIB.
using PXIPDispatcher = void (*)(const PXIPOperation& op, const PXIPCall& call);
// Moves image positions in the arguments into a region copy's coordinates.
using PXIPShift = void (*)(PXIPCall& call, int64_t dx, int64_t dy);
// A grey-window variant; records its own failures and returns the error count.
using PXIPWindowVariant = int32_t (*)(const PXIPCall& call);

struct PXIPOperation {
    const char* name = "";
    PXIPRegion region = PXIPRegion::none;
    uint32_t refusals = 0;
    PXIPChannels channels = PXIPChannels::all;
    PXIPWindowRoute window = PXIPWindowRoute::none;
    // Change notifications: event and argument before (event < 0: none) and after.
    int32_t notify_before = -1;
    int32_t notify_after = -1;
    uint64_t notify_after_value = 0;
    // Model refusal: models accepted (bit per identifier; 0 any), code and line of the refusal.
    uint32_t models = 0;
    int32_t model_code = -3210;
    int32_t model_line = 0;
    bool models_std_only = false;
    // Geometric warps: a missing image, an empty or a run-ends DIB is -3210 at model_line (not
    // -1005), and P refuses at model_line too.
    bool warp = false;
    // Entry: a null image recorded as -3380 at this c_Processing line (0: no such check); vector
    // pages are skipped unless the dispatcher has a vector path of its own.
    int32_t null_line = 0;
    bool vector_path = false;
    // A warp that has nothing to work on in a vector page refuses it as an empty DIB (-3210 at
    // model_line) instead of skipping it.
    bool vector_refused = false;
    // The entry's argument checks come even before the vector test.
    bool checks_first = false;
    // The implementation: a row kernel with its formats, or a routine.
    PXIPRowKernel row = nullptr;
    std::span<const PXIPFormat> formats;
    int64_t working_depth = 0;
    const char* module = PX_IP_MODULE_DISPATCH;
    int32_t progress_line = 0;
    PXIPImplementation implementation = nullptr;
    PXIPDispatcher dispatcher = nullptr;
    PXIPEntryCheck entry_check = nullptr;
    PXIPDispatchCheck dispatch_check = nullptr;
    PXIPShift shift = nullptr;
    PXIPWindowVariant window_variant = nullptr;
};

constexpr uint32_t PX_IP_MODEL(int32_t id) { return 1u << id; }

// The whole road of a call: region wrapper (when the operation has one), entry, dispatcher and
// implementation. Returns the thread's error count (0: success); never throws.
int32_t iPX_IP_run(const PXIPOperation& op, PXIPCall call);
// iPX_IP_run of the table's row for the export named, with its rectangle, selection flags and
// arguments.
int32_t iPX_IP_run_named(const char* name, HIORRA image, const YT_RECT* rect, void* args, uint32_t flags = 0);
// The entry alone (no region wrapper).
int32_t iPX_IP_entry(const PXIPOperation& op, const PXIPCall& call);
// The dispatcher; throws on every failure.
void ORb_IP_dispatch(const PXIPOperation& op, const PXIPCall& call, const PXIPArea& area);

// The instance's status callback for an operation: tick(left, total) calls it; a 0 answer throws
// -2113 at the module and line given (with the two values).
class PXIPProgress {
public:
    PXIPProgress(const char* module, int32_t line);
    void tick(int64_t progress, int64_t total, int64_t value1 = 0, int64_t value2 = 0) const;
    bool active() const { return callback_ != nullptr; }

private:
    int32_t (*callback_)(void*, int64_t, int64_t) = nullptr;
    void* user_ = nullptr;
    const char* module_;
    int32_t line_;
};

// Colour arguments of the entries. A background or fill pixel must match the DIB's sample width
// and channel count, else -3210 at c_Processing 84 (a null pixel passes).
class PXPixel;
void ORb_IP_pixel_check(const PXDIB* dib, const PXPixel* pixel);
// A pixel of the DIB's channel count and storage width from one byte per channel (NULL bytes: every
// sample 0), each scaled to its channel's depth unless the DIB is Indexed or has no colour space;
// with legacy pixel access off, channels 0 and 2 of an RGB image are exchanged (the bytes come
// blue first). The caller owns the pixel.
std::unique_ptr<PXPixel> ORb_IP_pixel_from_bytes(const PXDIB* dib, const uint8_t* bytes);
// An 8-bit intensity on the DIB's storage bits: ((v + 1) << (b - 8)) - 1, less 2^(b-1) - 1 for
// signed samples.
int64_t ORb_IP_intensity_scale(int64_t value, const PXDIB* dib);

// The operation table: one row per processing export (see ip_operations.cpp).
std::span<const PXIPOperation> ORb_IP_operation_table();
// The row of an export by name, or null.
const PXIPOperation* ORb_IP_operation_find(const char* name);

// Runs a routine that throws, recording what it throws at level 0; the thread's error count.
template <class Routine>
int32_t ORb_IP_recorded(Routine&& routine) {
    try {
        routine();
    } catch (const PXException& e) {
        e.record();
    } catch (const std::bad_alloc&) {
        KR_ERR(-1000, 0, 0);
    } catch (...) {
        KR_ERR(-1005, 0, 0);
    }
    return KR_error_check();
}
