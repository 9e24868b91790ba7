#pragma once
// The explode of elements: an element draws itself, through its ordinary drawing, into an explode
// vectorizer that turns every primitive it receives into a new DGN element carrying the traits
// current at the call (lines, line strings, shapes, arcs, texts, meshes), and collects them.
//
//   OdStaticRxObject<OdGiDrawDgnElementForExplodeGeometry> vect;
//   OdRxObjectPtrArray parts;
//   OdResult rc = vect.explode(element, parts);   // 0, or 153 with `parts` unchanged
//
// The vectorizer is at once the kit's vectorizer, the DGN drawing context the element's drawing
// resolves its symbology against (bound to the element's database for the explode) and the
// conveyor the kit hands its geometry to. The kit hands every primitive over in world
// coordinates, so the conveyor operations build their elements from world points and add them
// without the transform step; addElement's transform step serves elements built in model terms.
//
//   OdGiDrawDgnElementForExplodeGeometry        graphics elements in general: a nested element
//                                               whose transformed copy fails is exploded further
//   OdGiDrawBrepDgnElementForExplodeGeometry    B-rep cells: drawn for hide/shade (regen type 3)
//   OdGiDrawDgnTextForExplodeGeometry           texts: glyph shells become filled shapes
//   OdGiDrawDimensionDgnElementForExplode       dimensions: texts go into the dimension's node
//
// All four are abstract over the reference count: use them as OdStaticRxObject<...> on the stack,
// one per explode and thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "cadkit/db_overrules.h"
#include "cadkit/gi_vectorizer.h"
#include "draw/context.h"
#include "../elements/element.h"

class OdDgElement;
namespace dgn {
class ExplodeService;
}

namespace dgn::explode {

// Faces of 32767 or more vertices, grids of 32767 or more rows or columns and shells of more
// vertices than this are what a mesh element cannot hold.
constexpr OdInt32 kMaxMeshVertices = 32766;
// How deep nested drawables are followed before the rest is dropped with a warning.
constexpr int kMaxNestedDepth = 64;

// One vertex of a mesh face loop, as a fresh record has it.
struct FaceLoopVertex {
    OdInt32 vertexIndex = 0;
    OdInt32 colorIndex = -1;                       // -1: none
    double red = -1.0, green = -1.0, blue = -1.0;  // 0 to 1; -1: none
    OdGeVector3d normal = OdGeVector3d(0, 0, 1);
    OdGePoint2d texture;
    OdUInt8 visibleEdge = 1;
};

// The face-loop mesh an explode builds from a shell or a mesh grid: its vertices in order, its
// options and one list of records per face loop.
struct FaceLoopMesh {
    bool colorIndexLoops = false;
    bool trueColorLoops = false;
    bool normalLoops = false;
    std::vector<OdGePoint3d> vertices;
    std::vector<std::vector<FaceLoopVertex>> faces;
};

// A face-loop mesh becomes an OdDgMeshFaceLoops element, unless this sink is set: then it goes to
// the sink instead (the tests read it there). Null removes it. Not synchronised: set it before
// explodes run.
typedef std::function<void(const FaceLoopMesh& mesh)> FaceLoopMeshSink;
void setFaceLoopMeshSink(FaceLoopMeshSink sink);
// The mesh as an element: its points, its faces with their edge visibility, colours and normals,
// stored into its matrices. OdError 5 for a face naming a vertex it does not have.
OdDgElementPtr makeFaceLoopMeshElement(const FaceLoopMesh& mesh);

// The font number of a text style's font for a new text: a resource font by its file name in the
// font table; any other by its file name (the typeface when `useTypeface` and it has none) with
// the folder cut, upper-cased and ".SHX" then ".TTF" removed, matched upper-cased against the
// font table's names in table order. 0 without database, font table or match.
OdUInt32 fontEntryFor(OdDgDatabase* database, const OdGiTextStyle& style, bool useTypeface);
// The upper-cased name that lookup compares ("C:\Fonts\Arial.ttf" -> "ARIAL").
OdString fontLookupName(const OdString& fileName);
// "%%" doubled, as a raw 2D text stores it.
OdString doublePercents(const OdString& text);

// The explode through the general geometry vectorizer, for any element (callers that want the
// drawn parts of an element with an explode of its own); 0 or 153.
OdResult explodeThroughDrawing(const OdDgElement* element, OdRxObjectPtrArray& out);
// The service the module installs for the graphics elements' default explode.
const ExplodeService& explodeService();

}  // namespace dgn::explode

class OdGiDrawDgnElementForExplode : public OdGiBaseVectorizer,
                                     public OdGiContextForDgDatabase,
                                     public OdGiGeometrySimplifier {
public:
    OdGiDrawDgnElementForExplode();
    ~OdGiDrawDgnElementForExplode() override;

    // ---- own operations ----
    // The drawable's world draw into the vectorizer (its viewport draw when that answers false).
    virtual void draw(const OdGiDrawable* drawable);
    // A drawable drawn inside the one being exploded: a DGN element is added as a copy placed by
    // the current model transform, or exploded further where the copy cannot be made (always for
    // "Explode before transform", for any failure where the class says so); anything else draws
    // the ordinary way. Nesting deeper than kMaxNestedDepth is dropped with a warning.
    virtual void drawNested(const OdGiDrawable* drawable, bool explodeOnlyBeforeTransform);
    // Placed by the current model transform when asked (in place, else a transformed copy, else
    // dropped), then the traits, then appended to the results.
    virtual void addElement(OdDgElementPtr element, bool applyTransform);
    virtual void addElementAsIs(OdDgElementPtr element);

    // The whole explode: 0 when `out` grew, else 153; any failure on the way is 153 and leaves
    // `out` as it was.
    OdResult explode(const OdDgElement* element, OdRxObjectPtrArray& out);
    // The current traits into a new graphics element: level, colour, weight, line style, line
    // style scale, material and fill linkages. Other elements are left alone.
    void applyTraits(OdDgElement* element) const;
    // A traits colour as an element colour: by level 0xFFFFFFFF, by cell 0xFFFFFFFE, an RGB as
    // the bound database's colour index for it (the traits' index unbound), else the index.
    OdUInt32 colorIndexFor(const OdCmEntityColor& color) const;

    bool is3d() const { return threeD_; }
    void set3d(bool threeD) { threeD_ = threeD; }
    // Model transforms pushed now (outer drawables' included): nested pushes and pops pair up.
    int modelTransformDepth() const { return transformDepth(); }
    bool isModelTransformPushed() const { return modelTransformDepth() > 0; }
    const std::vector<OdDgElementPtr>& results() const { return results_; }

    // ---- the conveyor (world coordinates) ----
    void polyline(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr,
                  OdInt32 baseSubEntMarker = -1) override;
    void polygon(OdInt32 numVertices, const OdGePoint3d* vertexList, const OdGeVector3d* normal = nullptr) override;
    void shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
               const OdGiVertexData* vertexData = nullptr) override;
    void circle(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                const OdGeVector3d* extrusion = nullptr) override;
    void circle3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                  const OdGeVector3d* extrusion = nullptr) override;
    void circularArc(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                     const OdGeVector3d& startVector, double sweepAngle, OdGiArcType arcType = kOdGiArcSimple,
                     const OdGeVector3d* extrusion = nullptr) override;
    void circularArc3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                       OdGiArcType arcType = kOdGiArcSimple, const OdGeVector3d* extrusion = nullptr) override;
    void ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* endPointOverrides = nullptr,
                  OdGiArcType arcType = kOdGiArcSimple, const OdGeVector3d* extrusion = nullptr) override;
    void mesh(OdInt32 numRows, OdInt32 numColumns, const OdGePoint3d* vertexList,
              const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
              const OdGiVertexData* vertexData = nullptr) override;
    // Flattened curves (nurbs) arrive here.
    void polylineOut(OdInt32 numPoints, const OdGePoint3d* points) override;
    void polygonOut(OdInt32 numPoints, const OdGePoint3d* points, const OdGeVector3d* normal = nullptr) override;
    // A triangle of the shell being turned into a mesh.
    void faceOut(OdInt32 numVertices, const OdInt32* vertexIndices, const OdInt32* edgeIndices,
                 const OdGeVector3d* normal) override;

    // Resolves the ambiguity of the two bases that both name a draw context.
    using OdGiBaseVectorizer::subEntityTraits;

protected:
    // World text as a text element (the text class lays it out as glyphs instead).
    void textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text, OdInt32 length,
                 bool raw) override;
    void drawNestedDrawable(const OdGiDrawable* drawable) override;

    // Whether a nested element whose transformed copy fails for any reason is exploded further.
    virtual bool explodesOnAnyCopyFailure() const { return false; }

    // ---- element builders (3D or 2D by the 3D flag), world points ----
    OdDgElementPtr makeLine(const OdGePoint3d& from, const OdGePoint3d& to) const;
    OdDgElementPtr makeLineString(OdInt32 n, const OdGePoint3d* points) const;
    // Null for fewer than 3 points.
    OdDgElementPtr makeShape(OdInt32 n, const OdGePoint3d* points) const;
    // Polylines of 2 points as lines, more as line strings, fewer nothing.
    void addPolyline(OdInt32 n, const OdGePoint3d* points, bool applyTransform);
    // An arc of both radii along `major` and `minor` (world, at right angles), start and sweep
    // measured from `major`.
    void addArc(const OdGePoint3d& center, const OdGeVector3d& major, const OdGeVector3d& minor, double start,
                double sweep);
    // A shell as shapes (small shells), chunks (more than kMaxMeshVertices vertices) or a mesh.
    void shellToElements(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize,
                         const OdInt32* faceList, const OdGiEdgeData* edgeData, const OdGiFaceData* faceData,
                         const OdGiVertexData* vertexData);
    // A finished face-loop mesh: to the test sink, else a mesh element among the results.
    void addFaceLoopMesh(dgn::explode::FaceLoopMesh&& mesh);

    int nestedDepth_ = 0;

private:
    void shellToMesh(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList,
                     const OdGiEdgeData* edgeData, const OdGiFaceData* faceData, const OdGiVertexData* vertexData);
    void splitShell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList,
                    const OdGiEdgeData* edgeData, const OdGiFaceData* faceData, const OdGiVertexData* vertexData);

    std::vector<OdDgElementPtr> results_;
    bool threeD_ = true;
    // Live while a shell becomes a mesh.
    struct ShellState;
    ShellState* shell_ = nullptr;
};

class OdGiDrawDgnElementForExplodeGeometry : public OdGiDrawDgnElementForExplode {
protected:
    bool explodesOnAnyCopyFailure() const override { return true; }
};

class OdGiDrawBrepDgnElementForExplodeGeometry : public OdGiDrawDgnElementForExplodeGeometry {
public:
    // Bodies draw as faces and shells (hide or shade), not as isolines.
    OdGiDrawBrepDgnElementForExplodeGeometry() { setRegenType(kOdGiHideOrShadeCommand); }
};

class OdGiDrawDgnTextForExplodeGeometry : public OdGiDrawDgnElementForExplodeGeometry {
public:
    // Glyph shells: every face a shape (a negative face a hole), each with a fill colour linkage;
    // more than one face go into a cell.
    virtual void shellToShapes2d(const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList);
    virtual void shellToShapes3d(const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList);

    void shell(OdInt32 numVertices, const OdGePoint3d* vertexList, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edgeData = nullptr, const OdGiFaceData* faceData = nullptr,
               const OdGiVertexData* vertexData = nullptr) override;

protected:
    // Texts are laid out as glyphs, as the kit draws them.
    void textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text, OdInt32 length,
                 bool raw) override;
};

class OdGiDrawDimensionDgnElementForExplode : public OdGiDrawDgnElementForExplodeGeometry {
public:
    // A text goes into the held text node (placed and with the traits) instead of the results.
    void addElement(OdDgElementPtr element, bool applyTransform) override;
    void addDimensionElement(OdDgElementPtr element, bool applyTransform) { addElement(element, applyTransform); }
    // Null stops the collection.
    void setTextNode(OdDgElementPtr textNode) { textNode_ = textNode; }
    OdDgElementPtr textNode() const { return textNode_; }

protected:
    OdDgElementPtr textNode_;
};
