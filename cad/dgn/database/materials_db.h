#pragma once
// Materials as a design sees them: the palette search, the material assignment file beside a
// design (".mat"), the lookup of a material by name that falls back to palettes loaded when first
// asked for, adding with fresh entry ids, and palettes loaded and saved.
//
// Names from files never steer a path: a palette, map or ".mat" name is looked for by its last
// component only (one warning when it had more), in the drawing's folder and the configured
// folders, through the kit's path policy. Files past dgn::kMaxPaletteBytes are refused whole.

#include "database/database.h"

namespace dgn {
// The canonical path of a palette; empty when none is found.
OdString findPaletteFile(OdDgDatabase* database, const OdString& name);
// The same for a map's image file; a name without a database is kept as it is.
OdString findMapFile(OdDgDatabase* database, const OdString& name);
// The file's bytes; false (with a warning naming `what`) when it does not open or is too long.
bool readBoundedFile(const OdString& path, std::string& bytes, const OdString& what);

// After a design was read: each material record takes its X-attribute's XML, then the design's
// ".mat" file is read (or, without one, the host's palette files listed). Never throws for a
// damaged companion: what does not read is left out with a warning.
void readMaterials(OdDgDatabase* database);
// The ".mat" reader alone (the design's name with its last four characters replaced).
void readMaterialFile(OdDgDatabase* database);
// The material file's name for a design: the last four characters replaced by ".mat"; a name of
// four characters or fewer gets ".mat" appended whole.
OdString materialFileNameFor(const OdString& designName);

// The material of that name: the design's own table first, then the palette table, which loads
// the palettes assigned to the name (each once). Null when none has it.
OdDgElementId findMaterialByName(OdDgDatabase* database, const OdString& name);
// Adds the record with the first free entry id from 2; OdError 104 (duplicate) when a material
// of that name is found already, 63 for a record that is no material.
void addMaterial(OdDgMaterialTable* table, OdDgElement* record);
// Reads a palette file into the table; the number of materials added.
int loadPalette(OdDgMaterialTable* table, const OdString& name);
// Writes the table's materials as a version-1 palette; false (with a warning) when the file
// cannot be written.
bool savePalette(OdDgMaterialTable* table, const OdString& path);
// Top, bottom, front, back, left, right.
void getEnvironmentImages(const OdDgMaterialTable* table, OdString out[6]);
}  // namespace dgn
