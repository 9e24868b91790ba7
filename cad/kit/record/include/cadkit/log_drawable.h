#pragma once
// A drawing log replayed as a drawable: its records become calls on whatever world draw draws it
// (a recorder, a vectorizer, an extents collector), so that a kit sink can be tried on any log.
//
//   auto log = std::make_shared<const GiLog>(GiLog::fromText(text));
//   LogDrawable drawing(log);
//   OdGiBaseVectorizer vect;
//   vect.setContext(drawing.context());
//   for (const OdGiDrawable* d : drawing.drawables()) vect.draw(d);
//
// Each "draw … end" becomes a drawable of its own, drawn nested where it stood; "set" records set
// the traits, geometry records call the geometry, transforms and clips are pushed and popped. The
// log's layer and line-type lines become drawables its context opens by their handles, and its
// font lines the text styles of its text; an image without its pixels comes as an image of its size
// that has none (depth 0). Records no call gives (warnings, errors, queries, views, owner draws) are
// passed over. A malformed record is OdError(eInvalidInput) naming its line.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "cadkit/gi_log.h"

namespace cadkit::record {

// The text style a "font" line describes, its recorded face first (file, then family), not yet
// resolved to a font.
OdGiTextStyle fontLineStyle(const Record& fontLine);

class LogDrawable : public OdGiDrawable {
public:
    // The whole log: its top-level records.
    explicit LogDrawable(std::shared_ptr<const GiLog> log);
    // The same over the log's text, which is read a record at a time as it is drawn, so that a log
    // drawn once or twice is never held parsed whole. Only where the drawables start and end, their
    // top-level "draw" lines and the resource lines are read here (a text that is no log, or a
    // "draw" without its "end", is refused here); a malformed record is refused where it is drawn.
    explicit LogDrawable(std::shared_ptr<const std::string> logText);
    ~LogDrawable() override;

    // The context that opens the log's layers and line types (valid while this drawable lives).
    OdGiContext* context() const;
    // The log's top-level "draw" records as drawables (owned by this one), in log order.
    std::vector<const OdGiDrawable*> drawables() const;

    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    bool subWorldDraw(OdGiWorldDraw* worldDraw) const override;
    OdDbStub* id() const override { return id_; }
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

    struct Shared;

private:
    LogDrawable(Shared* shared, std::size_t first, std::size_t last, OdUInt32 flags, OdDbStub* id);

    // Held by the log's own drawable; the drawables inside it point at it.
    std::unique_ptr<Shared> owned_;
    Shared* shared_;
    std::size_t first_, last_;  // the records drawn, [first, last)
    OdUInt32 flags_ = 0;
    OdDbStub* id_ = nullptr;
};

}  // namespace cadkit::record
