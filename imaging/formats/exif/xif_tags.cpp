// The EXIF reader's tag dictionaries and known-tag slot tables. A slot table's row n is the
// dictionary's row n, so a known tag is found by its slot without a search.
#include "xifread.h"

// Constant data that names the tags of four EXIF directories and gives each directory a slot table
// in the same row order. The row where a tag number stands in a slot table is also the row of its
// name in the dictionary: 33437 is in row 2 of both EXIF tables, which gives FNumber. Row 0 of
// each dictionary is the UNDEFINED entry, so real tags start at row 1, and from there the numbers
// rise without repeats. A new tag goes into both tables at the same row, and the row constant
// grows with them.
const TIF_TAG_NAME XIF_EXIF_TAG_NAMES[] = {
    {65535, "UNDEFINED", 0},
    {33434, "ExposureTime", 0},
    {33437, "FNumber", 0},
    {34850, "ExposureProgram", 0},
    {34852, "SpectralSensitivity", 0},
    {34855, "ISOSpeedRatings", 0},
    {34856, "OECF", 0},
    {36864, "ExifVersion", 0},
    {36867, "DateTimeOriginal", 0},
    {36868, "DateTimeDigitized", 0},
    {37121, "ComponentsConfiguration", 1},
    {37122, "CompressedBitsPerPixel", 0},
    {37377, "ShutterSpeedValue", 0},
    {37378, "ApertureValue", 0},
    {37379, "BrightnessValue", 0},
    {37380, "ExposureBiasValue", 0},
    {37381, "MaxApertureValue", 0},
    {37382, "SubjectDistance", 0},
    {37383, "MeteringMode", 0},
    {37384, "LightSource", 0},
    {37385, "Flash", 0},
    {37386, "FocalLength", 0},
    {37396, "SubjectArea", 0},
    {37500, "MakerNote", 0},
    {37510, "UserComment", 0},
    {37520, "SubSecTime", 0},
    {37521, "SubSecTimeOriginal", 0},
    {37522, "SubSecTimeDigitized", 0},
    {40960, "FlashPixVersion", 0},
    {40961, "ColorSpace", 0},
    {40962, "PixelXDimension", 0},
    {40963, "PixelYDimension", 0},
    {40964, "RelatedSoundFile", 0},
    {40965, "InteroperabilityIFDPointer", 1},
    {41483, "FlashEnergy", 0},
    {41484, "SpatialFrequencyResponse", 0},
    {41486, "FocalPlaneXResolution", 0},
    {41487, "FocalPlaneYResolution", 0},
    {41488, "FocalPlaneResolutionUnit", 0},
    {41492, "SubjectLocation", 0},
    {41493, "ExposureIndex", 0},
    {41495, "SensingMethod", 0},
    {41728, "FileSource", 0},
    {41729, "SceneType", 0},
    {41730, "CFAPattern", 0},
    {41985, "CustomRendered", 0},
    {41986, "ExposureMode", 0},
    {41987, "WhiteBalance", 0},
    {41988, "DigitalZoomRatio", 0},
    {41989, "FocalLengthIn35mmFilm", 0},
    {41990, "SceneCaptureType", 0},
    {41991, "GainControl", 0},
    {41992, "Contrast", 0},
    {41993, "Saturation", 0},
    {41994, "Sharpness", 0},
    {41995, "DeviceSettingDescription", 0},
    {41996, "SubjectDistanceRange", 0},
    {42016, "ImageUniqueID", 0},
};
// Only the row count is checked: two rows swapped in just one of the tables still compile and
// would give a tag its neighbour's name. A tag put in the middle also moves the later ones down a
// row.
static_assert(sizeof(XIF_EXIF_TAG_NAMES) / sizeof(TIF_TAG_NAME) == XIF_EXIF_ROWS);

// GPS numbers run from 0 without a gap, so tag t sits in row t + 1: GPSAltitude, tag 6, is in row
// 7.
const TIF_TAG_NAME XIF_GPS_TAG_NAMES[] = {
    {65535, "UNDEFINED", 0},
    {0, "GPSVersionID", 0},
    {1, "GPSLatitudeRef", 0},
    {2, "GPSLatitude", 0},
    {3, "GPSLongitudeRef", 0},
    {4, "GPSLongitude", 0},
    {5, "GPSAltitudeRef", 0},
    {6, "GPSAltitude", 0},
    {7, "GPSTimeStamp", 0},
    {8, "GPSSatellites", 0},
    {9, "GPSStatus", 0},
    {10, "GPSMeasureMode", 0},
    {11, "GPSDOP", 0},
    {12, "GPSSpeedRef", 0},
    {13, "GPSSpeed", 0},
    {14, "GPSTrackRef", 0},
    {15, "GPSTrack", 0},
    {16, "GPSImgDirectionRef", 0},
    {17, "GPSImgDirection", 0},
    {18, "GPSMapDatum", 0},
    {19, "GPSDestLatitudeRef", 0},
    {20, "GPSDestLatitude", 0},
    {21, "GPSDestLongitudeRef", 0},
    {22, "GPSDestLongitude", 0},
    {23, "GPSDestBearingRef", 0},
    {24, "GPSDestBearing", 0},
    {25, "GPSDestDistanceRef", 0},
    {26, "GPSDestDistance", 0},
    {27, "GPSProcessingMethod", 0},
    {28, "GPSAreaInformation", 0},
    {29, "GPSDateStamp", 0},
    {30, "GPSDifferential", 0},
};
static_assert(sizeof(XIF_GPS_TAG_NAMES) / sizeof(TIF_TAG_NAME) == XIF_GPS_ROWS);

// The numbers jump from 2 to 4096, so a row can't be computed from the tag as it can for GPS: 4096
// is in row 3.
const TIF_TAG_NAME XIF_INTEROP_TAG_NAMES[] = {
    {65535, "UNDEFINED", 0},           {1, "InteroperabilityIndex", 0},
    {2, "InteroperabilityVersion", 0}, {4096, "RelatedImageFileFormat", 0},
    {4097, "RelatedImageWidth", 0},    {4098, "RelatedImageLength", 0},
};
static_assert(sizeof(XIF_INTEROP_TAG_NAMES) / sizeof(TIF_TAG_NAME) == XIF_INTEROP_ROWS);

const TIF_TAG_NAME XIF_MAKERNOTE_TAG_NAMES[] = {
    {65535, "UNDEFINED", 0},
    {1, "MakerNoteType", 0},
    {2, "MakerNotePrefix", 0},
    {1000, "MakerNoteBinary", 0},
};
static_assert(sizeof(XIF_MAKERNOTE_TAG_NAMES) / sizeof(TIF_TAG_NAME) == XIF_MAKERNOTE_ROWS);

// Row 0 holds 0 where the dictionary holds 65535; from row 1 on the numbers agree. No tag in this
// dictionary has the number 0, so that row can't be taken for one.
const TIF_TAG_SLOT XIF_EXIF_TAG_SLOTS[] = {
    {0, 0},     {33434, 0}, {33437, 0}, {34850, 0}, {34852, 0}, {34855, 0}, {34856, 0}, {36864, 0}, {36867, 0},
    {36868, 0}, {37121, 0}, {37122, 0}, {37377, 0}, {37378, 0}, {37379, 0}, {37380, 0}, {37381, 0}, {37382, 0},
    {37383, 0}, {37384, 0}, {37385, 0}, {37386, 0}, {37396, 0}, {37500, 0}, {37510, 0}, {37520, 0}, {37521, 0},
    {37522, 0}, {40960, 0}, {40961, 0}, {40962, 0}, {40963, 0}, {40964, 0}, {40965, 0}, {41483, 0}, {41484, 0},
    {41486, 0}, {41487, 0}, {41488, 0}, {41492, 0}, {41493, 0}, {41495, 0}, {41728, 0}, {41729, 0}, {41730, 0},
    {41985, 0}, {41986, 0}, {41987, 0}, {41988, 0}, {41989, 0}, {41990, 0}, {41991, 0}, {41992, 0}, {41993, 0},
    {41994, 0}, {41995, 0}, {41996, 0}, {42016, 0},
};
// Tied to the same constant as the dictionary's check, so a row added to one table alone stops the
// build at one of the two.
static_assert(sizeof(XIF_EXIF_TAG_SLOTS) / sizeof(TIF_TAG_SLOT) == XIF_EXIF_ROWS);

// Row 0 has to be 65535 here, because 0 is a real tag, GPSVersionID, in row 1. With 0 in both rows
// a search by number would stop one row early.
const TIF_TAG_SLOT XIF_GPS_TAG_SLOTS[] = {
    {65535, 0}, {0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},  {8, 0},  {9, 0},
    {10, 0},    {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0}, {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0},
    {21, 0},    {22, 0}, {23, 0}, {24, 0}, {25, 0}, {26, 0}, {27, 0}, {28, 0}, {29, 0}, {30, 0},
};
static_assert(sizeof(XIF_GPS_TAG_SLOTS) / sizeof(TIF_TAG_SLOT) == XIF_GPS_ROWS);

const TIF_TAG_SLOT XIF_INTEROP_TAG_SLOTS[] = {
    {65535, 0}, {1, 0}, {2, 0}, {4096, 0}, {4097, 0}, {4098, 0},
};
static_assert(sizeof(XIF_INTEROP_TAG_SLOTS) / sizeof(TIF_TAG_SLOT) == XIF_INTEROP_ROWS);

const TIF_TAG_SLOT XIF_MAKERNOTE_TAG_SLOTS[] = {
    {0, 0},
    {1, 0},
    {2, 0},
    {1000, 0},
};
static_assert(sizeof(XIF_MAKERNOTE_TAG_SLOTS) / sizeof(TIF_TAG_SLOT) == XIF_MAKERNOTE_ROWS);
