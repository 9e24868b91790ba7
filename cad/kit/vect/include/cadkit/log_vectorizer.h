#pragma once
// A drawing log through the vectorizer and simplifier, written back as a log: world-coordinate
// polylines, polygons and triangle shells with the original's drawables, traits and clips. What
// cadkit-render --vectorize writes, and what the devices project onto a page when a view needs the
// geometry itself (perspective, front and back clips).
//
//   LogVectorizer vect;
//   LogWriter writer(out, vect);
//   vect.writer = &writer;
//   vect.setContext(drawing.context());
//   writer.setDrawContext(&vect);
//   vect.setOutput(&writer);
//   for (const OdGiDrawable* d : drawing.drawables()) vect.draw(d);

#include <cstddef>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/gi_vectorizer.h"

namespace cadkit::vect {

// Writes what the simplifier gives as log records, nested as the drawables were, each primitive
// preceded by "set" records for the traits that differ from what the log already says. Gradient
// shells (vertex colours), images and owner draws go on as they are.
class LogWriter : public OdGiGeometrySimplifier {
public:
    LogWriter(record::GiLog& out, const OdGiBaseVectorizer& vect);

    void begin(const OdGiDrawable* d, OdUInt32 flags);
    void end();

    void polylineOut(OdInt32 n, const OdGePoint3d* pts) override;
    void polygonOut(OdInt32 n, const OdGePoint3d* pts, const OdGeVector3d* normal) override;
    void faceOut(OdInt32 n, const OdInt32* idx, const OdInt32* edges, const OdGeVector3d* normal) override;
    void shell(OdInt32 nv, const OdGePoint3d* verts, OdInt32 faceListSize, const OdInt32* faceList,
               const OdGiEdgeData* edges, const OdGiFaceData* faces, const OdGiVertexData* vertices) override;
    void mesh(OdInt32 rows, OdInt32 cols, const OdGePoint3d* verts, const OdGiEdgeData* edges,
              const OdGiFaceData* faces, const OdGiVertexData* vertices) override;
    void rasterImage(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v,
                     const OdGiRasterImage* image, const OdGePoint2d* boundary, OdUInt32 n, bool transparent,
                     double brightness, double contrast, double fade) override;
    void ownerDraw(const OdGePoint3d& origin, const OdGeVector3d& u, const OdGeVector3d& v, const OdRxObject* od,
                   bool dcAligned, bool allowClipping) override;

    // The shells' faces left out since the count was last set, and the reason of the first: one
    // face the triangulator refuses costs that face, not its shell.
    struct FacesLeftOut {
        std::size_t count = 0;
        std::string why;
    };
    FacesLeftOut& facesLeftOut() { return leftOut_; }

protected:
    void faceNotTriangulated(const OdError& error) override;
    // Where a world point goes in the log: the point itself unless a derived writer places
    // (projects) it. With placing on, clips are written placed, with identity matrices.
    virtual OdGePoint3d place(const OdGePoint3d& world) const { return world; }
    void setPlacing(bool on) { placing_ = on; }

private:
    void takeFormatted();
    static record::RecorderOptions formatterOptions();
    int depth() const { return static_cast<int>(written_.size()) - 1; }
    void startShell(OdInt32 nv, const OdGiEdgeData* edges, const OdGiFaceData* faces);
    void writeShell();
    void syncClips();
    void sync();

    record::GiLog& out_;
    const OdGiBaseVectorizer& vect_;
    // Writes the records of what goes out as it is (gradient shells, images) in the log's form.
    record::GiRecorder formatter_{nullptr, formatterOptions()};
    std::vector<record::TraitValues> written_;  // what the log says, per nesting level
    std::vector<OdGiClipBoundary> clips_;       // the clips the log has pushed
    std::vector<std::size_t> clipBase_;         // clips_ at each drawable's start
    std::vector<OdGePoint3d> verts_;
    std::vector<OdUInt8> visibility_;
    std::vector<OdCmEntityColor> vertexColors_, triangleColors_;
    OdInt32 shellVertices_ = 0;
    const OdUInt8* edgeVisibility_ = nullptr;
    const OdCmEntityColor* faceColors_ = nullptr;
    bool placing_ = false;
    FacesLeftOut leftOut_;
};

// A vectorizer that tells its writer where each drawable begins and ends.
class LogVectorizer : public OdGiBaseVectorizer {
public:
    LogWriter* writer = nullptr;

protected:
    void beginDrawable(const OdGiDrawable* d, OdUInt32 flags) override { writer->begin(d, flags); }
    void endDrawable(const OdGiDrawable*) override { writer->end(); }
};

}  // namespace cadkit::vect
