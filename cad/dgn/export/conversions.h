#pragma once
// A design file drawn as the CAD service delivers it: one model as an SVG or PDF page of the
// page set-up's paper (PDF: a page per visible view of the model), or as a PNG picture of that
// paper. Each conversion reads its own database, under a file-access scope of the design's
// folder, through the service's host services; a model without a visible view is drawn as a top
// view fitted to its extents.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "../database/database.h"

namespace dgn {

struct ConversionOptions {
    // The model by its place in the model table; -1 the active model (else the default one).
    int modelIndex = -1;
    // PNG: the picture's longer side in pixels; 0 draws the paper at 96 pixels per inch.
    int size = 0;
    // Set from another thread to end the drawing (OdEdCancel).
    const std::atomic<bool>* cancelFlag = nullptr;
    // A plot style table for the "DgPlotStyleServices" module to read, by a name the path policy
    // allows (a relative one from the design's folder); empty for none. With a table the page is
    // drawn as a plot in every format; a table that does not load is warned of and left out.
    std::string plotStyleFile;
};

struct ConversionResult {
    std::string bytes;
    // What the kit and the DGN library warned of meanwhile (after installConversionWarnings).
    std::vector<std::string> warnings;
    // A design read in part: what was left out. The bytes show what was read.
    bool partial = false;
    std::vector<std::string> streamsLeftOut;
    // Records read after a repair of their damage (each kind told in the warnings).
    bool repaired = false;
};

// The model index names no model of the design.
class ModelIndexError : public OdError {
public:
    explicit ModelIndexError(const OdString& text) : OdError(eInvalidInput, text) {}
};

// Errors are the kit's OdError: a missing or unreadable file 57, a damaged design 5, a file that
// is no compound file 57 naming the V7 reader module while that is missing, a model index past
// the models ModelIndexError, a page or picture too large for the devices 5.
ConversionResult convert_dgn_to_svg(const std::string& path, const ConversionOptions& options = {});
ConversionResult convert_dgn_to_pdf(const std::string& path, const ConversionOptions& options = {});
ConversionResult convert_dgn_to_raster(const std::string& path, const ConversionOptions& options = {});

// The number of models the design holds (read as the conversions read it).
unsigned countDesignModels(const std::string& path);

// Routes the kit's warnings, process-wide, to the conversion running on the calling thread (and
// nowhere outside one). Called once before conversions start.
void installConversionWarnings();

// The host application services of the conversions: the DGN search, then names of kinds 4 and 5
// (references, rasters) against the design's own folder. One process-wide object.
class MyDgHostAppServices : public OdDgHostAppServices {
public:
    static MyDgHostAppServices& instance();
    OdString locateFile(const OdString& fileName, OdDgDatabase* database, int kind) override;
};

}  // namespace dgn
