// dgn-inspect export: a model converted as the CAD service converts it, to SVG, PDF or PNG by the
// output's extension.

#include <cstdio>
#include <fstream>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

// The exit status is 1 for wrong arguments, 2 for a missing input or an output that can't be
// written, 3 for a failed conversion, 4 for a partial or repaired one, else 0.
int exportDesign(const Args& args) {
    if (args.size() < 2 || args.size() > 3) return 1;
    const std::string& in = args[0];
    const std::string& out = args[1];
    // The last four characters, compared as they are: "a.svg" gives ".svg", while "a.SVG" or a
    // bare ".svg" matches no format and returns 1.
    const std::string ext = out.size() > 4 ? out.substr(out.size() - 4) : std::string();
    ConversionOptions options;
    if (args.size() == 3) {
        try {
            options.modelIndex = std::stoi(args[2]);
        } catch (const std::exception&) {
            return 1;
        }
        if (options.modelIndex < 0) return 1;
    }
    installConversionWarnings();
    ConversionResult result;
    try {
        if (ext == ".svg")
            result = convert_dgn_to_svg(in, options);
        else if (ext == ".pdf")
            result = convert_dgn_to_pdf(in, options);
        else if (ext == ".png")
            result = convert_dgn_to_raster(in, options);
        else
            return 1;
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: %s: %s\n", in.c_str(), e.description().toUtf8().c_str());
        std::printf("error=%d\n", static_cast<int>(e.code()));
        return e.code() == eFileNotFound ? 2 : 3;
    }
    for (const std::string& w : result.warnings) std::fprintf(stderr, "dgn-inspect: warning: %s\n", w.c_str());
    // The output is opened only after the conversion succeeded, so a failed one leaves an existing
    // file untouched.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    // The flush brings a write error out here, where it can still change the exit status.
    if (!file.write(result.bytes.data(), std::streamsize(result.bytes.size())) || !file.flush()) {
        std::fprintf(stderr, "dgn-inspect: cannot write %s\n", out.c_str());
        return 2;
    }
    std::printf("exported bytes=%zu%s\n", result.bytes.size(), result.partial ? " partial" : "");
    // A repaired design also returns 4, though the line above marks only a partial one.
    return result.partial || result.repaired ? 4 : 0;
}

}  // namespace dgn::inspect
