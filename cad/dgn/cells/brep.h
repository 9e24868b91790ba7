#pragma once
// B-rep bodies of cells. Smart solids, smart surfaces and feature solids keep the bytes of a solid
// modeler's body: in the cell's own store components, in components that are store headers, or
// in a store element a dependency linkage names. The DGN library never reads those bytes; the
// modeler module "TG_ModelerGeometry" does, through its class "OdDgModelerGeometryCreator",
// which turns them into bodies that draw themselves. Without the module every such cell draws
// its stored wireframe components.
//
//   OdDgBRepEntityPE::cast(cell)->getBRepData(cell, stream)   the body bytes of a cell
//   dgn::runCellBodyStep(cell, draw)                          the body step of the 3D cell draw
//
// The modeler is looked up afresh at every use (nothing is cached), so a module that comes or
// goes between two draws is seen.

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/rx_module.h"
#include "cadkit/rx_object.h"
#include "cadkit/stream_buf.h"
#include "../classes/rx_family.h"

class OdDgElement;
class OdDgView;
class OdDgModelerGeometry;
typedef OdSmartPtr<OdDgModelerGeometry> OdDgModelerGeometryPtr;
typedef OdArray<OdDgModelerGeometryPtr> OdDgModelerGeometryPtrArray;

// A body of the modeler: draws itself, tells and writes its format.
class OdDgModelerGeometry : public OdRxObject {
    ODDG_RX_FAMILY(OdDgModelerGeometry, IFACE)
    virtual void drawBody(OdGiWorldDraw* draw) const = 0;
    // The body's format number (left as it was when the body sets none).
    virtual void getFormat(OdUInt32& format) const = 0;
    // The body in the given format into the stream; the format may come back changed.
    virtual OdResult writeBody(OdStreamBuf* out, OdUInt32& format) const = 0;
};

// The modeler's body factory.
class OdDgModelerGeometryCreator : public OdRxObject {
    ODDG_RX_FAMILY(OdDgModelerGeometryCreator, IFACE)
    // Bodies from a stream at position 0 appended to `bodies`; 0 when they were read.
    virtual OdResult readBodies(OdDgModelerGeometryPtrArray& bodies, OdStreamBuf* in) const = 0;
};
typedef OdSmartPtr<OdDgModelerGeometryCreator> OdDgModelerGeometryCreatorPtr;

// The protocol extension of the elements that may hold a body (3D cells and their kin).
class OdDgBRepEntityPE : public OdRxObject {
    ODDG_RX_FAMILY(OdDgBRepEntityPE, STATIC)
    enum BRepKind { kNoBody = 0, kSmartSolid = 1, kSmartSurface = 2, kFeatureSolid = 3 };

    // The kind by the element's linkages and name: 3 with a B-rep linkage (21038) and a 21033
    // linkage, or the name "Feature Solid"; 1 "Smart Solid", "SMSLD"; 2 "Smart Surface",
    // "SMSURF" (any case; the short names with trailing blanks only when they start exactly so);
    // 0 for every other element.
    virtual int getBrepType(const OdDgElement* element) const;
    // The format number of the element's body; 0 without a body (or without the modeler).
    virtual OdUInt32 getBodyFormat(const OdDgElement* element) const;
    // The body bytes into the stream, from the first source that has them: a store element named
    // by a dependency linkage, a store component of the element, the cell's own store data.
    // 0 written, 4 no B-rep kind, 8 a source was found but empty, 26 no source at all.
    virtual OdResult getBRepData(const OdDgElement* element, OdStreamBuf* out) const;
    // The element's body written in `format`: 3 when that is not the body's own format (the
    // stream untouched), 5 without a body, else the body's answer.
    virtual OdResult writeBody(const OdDgElement* element, OdUInt32 format, OdStreamBuf* out) const;
    // Makes the 3D cell a smart solid holding the bytes: a B-rep linkage, the name "Smart Solid"
    // and one store component. 5 for an element that is no 3D cell or no bytes.
    virtual OdResult setBody(OdDgElement* cell, const OdBinaryData& data) const;
    // The scale from body units to the element's: the B-rep linkage's value (1 when it is 0 or
    // less, or missing), times the model's body extent (2^32 - 1 when unset) / 1000 × factor.
    virtual double getBodyScale(const OdDgElement* element, double factor) const;
    // Whether a feature solid's body, placed, agrees with the element's extents within 10 % of
    // their size on every bound. True for other kinds, without the modeler, without data or when
    // either extents are not valid. The view is read, never changed.
    virtual bool isBodyConsistent(const OdDgElement* element, const OdGeMatrix3d& placement,
                                  const OdDgView* view) const;
    // Makes the 3D cell a smart solid of the stream's bytes and gives it the wireframe the modeler
    // draws of it (lines), when the modeler is there. 5 for an element that is no 3D cell.
    virtual OdResult createSmartSolid(OdDgElement* cell, OdStreamBuf* stream) const;
};

namespace dgn {

// The modeler's body factory, looked up now: the module "TG_ModelerGeometry" loaded silently and
// the class "OdDgModelerGeometryCreator" of the class dictionary made into a factory. No factory
// when the module or the class is missing or the class makes nothing; a dictionary entry that is
// no class, or an instance that is no factory, is OdError 63. The module stays loaded while the
// object lives.
class Modeler {
public:
    Modeler();
    ~Modeler();
    Modeler(const Modeler&) = delete;
    Modeler& operator=(const Modeler&) = delete;
    OdDgModelerGeometryCreator* creator() const { return creator_.get(); }

private:
    void release();
    OdRxModulePtr module_;
    OdDgModelerGeometryCreatorPtr creator_;
};

// The first body read from the bytes; null without the modeler, bytes or bodies.
OdDgModelerGeometryPtr createBodyFromData(const OdBinaryData& data);
// The element's body from where its kind keeps it; null without one.
OdDgModelerGeometryPtr getElementBody(const OdDgElement* element);

// What the body step of the 3D cell draw leaves to the draw: endDraw (the draw ends and answers
// true: nothing else of the cell is drawn), bodyDrawn, and whether the components are drawn.
struct BodyStep {
    bool endDraw = false;
    bool bodyDrawn = false;
    bool drawComponents = true;
};
// The body of a B-rep cell drawn into the world draw, placed by the cell's origin,
// transformation and body scale. A cell without a B-rep kind answers the default; without the
// modeler or without a body the components are to be drawn (and one warning per process says
// why).
BodyStep runCellBodyStep(const OdDgElement* cell, OdGiWorldDraw* draw);
// The body step's warnings (one per reason and process) may come again: for tests.
void forgetBodyWarnings();

// 1 / (working units per UOR) of the element's model (its outermost owner, else the active
// model); 1 without one.
double reciprocalWorkingUnitFactor(const OdDgElement* element);
// translation(origin) × transformation × scaling(scale) of a 3D cell; the scaling alone for any
// other element.
OdGeMatrix3d bodyPlacement(const OdDgElement* cell, double scale);
// Whether each of the six bounds of b lies within factor × a's size along its axis of a's.
bool extentsAlmostEqual(const OdGeExtents3d& a, const OdGeExtents3d& b, double factor);

// What the drawable draws, as line components of the cell (in the world coordinates the draw
// reaches, so a body drawn under its placement gives lines where the body is): a polyline one
// line per pair of neighbouring points, circles, arcs (as far as they sweep, closed as their arc
// type says) and curves sampled first. Surfaces, texts and images give nothing. Answers the
// number of lines added.
OdUInt32 addWires(OdDgElement* cell, const OdGiDrawable* drawable);

}  // namespace dgn
