/*
 * Provides the shared base behaviour of the drawing interface layer: runtime class descriptors,
 * packed colour and transparency values, and default drawing and context operations. A draw call
 * on a drawable goes first through the overrules that apply to it, and each overrule's base
 * version hands the call on until the drawable's own sub-method ends the chain. Text measurement
 * and style loading are reached through two process-wide function pointers that another layer
 * installs. Without a measurer text measurement throws, while style loading without a loader does
 * nothing.
 */
#include <atomic>
#include <cmath>

#include "cadkit/gi_color.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/gi_traits.h"
#include "cadkit/rx_init.h"

// ---- classes ----

#define CADKIT_GI_CLASS(Name)                       \
    namespace {                                     \
    OdRxClass* g_gi_##Name = nullptr;               \
    }                                               \
    OdRxClass* Name::desc() { return g_gi_##Name; } \
    OdRxClass* Name::isA() const { return g_gi_##Name; }

// Each use defines one descriptor pointer that starts null and is reached through the class table
// below, so desc() and isA() return null until that pointer has been filled.
CADKIT_GI_CLASS(OdGiDrawable)
CADKIT_GI_CLASS(OdGiDrawableOverrule)
CADKIT_GI_CLASS(OdGiDrawableTraits)
CADKIT_GI_CLASS(OdGiSubEntityTraits)
CADKIT_GI_CLASS(OdGiLayerTraits)
CADKIT_GI_CLASS(OdGiLinetypeTraits)
CADKIT_GI_CLASS(OdGiDgLinetypeTraits)
CADKIT_GI_CLASS(OdGiViewportTraits)
CADKIT_GI_CLASS(OdGiMaterialTraits)
CADKIT_GI_CLASS(OdGiLightTraits)
CADKIT_GI_CLASS(OdGiStandardLightTraits)
CADKIT_GI_CLASS(OdGiDistantLightTraits)
CADKIT_GI_CLASS(OdGiPointLightTraits)
CADKIT_GI_CLASS(OdGiSpotLightTraits)
CADKIT_GI_CLASS(OdGiTextStyleTraits)
CADKIT_GI_CLASS(OdGiGeometry)
CADKIT_GI_CLASS(OdGiWorldGeometry)
CADKIT_GI_CLASS(OdGiViewportGeometry)
CADKIT_GI_CLASS(OdGiContext)
CADKIT_GI_CLASS(OdGiDefaultContext)
CADKIT_GI_CLASS(OdGiWorldDraw)
CADKIT_GI_CLASS(OdGiViewportDraw)
CADKIT_GI_CLASS(OdGiViewport)
CADKIT_GI_CLASS(OdGiRasterImage)
#undef CADKIT_GI_CLASS

namespace {
// Each row gives the class name, the address of its descriptor pointer and the desc function of
// its base. The base is a function rather than a pointer value because the descriptors are still
// null when the table is built. A base that belongs to this table stands above the classes derived
// from it; keep that order when adding a row, and keep the null row last as the end mark.
const cadkit::detail::LayerClass kGiClasses[] = {
    {u"OdGiDrawable", &g_gi_OdGiDrawable, &OdRxObject::desc, nullptr},
    {u"OdGiDrawableOverrule", &g_gi_OdGiDrawableOverrule, &OdRxOverrule::desc, nullptr},
    {u"OdGiDrawableTraits", &g_gi_OdGiDrawableTraits, &OdRxObject::desc, nullptr},
    {u"OdGiSubEntityTraits", &g_gi_OdGiSubEntityTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiLayerTraits", &g_gi_OdGiLayerTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiLinetypeTraits", &g_gi_OdGiLinetypeTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiDgLinetypeTraits", &g_gi_OdGiDgLinetypeTraits, &OdGiLinetypeTraits::desc, nullptr},
    {u"OdGiViewportTraits", &g_gi_OdGiViewportTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiMaterialTraits", &g_gi_OdGiMaterialTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiLightTraits", &g_gi_OdGiLightTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiStandardLightTraits", &g_gi_OdGiStandardLightTraits, &OdGiLightTraits::desc, nullptr},
    {u"OdGiDistantLightTraits", &g_gi_OdGiDistantLightTraits, &OdGiStandardLightTraits::desc, nullptr},
    {u"OdGiPointLightTraits", &g_gi_OdGiPointLightTraits, &OdGiStandardLightTraits::desc, nullptr},
    {u"OdGiSpotLightTraits", &g_gi_OdGiSpotLightTraits, &OdGiPointLightTraits::desc, nullptr},
    {u"OdGiTextStyleTraits", &g_gi_OdGiTextStyleTraits, &OdGiDrawableTraits::desc, nullptr},
    {u"OdGiGeometry", &g_gi_OdGiGeometry, &OdRxObject::desc, nullptr},
    {u"OdGiWorldGeometry", &g_gi_OdGiWorldGeometry, &OdGiGeometry::desc, nullptr},
    {u"OdGiViewportGeometry", &g_gi_OdGiViewportGeometry, &OdGiWorldGeometry::desc, nullptr},
    {u"OdGiContext", &g_gi_OdGiContext, &OdRxObject::desc, nullptr},
    {u"OdGiDefaultContext", &g_gi_OdGiDefaultContext, &OdGiContext::desc, nullptr},
    {u"OdGiWorldDraw", &g_gi_OdGiWorldDraw, &OdRxObject::desc, nullptr},
    {u"OdGiViewportDraw", &g_gi_OdGiViewportDraw, &OdGiWorldDraw::desc, nullptr},
    {u"OdGiViewport", &g_gi_OdGiViewport, &OdRxObject::desc, nullptr},
    {u"OdGiRasterImage", &g_gi_OdGiRasterImage, &OdRxObject::desc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// The bool exists only so that its initialiser hands over the table during static initialisation,
// with no explicit call needed.
[[maybe_unused]] const bool gGiClassesAdded = cadkit::detail::addLayerClasses(kGiClasses);

// Both hooks are constant-initialised to null, so a setter that runs from another file's static
// initialiser is not overwritten later.
std::atomic<cadkit::detail::TextMeasurer> gTextMeasurer{nullptr};
std::atomic<cadkit::detail::StyleLoader> gStyleLoader{nullptr};
}  // namespace

// ---- colours ----

const OdCmEntityColor OdCmEntityColor::kByLayerColor(OdCmEntityColor::kByLayer);
const OdCmEntityColor OdCmEntityColor::kByBlockColor(OdCmEntityColor::kByBlock);
const OdCmEntityColor OdCmEntityColor::kNoneColor(OdCmEntityColor::kNone);

// The method sits in the top byte. A stored kByACI is reported as kByDgnIndex, so callers have a
// single indexed method to test for.
OdCmEntityColor::ColorMethod OdCmEntityColor::colorMethod() const {
    const auto method = ColorMethod(value_ >> 24);
    return method == kByACI ? kByDgnIndex : method;
}

// Changes the method and keeps only the low bits that still mean something under it. With low bits
// 0x123456, kByLayer leaves 0, an indexed method leaves 0x3456, and the remaining methods leave
// all 24 bits.
void OdCmEntityColor::setColorMethod(ColorMethod method) {
    switch (method) {
        case kByLayer:
        case kByBlock:
        case kNone: value_ = OdUInt32(method) << 24; break;
        case kByACI:
        case kByDgnIndex: value_ = (OdUInt32(kByDgnIndex) << 24) | (value_ & 0xFFFF); break;
        default: value_ = (OdUInt32(method) << 24) | (value_ & 0xFFFFFF); break;
    }
}

// Red is the highest of the three colour bytes: (255, 128, 0) gives the low 24 bits 0xFF8000. Any
// previous method is replaced by kByColor.
void OdCmEntityColor::setRGB(OdUInt8 r, OdUInt8 g, OdUInt8 b) {
    value_ = (OdUInt32(kByColor) << 24) | (OdUInt32(r) << 16) | (OdUInt32(g) << 8) | b;
}
// The single-channel setters go through setRGB, so they also switch the method to kByColor, even
// on a colour that was by layer or indexed.
void OdCmEntityColor::setRed(OdUInt8 r) { setRGB(r, green(), blue()); }
void OdCmEntityColor::setGreen(OdUInt8 g) { setRGB(red(), g, blue()); }
void OdCmEntityColor::setBlue(OdUInt8 b) { setRGB(red(), green(), b); }
// Replaces the whole value; a 16-bit index cannot reach the method byte.
void OdCmEntityColor::setColorIndex(OdUInt16 index) { value_ = (OdUInt32(kByDgnIndex) << 24) | index; }

// The alpha byte survives only under kByAlpha. Switching to another method clears it, so switching
// back afterwards yields alpha 0.
void OdCmTransparency::setMethod(transparencyMethod method) {
    value_ = method == kByAlpha ? (OdUInt32(kByAlpha) << 24) | (value_ & 0xFF) : OdUInt32(method) << 24;
}

// Clamping comes before the conversion so that the rounded result fits in a byte. Halves round
// away from zero: 0.5 becomes 127.5 and is stored as 128.
void OdCmTransparency::setAlphaPercent(double fraction) {
    if (!(fraction >= 0.0)) fraction = 0.0;  // NaN too
    if (fraction > 1.0) fraction = 1.0;
    setAlpha(OdUInt8(std::lround(fraction * 255.0)));
}

// ---- plot styles ----

OdPsPlotStyleData::OdPsPlotStyleData() { color_.setRGB(255, 255, 255); }

// ---- drawables and overrules ----

OdUInt32 OdGiDrawable::setAttributes(OdGiDrawableTraits* traits) const {
    // The first overrule replaces the drawable's own method; subSetAttributes is then reached only
    // if the overrules pass the call on. worldDraw and viewportDraw dispatch the same way.
    OdRxOverruleChain<OdGiDrawableOverrule> chain(this);
    return chain.first() ? chain.first()->setAttributes(this, traits) : subSetAttributes(traits);
}

bool OdGiDrawable::worldDraw(OdGiWorldDraw* wd) const {
    OdRxOverruleChain<OdGiDrawableOverrule> chain(this);
    return chain.first() ? chain.first()->worldDraw(this, wd) : subWorldDraw(wd);
}

void OdGiDrawable::viewportDraw(OdGiViewportDraw* vd) const {
    OdRxOverruleChain<OdGiDrawableOverrule> chain(this);
    if (chain.first())
        chain.first()->viewportDraw(this, vd);
    else
        subViewportDraw(vd);
}

OdUInt32 OdGiDrawable::subSetAttributes(OdGiDrawableTraits*) const { return kDrawableNone; }
// A drawable that does not override this draws nothing and still reports true.
bool OdGiDrawable::subWorldDraw(OdGiWorldDraw*) const { return true; }
void OdGiDrawable::subViewportDraw(OdGiViewportDraw*) const {}
// The extents argument is left untouched, so callers must check the result before using it.
OdResult OdGiDrawable::getGeomExtents(OdGeExtents3d&) const { return eInvalidExtents; }

// The last overrule calls the sub-method directly. Calling subject->setAttributes here would build
// the chain again and recurse without end. An override that wants the normal behaviour calls this
// base version.
OdUInt32 OdGiDrawableOverrule::setAttributes(const OdGiDrawable* subject, OdGiDrawableTraits* traits) {
    if (auto* n = static_cast<OdGiDrawableOverrule*>(next())) return n->setAttributes(subject, traits);
    return subject->subSetAttributes(traits);
}

bool OdGiDrawableOverrule::worldDraw(const OdGiDrawable* subject, OdGiWorldDraw* wd) {
    if (auto* n = static_cast<OdGiDrawableOverrule*>(next())) return n->worldDraw(subject, wd);
    return subject->subWorldDraw(wd);
}

void OdGiDrawableOverrule::viewportDraw(const OdGiDrawable* subject, OdGiViewportDraw* vd) {
    if (auto* n = static_cast<OdGiDrawableOverrule*>(next()))
        n->viewportDraw(subject, vd);
    else
        subject->subViewportDraw(vd);
}

// ---- context ----

OdGiDrawablePtr OdGiContext::openDrawable(OdDbStub* id) {
    // A stub whose object is not present gives a null pointer; nothing is loaded here.
    if (!id || id->object.isNull()) return OdGiDrawablePtr();
    return OdGiDrawablePtr::query(id->object.get());
}

void OdGiContext::getDefaultTextStyle(OdGiTextStyle& style) {
    // Resets the whole style first, so no setting from the caller's earlier use survives.
    style = OdGiTextStyle();
    style.setTextSize(1.0);
}

void OdGiContext::textExtents(const OdGiTextStyle& style, const OdChar* text, int length, OdUInt32 flags,
                              OdGePoint3d& min, OdGePoint3d& max, OdGePoint3d* endPos) {
    // Read once into a local, so the null check and the call use the same function even if another
    // thread replaces the hook in between.
    const auto measurer = gTextMeasurer.load(std::memory_order_acquire);
    if (!measurer) throw OdError(eNotImplementedYet, OD_T("text measurement needs the fonts layer"));
    measurer(this, style, text, length, flags, min, max, endPos);
}

// The index or id is ignored: both lookups overwrite the data with a default plot style, whose
// colour is white.
void OdGiContext::plotStyleAt(int, OdPsPlotStyleData& data) const { data = OdPsPlotStyleData(); }
void OdGiContext::plotStyleById(OdDbStub*, OdPsPlotStyleData& data) const { data = OdPsPlotStyleData(); }

// ---- text styles and images ----

void OdGiTextStyle::setFont(const OdString& typeface, bool bold, bool italic, int charset, int pitchAndFamily) {
    typeface_ = typeface;
    bold_ = bold;
    italic_ = italic;
    charset_ = charset;
    pitch_ = pitchAndFamily;
}

void OdGiTextStyle::font(OdString& typeface, bool& bold, bool& italic, int& charset, int& pitchAndFamily) const {
    typeface = typeface_;
    bold = bold_;
    italic = italic_;
    charset = charset_;
    pitchAndFamily = pitch_;
}

void OdGiTextStyle::loadStyleRec(OdDbBaseDatabase* db) const {
    // A missing loader is not an error here, unlike the missing measurer in textExtents.
    if (const auto loader = gStyleLoader.load(std::memory_order_acquire)) loader(*this, db);
}

// Bytes per row, rounded up to the alignment. A row 10 pixels wide at 24 bits takes 240 bits, or
// 30 bytes, and becomes 32 with an alignment of 4.
OdUInt32 OdGiRasterImage::scanLineSize() const {
    // Widened before multiplying, so a large width times the depth does not wrap at 32 bits.
    const OdUInt64 bits = OdUInt64(pixelWidth()) * colorDepth();
    // An alignment of 0 counts as 1, which means no padding and avoids a division by zero below.
    const OdUInt64 align = scanLineAlignment() ? scanLineAlignment() : 1;
    const OdUInt64 bytes = (bits + 7) / 8;
    const OdUInt64 padded = (bytes + align - 1) / align * align;
    // Throws rather than return a truncated size, which would make a caller's row buffer too
    // small.
    if (padded > 0xFFFFFFFFull) throw OdError(eOutOfRange);
    return OdUInt32(padded);
}

namespace cadkit::detail {
// The release store pairs with the acquire load in textExtents, so whatever the installing thread
// set up beforehand is visible to the measurer's callers. Passing null removes the hook again.
void setTextMeasurer(TextMeasurer measurer) { gTextMeasurer.store(measurer, std::memory_order_release); }
void setStyleLoader(StyleLoader loader) { gStyleLoader.store(loader, std::memory_order_release); }
}  // namespace cadkit::detail
