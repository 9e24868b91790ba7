#pragma once
// Writing compound files: CfFile::create and CfFile::createOnIo make a new file, storages and
// streams are created under its root, stream data is written a sector at a time as it comes, and
// CfFile::close writes the directory, the allocation tables and the header at the end.
//
// Streams are written in regular sectors and moved into the mini stream when a stream below the
// cut-off (4096 bytes) is closed. A file of 512-byte sectors (version 3) ends at 2 GiB: a sector
// past that is refused (2); 4096-byte sectors (version 4) go up to sector 0xFF000000.

#include "cf_reader.h"

// The step the last failed write on this thread stopped at ("writing the directory", "setting
// the file's size" ...); empty after a writing operation that succeeded.
const char* cfLastWriteStep();
