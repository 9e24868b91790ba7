// ICC colour transforms: device values of a source profile to the profile connection space (PCS),
// XYZ/Lab conversion and white/black adaptation, then to the device values of a destination profile.
// A side without a profile takes or gives 16-bit PCS Lab. Per-pixel arithmetic is fixed point on
// tables prepared when the transform is built; the built transform holds no reference to the
// profiles.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "icc_profile.h"

struct PXICCCurveTable {
    std::vector<uint16_t> entries;
};

struct PXICCLut {
    icc_sig type = 0;  // "mft1" or "mft2"
    uint32_t inputs = 0, outputs = 0, grid = 0;
    uint32_t input_entries = 0, output_entries = 0;  // per channel
    std::vector<int32_t> input_identity, output_identity;
    std::vector<int32_t> strides;  // per input channel, in table values
    std::vector<uint16_t> input_tables, clut, output_tables;
    int32_t matrix_applies = 0;
    double matrix[9] = {};
};

struct PXICCStage {
    int32_t model = 0;  // 1 grey curve, 2 matrix and curves, 3 look-up table, 4 no profile
    icc_sig connection_space = 0;
    icc_sig device_class = 0;
    std::unique_ptr<PXICCLut> lut;
    int32_t matrix_flag = 0;
    double matrix[9] = {};
    std::unique_ptr<PXICCCurveTable> grey, red, green, blue;
};

struct PXICCTransformSetup {
    const icc_profile* source = nullptr;       // null: Lab input
    const icc_profile* destination = nullptr;  // null: Lab output
    icc_sig source_space = 0, destination_space = 0;
    uint32_t source_channels = 0, destination_channels = 0;
    int32_t convert = 0;  // 1 when a conversion is to be built
};

// A device link: the source side of a transform (device values to the values its destination
// stage takes, in that stage's connection space) sampled once on a regular grid over the three
// input channels and read back by tetrahedral interpolation; the destination stage (a printer's
// table, a display's matrix and curves) then runs on the result as in the exact path. Grid nodes
// sit on whole 8-bit device values, so a node holds exactly what the exact path computes there.
// A single grid over the whole transform was tried and left out: the gamut mapping of a printer
// table has features finer than any affordable grid over device values (up to 10 steps off at
// 52 points a side), while the source side is smooth enough to stay within one step.
struct PXICCDeviceLink {
    struct axis {
        uint32_t offset, next, weight;  // node offset, offset to the next node (0 at the top), 0..65535
    };
    uint32_t outputs = 0;
    uint32_t points = 0;                      // grid points per axis
    uint32_t input_depth = 8;                 // the converter's source depth (8 or 16)
    uint32_t strides[3] = {};                 // in table values
    const PXICCStage* destination = nullptr;  // the transform's
    std::vector<uint16_t> table;              // node-major, three connection values a node, one of padding
    axis axes8[3][256] = {};                  // grid position of each 8-bit input value
    // An 8-bit destination table's output curves with the last rounding, per output and
    // interpolated value (outputs x 65536), when the destination is one.
    std::vector<uint8_t> output8;
    uint32_t axes_packed[3][256] = {};  // axes8 for the vector path: weight | index << 16 | top << 24
    uint8_t node_values[256] = {};      // the node at or below each 8-bit value
    uint16_t node_widths[256] = {};     // and the width of its cell
};

// Built at most once per transform, on first use; shared by every thread that converts with it.
struct PXICCLinkHolder {
    std::once_flag once;
    std::unique_ptr<PXICCDeviceLink> link;  // null: the transform is not table work, or no memory
};

struct PXICCTransform {
    uint32_t source_channels = 0, destination_channels = 0;
    icc_sig source_space = 0, destination_space = 0;
    PXICCStage* source_stage = nullptr;
    PXICCStage* destination_stage = nullptr;
    int32_t adaptation = 0;
    double scale[3] = {1, 1, 1};
    double offset[3] = {0, 0, 0};
    PXICCLinkHolder* link = nullptr;

    // 1 when the set-up is usable (whether or not a conversion is needed), 0 when a given profile
    // is not valid.
    static int32_t Prepare(PXICCTransformSetup* setup);
    // 1 on success; 0 on failure with the error recorded and nothing left to release.
    static int32_t Build(const PXICCTransformSetup* setup, PXICCTransform* transform);
    // One pixel: source channels in, destination channels out (the exact path).
    static void Convert(const PXICCTransform* transform, const uint32_t* source, uint32_t* destination);
    // The device link of the transform, built on the first call (thread-safe); null when the
    // transform is not pure table work (other than three input channels, Lab input, a stage the
    // exact path refuses) or memory ran out: the exact path then applies.
    static const PXICCDeviceLink* LinkGet(const PXICCTransform* transform);
    // One pixel through a device link: samples at the converter's depths, as Convert takes them.
    static void ConvertLinked(const PXICCDeviceLink* link, const uint32_t* source, uint32_t* destination);
    // A row of stored samples through a device link: channels interleaved, one byte a sample at
    // depth 8 and one 16-bit word at depth 16 (the converter's depths on each side); what
    // ConvertLinked gives pixel by pixel.
    static void ConvertLinkedRow(const PXICCDeviceLink* link, const void* source, void* destination, int64_t count);
    static void Release(PXICCTransform* transform);
    // Moves a built transform to another record (the first is left empty and not live).
    static void Move(PXICCTransform* from, PXICCTransform* to);
    static int32_t SourceToPCS(const PXICCTransform* transform, const uint32_t* device, uint32_t* pcs);
    static int32_t PCSToDestination(const PXICCTransform* transform, uint32_t* pcs, uint32_t* device);
    // 1 when the side's device values are 8-bit (matrix and curves, or an "mft1" table).
    static int32_t SideIs8Bit(const PXICCStage* stage);
    // Live transforms (built and not released).
    static bool IsLive(const PXICCTransform* transform);
};

int32_t icc_profile_equal(const icc_profile* a, const icc_profile* b);
// 0 unsupported, 1 grey curve, 2 matrix and curves, 3 look-up table.
int32_t icc_profile_model_get(const icc_profile* profile);

// 0 when every stage the profile describes can be built (tone curves, an invertible colorant
// matrix, tables of at least two grid points whose channels fit); else the code recorded.
int32_t icc_profile_usable(const icc_profile* profile);

// Routines shared with the profile queries.
// A source stage of the profile with its own class and connection space ("A2B0" for a table).
int32_t icc_source_stage_build(const icc_profile* profile, int32_t intent, PXICCStage* stage);
int32_t icc_stage_to_pcs(const PXICCStage* stage, const uint32_t* device, uint32_t* pcs);
void icc_lab_to_xyz(double l, double a, double b, double* x, double* y, double* z);
void icc_xyz_to_lab(double x, double y, double z, double* l, double* a, double* b);
