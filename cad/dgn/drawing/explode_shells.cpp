#include "drawing/explode.h"

void OdGiDrawDgnElementForExplode::shell(OdInt32, const OdGePoint3d*, OdInt32, const OdInt32*, const OdGiEdgeData*,
                                         const OdGiFaceData*, const OdGiVertexData*) {}
void OdGiDrawDgnElementForExplode::mesh(OdInt32, OdInt32, const OdGePoint3d*, const OdGiEdgeData*, const OdGiFaceData*,
                                        const OdGiVertexData*) {}
void OdGiDrawDgnElementForExplode::faceOut(OdInt32, const OdInt32*, const OdInt32*, const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::shellToElements(OdInt32, const OdGePoint3d*, OdInt32, const OdInt32*,
                                                   const OdGiEdgeData*, const OdGiFaceData*, const OdGiVertexData*) {}
void OdGiDrawDgnElementForExplode::addFaceLoopMesh(dgn::explode::FaceLoopMesh&&) {}
void OdGiDrawDgnElementForExplode::shellToMesh(OdInt32, const OdGePoint3d*, OdInt32, const OdInt32*,
                                               const OdGiEdgeData*, const OdGiFaceData*, const OdGiVertexData*) {}
void OdGiDrawDgnElementForExplode::splitShell(OdInt32, const OdGePoint3d*, OdInt32, const OdInt32*, const OdGiEdgeData*,
                                              const OdGiFaceData*, const OdGiVertexData*) {}
