#pragma once
// Every DGN class in one table: name, runtime parent, implementation, kind, home, element
// (type, subtype) and the step of the module's start-up that registers it. The table is in
// registration order, so a parent always comes before its children.
//
// kind:  ELEM     an element class: OdDgObjectWithImpl<class, implementation>, one allocation
//        ABST     an abstract element base: entered in the registry, never instantiated
//        COUNTED  a reference-counted object (the class itself until its family brings more)
//        STATIC   served by one object that lives until the program ends
//        OWN      a class that makes its own objects (its create() is written by hand)
//        IFACE    an interface: no pseudo-constructor
// home:  RT       declared and defined by the module (module/classes.h)
//        HAND     declared by hand in the module (OdDgProxyClass)
//        ELT      declared by the element base (elements/), defined there from this table
//        TBL      declared by the tables (tables/), defined there from this table
//        DB       declared by the database (database/), defined there from this table
//        FILE     declared by the V8 container (file/), defined there from this table
//        LNK      declared by the linkage and X-attribute families (linkages/), defined there
//        MDL      declared by the models (models/), defined there from this table
//        TXT      declared by the text area (text/), defined there from this table
//        VW       declared by the views (views/), defined there from this table
//        DRW      declared by the drawing area (drawing/), defined there from this table
//        GEO      declared by the geometry area (geometry/), defined there from this table
//        CEL      declared by the cells area (cells/), defined there from this table
//        DIM      declared by the dimensions area (dimensions/), defined there from this table
//        SOL      declared by the solids area (solids/), defined there from this table
//        REF      declared by the references area (references/), defined there from this table
//        RAS      declared by the raster area (raster/), defined there from this table
//        EXP      declared by the export road (export/), defined there from this table
//        DET      declared by the detailing area's section clips (detailing/), defined there from this table
//        DSYM     declared by the detailing symbols (detailing/), defined there from this table
//        WAIT     its kit parent is not built yet: not declared and not registered (no row
//                 waits today)
//        V7       registered by the V7 reader's own module, not by this one
// type, subtype: the element class registry pair; -1, 255 is the marker of "no pair".
// implementation: `none` for none, `itself` for the class itself.
//
// X(name, parent, implementation, kind, home, type, subtype, step)
#define DGN_CLASS_TABLE(X)                                                                                             \
    X(OdDgHostAppServices, OdDbBaseHostAppServices, none, IFACE, DB, -1, 255, 2)                                       \
    X(OdDgElement, OdGiDrawable, OdDgElementImpl, IFACE, ELT, -1, 255, 2)                                              \
    X(OdDgGraphicsElement, OdDgElement, none, ABST, ELT, -1, 255, 3)                                                   \
    X(OdDgMultiVertex2d, OdDgGraphicsElement, none, ABST, GEO, -1, 255, 3)                                             \
    X(OdDgMultiVertex3d, OdDgGraphicsElement, none, ABST, GEO, -1, 255, 3)                                             \
    X(OdDgCellHeader2d, OdDgGraphicsElement, ECell2D, ELEM, CEL, 2, 0, 3)                                              \
    X(OdDgCellHeader3d, OdDgGraphicsElement, ECell3D, ELEM, CEL, 2, 1, 3)                                              \
    X(OdDgAnnotationCellHeader2d, OdDgCellHeader2d, OdDgAnnotationCell2dImpl, ELEM, CEL, 2, 20, 3)                     \
    X(OdDgAnnotationCellHeader3d, OdDgCellHeader3d, OdDgAnnotationCell3dImpl, ELEM, CEL, 2, 21, 3)                     \
    X(OdDgLine2d, OdDgGraphicsElement, ELine2D, ELEM, GEO, 3, 0, 3)                                                    \
    X(OdDgLine3d, OdDgGraphicsElement, ELine3D, ELEM, GEO, 3, 1, 3)                                                    \
    X(OdDgLineString2d, OdDgMultiVertex2d, ELineString2D, ELEM, GEO, 4, 0, 3)                                          \
    X(OdDgLineString3d, OdDgMultiVertex3d, ELineString3D, ELEM, GEO, 4, 1, 3)                                          \
    X(OdDgColorTable, OdDgElement, OdDgColorTableImpl, ELEM, TBL, 5, 1, 3)                                             \
    X(OdDgShape2d, OdDgMultiVertex2d, EShape2D, ELEM, GEO, 6, 0, 3)                                                    \
    X(OdDgShape3d, OdDgMultiVertex3d, EShape3D, ELEM, GEO, 6, 1, 3)                                                    \
    X(OdDgTextNode2d, OdDgGraphicsElement, ETextNode2D, ELEM, TXT, 7, 0, 3)                                            \
    X(OdDgTextNode3d, OdDgGraphicsElement, ETextNode3D, ELEM, TXT, 7, 1, 3)                                            \
    X(OdDgDesignFileHeader, OdDgElement, EFileHeader, ELEM, DB, 9, 0, 3)                                               \
    X(OdDgCurve2d, OdDgMultiVertex2d, ECurve2D, ELEM, GEO, 11, 0, 3)                                                   \
    X(OdDgCurve3d, OdDgMultiVertex3d, ECurve3D, ELEM, GEO, 11, 1, 3)                                                   \
    X(OdDgComplexString, OdDgGraphicsElement, EComplexString, ELEM, GEO, 12, 0, 3)                                     \
    X(OdDgConic2d, OdDgMultiVertex2d, EConic2D, ELEM, GEO, 13, 0, 3)                                                   \
    X(OdDgConic3d, OdDgMultiVertex3d, EConic3D, ELEM, GEO, 13, 1, 3)                                                   \
    X(OdDgComplexShape, OdDgGraphicsElement, EComplexShape, ELEM, GEO, 14, 0, 3)                                       \
    X(OdDgRasterFrame, OdDgGraphicsElement, OdDgRasterFrameImpl, ELEM, RAS, 94, 0, 3)                                  \
    X(OdDgEllipse2d, OdDgGraphicsElement, EEllipse2D, ELEM, GEO, 15, 0, 3)                                             \
    X(OdDgEllipse3d, OdDgGraphicsElement, EEllipse3D, ELEM, GEO, 15, 1, 3)                                             \
    X(OdDgArc2d, OdDgGraphicsElement, EArc2D, ELEM, GEO, 16, 0, 3)                                                     \
    X(OdDgArc3d, OdDgGraphicsElement, EArc3D, ELEM, GEO, 16, 1, 3)                                                     \
    X(OdDgText2d, OdDgGraphicsElement, EText2D, ELEM, TXT, 17, 0, 3)                                                   \
    X(OdDgText3d, OdDgGraphicsElement, EText3D, ELEM, TXT, 17, 1, 3)                                                   \
    X(OdDgSurface, OdDgGraphicsElement, ESurface, ELEM, SOL, 18, 0, 3)                                                 \
    X(OdDgSolid, OdDgGraphicsElement, ESolid, ELEM, SOL, 19, 0, 3)                                                     \
    X(OdDgBSplinePoles2d, OdDgElement, EBSplinePoles2D, ELEM, SOL, 21, 0, 3)                                           \
    X(OdDgBSplinePoles3d, OdDgElement, EBSplinePoles3D, ELEM, SOL, 21, 1, 3)                                           \
    X(OdDgPointString2d, OdDgMultiVertex2d, EPointString2D, ELEM, GEO, 22, 0, 3)                                       \
    X(OdDgPointString3d, OdDgMultiVertex3d, EPointString3D, ELEM, GEO, 22, 1, 3)                                       \
    X(OdDgCone, OdDgGraphicsElement, ECone, ELEM, SOL, 23, 0, 3)                                                       \
    X(OdDgBSplineSurface, OdDgGraphicsElement, EBSplineSurface, ELEM, SOL, 24, 0, 3)                                   \
    X(OdDgBSplineBoundary, OdDgElement, EBSurfBoundary, ELEM, SOL, 25, 0, 3)                                           \
    X(OdDgBSplineKnots, OdDgElement, EBSplineKnots, ELEM, SOL, 26, 0, 3)                                               \
    X(OdDgBSplineCurve2d, OdDgGraphicsElement, EBSpline2D, ELEM, SOL, 27, 0, 3)                                        \
    X(OdDgBSplineCurve3d, OdDgGraphicsElement, EBSpline3D, ELEM, SOL, 27, 1, 3)                                        \
    X(OdDgBSplineWeights, OdDgElement, EBSplineWeights, ELEM, SOL, 28, 0, 3)                                           \
    X(OdDgDimension, OdDgGraphicsElement, none, ABST, DIM, -1, 255, 3)                                                 \
    X(OdDgDimSizeArrow, OdDgDimension, EDimSizeArrow, ELEM, DIM, 33, 1, 3)                                             \
    X(OdDgDimSizeStroke, OdDgDimension, EDimSizeStroke, ELEM, DIM, 33, 2, 3)                                           \
    X(OdDgDimSingleLocation, OdDgDimension, EDimSingleLocation, ELEM, DIM, 33, 3, 3)                                   \
    X(OdDgDimStackedLocation, OdDgDimension, EDimStackedLocation, ELEM, DIM, 33, 4, 3)                                 \
    X(OdDgDimAngleSize, OdDgDimension, EDimAngleSize, ELEM, DIM, 33, 5, 3)                                             \
    X(OdDgDimArcSize, OdDgDimension, EDimArcSize, ELEM, DIM, 33, 6, 3)                                                 \
    X(OdDgDimAngleLocation, OdDgDimension, EDimAngleLocation, ELEM, DIM, 33, 7, 3)                                     \
    X(OdDgDimArcLocation, OdDgDimension, EDimArcLocation, ELEM, DIM, 33, 8, 3)                                         \
    X(OdDgDimAngleLines, OdDgDimension, EDimAngleLines, ELEM, DIM, 33, 9, 3)                                           \
    X(OdDgDimRadius, OdDgDimension, EDimRadius, ELEM, DIM, 33, 11, 3)                                                  \
    X(OdDgDimDiameter, OdDgDimension, EDimDiameter, ELEM, DIM, 33, 12, 3)                                              \
    X(OdDgDimDiameterParallel, OdDgDimension, EDimDiameterParallel, ELEM, DIM, 33, 13, 3)                              \
    X(OdDgDimDiameterPerpendicular, OdDgDimension, EDimDiameterPerpendicular, ELEM, DIM, 33, 14, 3)                    \
    X(OdDgDimCustomLinear, OdDgDimension, EDimCustomLinear, ELEM, DIM, 33, 15, 3)                                      \
    X(OdDgDimOrdinate, OdDgDimension, EDimOrdinate, ELEM, DIM, 33, 16, 3)                                              \
    X(OdDgDimRadiusExtended, OdDgDimension, EDimRadiusExtended, ELEM, DIM, 33, 17, 3)                                  \
    X(OdDgDimDiameterExtended, OdDgDimension, EDimDiameterExtended, ELEM, DIM, 33, 18, 3)                              \
    X(OdDgDimCenter, OdDgDimension, EDimCenter, ELEM, DIM, 33, 19, 3)                                                  \
    X(OdDgDimAngleAxisX, OdDgDimension, EDimAngleAxisX, ELEM, DIM, 33, 50, 3)                                          \
    X(OdDgDimAngleAxisY, OdDgDimension, EDimAngleAxisY, ELEM, DIM, 33, 51, 3)                                          \
    X(OdDgDimLabelLine, OdDgDimension, EDimLabelLine, ELEM, DIM, 33, 52, 3)                                            \
    X(OdDgDimNote, OdDgDimension, EDimNote, ELEM, DIM, 33, 53, 3)                                                      \
    X(OdDgSharedCellDefinition, OdDgGraphicsElement, ESharedCellDef, ELEM, CEL, 34, 0, 3)                              \
    X(OdDgSharedCellReference, OdDgGraphicsElement, ESharedCellInst, ELEM, CEL, 35, 0, 3)                              \
    X(OdDgMultiline, OdDgGraphicsElement, EMultiLine, ELEM, GEO, 36, 0, 3)                                             \
    X(OdDgTagElement, OdDgGraphicsElement, EAttribute, ELEM, CEL, 37, 0, 3)                                            \
    X(OdDgDgnStoreComponent, OdDgElement, EDgnStoreComponent, ELEM, RT, 38, 0, 3)                                      \
    X(OdDgTagDefinitionSet, OdDgElement, CDGAttribDefSet, ELEM, CEL, 39, 0, 3)                                         \
    X(OdDgApplicationData, OdDgElement, OdDgApplicationDataImpl, ELEM, CEL, 66, 20, 3)                                 \
    X(OdDgElementTemplate, OdDgApplicationData, OdDgElementTemplateImpl, ELEM, CEL, 66, 239, 3)                        \
    X(OdDgLinkSet, OdDgApplicationData, OdDgLinkSetImpl, ELEM, CEL, 66, 238, 3)                                        \
    X(OdDgColorBook, OdDgElement, OdDgColorBookImpl, ELEM, TBL, 66, 17, 3)                                             \
    X(OdDgRasterHeader2d, OdDgGraphicsElement, ERasterHeader2D, ELEM, RAS, 87, 0, 3)                                   \
    X(OdDgRasterHeader3d, OdDgGraphicsElement, ERasterHeader3D, ELEM, RAS, 87, 1, 3)                                   \
    X(OdDgRasterComponent, OdDgGraphicsElement, ERasterComponent, ELEM, RAS, 88, 0, 3)                                 \
    X(OdDgRasterAttachmentHeader, OdDgElement, ERasterReference, ELEM, RAS, 90, 0, 3)                                  \
    X(OdDgRasterAttachmentComponent, OdDgElement, none, ABST, RAS, -1, 255, 3)                                         \
    X(OdDgRasterAttachmentComponentBinary, OdDgRasterAttachmentComponent, ERasterRefCompUnknown, ELEM, RAS, 91, 1, 3)  \
    X(OdDgRasterAttachmentComponentContinuous, OdDgRasterAttachmentComponent, ERasterRefCompUnknown, ELEM, RAS, 91, 2, \
      3)                                                                                                               \
    X(OdDgRasterAttachmentComponentRGB, OdDgRasterAttachmentComponent, ERasterRefCompUnknown, ELEM, RAS, 91, 3, 3)     \
    X(OdDgRasterAttachmentComponentClip, OdDgRasterAttachmentComponent, ERasterRefCompClip, ELEM, RAS, 91, 4, 3)       \
    X(OdDgRasterAttachmentComponentColorTable, OdDgRasterAttachmentComponent, ERasterRefCompUnknown, ELEM, RAS, 91, 5, \
      3)                                                                                                               \
    X(OdDgRasterAttachmentComponentGeo, OdDgRasterAttachmentComponent, ERasterRefCompGeo, ELEM, RAS, 91, 7, 3)         \
    X(OdDgRasterAttachmentComponentRender, OdDgRasterAttachmentComponent, ERasterRefCompRendering, ELEM, RAS, 91, 8,   \
      3)                                                                                                               \
    X(OdDgRasterAttachmentComponentTransparency, OdDgRasterAttachmentComponent, ERasterRefCompIndexTransparency, ELEM, \
      RAS, 91, 9, 3)                                                                                                   \
    X(OdDgRasterAttachmentComponentRGBTransparency, OdDgRasterAttachmentComponent, ERasterRefCompRGBTransparency,      \
      ELEM, RAS, 91, 10, 3)                                                                                            \
    X(OdDgRasterAttachmentComponentMask, OdDgRasterAttachmentComponent, ERasterRefCompUnknown, ELEM, RAS, 91, 11, 3)   \
    X(OdDgNamedGroupHeader, OdDgElement, OdDgNamedGroupHeaderImpl, ELEM, TBL, 110, 0, 3)                               \
    X(OdDgNamedGroupComponent, OdDgElement, OdDgNamedGroupComponentImpl, ELEM, TBL, 111, 0, 3)                         \
    X(OdDgLineStyleResource, OdRxObject, none, IFACE, TBL, -1, 255, 4)                                                 \
    X(OdDgPointSymbolResource, OdDgLineStyleResource, itself, COUNTED, TBL, -1, 255, 4)                                \
    X(OdDgCompoundLineStyleResource, OdDgLineStyleResource, itself, COUNTED, TBL, -1, 255, 4)                          \
    X(OdDgLineCodeResource, OdDgLineStyleResource, itself, COUNTED, TBL, -1, 255, 4)                                   \
    X(OdDgLinePointResource, OdDgLineStyleResource, itself, COUNTED, TBL, -1, 255, 4)                                  \
    X(OdDgLineStyleUnknownResource, OdDgLineStyleResource, itself, COUNTED, TBL, -1, 255, 4)                           \
    X(OdDgAssocPointRoot, OdRxObject, none, IFACE, LNK, -1, 255, 4)                                                    \
    X(OdDgArcAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                        \
    X(OdDgBSplineCurveAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                               \
    X(OdDgBSplineSurfaceAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                             \
    X(OdDgIntersect2Association, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                 \
    X(OdDgIntersectAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                  \
    X(OdDgLinearAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                     \
    X(OdDgMeshEdgeAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                   \
    X(OdDgMeshVertexAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                 \
    X(OdDgMultilineAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                  \
    X(OdDgOriginAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                     \
    X(OdDgProjectionAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                 \
    X(OdDgUnknownAssociation, OdDgAssocPointRoot, itself, COUNTED, LNK, -1, 255, 4)                                    \
    X(OdDgTableRecord, OdDgElement, none, ABST, TBL, -1, 255, 5)                                                       \
    X(OdDgLevelTableRecord, OdDgTableRecord, CDGLevel, ELEM, TBL, 95, 1, 5)                                            \
    X(OdDgFontTableRecord, OdDgTableRecord, CDGFont, ELEM, TXT, 95, 2, 5)                                              \
    X(OdDgTextStyleTableRecord, OdDgTableRecord, CDGTextStyle, ELEM, TXT, 95, 3, 5)                                    \
    X(OdDgLevelFilterTableRecord, OdDgTableRecord, OdDgLevelFilterTableRecordImpl, ELEM, TBL, 95, 4, 5)                \
    X(OdDgDimStyleTableRecord, OdDgTableRecord, CDGDimStyle, ELEM, DIM, 95, 5, 5)                                      \
    X(OdDgMultilineStyleTableRecord, OdDgTableRecord, CDGMultiLineStyle, ELEM, TBL, 95, 6, 5)                          \
    X(OdDgLineStyleTableRecord, OdDgTableRecord, OdDgLineStyleTableRecordImpl, ELEM, TBL, 95, 7, 5)                    \
    X(OdDgLineStyleDefTableRecord, OdDgTableRecord, OdDgLineStyleDefTableRecordImpl, ELEM, TBL, 95, 8, 5)              \
    X(OdDgDictionaryTableRecord, OdDgTableRecord, OdDgDictionaryTableRecordImpl, ELEM, TBL, 95, 9, 5)                  \
    X(OdDgRegAppTableRecord, OdDgTableRecord, CDGRegApp, ELEM, TBL, 95, 10, 5)                                         \
    X(OdDgMaterialTableRecord, OdDgTableRecord, OdDgMaterialTableRecordImpl, ELEM, TBL, 95, 18, 5)                     \
    X(OdDgLevelMaskIndexTableRecord, OdDgTableRecord, OdDgLevelMaskIndexTableRecordImpl, ELEM, TBL, 95, 19, 5)         \
    X(OdDgTextStyleTableRecordEx, OdDgTextStyleTableRecord, CDGTextStyle, ELEM, TXT, -1, 255, 5)                       \
    X(OdDgTable, OdDgElement, none, ABST, TBL, -1, 255, 5)                                                             \
    X(OdDgLevelTable, OdDgTable, CDGLevelTable, ELEM, TBL, 96, 1, 5)                                                   \
    X(OdDgFontTable, OdDgTable, CDGFontTable, ELEM, TXT, 96, 2, 5)                                                     \
    X(OdDgTextStyleTable, OdDgTable, CDGTextStyleTable, ELEM, TXT, 96, 3, 5)                                           \
    X(OdDgLevelFilterTable, OdDgTable, OdDgLevelFilterTableImpl, ELEM, TBL, 96, 4, 5)                                  \
    X(OdDgDimStyleTable, OdDgTable, CDGDimStyleTable, ELEM, TBL, 96, 5, 5)                                             \
    X(OdDgMultilineStyleTable, OdDgTable, CDGMultiLineStyleTable, ELEM, TBL, 96, 6, 5)                                 \
    X(OdDgLineStyleTable, OdDgTable, OdDgLineStyleTableImpl, ELEM, TBL, 96, 7, 5)                                      \
    X(OdDgLineStyleDefTable, OdDgTable, OdDgLineStyleDefTableImpl, ELEM, TBL, 96, 8, 5)                                \
    X(OdDgDictionaryTable, OdDgTable, OdDgDictionaryTableImpl, ELEM, TBL, 96, 9, 5)                                    \
    X(OdDgRegAppTable, OdDgTable, CDGRegAppTable, ELEM, TBL, 96, 10, 5)                                                \
    X(OdDgMaterialTable, OdDgTable, OdDgMaterialTableImpl, ELEM, TBL, 96, 18, 5)                                       \
    X(OdDgLevelMaskIndexTable, OdDgTable, OdDgLevelMaskIndexTableImpl, ELEM, TBL, 96, 19, 5)                           \
    X(OdDgMaterialPattern, OdRxObject, OdDgMaterialPatternImpl, COUNTED, TBL, -1, 255, 5)                              \
    X(OdDgMaterialLayerPattern, OdRxObject, OdDgMaterialLayerPatternImpl, COUNTED, TBL, -1, 255, 5)                    \
    X(OdDgView, OdDgElement, CDGView, ELEM, VW, 98, 0, 6)                                                              \
    X(OdDgViewGroup, OdDgElement, CDGViewGroup, ELEM, VW, 97, 0, 6)                                                    \
    X(OdDgLevelMask, OdDgElement, OdDgLevelMaskImpl, ELEM, VW, 99, 0, 6)                                               \
    X(OdDgReferenceAttachmentHeader, OdDgElement, CDGReferenceElement, ELEM, REF, 100, 0, 6)                           \
    X(OdDgMatrixHeader, OdDgElement, EMatrixHeader, ELEM, GEO, 101, 0, 6)                                              \
    X(OdDgMatrixIntegerData, OdDgElement, EMatrixIntData, ELEM, GEO, 102, 0, 6)                                        \
    X(OdDgMatrixDoubleData, OdDgElement, EMatrixDoubleData, ELEM, GEO, 103, 0, 6)                                      \
    X(OdDgMesh, OdDgGraphicsElement, none, ABST, GEO, -1, 255, 6)                                                      \
    X(OdDgMeshFaceLoops, OdDgMesh, EMeshHeader_FaceLoops, ELEM, GEO, 105, 1, 6)                                        \
    X(OdDgMeshPointCloud, OdDgMesh, EMeshHeader_PointCloud, ELEM, GEO, 105, 2, 6)                                      \
    X(OdDgMeshTriangleList, OdDgMesh, EMeshHeader_TriangleList, ELEM, GEO, 105, 3, 6)                                  \
    X(OdDgMeshQuadList, OdDgMesh, EMeshHeader_QuadList, ELEM, GEO, 105, 4, 6)                                          \
    X(OdDgMeshTriangleGrid, OdDgMesh, EMeshHeader_TriangleGrid, ELEM, GEO, 105, 5, 6)                                  \
    X(OdDgMeshQuadGrid, OdDgMesh, EMeshHeader_QuadGrid, ELEM, GEO, 105, 6, 6)                                          \
    X(OdDgReferenceOverride, OdDgElement, OdDgReferenceOverrideImpl, ELEM, REF, 108, 0, 6)                             \
    X(OdDgReferenceOrder, OdDgElement, OdDgReferenceOrderImpl, ELEM, REF, 66, 33, 6)                                   \
    X(OdDgLightDistant, OdDgCellHeader3d, OdDgLightDistantImpl, ELEM, SOL, 2, 2, 6)                                    \
    X(OdDgLightPoint, OdDgCellHeader3d, OdDgLightPointImpl, ELEM, SOL, 2, 3, 6)                                        \
    X(OdDgLightSpot, OdDgCellHeader3d, OdDgLightSpotImpl, ELEM, SOL, 2, 4, 6)                                          \
    X(OdDgLightArea, OdDgCellHeader3d, OdDgLightAreaImpl, ELEM, SOL, 2, 5, 6)                                          \
    X(OdDgLightOpenSky, OdDgCellHeader3d, OdDgLightOpenSkyImpl, ELEM, SOL, 2, 6, 6)                                    \
    X(OdDgDetailingSymbolCellHeader2d, OdDgCellHeader2d, none, ABST, DSYM, -1, 255, 6)                                 \
    X(OdDgDetailingSymbolCellHeader3d, OdDgCellHeader3d, none, ABST, DSYM, -1, 255, 6)                                 \
    X(OdDgTitleText2d, OdDgDetailingSymbolCellHeader2d, OdDgTitleText2dImpl, ELEM, DSYM, 2, 12, 6)                     \
    X(OdDgTitleText3d, OdDgDetailingSymbolCellHeader3d, OdDgTitleText3dImpl, ELEM, DSYM, 2, 13, 6)                     \
    X(OdDgSectionMarker2d, OdDgDetailingSymbolCellHeader2d, OdDgSectionMarker2dImpl, ELEM, DSYM, 2, 14, 6)             \
    X(OdDgSectionMarker3d, OdDgDetailingSymbolCellHeader3d, OdDgSectionMarker3dImpl, ELEM, DSYM, 2, 15, 6)             \
    X(OdDgArrowMarker2d, OdDgDetailingSymbolCellHeader2d, OdDgArrowMarker2dImpl, ELEM, DSYM, 2, 16, 6)                 \
    X(OdDgArrowMarker3d, OdDgDetailingSymbolCellHeader3d, OdDgArrowMarker3dImpl, ELEM, DSYM, 2, 17, 6)                 \
    X(OdDgDetailMarker2d, OdDgDetailingSymbolCellHeader2d, OdDgDetailMarker2dImpl, ELEM, DSYM, 2, 18, 6)               \
    X(OdDgDetailMarker3d, OdDgDetailingSymbolCellHeader3d, OdDgDetailMarker3dImpl, ELEM, DSYM, 2, 19, 6)               \
    X(OdDgSectionClip, OdDgGraphicsElement, OdDgSectionClipImpl, ELEM, DET, 106, 1, 6)                                 \
    X(OdDgEnvironmentMapTable, OdDgElement, OdDgEnvironmentMapTableImpl, ELEM, TBL, 107, 1, 6)                         \
    X(OdDgOle2Frame2d, OdDgCellHeader2d, OdDgOle2Frame2dImpl, ELEM, RAS, 2, 9, 6)                                      \
    X(OdDgOle2Frame3d, OdDgCellHeader3d, OdDgOle2Frame3dImpl, ELEM, RAS, 2, 10, 6)                                     \
    X(OdDgACS, OdDgElement, OdDgACSImpl, ELEM, TBL, 5, 3, 6)                                                           \
    X(OdDgImageBackground, OdDgElement, OdDgImageBackgroundImpl, ELEM, SOL, 2, 7, 6)                                   \
    X(OdDgWhiteMaterial, OdDgElement, OdDgElementImpl, ELEM, TBL, 2, 8, 6)                                             \
    X(OdDgModelSheetDraw, OdDgElement, OdDgModelSheetDrawImpl, ELEM, MDL, 2, 11, 6)                                    \
    X(OdDgProxyElement, OdDgElement, CDGElementUnknown, ELEM, ELT, -1, 255, 6)                                         \
    X(OdDgComplexProxyElement, OdDgElement, CDGElementComplexUnknown, ELEM, ELT, -1, 255, 6)                           \
    X(OdDgModel, OdDgElement, CDGModel, ELEM, MDL, -1, 255, 7)                                                         \
    X(OdDgModelSheetPE, OdRxObject, none, IFACE, MDL, -1, 255, 7)                                                      \
    X(OdDgViewGroupTable, OdDgElement, OdDgViewGroupTableImpl, ELEM, VW, -1, 255, 7)                                   \
    X(OdDgNamedViewTable, OdDgElement, OdDgNamedViewTableImpl, ELEM, VW, -1, 255, 7)                                   \
    X(OdDgModelTable, OdDgElement, CDGModelsList, ELEM, MDL, -1, 255, 7)                                               \
    X(OdDgSharedCellDefinitionTable, OdDgElement, CDGSharedCellList, ELEM, TBL, -1, 255, 7)                            \
    X(OdDgTagDefinitionSetTable, OdDgElement, CDGAttribDefTable, ELEM, TBL, -1, 255, 7)                                \
    X(OdDgTagDefinition, OdRxObject, itself, COUNTED, RT, -1, 255, 7)                                                  \
    X(OdDgTagDefinitionDgnStore, OdRxObject, itself, COUNTED, RT, -1, 255, 7)                                          \
    X(OdDgDgnStoreHeader, OdDgElement, OdDgDgnStoreHeaderImpl, ELEM, RT, 39, 28, 7)                                    \
    X(OdDgNonModelElementCollection, OdDgElement, OdDgNonModelElementCollectionImpl, ELEM, TBL, -1, 255, 7)            \
    X(OdDgElementTemplateTable, OdDgElement, OdDgElementTemplateTableImpl, ELEM, TBL, -1, 255, 7)                      \
    X(OdDgLinkSetTable, OdDgElement, OdDgLinkSetTableImpl, ELEM, TBL, -1, 255, 7)                                      \
    X(OdDgColorBookTable, OdDgElement, OdDgColorBookTableImpl, ELEM, TBL, -1, 255, 7)                                  \
    X(OdDgSheetModel, OdDgModel, CDGModel, ELEM, MDL, -1, 255, 7)                                                      \
    X(OdDgDatabase, OdGiDrawable, OdDgDatabaseImpl, OWN, DB, -1, 255, 7)                                               \
    X(OdDgDatabaseReactor, OdRxObject, itself, STATIC, DB, -1, 255, 7)                                                 \
    X(OdDgElementReactor, OdRxObject, none, IFACE, ELT, -1, 255, 7)                                                    \
    X(OdDgSummaryInformation, OdRxObject, OdDgSummaryInformationImpl, COUNTED, RT, -1, 255, 7)                         \
    X(OdDgDocumentSummaryInformation, OdRxObject, OdDgDocumentSummaryInformationImpl, COUNTED, RT, -1, 255, 7)         \
    X(OdDgPropertyValue, OdRxObject, OdDgPropertyValueImpl, COUNTED, RT, -1, 255, 7)                                   \
    X(OdGiContextForDgDatabase, OdGiDefaultContext, itself, COUNTED, DRW, -1, 255, 7)                                  \
    X(OdGiContextForDgDatabaseToExport, OdGiContextForDgDatabase, itself, COUNTED, DRW, -1, 255, 7)                    \
    X(OdGiContextForDgDatabaseToPlotStyleSupport, OdGiContextForDgDatabase, itself, COUNTED, DRW, -1, 255, 7)          \
    X(OdGsDeviceForDgModel, OdGsDevice, none, IFACE, EXP, -1, 255, 7)                                                  \
    X(OdDgElementIterator, OdRxObject, OdDgElementIteratorImpl, OWN, ELT, -1, 255, 7)                                  \
    X(OdDgPsPlotStyle, OdRxObject, OdDgPsPlotStyleImpl, OWN, DRW, -1, 255, 7)                                          \
    X(OdDgInternalPlotStyle, OdDgElement, OdDgInternalPlotStyleImpl, ELEM, DRW, -1, 255, 7)                            \
    X(OdDgn7IOModule, OdRxModule, OdDgn7IOModuleImpl, IFACE, DB, -1, 255, 7)                                           \
    X(OdDwgDbModule, OdRxModule, none, IFACE, REF, -1, 255, 7)                                                         \
    X(OdDgPsPlotStyleServices, OdRxModule, none, IFACE, DRW, -1, 255, 7)                                               \
    X(OdDgModelerGeometry, OdRxObject, none, IFACE, CEL, -1, 255, 7)                                                   \
    X(OdDgModelerGeometryCreator, OdRxObject, none, IFACE, CEL, -1, 255, 7)                                            \
    X(OdDgBRepEntityPE, OdRxObject, itself, STATIC, CEL, -1, 255, 8)                                                   \
    X(OdDgReferenceAttachClipBoundaryPE, OdRxObject, itself, STATIC, REF, -1, 255, 8)                                  \
    X(OdDgGraphicsElementPE, OdRxObject, itself, STATIC, DRW, -1, 255, 8)                                              \
    X(OdDgFilerController, OdRxObject, itself, COUNTED, RT, -1, 255, 9)                                                \
    X(OdDgFiler, OdRxObject, none, IFACE, FILE, -1, 255, 9)                                                            \
    X(OdDgOle2Storage, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                                    \
    X(OdDgOle2Stream, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                                     \
    X(OdDgChunk, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                                          \
    X(OdDgBaseChunk, OdDgChunk, none, IFACE, FILE, -1, 255, 9)                                                         \
    X(OdDgZipChunk, OdDgBaseChunk, none, IFACE, FILE, -1, 255, 9)                                                      \
    X(OdDgElementChunk, OdDgZipChunk, none, IFACE, FILE, -1, 255, 9)                                                   \
    X(OdDgXAttributeChunk, OdDgZipChunk, none, IFACE, FILE, -1, 255, 9)                                                \
    X(OdDgBlock, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                                          \
    X(OdDgBaseBlock, OdDgBlock, none, IFACE, FILE, -1, 255, 9)                                                         \
    X(OdDgElementBlock, OdDgBaseBlock, none, IFACE, FILE, -1, 255, 9)                                                  \
    X(OdDgXAttributeBlock, OdDgBaseBlock, none, IFACE, FILE, -1, 255, 9)                                               \
    X(OdDgModelBlock, OdDgBaseBlock, none, IFACE, FILE, -1, 255, 9)                                                    \
    X(OdDgFile, OdDgBaseBlock, none, IFACE, FILE, -1, 255, 9)                                                          \
    X(OdDgn8LoadResolver, OdRxObject, itself, COUNTED, RT, -1, 255, 9)                                                 \
    X(Dgn8LoadResolverRasterReference, OdDgn8LoadResolver, itself, COUNTED, RT, -1, 255, 9)                            \
    X(OdDgXAttributeSet, OdRxObject, itself, COUNTED, FILE, -1, 255, 9)                                                \
    X(OdDgAttributeLinkage, OdRxObject, none, IFACE, ELT, -1, 255, 10)                                                 \
    X(OdDgStringLinkage, OdDgAttributeLinkage, OdDgStringLinkageImpl, COUNTED, ELT, -1, 255, 10)                       \
    X(OdDgThicknessLinkage, OdDgAttributeLinkage, OdDgThicknessLinkageImpl, COUNTED, ELT, -1, 255, 10)                 \
    X(OdDgSheetModelLinkage, OdDgAttributeLinkage, OdDgSheetModelLinkageImpl, COUNTED, LNK, -1, 255, 10)               \
    X(OdDgSheetAnnotationScaleLinkage, OdDgAttributeLinkage, OdDgSheetAnnotationScaleLinkageImpl, COUNTED, LNK, -1,    \
      255, 10)                                                                                                         \
    X(OdDgSheetModelExtensionLinkage, OdDgAttributeLinkage, OdDgSheetModelExtensionLinkageImpl, COUNTED, LNK, -1, 255, \
      10)                                                                                                              \
    X(OdDgLineStyleModificationLinkage, OdDgAttributeLinkage, OdDgLineStyleModificationLinkageImpl, COUNTED, LNK, -1,  \
      255, 10)                                                                                                         \
    X(OdDgMaterialLinkage, OdDgAttributeLinkage, OdDgMaterialLinkageImpl, COUNTED, LNK, -1, 255, 10)                   \
    X(OdDgOleLinkage, OdDgAttributeLinkage, OdDgOleLinkageImpl, COUNTED, LNK, -1, 255, 10)                             \
    X(OdDgProxyLinkage, OdDgAttributeLinkage, OdDgProxyLinkageImpl, COUNTED, ELT, -1, 255, 10)                         \
    X(OdDgDependencyLinkage, OdDgAttributeLinkage, none, IFACE, LNK, -1, 255, 10)                                      \
    X(OdDgDepLinkageAssocPoint, OdDgDependencyLinkage, OdDgDepLinkageAssocPointImpl, COUNTED, LNK, -1, 255, 10)        \
    X(OdDgDepLinkageAssocPointI, OdDgDependencyLinkage, OdDgDepLinkageAssocPointIImpl, COUNTED, LNK, -1, 255, 10)      \
    X(OdDgDepLinkageElementId, OdDgDependencyLinkage, OdDgDepLinkageElementIdImpl, COUNTED, LNK, -1, 255, 10)          \
    X(OdDgDepLinkageElementIdV, OdDgDependencyLinkage, OdDgDepLinkageElementIdVImpl, COUNTED, LNK, -1, 255, 10)        \
    X(OdDgDepLinkageFarElementId, OdDgDependencyLinkage, OdDgDepLinkageFarElementIdImpl, COUNTED, LNK, -1, 255, 10)    \
    X(OdDgDepLinkageFarElementIdV, OdDgDependencyLinkage, OdDgDepLinkageFarElementIdVImpl, COUNTED, LNK, -1, 255, 10)  \
    X(OdDgDepLinkagePath, OdDgDependencyLinkage, OdDgDepLinkagePathImpl, COUNTED, LNK, -1, 255, 10)                    \
    X(OdDgBrepLinkage, OdDgAttributeLinkage, OdDgBrepLinkageImpl, COUNTED, ELT, -1, 255, 10)                           \
    X(OdDgSeedPointsLinkage, OdDgAttributeLinkage, OdDgSeedPointsLinkageImpl, COUNTED, LNK, -1, 255, 10)               \
    X(OdDgNoteLinkage, OdDgAttributeLinkage, OdDgNoteLinkageImpl, COUNTED, LNK, -1, 255, 10)                           \
    X(OdDgPatternLinkage, OdDgAttributeLinkage, none, IFACE, LNK, -1, 255, 10)                                         \
    X(OdDgCrossPatternLinkage, OdDgPatternLinkage, OdDgCrossPatternLinkageImpl, COUNTED, LNK, -1, 255, 10)             \
    X(OdDgDWGPatternLinkage, OdDgPatternLinkage, OdDgDWGPatternLinkageImpl, COUNTED, LNK, -1, 255, 10)                 \
    X(OdDgLinearPatternLinkage, OdDgPatternLinkage, OdDgLinearPatternLinkageImpl, COUNTED, LNK, -1, 255, 10)           \
    X(OdDgProxyPatternLinkage, OdDgPatternLinkage, OdDgProxyPatternLinkageImpl, COUNTED, LNK, -1, 255, 10)             \
    X(OdDgSymbolPatternLinkage, OdDgPatternLinkage, OdDgSymbolPatternLinkageImpl, COUNTED, LNK, -1, 255, 10)           \
    X(OdDgDBLinkage, OdDgAttributeLinkage, OdDgDBLinkageImpl, COUNTED, LNK, -1, 255, 10)                               \
    X(OdDgByteArrayLinkage, OdDgAttributeLinkage, OdDgByteArrayLinkageImpl, COUNTED, LNK, -1, 255, 10)                 \
    X(OdDgDoubleArrayLinkage, OdDgAttributeLinkage, OdDgDoubleArrayLinkageImpl, COUNTED, LNK, -1, 255, 10)             \
    X(OdDgBitMaskLinkage, OdDgAttributeLinkage, OdDgBitMaskLinkageImpl, COUNTED, LNK, -1, 255, 10)                     \
    X(OdDgTextWhiteSpaceLinkage, OdDgAttributeLinkage, OdDgTextWhiteSpaceLinkageImpl, COUNTED, LNK, -1, 255, 10)       \
    X(OdDgTextIndentationLinkage, OdDgAttributeLinkage, OdDgTextIndentationLinkageImpl, COUNTED, LNK, -1, 255, 10)     \
    X(OdDgFilterMemberLinkage, OdDgAttributeLinkage, OdDgFilterMemberLinkageImpl, COUNTED, LNK, -1, 255, 10)           \
    X(OdDgFillColorLinkage, OdDgAttributeLinkage, OdDgFillColorLinkageImpl, COUNTED, LNK, -1, 255, 10)                 \
    X(OdDgGradientFillLinkage, OdDgAttributeLinkage, OdDgGradientFillLinkageImpl, COUNTED, LNK, -1, 255, 10)           \
    X(OdDgInternalMaterialLinkage, OdDgAttributeLinkage, OdDgInternalMaterialLinkageImpl, COUNTED, LNK, -1, 255, 10)   \
    X(OdDgTransparencyLinkage, OdDgAttributeLinkage, OdDgTransparencyLinkageImpl, COUNTED, LNK, -1, 255, 10)           \
    X(OdDgDMRSLinkage, OdDgAttributeLinkage, OdDgDMRSLinkageImpl, COUNTED, LNK, -1, 255, 10)                           \
    X(OdDgDimensionLinkage, OdDgAttributeLinkage, none, IFACE, LNK, -1, 255, 10)                                       \
    X(OdDgDimensionInfoLinkage, OdDgDimensionLinkage, OdDgDimensionInfoLinkageImpl, COUNTED, LNK, -1, 255, 10)         \
    X(OdDgDimensionOverallLinkage, OdDgDimensionLinkage, OdDgDimensionOverallLinkageImpl, COUNTED, LNK, -1, 255, 10)   \
    X(OdDgDimensionPointLinkage, OdDgDimensionLinkage, OdDgDimensionPointLinkageImpl, COUNTED, LNK, -1, 255, 10)       \
    X(OdDgDimensionSegmentFlagsLinkage, OdDgDimensionLinkage, OdDgDimensionSegmentFlagsLinkageImpl, COUNTED, LNK, -1,  \
      255, 10)                                                                                                         \
    X(OdDgDimensionSegmentLinkage, OdDgDimensionLinkage, OdDgDimensionSegmentLinkageImpl, COUNTED, LNK, -1, 255, 10)   \
    X(OdDgDimensionTextItemLinkage, OdDgDimensionLinkage, OdDgDimensionTextItemLinkageImpl, COUNTED, LNK, -1, 255, 10) \
    X(OdDgReferenceAttachPathLinkage, OdDgAttributeLinkage, OdDgReferenceAttachPathLinkageImpl, COUNTED, LNK, -1, 255, \
      10)                                                                                                              \
    X(OdDgBoundaryClipLinkage, OdDgAttributeLinkage, OdDgBoundaryClipLinkageImpl, COUNTED, LNK, -1, 255, 10)           \
    X(OdDgXAttribute, OdRxObject, none, IFACE, ELT, -1, 255, 12)                                                       \
    X(OdDgProxyXAttribute, OdDgXAttribute, OdDgProxyXAttributeImpl, COUNTED, ELT, -1, 255, 12)                         \
    X(OdDgXmlXAttribute, OdDgXAttribute, none, IFACE, LNK, -1, 255, 12)                                                \
    X(OdDgTrueColorXAttribute, OdDgXmlXAttribute, OdDgTrueColorXAttributeImpl, COUNTED, TBL, -1, 255, 12)              \
    X(OdDgAnnotationCellXAttribute, OdDgXAttribute, OdDgAnnotationCellXAttributeImpl, COUNTED, LNK, -1, 255, 12)       \
    X(OdDgColorBookXAttribute, OdDgXAttribute, OdDgColorBookXAttributeImpl, COUNTED, TBL, -1, 255, 12)                 \
    X(OdDgDgnLinkNodeXAttribute, OdDgXmlXAttribute, OdDgDgnLinkNodeXAttributeImpl, COUNTED, LNK, -1, 255, 12)          \
    X(OdDgMaterialXAttribute, OdDgXmlXAttribute, OdDgMaterialXAttributeImpl, COUNTED, LNK, -1, 255, 12)                \
    X(OdDgMatProjectionXAttribute, OdDgXAttribute, OdDgMatProjectionXAttributeImpl, COUNTED, LNK, -1, 255, 12)         \
    X(OdDgBinXMLXAttribute, OdDgXAttribute, OdDgBinXMLXAttributeImpl, COUNTED, LNK, -1, 255, 12)                       \
    X(OdDgTemplateHeaderXAttribute, OdDgXAttribute, OdDgTemplateHeaderXAttributeImpl, COUNTED, LNK, -1, 255, 12)       \
    X(OdDgTemplateIdXAttribute, OdDgXAttribute, OdDgTemplateIdXAttributeImpl, COUNTED, LNK, -1, 255, 12)               \
    X(OdDgRasterClipXAttribute, OdDgXAttribute, OdDgRasterClipXAttributeImpl, COUNTED, RAS, -1, 255, 12)               \
    X(OdDgTextFieldXAttribute, OdDgXAttribute, OdDgTextFieldXAttributeImpl, COUNTED, LNK, -1, 255, 12)                 \
    X(OdDgDetailingSymbolXAttribute, OdDgXAttribute, OdDgDetailingSymbolXAttributeImpl, COUNTED, DSYM, -1, 255, 12)    \
    X(OdDgSectionClipDataXAttribute, OdDgXAttribute, OdDgSectionClipDataXAttributeImpl, COUNTED, DET, -1, 255, 12)     \
    X(OdDgSectionClipDataExtXAttribute, OdDgXAttribute, OdDgSectionClipDataExtXAttributeImpl, COUNTED, DET, -1, 255,   \
      12)                                                                                                              \
    X(OdDgEnvironmentMapXAttribute, OdDgXmlXAttribute, OdDgEnvironmentMapXAttributeImpl, COUNTED, LNK, -1, 255, 12)    \
    X(OdDgLuxologySetupXAttribute, OdDgXmlXAttribute, OdDgLuxologySetupXAttributeImpl, COUNTED, LNK, -1, 255, 12)      \
    X(OdDgDisplayStyleXAttribute, OdDgXmlXAttribute, OdDgDisplayStyleXAttributeImpl, COUNTED, LNK, -1, 255, 12)        \
    X(OdDgDimOption, OdRxObject, none, IFACE, DIM, -1, 255, 13)                                                        \
    X(OdDgDimOptionView, OdDgDimOption, OdDgDimOptionViewImpl, COUNTED, DIM, -1, 255, 13)                              \
    X(OdDgDimOptionTerminatorSymbology, OdDgDimOption, OdDgDimOptionTerminatorSymbologyImpl, COUNTED, DIM, -1, 255,    \
      13)                                                                                                              \
    X(OdDgDimOptionTolerance, OdDgDimOption, OdDgDimOptionToleranceImpl, COUNTED, DIM, -1, 255, 13)                    \
    X(OdDgDimOptionPrefixSuffix, OdDgDimOption, OdDgDimOptionPrefixSuffixImpl, COUNTED, DIM, -1, 255, 13)              \
    X(OdDgDimOptionTerminators, OdDgDimOption, OdDgDimOptionTerminatorsImpl, COUNTED, DIM, -1, 255, 13)                \
    X(OdDgDimOptionOffset, OdDgDimOption, OdDgDimOptionOffsetImpl, COUNTED, DIM, -1, 255, 13)                          \
    X(OdDgDimOptionProxyCell, OdDgDimOption, OdDgDimOptionProxyCellImpl, COUNTED, DIM, -1, 255, 13)                    \
    X(OdDgDimOptionUnits, OdDgDimOption, none, IFACE, DIM, -1, 255, 13)                                                \
    X(OdDgDimOptionPrimaryUnits, OdDgDimOptionUnits, OdDgDimOptionPrimaryUnitsImpl, COUNTED, DIM, -1, 255, 13)         \
    X(OdDgDimOptionSecondaryUnits, OdDgDimOptionUnits, OdDgDimOptionSecondaryUnitsImpl, COUNTED, DIM, -1, 255, 13)     \
    X(OdDgDimOptionAltFormat, OdDgDimOption, none, IFACE, DIM, -1, 255, 13)                                            \
    X(OdDgDimOptionPrimaryAltFormat, OdDgDimOptionAltFormat, OdDgDimOptionPrimaryAltFormatImpl, COUNTED, DIM, -1, 255, \
      13)                                                                                                              \
    X(OdDgDimOptionSecondaryAltFormat, OdDgDimOptionAltFormat, OdDgDimOptionSecondaryAltFormatImpl, COUNTED, DIM, -1,  \
      255, 13)                                                                                                         \
    X(OdDgDimOptionSymbol, OdDgDimOption, none, IFACE, DIM, -1, 255, 13)                                               \
    X(OdDgDimOptionPrefixSymbol, OdDgDimOptionSymbol, OdDgDimOptionPrefixSymbolImpl, COUNTED, DIM, -1, 255, 13)        \
    X(OdDgDimOptionSuffixSymbol, OdDgDimOptionSymbol, OdDgDimOptionSuffixSymbolImpl, COUNTED, DIM, -1, 255, 13)        \
    X(OdDgDimOptionDiameterSymbol, OdDgDimOptionSymbol, OdDgDimOptionDiameterSymbolImpl, COUNTED, DIM, -1, 255, 13)    \
    X(OdDgDimOptionAltPrefixSeparator, OdDgDimOptionSymbol, OdDgDimOptionAltPrefixSeparatorImpl, COUNTED, DIM, -1,     \
      255, 13)                                                                                                         \
    X(OdDgDimOptionAltSuffixSeparator, OdDgDimOptionSymbol, OdDgDimOptionAltSuffixSeparatorImpl, COUNTED, DIM, -1,     \
      255, 13)                                                                                                         \
    X(OdRscFont, OdFont, itself, OWN, TXT, -1, 255, 15)                                                                \
    X(OdDgSelectionSetIterator, OdSelectionSetIterator, none, IFACE, RT, -1, 255, 15)                                  \
    X(OdDgSelectionSet, OdSelectionSet, none, IFACE, RT, -1, 255, 15)                                                  \
    X(OdDgCommandContext, OdEdCommandContext, none, IFACE, RT, -1, 255, 15)                                            \
    X(OdDgUserIO, OdEdUserIO, none, IFACE, RT, -1, 255, 15)                                                            \
    X(OdDgGripPointsPE, OdRxObject, none, IFACE, RT, -1, 255, 15)                                                      \
    X(OdDgDeepCloneFiler, OdDgFiler, OdDgDeepCloneFilerImpl, IFACE, CLN, -1, 255, 15)                                  \
    X(OdDgWblockCloneFiler, OdDgDeepCloneFiler, OdDgWblockCloneFilerImpl, IFACE, CLN, -1, 255, 15)                     \
    X(OdDgIdMapping, OdRxObject, OdDgIdMappingImpl, OWN, CLN, -1, 255, 15)                                             \
    X(OdDgIdMappingIter, OdRxObject, OdDgIdMappingIterImpl, IFACE, CLN, -1, 255, 15)                                   \
    X(OdDgIdMappingImpl, OdDgIdMapping, itself, COUNTED, CLN, -1, 255, 15)                                             \
    X(OdDgIdMappingIterImpl, OdDgIdMappingIter, none, IFACE, CLN, -1, 255, 15)                                         \
    X(OdDgXlateFilerImpl, OdDgFiler, none, IFACE, RT, -1, 255, 15)                                                     \
    X(OdDgProxyClass, OdRxClass, itself, COUNTED, HAND, -1, 255, 15)                                                   \
    X(OdDgTransformOverrule, OdRxOverrule, none, IFACE, RT, -1, 255, 15)                                               \
    X(OdDgElementOverrule, OdRxOverrule, none, IFACE, RT, -1, 255, 15)                                                 \
    X(OdDgGripOverrule, OdRxOverrule, none, IFACE, RT, -1, 255, 15)                                                    \
    X(OdDgOsnapOverrule, OdRxOverrule, none, IFACE, RT, -1, 255, 15)                                                   \
    X(OdDgHighlightOverrule, OdRxOverrule, none, IFACE, RT, -1, 255, 15)                                               \
    X(OdDgVisibilityOverrule, OdRxOverrule, none, IFACE, ELT, -1, 255, 15)                                             \
    X(OdDgGeometryOverrule, OdRxOverrule, none, IFACE, RT, -1, 255, 15)                                                \
    X(OdDgTransactionReactor, OdRxObject, none, IFACE, RT, -1, 255, 15)                                                \
    X(Complexity_extension, OdRxObject, none, IFACE, V7, -1, 255, 0)
