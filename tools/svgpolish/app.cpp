#include "app.h"

#include "command_line.h"
#include "svgpolish/common/xml_text.h"

#include <xercesc/dom/DOMException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <ostream>

namespace svgpolish {

int runSvgpolish(int argc, const char* const* argv, const PipelineHooks& hooks, std::ostream& out,
                 std::ostream& err) {
    const std::optional<CommandLine> cl = parseCommandLine(argc, argv);
    if (!cl) {
        writeUsage(out, argc > 0 && argv[0] ? argv[0] : "");
        return 1;
    }

    SvgDocumentProcessor processor(out, err);
    processor.glyphPass = hooks.glyphPass;
    processor.recompressImage = hooks.recompressImage;

    if (cl->embedRasterImages) {
        if (!processor.embedRasterImages(cl->source)) return 0;
        if (!processor.anyImageEmbedded()) {
            processor.copyFile(cl->source, cl->target);
            return 0;
        }
        // The linked files go only once the page that now carries them is safely on disk.
        if (!processor.save(cl->target)) return 2;
        processor.deleteEmbeddedFiles();
        return 0;
    }

    if (!processor.loadAndOptimize(cl->source, cl->mode)) return 0;
    if (cl->watermarkFile && hooks.watermark) {
        // The step reports its own failures; anything it lets escape still ends the run without
        // a target rather than with a crash.
        int code = 2;
        try {
            code = hooks.watermark(processor.document(), *cl->watermarkFile);
        } catch (const xercesc::XMLException& e) {
            err << "Error applying watermark: " << toUtf8(e.getMessage()) << '\n';
        } catch (const xercesc::DOMException& e) {
            err << "Error applying watermark: " << toUtf8(e.getMessage()) << '\n';
        } catch (const std::exception& e) {
            err << "Error applying watermark: " << e.what() << '\n';
        }
        if (code != 0) return code;
    }
    return processor.save(cl->target) ? 0 : 2;
}

}  // namespace svgpolish
