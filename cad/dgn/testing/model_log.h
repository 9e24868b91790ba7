#pragma once
// The drawing log of a design's default model as the kit's recorder writes it, for tests that
// compare what a model draws.

#include <string>

#include "cadkit/gi_recorder.h"
#include "database/database.h"
#include "draw/context.h"

namespace dgn::testing {

// "no default model" when the design has none.
inline std::string defaultModelLog(OdDgDatabase* db) {
    const OdDgElementPtr model = db->getDefaultModelId().openElement(OdDg::kForRead);
    if (!model) return "no default model";
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db);
    cadkit::record::GiRecorder recorder(&context);
    recorder.draw(model.get());
    context.setDatabase(nullptr);
    return recorder.log().toText();
}

}  // namespace dgn::testing
