// The public text classes: every operation reaches the EText2D or EText3D record; setters run the
// write check first and raise the override flags their property calls for.

#include <atomic>
#include <cmath>
#include <string_view>

#include "../elements/element_record.h"
#include "../elements/xattributes.h"
#include "../views/view.h"
#include "text/text_element.h"
#include "text/text_explode_service.h"
#include "text/text_property_members.h"

namespace {

// The override flag a boolean property's setter raises, or -1.
constexpr int raiseOf(std::string_view name) {
    using namespace dgn;
    // DGN_TEXT_BOOL_DEFINE looks a property up here at compile time, by the name the preprocessor
    // makes from its macro argument. The spelling must match exactly: a property renamed in only
    // one of the two places still compiles, but its setter stops raising the override.
    constexpr std::pair<std::string_view, int> raises[] = {
        {"UnderlineFlag", kOverride_UnderlineOverride},
        {"SlantFlag", kOverride_SlantOverride},
        {"BigFontFlag", kOverride_BigFontOverride},
        {"SubscriptFlag", kOverride_SubscriptOverride},
        {"SuperscriptFlag", kOverride_SuperscriptOverride},
        {"OverlineFlag", kOverride_OverlineOverride},
        {"BoldFlag", kOverride_BoldOverride},
        {"UnderlineStyleFlag", kOverride_UnderlineStyleOverride},
        {"OverlineStyleFlag", kOverride_OverlineStyleOverride},
        {"AuxFlagF", kOverride_AuxFlagFOverride},
        {"ColorFlag", kOverride_ColorOverride},
        {"SpacingModeCFlag", kOverride_SpacingModeCOverride},
        {"BackwardsFlag", kOverride_BackwardsOverride},
        {"UpsideDownFlag", kOverride_UpsideDownOverride},
    };
    for (const auto& [n, k] : raises)
        if (n == name) return k;
    // A property that is not in the table just has its value stored by the setter, with no
    // override flag raised.
    return -1;
}

// The properties of a text that a setter may change, marked changed.
TextPropertyBlock& writable(const OdDgElement* element) { return dgn::text::writableProperties<ETextBase>(element); }

// The sign is extended, so -1 becomes 0xFFFFFFFF, which lies beyond the end of the field list. One
// unsigned comparison with the size thus catches both negative and too large indices.
OdUInt32 widenIndex(OdInt16 index) { return static_cast<OdUInt32>(static_cast<OdInt32>(index)); }

// A refused font number returns before anything in the text changes, though the write check has
// already run by then. The number is stored as given, and the override is raised even when it
// equals the current font.
void setFont(const OdDgElement* element, OdUInt32 number) {
    OdDgElement::checkWriteAndRecord(element);
    if (dgn::text::fontRefused(element, number)) return;
    ETextBase* t = static_cast<ETextBase*>(element->impl());
    // The text is decoded in the font it was read with before the font changes.
    t->text();
    t->fontNumber = number;
    t->properties.setOverride(dgn::kOverride_FontOverride, true);
    t->propertiesChanged = true;
}

// The colour lives in two places. A text that refers to a style, meaning an id other than 0 and
// 0xFFFFFFFF, also records the colour in its properties and raises the override; a text without a
// style gets only the element's own colour index. That index is set in both cases.
void setColor(const OdDgElement* element, OdUInt32 color) {
    TextPropertyBlock& b = writable(element);
    if (b.TextStyleId != 0 && b.TextStyleId != 0xFFFFFFFFu) {
        b.Color = color;
        b.ColorFlag = true;
        b.setOverride(dgn::kOverride_ColorOverride, true);
    }
    static_cast<ETextBase*>(element->impl())->setColorIndex(color);
}

// An index out of range answers a default-constructed field, not an error, so a caller that must
// tell the two apart compares with the field count first.
EnterDataField fieldAt(const ETextBase* t, OdInt16 index) {
    const OdUInt32 i = widenIndex(index);
    return i < t->enterDataFields.size() ? t->enterDataFields[i] : EnterDataField();
}

// Replaces an existing field and never lengthens the list: with two fields, index 2 is already
// refused. Adding goes through addEnterDataField.
OdResult setField(const OdDgElement* element, OdInt16 index, const EnterDataField& field) {
    OdDgElement::checkWriteAndRecord(element);
    ETextBase* t = static_cast<ETextBase*>(element->impl());
    const OdUInt32 i = widenIndex(index);
    if (i >= t->enterDataFields.size()) return eInvalidInput;
    t->enterDataFields[i] = field;
    return eOk;
}

OdResult removeField(const OdDgElement* element, OdInt16 index) {
    OdDgElement::checkWriteAndRecord(element);
    ETextBase* t = static_cast<ETextBase*>(element->impl());
    const OdUInt32 i = widenIndex(index);
    if (i >= t->enterDataFields.size()) return eInvalidInput;
    // The fields behind the removed one move down by one, so indices a caller kept for them no
    // longer fit.
    t->enterDataFields.erase(t->enterDataFields.begin() + i);
    return eOk;
}

// The box comes from textBox() in the text's own axes. The product applies the rotation first and
// the translation to the origin second, so the text turns about its origin and not about the
// origin of the design. A 3D text takes its rotation from the quaternion, a 2D text from its angle
// about z.
OdResult extentsOf(const ETextBase* t, OdGeExtents3d& extents) {
    const OdGeMatrix3d turn =
        t->threeD() ? dgn::quaternionMatrix(t->quaternion) : OdGeMatrix3d::rotation(t->rotation, OdGeVector3d(0, 0, 1));
    extents = t->textBox();
    extents.transformBy(OdGeMatrix3d::translation(t->origin.asVector()) * turn);
    return eOk;
}

OdResult viewExtentsOf(const ETextBase* t, const OdDgElementId& viewId, OdGeExtents3d& extents) {
    // A view the text does not accept ends the call before extents is touched, so the caller's box
    // keeps its old content.
    if (!t->acceptsView(viewId)) return eInvalidExtents;
    // Only a 3D text with property bit 12 depends on the view's rotation. The others, and a text
    // whose view cannot be opened, get the same box as computeExtents.
    if (!t->threeD() || !t->propertiesBit(12)) return extentsOf(t, extents);
    const OdDgViewPtr view = dgn::openView(viewId);
    if (!view) return extentsOf(t, extents);
    // A view-independent text faces the view: its box is turned back by the view's rotation (the
    // camera's while the camera is on) before its own rotation places it.
    const OdGeMatrix3d viewRotation = view->getUseCameraFlag() ? view->getCameraRotation() : view->getRotation();
    extents = t->textBox();
    extents.transformBy(OdGeMatrix3d::translation(t->origin.asVector()) * dgn::quaternionMatrix(t->quaternion) *
                        viewRotation.inverse());
    return eOk;
}

// The source's record written through a converting filer and read into the new text, with the
// source's X-attributes.
void convertRecord(const OdDgElement* source, OdDgElement* target, int filerType) {
    // The target gets the source's database before the record is read into it.
    target->impl()->setDatabase(source->impl()->database());
    // The conversion happens entirely while writing: filerType selects 2D to 3D or the reverse,
    // and the bytes are then read as an ordinary file record. What the filer needs from the source
    // must therefore be set on it before this call.
    const OdBinaryData record = dgn::writeElementRecord(source, filerType);
    dgn::readElementRecord(target, record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    ETextBase* out = static_cast<ETextBase*>(target->impl());
    // Zeroed after the read, so that an id the record brought along does not stay on the new
    // element.
    out->header().elementId = 0;
    OdDgXAttributePtrArray list;
    static_cast<const ETextBase*>(source->impl())->getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) out->addXAttribute(x->getHandlerId(), x.get());
}

}  // namespace

// Defines the getter and setter of one boolean property for class C. raiseOf runs at compile time
// on the property's name. For UnderlineFlag the setter stores the value and raises
// kOverride_UnderlineOverride; it does so for false as well as true, since the override records
// that the property was set, not which value it has. The setter reaches the block through
// writable(), which also marks it changed.
#define DGN_TEXT_BOOL_DEFINE(C, N)                                        \
    bool C::get##N() const { return textImpl()->properties.N; }           \
    void C::set##N(bool on) {                                             \
        TextPropertyBlock& b = writable(this);                            \
        b.N = on;                                                         \
        if constexpr (raiseOf(#N) >= 0) b.setOverride(raiseOf(#N), true); \
    }
// The property list passes three arguments for each entry; W and B are accepted to fit it and do
// not affect these members.
#define DGN_TEXT_BOOL_DEFINE_2D(N, W, B) DGN_TEXT_BOOL_DEFINE(OdDgText2d, N)
#define DGN_TEXT_BOOL_DEFINE_3D(N, W, B) DGN_TEXT_BOOL_DEFINE(OdDgText3d, N)
#define DGN_TEXT_OVERRIDE_DEFINE_2D(N, K) DGN_TEXT_OVERRIDE_MEMBERS_DEFINE(OdDgText2d, ETextBase, textImpl, N, K)
#define DGN_TEXT_OVERRIDE_DEFINE_3D(N, K) DGN_TEXT_OVERRIDE_MEMBERS_DEFINE(OdDgText3d, ETextBase, textImpl, N, K)

// Defines the members that the 2D and 3D text share, so a change here reaches both classes. The
// multiplier accessors do not deal in the stored number: the getters answer the character width
// and height, and the setters divide by 0.006 before storing, so a height of 0.6 is kept as 100.
// Those two setters also raise the width or height override, while setTextLength and setTextHeight
// change a plain field after the write check.
#define DGN_TEXT_DEFINE(C)                                                                                             \
    DGN_TEXT_PROPERTY_MEMBERS_DEFINE(C, ETextBase, textImpl)                                                           \
    OdString C::getText() const { return textImpl()->text(); }                                                         \
    void C::setText(const OdString& text) {                                                                            \
        assertWriteEnabled();                                                                                          \
        textImpl()->setText(text);                                                                                     \
    }                                                                                                                  \
    OdUInt32 C::getFontEntryId() const { return textImpl()->fontNumber; }                                              \
    void C::setFontEntryId(OdUInt32 number) { setFont(this, number); }                                                 \
    OdUInt16 C::getJustification() const { return textImpl()->justification; }                                         \
    double C::getTextLength() const { return textImpl()->textLength; }                                                 \
    void C::setTextLength(double length) {                                                                             \
        assertWriteEnabled();                                                                                          \
        textImpl()->textLength = length;                                                                               \
    }                                                                                                                  \
    double C::getTextHeight() const { return textImpl()->textHeight; }                                                 \
    void C::setTextHeight(double height) {                                                                             \
        assertWriteEnabled();                                                                                          \
        textImpl()->textHeight = height;                                                                               \
    }                                                                                                                  \
    double C::getLengthMultiplier() const { return textImpl()->charWidth(); }                                          \
    void C::setLengthMultiplier(double width) {                                                                        \
        writable(this).setOverride(dgn::kOverride_WidthOverride, true);                                                \
        textImpl()->lengthMultiplier = width / 0.006;                                                                  \
    }                                                                                                                  \
    double C::getHeightMultiplier() const { return textImpl()->charHeight(); }                                         \
    void C::setHeightMultiplier(double height) {                                                                       \
        writable(this).setOverride(dgn::kOverride_HeightOverride, true);                                               \
        textImpl()->heightMultiplier = height / 0.006;                                                                 \
    }                                                                                                                  \
    OdUInt32 C::getEnterDataFieldCount() const { return OdUInt32(textImpl()->enterDataFields.size()); }                \
    EnterDataField C::getEnterDataField(OdInt16 index) const { return fieldAt(textImpl(), index); }                    \
    OdResult C::setEnterDataField(OdInt16 index, const EnterDataField& field) { return setField(this, index, field); } \
    OdResult C::addEnterDataField(const EnterDataField& field) {                                                       \
        assertWriteEnabled();                                                                                          \
        textImpl()->enterDataFields.push_back(field);                                                                  \
        return eOk;                                                                                                    \
    }                                                                                                                  \
    OdResult C::removeEnterDataField(OdInt16 index) { return removeField(this, index); }                               \
    OdUInt8 C::getAuxModeA() const { return textImpl()->properties.AuxModeA; }                                         \
    OdUInt8 C::getAuxModeB() const { return textImpl()->properties.AuxModeB; }                                         \
    OdUInt8 C::getAuxModeC() const { return textImpl()->properties.AuxModeC; }                                         \
    OdUInt8 C::getAuxModeD() const { return textImpl()->properties.AuxModeD; }                                         \
    OdUInt8 C::getAuxByteB() const { return textImpl()->properties.AuxByteB; }                                         \
    double C::getSlantAngle() const { return textImpl()->properties.SlantAngle; }                                      \
    double C::getUnderlineOffset() const { return textImpl()->properties.UnderlineOffset; }                            \
    double C::getOverlineOffset() const { return textImpl()->properties.OverlineOffset; }                              \
    OdUInt32 C::getAuxValue() const { return textImpl()->properties.AuxValue; }                                        \
    OdUInt32 C::getBigFont() const { return textImpl()->properties.BigFont; }                                          \
    OdUInt32 C::getBackgroundBorderLineStyle() const { return textImpl()->properties.BackgroundBorderLineStyle; }      \
    OdUInt32 C::getBackgroundBorderLineWeight() const { return textImpl()->properties.BackgroundBorderLineWeight; }    \
    OdUInt32 C::getBackgroundBorderColor() const { return textImpl()->properties.BackgroundBorderColor; }              \
    OdUInt32 C::getBackgroundFillColor() const { return textImpl()->properties.BackgroundFillColor; }                  \
    OdUInt32 C::getTextStyleId() const { return textImpl()->properties.TextStyleId; }                                  \
    OdUInt32 C::getUnderlineColor() const { return textImpl()->properties.UnderlineColor; }                            \
    OdUInt32 C::getUnderlineLineStyle() const { return textImpl()->properties.UnderlineLineStyle; }                    \
    OdUInt32 C::getUnderlineLineWeight() const { return textImpl()->properties.UnderlineLineWeight; }                  \
    OdUInt32 C::getOverlineColor() const { return textImpl()->properties.OverlineColor; }                              \
    OdUInt32 C::getOverlineLineStyle() const { return textImpl()->properties.OverlineLineStyle; }                      \
    OdUInt32 C::getOverlineLineWeight() const { return textImpl()->properties.OverlineLineWeight; }                    \
    double C::getAuxLength() const { return textImpl()->properties.AuxLength; }                                        \
    OdUInt32 C::getColorIndex() const { return dgn::text::colorOf(textImpl()); }                                       \
    void C::setColorIndex(OdUInt32 color) { setColor(this, color); }                                                   \
    OdResult C::computeExtents(OdGeExtents3d& extents) const { return extentsOf(textImpl(), extents); }                \
    OdResult C::computeViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const {                        \
        return viewExtentsOf(textImpl(), viewId, extents);                                                             \
    }

namespace {
// A plain pointer that is neither owned nor deleted here: the service must outlive its
// registration. Null, the starting value, means that no service is set, and each user of it below
// has its own answer for that case.
std::atomic<const dgn::TextDrawService*> gTextDrawService{nullptr};
}  // namespace

void dgn::setTextDrawService(const TextDrawService* service) { gTextDrawService = service; }
const dgn::TextDrawService* dgn::textDrawService() { return gTextDrawService; }

namespace {
// Held apart from the drawing service, so either can be set without the other. The same rule of
// ownership applies.
std::atomic<const dgn::TextExplodeService*> gTextExplodeService{nullptr};
}  // namespace

void dgn::setTextExplodeService(const TextExplodeService* service) { gTextExplodeService = service; }
const dgn::TextExplodeService* dgn::textExplodeService() { return gTextExplodeService; }

// The service pointer is loaded once into a local, so the null test and the call see the same
// value even if the registration changes in between. Without a service subWorldDraw draws nothing
// and answers true, and subViewportDraw does nothing.
#define DGN_TEXT_DRAW_DEFINE(C)                                           \
    bool C::subWorldDraw(OdGiWorldDraw* worldDraw) const {                \
        const dgn::TextDrawService* service = dgn::textDrawService();     \
        return service ? service->drawText(this, worldDraw) : true;       \
    }                                                                     \
    void C::subViewportDraw(OdGiViewportDraw* viewportDraw) const {       \
        if (const dgn::TextDrawService* service = dgn::textDrawService()) \
            service->drawTextInViewport(this, viewportDraw);              \
    }

// Without the text area's explode service a text explodes as any graphics element does.
#define DGN_TEXT_EXPLODE_DEFINE(C)                                              \
    OdResult C::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {      \
        if (const dgn::TextExplodeService* service = dgn::textExplodeService()) \
            return service->explodeText(this, entitySet);                       \
        return OdDgGraphicsElement::doExplodeToElements(entitySet);             \
    }

// Answers false without a drawing service, and otherwise what the service answers, so false alone
// does not tell a caller which of the two happened.
#define DGN_TEXT_STYLE_DEFINE(C)                                      \
    bool C::applyTextStyle(const OdDgElementId& styleId) {            \
        const dgn::TextDrawService* service = dgn::textDrawService(); \
        return service && service->applyTextStyle(this, styleId);     \
    }

// Each macro is expanded once for each class. The definitions rely on both classes offering
// textImpl(), and they come after the file-local helpers and the service accessors because the
// expanded bodies call them.
DGN_TEXT_DEFINE(OdDgText2d)
DGN_TEXT_DEFINE(OdDgText3d)
DGN_TEXT_DRAW_DEFINE(OdDgText2d)
DGN_TEXT_DRAW_DEFINE(OdDgText3d)
DGN_TEXT_STYLE_DEFINE(OdDgText2d)
DGN_TEXT_STYLE_DEFINE(OdDgText3d)
DGN_TEXT_EXPLODE_DEFINE(OdDgText2d)
DGN_TEXT_EXPLODE_DEFINE(OdDgText3d)

OdGePoint2d OdDgText2d::getJustificationPoint() const {
    const dgn::TextDrawService* service = dgn::textDrawService();
    // Without a drawing service the text's origin stands in for the justification point. The 2D
    // form drops z from either answer.
    const OdGePoint3d p = service ? service->justificationPoint(this) : textImpl()->origin;
    return {p.x, p.y};
}
void OdDgText2d::setJustificationPoint(const OdGePoint2d& point) {
    assertWriteEnabled();
    // With no drawing service the point is not stored and the text stays where it was, although
    // the write check has run. The caller gets no result that would show this.
    if (const dgn::TextDrawService* service = dgn::textDrawService())
        service->setJustificationPoint(this, OdGePoint3d(point.x, point.y, 0.0));
}
OdGePoint3d OdDgText3d::getJustificationPoint() const {
    const dgn::TextDrawService* service = dgn::textDrawService();
    // The same fallback as in 2D, but with z kept.
    return service ? service->justificationPoint(this) : textImpl()->origin;
}
void OdDgText3d::setJustificationPoint(const OdGePoint3d& point) {
    assertWriteEnabled();
    // As in 2D, the call leaves the position alone when no service is set.
    if (const dgn::TextDrawService* service = dgn::textDrawService()) service->setJustificationPoint(this, point);
}
// Each list applies the given macro to its entries, once for 2D and once for 3D, so both classes
// get the same set of accessors. A boolean property whose setter should raise an override also
// needs its row in raiseOf.
DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_BOOL_DEFINE_2D)
DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_BOOL_DEFINE_3D)
DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_OVERRIDE_DEFINE_2D)
DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_OVERRIDE_DEFINE_3D)

double OdDgText2d::getRotation() const { return textImpl()->rotation; }
void OdDgText2d::setRotation(double angle) {
    assertWriteEnabled();
    textImpl()->rotation = angle;
}
OdGePoint2d OdDgText2d::getOrigin() const { return {textImpl()->origin.x, textImpl()->origin.y}; }
void OdDgText2d::setOrigin(const OdGePoint2d& origin) {
    assertWriteEnabled();
    // The record keeps a 3D point even for a 2D text, so z is set to 0 explicitly and no older
    // value stays behind.
    textImpl()->origin = OdGePoint3d(origin.x, origin.y, 0.0);
}

OdDgQuaternion OdDgText3d::getRotation() const { return textImpl()->quaternion; }
void OdDgText3d::setRotation(const OdDgQuaternion& q) {
    assertWriteEnabled();
    textImpl()->quaternion = q;
}
OdGePoint3d OdDgText3d::getOrigin() const { return textImpl()->origin; }
void OdDgText3d::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    textImpl()->origin = origin;
}

OdDgText3dPtr OdDgText2d::convertTo3d() const {
    ETextBase* t = textImpl();
    // Set before convertRecord, which writes the source's record: the 2D angle becomes a
    // quaternion about z. It is stored in the source's implementation object, not in its own
    // rotation, which does not change.
    t->convertedRotation = dgn::quaternionAboutZ(t->rotation);
    OdDgText3dPtr out = OdDgText3d::createObject();
    convertRecord(this, out.get(), OdDgFiler::k2dTo3dFiler);
    return out;
}

// Projects the text's axes onto the xy plane and folds the shortening into the multipliers. The
// source carries the scaled values only while its record is written and gets its own back
// afterwards. A text tilted by 60 degrees about x keeps its width, but its y axis shrinks to 0.5,
// so the 2D text has half the character height.
OdDgText2dPtr OdDgText3d::convertTo2d() const {
    ETextBase* t = textImpl();
    // Saved before the first scaling; both ways out of convertRecord, the normal return and the
    // exception, write these values back.
    const double keptLength = t->lengthMultiplier, keptHeight = t->heightMultiplier;
    const OdGeMatrix3d r = dgn::quaternionMatrix(t->quaternion);
    OdGeVector3d x = r * OdGeVector3d(1, 0, 0), y = r * OdGeVector3d(0, 1, 0);
    x.z = y.z = 0;
    // An x axis that is all but perpendicular to the plane leaves no usable direction and would
    // lead to a division by almost zero. The width multiplier then stays as it is, and the text
    // runs along (1,0,0).
    if (x.length() > 1e-10) {
        // The multiplier must be scaled before the next line brings x to length 1, because
        // afterwards the shortening is lost.
        t->lengthMultiplier *= x.length();
        x *= 1.0 / x.length();
    } else {
        x = OdGeVector3d(1, 0, 0);
    }
    // The counter-clockwise angle from one direction to the other, brought into the range from 0
    // up to but not including 2π. From (0,1) to (1,0) the difference is -π/2, so the answer is
    // 3π/2.
    const auto ccw = [](const OdGeVector3d& from, const OdGeVector3d& to) {
        double a = std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
        while (a < 0) a += 2 * M_PI;
        while (a >= 2 * M_PI) a -= 2 * M_PI;
        return a;
    };
    bool mirrored = false;
    if (y.length() > 1e-10) {
        t->heightMultiplier *= y.length();
        y *= 1.0 / y.length();
        // Normally y lies a quarter turn counter-clockwise from x. At half a turn or more the
        // projection shows the text from behind: turned by 180 degrees about x, y becomes (0,-1),
        // the angle is 3π/2 and the text counts as mirrored.
        mirrored = ccw(x, y) >= M_PI;
        // The projected axes need not be at right angles, so y is rebuilt as the exact
        // perpendicular of x on the side it was found on.
        y = mirrored ? OdGeVector3d(x.y, -x.x, 0) : OdGeVector3d(-x.y, x.x, 0);
    } else {
        y = OdGeVector3d(-x.y, x.x, 0);
    }
    // ccw measures from x back to (1,0,0), so the full turn less that angle is the direction of x
    // itself. For x = (0,1) that is 2π - 3π/2 = π/2; for x = (1,0) it is 2π, not 0.
    t->convertedAngle = 2 * M_PI - ccw(x, OdGeVector3d(1, 0, 0));
    OdDgText2dPtr out = OdDgText2d::createObject();
    try {
        convertRecord(this, out.get(), OdDgFiler::k3dTo2dFiler);
    } catch (...) {
        // The multipliers are put back before the exception goes on, so a failed conversion does
        // not leave the source with projected sizes.
        t->lengthMultiplier = keptLength;
        t->heightMultiplier = keptHeight;
        throw;
    }
    if (mirrored) {
        // The new text has only a rotation and cannot carry the flip, so its characters rise on
        // the other side of the baseline. Moving the origin one character height along y makes it
        // cover the same strip: with y = (0,-1) and height 2, an origin of (0,0) becomes (0,-2),
        // and the text reaches from -2 up to 0.
        ETextBase* o = out->textImpl();
        // Taken from the new text, whose height already includes the projection. It does not
        // depend on the source's multiplier, which is still the scaled one at this point.
        const double h = o->charHeight();
        o->origin = OdGePoint3d(o->origin.x + y.x * h, o->origin.y + y.y * h, 0.0);
    }
    t->lengthMultiplier = keptLength;
    t->heightMultiplier = keptHeight;
    return out;
}
