/*
 * Passes each row, as eight fields, to a macro that the includer supplies, so that one list can be
 * turned into different code in different places; the header itself declares nothing. The row
 * macros fill in the fields that a family shares and then call X, so X receives the same eight
 * fields however a row was written. X may leave fields unused, or choose what to generate by
 * joining the kind or home word to a name of its own. As X is a parameter, an includer need not
 * define and undefine a fixed name around the table. A change to a row reaches every expansion of
 * the table.
 */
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
//        DRW      declared by the drawing context's area (draw/), defined there from this table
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
//
// The rows of a shape many classes share are written through one of these macros, each one row
// of X; a row whose fields leave its macro's shape (a home moved to another area, a pair of its
// own) is written as X again. Classes without an element pair, by kind and implementation:
#define DGN_ROW_IFACE(X, N, P, H, STEP) X(N, P, none, IFACE, H, -1, 255, STEP)
// For a base that groups other classes and has neither an implementation nor a pair of its own.
// DGN_ROW_ABST(X, OdDgMesh, OdDgGraphicsElement, GEO, 6) becomes X(OdDgMesh, OdDgGraphicsElement,
// none, ABST, GEO, -1, 255, 6). X has to handle the word none, which names no type. The type field
// -1 is two tokens, a minus sign and a 1, so X can use it as a number but cannot join it to a
// name.
#define DGN_ROW_ABST(X, N, P, H, STEP) X(N, P, none, ABST, H, -1, 255, STEP)
// The implementation field holds the word itself, which X has to replace with the class name.
// DGN_ROW_COUNTED(X, OdDgLineCodeResource, OdDgLineStyleResource, TBL, 4) becomes
// X(OdDgLineCodeResource, OdDgLineStyleResource, itself, COUNTED, TBL, -1, 255, 4). The word is
// not tied to this kind: rows written as X also use it with STATIC, OWN and IFACE, so an expansion
// must not take it to mean COUNTED.
#define DGN_ROW_COUNTED(X, N, P, H, STEP) X(N, P, itself, COUNTED, H, -1, 255, STEP)
// Differs from the macro above only in the third field, which is made by joining Impl to the class
// name. DGN_ROW_COUNTED_IMPL(X, OdDgNoteLinkage, OdDgAttributeLinkage, LNK, 10) becomes
// X(OdDgNoteLinkage, OdDgAttributeLinkage, OdDgNoteLinkageImpl, COUNTED, LNK, -1, 255, 10). The
// implementation must bear exactly that name; with any other, the row has to be written as X.
// Renaming a class here therefore means renaming its implementation too.
#define DGN_ROW_COUNTED_IMPL(X, N, P, H, STEP) X(N, P, N##Impl, COUNTED, H, -1, 255, STEP)
// Element families whose classes share a parent and an element type, each class its own subtype:
#define DGN_ROW_DIM_KIND(X, N, I, S) X(N, OdDgDimension, I, ELEM, DIM, 33, S, 3)
// The subtype alone tells these classes apart, since they share type 91. The implementation is an
// argument because it does not follow from the class name, and several classes share one: subtypes
// 1, 2, 3, 5 and 11 use ERasterRefCompUnknown. For example, the clip row becomes
// X(OdDgRasterAttachmentComponentClip, OdDgRasterAttachmentComponent, ERasterRefCompClip, ELEM,
// RAS, 91, 4, 3). The subtypes are not consecutive, as 6 has no row, so they cannot be worked out
// from a row's position.
#define DGN_ROW_RASTER_COMPONENT(X, N, I, S) X(N, OdDgRasterAttachmentComponent, I, ELEM, RAS, 91, S, 3)
// The home is an argument because the records are spread over several areas: the font record is in
// TXT, the dimension style record in DIM, the level record in TBL. A record's subtype equals that
// of its table in the rows of type 96, so level is 95, 1 and 96, 1, and material is 95, 18 and 96,
// 18; a new pair of rows should keep to this. OdDgTextStyleTableRecordEx does not use the macro:
// it derives from another record, shares that record's implementation and has no pair.
#define DGN_ROW_TABLE_RECORD(X, N, I, H, S) X(N, OdDgTableRecord, I, ELEM, H, 95, S, 5)
// Like the record macro, but with type 96 and the parent OdDgTable. A table need not have the home
// of its record: OdDgDimStyleTable is in TBL, while its record is in DIM. The macro fits only
// tables with a pair of their own. OdDgModelTable, OdDgViewGroupTable and others derive directly
// from OdDgElement, carry -1, 255 and belong to step 7, so they are written as X.
#define DGN_ROW_TABLE(X, N, I, H, S) X(N, OdDgTable, I, ELEM, H, 96, S, 5)
// Type 105 with subtypes 1 to 6, one for each way the mesh is laid out. DGN_ROW_MESH(X,
// OdDgMeshQuadGrid, EMeshHeader_QuadGrid, 6) becomes X(OdDgMeshQuadGrid, OdDgMesh,
// EMeshHeader_QuadGrid, ELEM, GEO, 105, 6, 6), where the first 6 is the subtype and the second the
// step. The step is fixed here and has to match that of the OdDgMesh row, which is written
// separately.
#define DGN_ROW_MESH(X, N, I, S) X(N, OdDgMesh, I, ELEM, GEO, 105, S, 6)
// A new row goes below its parent's and among the rows of its step: the steps never fall on the
// way down, from 2 to 15, except in the last row, which has 0 and home V7. Apart from -1, 255, no
// two rows may share a pair; a type alone does not name a class, as type 2 covers cells, lights,
// markers and more. Every line but the last must end in a backslash, and a line comment cannot
// stand between rows, because the joined lines would make it swallow the rest of the table.
#define DGN_CLASS_TABLE(X)                                                                                       \
    DGN_ROW_IFACE(X, OdDgHostAppServices, OdDbBaseHostAppServices, DB, 2)                                        \
    X(OdDgElement, OdGiDrawable, OdDgElementImpl, IFACE, ELT, -1, 255, 2)                                        \
    DGN_ROW_ABST(X, OdDgGraphicsElement, OdDgElement, ELT, 3)                                                    \
    DGN_ROW_ABST(X, OdDgMultiVertex2d, OdDgGraphicsElement, GEO, 3)                                              \
    DGN_ROW_ABST(X, OdDgMultiVertex3d, OdDgGraphicsElement, GEO, 3)                                              \
    X(OdDgCellHeader2d, OdDgGraphicsElement, ECell2D, ELEM, CEL, 2, 0, 3)                                        \
    X(OdDgCellHeader3d, OdDgGraphicsElement, ECell3D, ELEM, CEL, 2, 1, 3)                                        \
    X(OdDgAnnotationCellHeader2d, OdDgCellHeader2d, OdDgAnnotationCell2dImpl, ELEM, CEL, 2, 20, 3)               \
    X(OdDgAnnotationCellHeader3d, OdDgCellHeader3d, OdDgAnnotationCell3dImpl, ELEM, CEL, 2, 21, 3)               \
    X(OdDgLine2d, OdDgGraphicsElement, ELine2D, ELEM, GEO, 3, 0, 3)                                              \
    X(OdDgLine3d, OdDgGraphicsElement, ELine3D, ELEM, GEO, 3, 1, 3)                                              \
    X(OdDgLineString2d, OdDgMultiVertex2d, ELineString2D, ELEM, GEO, 4, 0, 3)                                    \
    X(OdDgLineString3d, OdDgMultiVertex3d, ELineString3D, ELEM, GEO, 4, 1, 3)                                    \
    X(OdDgColorTable, OdDgElement, OdDgColorTableImpl, ELEM, TBL, 5, 1, 3)                                       \
    X(OdDgShape2d, OdDgMultiVertex2d, EShape2D, ELEM, GEO, 6, 0, 3)                                              \
    X(OdDgShape3d, OdDgMultiVertex3d, EShape3D, ELEM, GEO, 6, 1, 3)                                              \
    X(OdDgTextNode2d, OdDgGraphicsElement, ETextNode2D, ELEM, TXT, 7, 0, 3)                                      \
    X(OdDgTextNode3d, OdDgGraphicsElement, ETextNode3D, ELEM, TXT, 7, 1, 3)                                      \
    X(OdDgDesignFileHeader, OdDgElement, EFileHeader, ELEM, DB, 9, 0, 3)                                         \
    X(OdDgCurve2d, OdDgMultiVertex2d, ECurve2D, ELEM, GEO, 11, 0, 3)                                             \
    X(OdDgCurve3d, OdDgMultiVertex3d, ECurve3D, ELEM, GEO, 11, 1, 3)                                             \
    X(OdDgComplexString, OdDgGraphicsElement, EComplexString, ELEM, GEO, 12, 0, 3)                               \
    X(OdDgConic2d, OdDgMultiVertex2d, EConic2D, ELEM, GEO, 13, 0, 3)                                             \
    X(OdDgConic3d, OdDgMultiVertex3d, EConic3D, ELEM, GEO, 13, 1, 3)                                             \
    X(OdDgComplexShape, OdDgGraphicsElement, EComplexShape, ELEM, GEO, 14, 0, 3)                                 \
    X(OdDgRasterFrame, OdDgGraphicsElement, OdDgRasterFrameImpl, ELEM, RAS, 94, 0, 3)                            \
    X(OdDgEllipse2d, OdDgGraphicsElement, EEllipse2D, ELEM, GEO, 15, 0, 3)                                       \
    X(OdDgEllipse3d, OdDgGraphicsElement, EEllipse3D, ELEM, GEO, 15, 1, 3)                                       \
    X(OdDgArc2d, OdDgGraphicsElement, EArc2D, ELEM, GEO, 16, 0, 3)                                               \
    X(OdDgArc3d, OdDgGraphicsElement, EArc3D, ELEM, GEO, 16, 1, 3)                                               \
    X(OdDgText2d, OdDgGraphicsElement, EText2D, ELEM, TXT, 17, 0, 3)                                             \
    X(OdDgText3d, OdDgGraphicsElement, EText3D, ELEM, TXT, 17, 1, 3)                                             \
    X(OdDgSurface, OdDgGraphicsElement, ESurface, ELEM, SOL, 18, 0, 3)                                           \
    X(OdDgSolid, OdDgGraphicsElement, ESolid, ELEM, SOL, 19, 0, 3)                                               \
    X(OdDgBSplinePoles2d, OdDgElement, EBSplinePoles2D, ELEM, SOL, 21, 0, 3)                                     \
    X(OdDgBSplinePoles3d, OdDgElement, EBSplinePoles3D, ELEM, SOL, 21, 1, 3)                                     \
    X(OdDgPointString2d, OdDgMultiVertex2d, EPointString2D, ELEM, GEO, 22, 0, 3)                                 \
    X(OdDgPointString3d, OdDgMultiVertex3d, EPointString3D, ELEM, GEO, 22, 1, 3)                                 \
    X(OdDgCone, OdDgGraphicsElement, ECone, ELEM, SOL, 23, 0, 3)                                                 \
    X(OdDgBSplineSurface, OdDgGraphicsElement, EBSplineSurface, ELEM, SOL, 24, 0, 3)                             \
    X(OdDgBSplineBoundary, OdDgElement, EBSurfBoundary, ELEM, SOL, 25, 0, 3)                                     \
    X(OdDgBSplineKnots, OdDgElement, EBSplineKnots, ELEM, SOL, 26, 0, 3)                                         \
    X(OdDgBSplineCurve2d, OdDgGraphicsElement, EBSpline2D, ELEM, SOL, 27, 0, 3)                                  \
    X(OdDgBSplineCurve3d, OdDgGraphicsElement, EBSpline3D, ELEM, SOL, 27, 1, 3)                                  \
    X(OdDgBSplineWeights, OdDgElement, EBSplineWeights, ELEM, SOL, 28, 0, 3)                                     \
    DGN_ROW_ABST(X, OdDgDimension, OdDgGraphicsElement, DIM, 3)                                                  \
    DGN_ROW_DIM_KIND(X, OdDgDimSizeArrow, EDimSizeArrow, 1)                                                      \
    DGN_ROW_DIM_KIND(X, OdDgDimSizeStroke, EDimSizeStroke, 2)                                                    \
    DGN_ROW_DIM_KIND(X, OdDgDimSingleLocation, EDimSingleLocation, 3)                                            \
    DGN_ROW_DIM_KIND(X, OdDgDimStackedLocation, EDimStackedLocation, 4)                                          \
    DGN_ROW_DIM_KIND(X, OdDgDimAngleSize, EDimAngleSize, 5)                                                      \
    DGN_ROW_DIM_KIND(X, OdDgDimArcSize, EDimArcSize, 6)                                                          \
    DGN_ROW_DIM_KIND(X, OdDgDimAngleLocation, EDimAngleLocation, 7)                                              \
    DGN_ROW_DIM_KIND(X, OdDgDimArcLocation, EDimArcLocation, 8)                                                  \
    DGN_ROW_DIM_KIND(X, OdDgDimAngleLines, EDimAngleLines, 9)                                                    \
    DGN_ROW_DIM_KIND(X, OdDgDimRadius, EDimRadius, 11)                                                           \
    DGN_ROW_DIM_KIND(X, OdDgDimDiameter, EDimDiameter, 12)                                                       \
    DGN_ROW_DIM_KIND(X, OdDgDimDiameterParallel, EDimDiameterParallel, 13)                                       \
    DGN_ROW_DIM_KIND(X, OdDgDimDiameterPerpendicular, EDimDiameterPerpendicular, 14)                             \
    DGN_ROW_DIM_KIND(X, OdDgDimCustomLinear, EDimCustomLinear, 15)                                               \
    DGN_ROW_DIM_KIND(X, OdDgDimOrdinate, EDimOrdinate, 16)                                                       \
    DGN_ROW_DIM_KIND(X, OdDgDimRadiusExtended, EDimRadiusExtended, 17)                                           \
    DGN_ROW_DIM_KIND(X, OdDgDimDiameterExtended, EDimDiameterExtended, 18)                                       \
    DGN_ROW_DIM_KIND(X, OdDgDimCenter, EDimCenter, 19)                                                           \
    DGN_ROW_DIM_KIND(X, OdDgDimAngleAxisX, EDimAngleAxisX, 50)                                                   \
    DGN_ROW_DIM_KIND(X, OdDgDimAngleAxisY, EDimAngleAxisY, 51)                                                   \
    DGN_ROW_DIM_KIND(X, OdDgDimLabelLine, EDimLabelLine, 52)                                                     \
    DGN_ROW_DIM_KIND(X, OdDgDimNote, EDimNote, 53)                                                               \
    X(OdDgSharedCellDefinition, OdDgGraphicsElement, ESharedCellDef, ELEM, CEL, 34, 0, 3)                        \
    X(OdDgSharedCellReference, OdDgGraphicsElement, ESharedCellInst, ELEM, CEL, 35, 0, 3)                        \
    X(OdDgMultiline, OdDgGraphicsElement, EMultiLine, ELEM, GEO, 36, 0, 3)                                       \
    X(OdDgTagElement, OdDgGraphicsElement, EAttribute, ELEM, CEL, 37, 0, 3)                                      \
    X(OdDgDgnStoreComponent, OdDgElement, EDgnStoreComponent, ELEM, RT, 38, 0, 3)                                \
    X(OdDgTagDefinitionSet, OdDgElement, CDGAttribDefSet, ELEM, CEL, 39, 0, 3)                                   \
    X(OdDgApplicationData, OdDgElement, OdDgApplicationDataImpl, ELEM, CEL, 66, 20, 3)                           \
    X(OdDgElementTemplate, OdDgApplicationData, OdDgElementTemplateImpl, ELEM, CEL, 66, 239, 3)                  \
    X(OdDgLinkSet, OdDgApplicationData, OdDgLinkSetImpl, ELEM, CEL, 66, 238, 3)                                  \
    X(OdDgColorBook, OdDgElement, OdDgColorBookImpl, ELEM, TBL, 66, 17, 3)                                       \
    X(OdDgRasterHeader2d, OdDgGraphicsElement, ERasterHeader2D, ELEM, RAS, 87, 0, 3)                             \
    X(OdDgRasterHeader3d, OdDgGraphicsElement, ERasterHeader3D, ELEM, RAS, 87, 1, 3)                             \
    X(OdDgRasterComponent, OdDgGraphicsElement, ERasterComponent, ELEM, RAS, 88, 0, 3)                           \
    X(OdDgRasterAttachmentHeader, OdDgElement, ERasterReference, ELEM, RAS, 90, 0, 3)                            \
    DGN_ROW_ABST(X, OdDgRasterAttachmentComponent, OdDgElement, RAS, 3)                                          \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentBinary, ERasterRefCompUnknown, 1)                   \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentContinuous, ERasterRefCompUnknown, 2)               \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentRGB, ERasterRefCompUnknown, 3)                      \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentClip, ERasterRefCompClip, 4)                        \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentColorTable, ERasterRefCompUnknown, 5)               \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentGeo, ERasterRefCompGeo, 7)                          \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentRender, ERasterRefCompRendering, 8)                 \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentTransparency, ERasterRefCompIndexTransparency, 9)   \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentRGBTransparency, ERasterRefCompRGBTransparency, 10) \
    DGN_ROW_RASTER_COMPONENT(X, OdDgRasterAttachmentComponentMask, ERasterRefCompUnknown, 11)                    \
    X(OdDgNamedGroupHeader, OdDgElement, OdDgNamedGroupHeaderImpl, ELEM, TBL, 110, 0, 3)                         \
    X(OdDgNamedGroupComponent, OdDgElement, OdDgNamedGroupComponentImpl, ELEM, TBL, 111, 0, 3)                   \
    DGN_ROW_IFACE(X, OdDgLineStyleResource, OdRxObject, TBL, 4)                                                  \
    DGN_ROW_COUNTED(X, OdDgPointSymbolResource, OdDgLineStyleResource, TBL, 4)                                   \
    DGN_ROW_COUNTED(X, OdDgCompoundLineStyleResource, OdDgLineStyleResource, TBL, 4)                             \
    DGN_ROW_COUNTED(X, OdDgLineCodeResource, OdDgLineStyleResource, TBL, 4)                                      \
    DGN_ROW_COUNTED(X, OdDgLinePointResource, OdDgLineStyleResource, TBL, 4)                                     \
    DGN_ROW_COUNTED(X, OdDgLineStyleUnknownResource, OdDgLineStyleResource, TBL, 4)                              \
    DGN_ROW_IFACE(X, OdDgAssocPointRoot, OdRxObject, LNK, 4)                                                     \
    DGN_ROW_COUNTED(X, OdDgArcAssociation, OdDgAssocPointRoot, LNK, 4)                                           \
    DGN_ROW_COUNTED(X, OdDgBSplineCurveAssociation, OdDgAssocPointRoot, LNK, 4)                                  \
    DGN_ROW_COUNTED(X, OdDgBSplineSurfaceAssociation, OdDgAssocPointRoot, LNK, 4)                                \
    DGN_ROW_COUNTED(X, OdDgIntersect2Association, OdDgAssocPointRoot, LNK, 4)                                    \
    DGN_ROW_COUNTED(X, OdDgIntersectAssociation, OdDgAssocPointRoot, LNK, 4)                                     \
    DGN_ROW_COUNTED(X, OdDgLinearAssociation, OdDgAssocPointRoot, LNK, 4)                                        \
    DGN_ROW_COUNTED(X, OdDgMeshEdgeAssociation, OdDgAssocPointRoot, LNK, 4)                                      \
    DGN_ROW_COUNTED(X, OdDgMeshVertexAssociation, OdDgAssocPointRoot, LNK, 4)                                    \
    DGN_ROW_COUNTED(X, OdDgMultilineAssociation, OdDgAssocPointRoot, LNK, 4)                                     \
    DGN_ROW_COUNTED(X, OdDgOriginAssociation, OdDgAssocPointRoot, LNK, 4)                                        \
    DGN_ROW_COUNTED(X, OdDgProjectionAssociation, OdDgAssocPointRoot, LNK, 4)                                    \
    DGN_ROW_COUNTED(X, OdDgUnknownAssociation, OdDgAssocPointRoot, LNK, 4)                                       \
    DGN_ROW_ABST(X, OdDgTableRecord, OdDgElement, TBL, 5)                                                        \
    DGN_ROW_TABLE_RECORD(X, OdDgLevelTableRecord, CDGLevel, TBL, 1)                                              \
    DGN_ROW_TABLE_RECORD(X, OdDgFontTableRecord, CDGFont, TXT, 2)                                                \
    DGN_ROW_TABLE_RECORD(X, OdDgTextStyleTableRecord, CDGTextStyle, TXT, 3)                                      \
    DGN_ROW_TABLE_RECORD(X, OdDgLevelFilterTableRecord, OdDgLevelFilterTableRecordImpl, TBL, 4)                  \
    DGN_ROW_TABLE_RECORD(X, OdDgDimStyleTableRecord, CDGDimStyle, DIM, 5)                                        \
    DGN_ROW_TABLE_RECORD(X, OdDgMultilineStyleTableRecord, CDGMultiLineStyle, TBL, 6)                            \
    DGN_ROW_TABLE_RECORD(X, OdDgLineStyleTableRecord, OdDgLineStyleTableRecordImpl, TBL, 7)                      \
    DGN_ROW_TABLE_RECORD(X, OdDgLineStyleDefTableRecord, OdDgLineStyleDefTableRecordImpl, TBL, 8)                \
    DGN_ROW_TABLE_RECORD(X, OdDgDictionaryTableRecord, OdDgDictionaryTableRecordImpl, TBL, 9)                    \
    DGN_ROW_TABLE_RECORD(X, OdDgRegAppTableRecord, CDGRegApp, TBL, 10)                                           \
    DGN_ROW_TABLE_RECORD(X, OdDgMaterialTableRecord, OdDgMaterialTableRecordImpl, TBL, 18)                       \
    DGN_ROW_TABLE_RECORD(X, OdDgLevelMaskIndexTableRecord, OdDgLevelMaskIndexTableRecordImpl, TBL, 19)           \
    X(OdDgTextStyleTableRecordEx, OdDgTextStyleTableRecord, CDGTextStyle, ELEM, TXT, -1, 255, 5)                 \
    DGN_ROW_ABST(X, OdDgTable, OdDgElement, TBL, 5)                                                              \
    DGN_ROW_TABLE(X, OdDgLevelTable, CDGLevelTable, TBL, 1)                                                      \
    DGN_ROW_TABLE(X, OdDgFontTable, CDGFontTable, TXT, 2)                                                        \
    DGN_ROW_TABLE(X, OdDgTextStyleTable, CDGTextStyleTable, TXT, 3)                                              \
    DGN_ROW_TABLE(X, OdDgLevelFilterTable, OdDgLevelFilterTableImpl, TBL, 4)                                     \
    DGN_ROW_TABLE(X, OdDgDimStyleTable, CDGDimStyleTable, TBL, 5)                                                \
    DGN_ROW_TABLE(X, OdDgMultilineStyleTable, CDGMultiLineStyleTable, TBL, 6)                                    \
    DGN_ROW_TABLE(X, OdDgLineStyleTable, OdDgLineStyleTableImpl, TBL, 7)                                         \
    DGN_ROW_TABLE(X, OdDgLineStyleDefTable, OdDgLineStyleDefTableImpl, TBL, 8)                                   \
    DGN_ROW_TABLE(X, OdDgDictionaryTable, OdDgDictionaryTableImpl, TBL, 9)                                       \
    DGN_ROW_TABLE(X, OdDgRegAppTable, CDGRegAppTable, TBL, 10)                                                   \
    DGN_ROW_TABLE(X, OdDgMaterialTable, OdDgMaterialTableImpl, TBL, 18)                                          \
    DGN_ROW_TABLE(X, OdDgLevelMaskIndexTable, OdDgLevelMaskIndexTableImpl, TBL, 19)                              \
    DGN_ROW_COUNTED_IMPL(X, OdDgMaterialPattern, OdRxObject, TBL, 5)                                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgMaterialLayerPattern, OdRxObject, TBL, 5)                                        \
    X(OdDgView, OdDgElement, CDGView, ELEM, VW, 98, 0, 6)                                                        \
    X(OdDgViewGroup, OdDgElement, CDGViewGroup, ELEM, VW, 97, 0, 6)                                              \
    X(OdDgLevelMask, OdDgElement, OdDgLevelMaskImpl, ELEM, VW, 99, 0, 6)                                         \
    X(OdDgReferenceAttachmentHeader, OdDgElement, CDGReferenceElement, ELEM, REF, 100, 0, 6)                     \
    X(OdDgMatrixHeader, OdDgElement, EMatrixHeader, ELEM, GEO, 101, 0, 6)                                        \
    X(OdDgMatrixIntegerData, OdDgElement, EMatrixIntData, ELEM, GEO, 102, 0, 6)                                  \
    X(OdDgMatrixDoubleData, OdDgElement, EMatrixDoubleData, ELEM, GEO, 103, 0, 6)                                \
    DGN_ROW_ABST(X, OdDgMesh, OdDgGraphicsElement, GEO, 6)                                                       \
    DGN_ROW_MESH(X, OdDgMeshFaceLoops, EMeshHeader_FaceLoops, 1)                                                 \
    DGN_ROW_MESH(X, OdDgMeshPointCloud, EMeshHeader_PointCloud, 2)                                               \
    DGN_ROW_MESH(X, OdDgMeshTriangleList, EMeshHeader_TriangleList, 3)                                           \
    DGN_ROW_MESH(X, OdDgMeshQuadList, EMeshHeader_QuadList, 4)                                                   \
    DGN_ROW_MESH(X, OdDgMeshTriangleGrid, EMeshHeader_TriangleGrid, 5)                                           \
    DGN_ROW_MESH(X, OdDgMeshQuadGrid, EMeshHeader_QuadGrid, 6)                                                   \
    X(OdDgReferenceOverride, OdDgElement, OdDgReferenceOverrideImpl, ELEM, REF, 108, 0, 6)                       \
    X(OdDgReferenceOrder, OdDgElement, OdDgReferenceOrderImpl, ELEM, REF, 66, 33, 6)                             \
    X(OdDgLightDistant, OdDgCellHeader3d, OdDgLightDistantImpl, ELEM, SOL, 2, 2, 6)                              \
    X(OdDgLightPoint, OdDgCellHeader3d, OdDgLightPointImpl, ELEM, SOL, 2, 3, 6)                                  \
    X(OdDgLightSpot, OdDgCellHeader3d, OdDgLightSpotImpl, ELEM, SOL, 2, 4, 6)                                    \
    X(OdDgLightArea, OdDgCellHeader3d, OdDgLightAreaImpl, ELEM, SOL, 2, 5, 6)                                    \
    X(OdDgLightOpenSky, OdDgCellHeader3d, OdDgLightOpenSkyImpl, ELEM, SOL, 2, 6, 6)                              \
    DGN_ROW_ABST(X, OdDgDetailingSymbolCellHeader2d, OdDgCellHeader2d, DSYM, 6)                                  \
    DGN_ROW_ABST(X, OdDgDetailingSymbolCellHeader3d, OdDgCellHeader3d, DSYM, 6)                                  \
    X(OdDgTitleText2d, OdDgDetailingSymbolCellHeader2d, OdDgTitleText2dImpl, ELEM, DSYM, 2, 12, 6)               \
    X(OdDgTitleText3d, OdDgDetailingSymbolCellHeader3d, OdDgTitleText3dImpl, ELEM, DSYM, 2, 13, 6)               \
    X(OdDgSectionMarker2d, OdDgDetailingSymbolCellHeader2d, OdDgSectionMarker2dImpl, ELEM, DSYM, 2, 14, 6)       \
    X(OdDgSectionMarker3d, OdDgDetailingSymbolCellHeader3d, OdDgSectionMarker3dImpl, ELEM, DSYM, 2, 15, 6)       \
    X(OdDgArrowMarker2d, OdDgDetailingSymbolCellHeader2d, OdDgArrowMarker2dImpl, ELEM, DSYM, 2, 16, 6)           \
    X(OdDgArrowMarker3d, OdDgDetailingSymbolCellHeader3d, OdDgArrowMarker3dImpl, ELEM, DSYM, 2, 17, 6)           \
    X(OdDgDetailMarker2d, OdDgDetailingSymbolCellHeader2d, OdDgDetailMarker2dImpl, ELEM, DSYM, 2, 18, 6)         \
    X(OdDgDetailMarker3d, OdDgDetailingSymbolCellHeader3d, OdDgDetailMarker3dImpl, ELEM, DSYM, 2, 19, 6)         \
    X(OdDgSectionClip, OdDgGraphicsElement, OdDgSectionClipImpl, ELEM, DET, 106, 1, 6)                           \
    X(OdDgEnvironmentMapTable, OdDgElement, OdDgEnvironmentMapTableImpl, ELEM, TBL, 107, 1, 6)                   \
    X(OdDgOle2Frame2d, OdDgCellHeader2d, OdDgOle2Frame2dImpl, ELEM, RAS, 2, 9, 6)                                \
    X(OdDgOle2Frame3d, OdDgCellHeader3d, OdDgOle2Frame3dImpl, ELEM, RAS, 2, 10, 6)                               \
    X(OdDgACS, OdDgElement, OdDgACSImpl, ELEM, TBL, 5, 3, 6)                                                     \
    X(OdDgImageBackground, OdDgElement, OdDgImageBackgroundImpl, ELEM, SOL, 2, 7, 6)                             \
    X(OdDgWhiteMaterial, OdDgElement, OdDgElementImpl, ELEM, TBL, 2, 8, 6)                                       \
    X(OdDgModelSheetDraw, OdDgElement, OdDgModelSheetDrawImpl, ELEM, MDL, 2, 11, 6)                              \
    X(OdDgProxyElement, OdDgElement, CDGElementUnknown, ELEM, ELT, -1, 255, 6)                                   \
    X(OdDgComplexProxyElement, OdDgElement, CDGElementComplexUnknown, ELEM, ELT, -1, 255, 6)                     \
    X(OdDgModel, OdDgElement, CDGModel, ELEM, MDL, -1, 255, 7)                                                   \
    DGN_ROW_IFACE(X, OdDgModelSheetPE, OdRxObject, MDL, 7)                                                       \
    X(OdDgViewGroupTable, OdDgElement, OdDgViewGroupTableImpl, ELEM, VW, -1, 255, 7)                             \
    X(OdDgNamedViewTable, OdDgElement, OdDgNamedViewTableImpl, ELEM, VW, -1, 255, 7)                             \
    X(OdDgModelTable, OdDgElement, CDGModelsList, ELEM, MDL, -1, 255, 7)                                         \
    X(OdDgSharedCellDefinitionTable, OdDgElement, CDGSharedCellList, ELEM, TBL, -1, 255, 7)                      \
    X(OdDgTagDefinitionSetTable, OdDgElement, CDGAttribDefTable, ELEM, TBL, -1, 255, 7)                          \
    DGN_ROW_COUNTED(X, OdDgTagDefinition, OdRxObject, RT, 7)                                                     \
    DGN_ROW_COUNTED(X, OdDgTagDefinitionDgnStore, OdRxObject, RT, 7)                                             \
    X(OdDgDgnStoreHeader, OdDgElement, OdDgDgnStoreHeaderImpl, ELEM, RT, 39, 28, 7)                              \
    X(OdDgNonModelElementCollection, OdDgElement, OdDgNonModelElementCollectionImpl, ELEM, TBL, -1, 255, 7)      \
    X(OdDgElementTemplateTable, OdDgElement, OdDgElementTemplateTableImpl, ELEM, TBL, -1, 255, 7)                \
    X(OdDgLinkSetTable, OdDgElement, OdDgLinkSetTableImpl, ELEM, TBL, -1, 255, 7)                                \
    X(OdDgColorBookTable, OdDgElement, OdDgColorBookTableImpl, ELEM, TBL, -1, 255, 7)                            \
    X(OdDgSheetModel, OdDgModel, CDGModel, ELEM, MDL, -1, 255, 7)                                                \
    X(OdDgDatabase, OdGiDrawable, OdDgDatabaseImpl, OWN, DB, -1, 255, 7)                                         \
    X(OdDgDatabaseReactor, OdRxObject, itself, STATIC, DB, -1, 255, 7)                                           \
    DGN_ROW_IFACE(X, OdDgElementReactor, OdRxObject, ELT, 7)                                                     \
    DGN_ROW_COUNTED_IMPL(X, OdDgSummaryInformation, OdRxObject, RT, 7)                                           \
    DGN_ROW_COUNTED_IMPL(X, OdDgDocumentSummaryInformation, OdRxObject, RT, 7)                                   \
    DGN_ROW_COUNTED_IMPL(X, OdDgPropertyValue, OdRxObject, RT, 7)                                                \
    DGN_ROW_COUNTED(X, OdGiContextForDgDatabase, OdGiDefaultContext, DRW, 7)                                     \
    DGN_ROW_COUNTED(X, OdGiContextForDgDatabaseToExport, OdGiContextForDgDatabase, DRW, 7)                       \
    DGN_ROW_COUNTED(X, OdGiContextForDgDatabaseToPlotStyleSupport, OdGiContextForDgDatabase, DRW, 7)             \
    DGN_ROW_IFACE(X, OdGsDeviceForDgModel, OdGsDevice, EXP, 7)                                                   \
    X(OdDgElementIterator, OdRxObject, OdDgElementIteratorImpl, OWN, ELT, -1, 255, 7)                            \
    X(OdDgPsPlotStyle, OdRxObject, OdDgPsPlotStyleImpl, OWN, DRW, -1, 255, 7)                                    \
    X(OdDgInternalPlotStyle, OdDgElement, OdDgInternalPlotStyleImpl, ELEM, DRW, -1, 255, 7)                      \
    X(OdDgn7IOModule, OdRxModule, OdDgn7IOModuleImpl, IFACE, DB, -1, 255, 7)                                     \
    DGN_ROW_IFACE(X, OdDwgDbModule, OdRxModule, REF, 7)                                                          \
    DGN_ROW_IFACE(X, OdDgPsPlotStyleServices, OdRxModule, DRW, 7)                                                \
    DGN_ROW_IFACE(X, OdDgModelerGeometry, OdRxObject, CEL, 7)                                                    \
    DGN_ROW_IFACE(X, OdDgModelerGeometryCreator, OdRxObject, CEL, 7)                                             \
    X(OdDgBRepEntityPE, OdRxObject, itself, STATIC, CEL, -1, 255, 8)                                             \
    X(OdDgReferenceAttachClipBoundaryPE, OdRxObject, itself, STATIC, REF, -1, 255, 8)                            \
    X(OdDgGraphicsElementPE, OdRxObject, itself, STATIC, DRW, -1, 255, 8)                                        \
    DGN_ROW_COUNTED(X, OdDgFilerController, OdRxObject, RT, 9)                                                   \
    DGN_ROW_IFACE(X, OdDgFiler, OdRxObject, FILE, 9)                                                             \
    X(OdDgOle2Storage, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                              \
    X(OdDgOle2Stream, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                               \
    X(OdDgChunk, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                                    \
    DGN_ROW_IFACE(X, OdDgBaseChunk, OdDgChunk, FILE, 9)                                                          \
    DGN_ROW_IFACE(X, OdDgZipChunk, OdDgBaseChunk, FILE, 9)                                                       \
    DGN_ROW_IFACE(X, OdDgElementChunk, OdDgZipChunk, FILE, 9)                                                    \
    DGN_ROW_IFACE(X, OdDgXAttributeChunk, OdDgZipChunk, FILE, 9)                                                 \
    X(OdDgBlock, OdRxObject, itself, IFACE, FILE, -1, 255, 9)                                                    \
    DGN_ROW_IFACE(X, OdDgBaseBlock, OdDgBlock, FILE, 9)                                                          \
    DGN_ROW_IFACE(X, OdDgElementBlock, OdDgBaseBlock, FILE, 9)                                                   \
    DGN_ROW_IFACE(X, OdDgXAttributeBlock, OdDgBaseBlock, FILE, 9)                                                \
    DGN_ROW_IFACE(X, OdDgModelBlock, OdDgBaseBlock, FILE, 9)                                                     \
    DGN_ROW_IFACE(X, OdDgFile, OdDgBaseBlock, FILE, 9)                                                           \
    DGN_ROW_COUNTED(X, OdDgn8LoadResolver, OdRxObject, RT, 9)                                                    \
    DGN_ROW_COUNTED(X, Dgn8LoadResolverRasterReference, OdDgn8LoadResolver, RT, 9)                               \
    DGN_ROW_COUNTED(X, OdDgXAttributeSet, OdRxObject, FILE, 9)                                                   \
    DGN_ROW_IFACE(X, OdDgAttributeLinkage, OdRxObject, ELT, 10)                                                  \
    DGN_ROW_COUNTED_IMPL(X, OdDgStringLinkage, OdDgAttributeLinkage, ELT, 10)                                    \
    DGN_ROW_COUNTED_IMPL(X, OdDgThicknessLinkage, OdDgAttributeLinkage, ELT, 10)                                 \
    DGN_ROW_COUNTED_IMPL(X, OdDgSheetModelLinkage, OdDgAttributeLinkage, LNK, 10)                                \
    DGN_ROW_COUNTED_IMPL(X, OdDgSheetAnnotationScaleLinkage, OdDgAttributeLinkage, LNK, 10)                      \
    DGN_ROW_COUNTED_IMPL(X, OdDgSheetModelExtensionLinkage, OdDgAttributeLinkage, LNK, 10)                       \
    DGN_ROW_COUNTED_IMPL(X, OdDgLineStyleModificationLinkage, OdDgAttributeLinkage, LNK, 10)                     \
    DGN_ROW_COUNTED_IMPL(X, OdDgMaterialLinkage, OdDgAttributeLinkage, LNK, 10)                                  \
    DGN_ROW_COUNTED_IMPL(X, OdDgOleLinkage, OdDgAttributeLinkage, LNK, 10)                                       \
    DGN_ROW_COUNTED_IMPL(X, OdDgProxyLinkage, OdDgAttributeLinkage, ELT, 10)                                     \
    DGN_ROW_IFACE(X, OdDgDependencyLinkage, OdDgAttributeLinkage, LNK, 10)                                       \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkageAssocPoint, OdDgDependencyLinkage, LNK, 10)                            \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkageAssocPointI, OdDgDependencyLinkage, LNK, 10)                           \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkageElementId, OdDgDependencyLinkage, LNK, 10)                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkageElementIdV, OdDgDependencyLinkage, LNK, 10)                            \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkageFarElementId, OdDgDependencyLinkage, LNK, 10)                          \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkageFarElementIdV, OdDgDependencyLinkage, LNK, 10)                         \
    DGN_ROW_COUNTED_IMPL(X, OdDgDepLinkagePath, OdDgDependencyLinkage, LNK, 10)                                  \
    DGN_ROW_COUNTED_IMPL(X, OdDgBrepLinkage, OdDgAttributeLinkage, ELT, 10)                                      \
    DGN_ROW_COUNTED_IMPL(X, OdDgSeedPointsLinkage, OdDgAttributeLinkage, LNK, 10)                                \
    DGN_ROW_COUNTED_IMPL(X, OdDgNoteLinkage, OdDgAttributeLinkage, LNK, 10)                                      \
    DGN_ROW_IFACE(X, OdDgPatternLinkage, OdDgAttributeLinkage, LNK, 10)                                          \
    DGN_ROW_COUNTED_IMPL(X, OdDgCrossPatternLinkage, OdDgPatternLinkage, LNK, 10)                                \
    DGN_ROW_COUNTED_IMPL(X, OdDgDWGPatternLinkage, OdDgPatternLinkage, LNK, 10)                                  \
    DGN_ROW_COUNTED_IMPL(X, OdDgLinearPatternLinkage, OdDgPatternLinkage, LNK, 10)                               \
    DGN_ROW_COUNTED_IMPL(X, OdDgProxyPatternLinkage, OdDgPatternLinkage, LNK, 10)                                \
    DGN_ROW_COUNTED_IMPL(X, OdDgSymbolPatternLinkage, OdDgPatternLinkage, LNK, 10)                               \
    DGN_ROW_COUNTED_IMPL(X, OdDgDBLinkage, OdDgAttributeLinkage, LNK, 10)                                        \
    DGN_ROW_COUNTED_IMPL(X, OdDgByteArrayLinkage, OdDgAttributeLinkage, LNK, 10)                                 \
    DGN_ROW_COUNTED_IMPL(X, OdDgDoubleArrayLinkage, OdDgAttributeLinkage, LNK, 10)                               \
    DGN_ROW_COUNTED_IMPL(X, OdDgBitMaskLinkage, OdDgAttributeLinkage, LNK, 10)                                   \
    DGN_ROW_COUNTED_IMPL(X, OdDgTextWhiteSpaceLinkage, OdDgAttributeLinkage, LNK, 10)                            \
    DGN_ROW_COUNTED_IMPL(X, OdDgTextIndentationLinkage, OdDgAttributeLinkage, LNK, 10)                           \
    DGN_ROW_COUNTED_IMPL(X, OdDgFilterMemberLinkage, OdDgAttributeLinkage, LNK, 10)                              \
    DGN_ROW_COUNTED_IMPL(X, OdDgFillColorLinkage, OdDgAttributeLinkage, LNK, 10)                                 \
    DGN_ROW_COUNTED_IMPL(X, OdDgGradientFillLinkage, OdDgAttributeLinkage, LNK, 10)                              \
    DGN_ROW_COUNTED_IMPL(X, OdDgInternalMaterialLinkage, OdDgAttributeLinkage, LNK, 10)                          \
    DGN_ROW_COUNTED_IMPL(X, OdDgTransparencyLinkage, OdDgAttributeLinkage, LNK, 10)                              \
    DGN_ROW_COUNTED_IMPL(X, OdDgDMRSLinkage, OdDgAttributeLinkage, LNK, 10)                                      \
    DGN_ROW_IFACE(X, OdDgDimensionLinkage, OdDgAttributeLinkage, LNK, 10)                                        \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimensionInfoLinkage, OdDgDimensionLinkage, LNK, 10)                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimensionOverallLinkage, OdDgDimensionLinkage, LNK, 10)                          \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimensionPointLinkage, OdDgDimensionLinkage, LNK, 10)                            \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimensionSegmentFlagsLinkage, OdDgDimensionLinkage, LNK, 10)                     \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimensionSegmentLinkage, OdDgDimensionLinkage, LNK, 10)                          \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimensionTextItemLinkage, OdDgDimensionLinkage, LNK, 10)                         \
    DGN_ROW_COUNTED_IMPL(X, OdDgReferenceAttachPathLinkage, OdDgAttributeLinkage, LNK, 10)                       \
    DGN_ROW_COUNTED_IMPL(X, OdDgBoundaryClipLinkage, OdDgAttributeLinkage, LNK, 10)                              \
    DGN_ROW_IFACE(X, OdDgXAttribute, OdRxObject, ELT, 12)                                                        \
    DGN_ROW_COUNTED_IMPL(X, OdDgProxyXAttribute, OdDgXAttribute, ELT, 12)                                        \
    DGN_ROW_IFACE(X, OdDgXmlXAttribute, OdDgXAttribute, LNK, 12)                                                 \
    DGN_ROW_COUNTED_IMPL(X, OdDgTrueColorXAttribute, OdDgXmlXAttribute, TBL, 12)                                 \
    DGN_ROW_COUNTED_IMPL(X, OdDgAnnotationCellXAttribute, OdDgXAttribute, LNK, 12)                               \
    DGN_ROW_COUNTED_IMPL(X, OdDgColorBookXAttribute, OdDgXAttribute, TBL, 12)                                    \
    DGN_ROW_COUNTED_IMPL(X, OdDgDgnLinkNodeXAttribute, OdDgXmlXAttribute, LNK, 12)                               \
    DGN_ROW_COUNTED_IMPL(X, OdDgMaterialXAttribute, OdDgXmlXAttribute, LNK, 12)                                  \
    DGN_ROW_COUNTED_IMPL(X, OdDgMatProjectionXAttribute, OdDgXAttribute, LNK, 12)                                \
    DGN_ROW_COUNTED_IMPL(X, OdDgBinXMLXAttribute, OdDgXAttribute, LNK, 12)                                       \
    DGN_ROW_COUNTED_IMPL(X, OdDgTemplateHeaderXAttribute, OdDgXAttribute, LNK, 12)                               \
    DGN_ROW_COUNTED_IMPL(X, OdDgTemplateIdXAttribute, OdDgXAttribute, LNK, 12)                                   \
    DGN_ROW_COUNTED_IMPL(X, OdDgRasterClipXAttribute, OdDgXAttribute, RAS, 12)                                   \
    DGN_ROW_COUNTED_IMPL(X, OdDgTextFieldXAttribute, OdDgXAttribute, LNK, 12)                                    \
    DGN_ROW_COUNTED_IMPL(X, OdDgDetailingSymbolXAttribute, OdDgXAttribute, DSYM, 12)                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgSectionClipDataXAttribute, OdDgXAttribute, DET, 12)                              \
    DGN_ROW_COUNTED_IMPL(X, OdDgSectionClipDataExtXAttribute, OdDgXAttribute, DET, 12)                           \
    DGN_ROW_COUNTED_IMPL(X, OdDgEnvironmentMapXAttribute, OdDgXmlXAttribute, LNK, 12)                            \
    DGN_ROW_COUNTED_IMPL(X, OdDgLuxologySetupXAttribute, OdDgXmlXAttribute, LNK, 12)                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgDisplayStyleXAttribute, OdDgXmlXAttribute, LNK, 12)                              \
    DGN_ROW_IFACE(X, OdDgDimOption, OdRxObject, DIM, 13)                                                         \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionView, OdDgDimOption, DIM, 13)                                           \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionTerminatorSymbology, OdDgDimOption, DIM, 13)                            \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionTolerance, OdDgDimOption, DIM, 13)                                      \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionPrefixSuffix, OdDgDimOption, DIM, 13)                                   \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionTerminators, OdDgDimOption, DIM, 13)                                    \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionOffset, OdDgDimOption, DIM, 13)                                         \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionProxyCell, OdDgDimOption, DIM, 13)                                      \
    DGN_ROW_IFACE(X, OdDgDimOptionUnits, OdDgDimOption, DIM, 13)                                                 \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionPrimaryUnits, OdDgDimOptionUnits, DIM, 13)                              \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionSecondaryUnits, OdDgDimOptionUnits, DIM, 13)                            \
    DGN_ROW_IFACE(X, OdDgDimOptionAltFormat, OdDgDimOption, DIM, 13)                                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionPrimaryAltFormat, OdDgDimOptionAltFormat, DIM, 13)                      \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionSecondaryAltFormat, OdDgDimOptionAltFormat, DIM, 13)                    \
    DGN_ROW_IFACE(X, OdDgDimOptionSymbol, OdDgDimOption, DIM, 13)                                                \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionPrefixSymbol, OdDgDimOptionSymbol, DIM, 13)                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionSuffixSymbol, OdDgDimOptionSymbol, DIM, 13)                             \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionDiameterSymbol, OdDgDimOptionSymbol, DIM, 13)                           \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionAltPrefixSeparator, OdDgDimOptionSymbol, DIM, 13)                       \
    DGN_ROW_COUNTED_IMPL(X, OdDgDimOptionAltSuffixSeparator, OdDgDimOptionSymbol, DIM, 13)                       \
    X(OdRscFont, OdFont, itself, OWN, TXT, -1, 255, 15)                                                          \
    DGN_ROW_IFACE(X, OdDgSelectionSetIterator, OdSelectionSetIterator, RT, 15)                                   \
    DGN_ROW_IFACE(X, OdDgSelectionSet, OdSelectionSet, RT, 15)                                                   \
    DGN_ROW_IFACE(X, OdDgCommandContext, OdEdCommandContext, RT, 15)                                             \
    DGN_ROW_IFACE(X, OdDgUserIO, OdEdUserIO, RT, 15)                                                             \
    DGN_ROW_IFACE(X, OdDgGripPointsPE, OdRxObject, RT, 15)                                                       \
    X(OdDgDeepCloneFiler, OdDgFiler, OdDgDeepCloneFilerImpl, IFACE, CLN, -1, 255, 15)                            \
    X(OdDgWblockCloneFiler, OdDgDeepCloneFiler, OdDgWblockCloneFilerImpl, IFACE, CLN, -1, 255, 15)               \
    X(OdDgIdMapping, OdRxObject, OdDgIdMappingImpl, OWN, CLN, -1, 255, 15)                                       \
    X(OdDgIdMappingIter, OdRxObject, OdDgIdMappingIterImpl, IFACE, CLN, -1, 255, 15)                             \
    DGN_ROW_COUNTED(X, OdDgIdMappingImpl, OdDgIdMapping, CLN, 15)                                                \
    DGN_ROW_IFACE(X, OdDgIdMappingIterImpl, OdDgIdMappingIter, CLN, 15)                                          \
    DGN_ROW_IFACE(X, OdDgXlateFilerImpl, OdDgFiler, RT, 15)                                                      \
    DGN_ROW_COUNTED(X, OdDgProxyClass, OdRxClass, HAND, 15)                                                      \
    DGN_ROW_IFACE(X, OdDgTransformOverrule, OdRxOverrule, RT, 15)                                                \
    DGN_ROW_IFACE(X, OdDgElementOverrule, OdRxOverrule, RT, 15)                                                  \
    DGN_ROW_IFACE(X, OdDgGripOverrule, OdRxOverrule, RT, 15)                                                     \
    DGN_ROW_IFACE(X, OdDgOsnapOverrule, OdRxOverrule, RT, 15)                                                    \
    DGN_ROW_IFACE(X, OdDgHighlightOverrule, OdRxOverrule, RT, 15)                                                \
    DGN_ROW_IFACE(X, OdDgVisibilityOverrule, OdRxOverrule, ELT, 15)                                              \
    DGN_ROW_IFACE(X, OdDgGeometryOverrule, OdRxOverrule, RT, 15)                                                 \
    DGN_ROW_IFACE(X, OdDgTransactionReactor, OdRxObject, RT, 15)                                                 \
    DGN_ROW_IFACE(X, Complexity_extension, OdRxObject, V7, 0)
