#pragma once
// The graphic families of V7 designs: lines and vertex lists (lines.cpp), arcs and ellipses
// (arcs.cpp), complex chains and shapes (chains.cpp), cells and library cells (cells.cpp), texts
// and text nodes (texts.cpp). The read loop keeps these elements raw (the display header decoded,
// the rest of the element as bytes); each family decodes the body here and makes its V8 element.
//
// Counts in a body are bounded by what the element holds before its linkages: a negative count is
// 0 and a count past the end is cut there, each told as a repair of the conversion.

#include "v7/convert/converter.h"
#include "geometry/quaternion.h"
#include "v7/in_stream.h"

namespace dgn7 {

// Registers every graphic family with the converter (lines 3, 4, 6, 11, 13, 22; arcs 15, 16;
// chains 12, 14; cells 2 and library cells 1; texts 17 and text nodes 7).
void addGraphicFamilies(Dgn7Converter& converter);

// Whether the design is 3D: its settings, else the active model of the database.
bool designIs3d(const Dgn7Converter& context, OdDgDatabase* database);

// The body of a raw element (bytes 36 on) as an input stream of the design's dimension, with the
// coordinates in units of resolution; reads stop at the end of the body.
class ElementBody {
public:
    ElementBody(const OdArray<OdUInt8>& body, bool threeD, OdUInt64 linkageBytes);
    ElementBody(const ElementBody&) = delete;
    ElementBody& operator=(const ElementBody&) = delete;

    CIsffInStream& in() { return stream_; }
    // Bytes left before the linkages (or the end of the element).
    OdUInt64 left();
    // A count of items of `bytesEach` bytes from the body: a negative one is 0 and one that runs
    // past the linkages is cut to the items there, each a repair told through the context.
    int bounded(int claimed, OdUInt64 bytesEach, Dgn7Converter& context, const I_dgRecHeader& record, const char* what);

private:
    const OdUInt8 empty_ = 0;
    CIsffInStream stream_;
    OdUInt64 dataEnd_;
};

// The raw record of a graphic family; 5 for a record of another kind.
CIsffRawElement& rawElement(I_dgRecHeader& record);
ElementBody bodyOf(CIsffRawElement& record, bool threeD);

// The quaternion of a rotation matrix held row by row.
OdDgRotationQuaternion rotationToQuaternion(const double m[3][3]);

// ---- the families ----
OdDgElementPtr convertLinear(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                             bool& placed);
OdDgElementPtr convertArc(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                          bool& placed);
OdDgElementPtr convertChain(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                            bool& placed);
// Raster headers (87) and their data elements (88), raster_headers.cpp.
OdDgElementPtr convertRasterHeader(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                   OdDgElement* owner, bool& placed);
OdDgElementPtr convertRasterData(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                 OdDgElement* owner, bool& placed);
// Raster references (90) into raster attachments, raster_references.cpp. The header's fields as
// read (texts never past the element's end; the kind and colour those of its last component).
struct RasterReference {
    OdUInt8 kind = 0;
    std::string fileName, logicalName, description;
    OdUInt8 colorIndex = 0;
    OdGePoint3d origin;
    double extentX = 0.0, extentY = 0.0;
    OdUInt16 displayFlags = 0xFF1B;
    OdInt32 componentColor = OdInt32(0x80000000u);
};
RasterReference readRasterReference(CIsffRawElement& raw, bool threeD);
OdDgElementPtr convertRasterReference(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                      OdDgElement* owner, bool& placed);
OdDgElementPtr convertCell(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                           bool& placed);
OdDgElementPtr convertLibraryCell(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                  OdDgElement* owner, bool& placed);
OdDgElementPtr convertText(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                           bool& placed);
OdDgElementPtr convertTextNode(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                               OdDgElement* owner, bool& placed);

// ---- what the families decode (for their tests) ----
// The sweep of a V7 arc in radians from its sign-and-magnitude long: a magnitude that is not 0
// but at most 1e-7 radians becomes ±1e-7.
double arcSweepAngle(OdUInt32 raw);
// The text of V7 text bytes: 0xFF 0xFE and UTF-16LE, 0xFF 0xFD and byte-swapped multibyte text,
// else multibyte text in the code page of the font (`fontCodePageName`, else the database's,
// else the configured default). 5 for a 0xFF 0xFD text of odd length.
OdString decodeV7Text(const OdUInt8* bytes, OdUInt32 n, OdUInt32 font, OdDgDatabase* database);
// The process-wide map from font number to code-page name ("1252", "CP932" ...); empty: none.
OdString fontCodePageName(OdUInt32 font);
void setFontCodePageName(OdUInt32 font, const OdString& name);
// The 27-character description of a library cell from its nine Radix-50 words, trailing blanks
// removed.
OdString decodeCellDescription(const OdUInt16 words[9]);

// The cell matrix divisor, and the slant unit of text options (taken as half a degree: no sample
// with a known slant confirms it yet).
constexpr double kCellMatrixDivisor = 214748.36475;
constexpr double kSlantRadiansPerUnit = 3.141592653589793 / 360.0;

}  // namespace dgn7
