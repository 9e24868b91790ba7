#pragma once
// The source test and the destination folder of the raster service's routes.

#include <string>

namespace pixelpress {

// True when the file system reports an entry of any kind (file, folder, device ...) at the path,
// taken as raw bytes. A path with an embedded NUL names nothing.
bool source_exists(const std::string& path);

// True when the entry at the path is a regular file or a folder: the kinds the imaging library
// can open without blocking (a FIFO or a terminal would hold the request until a peer writes).
bool source_is_readable_kind(const std::string& path);

// Creates the folder of `path` with its missing parents: the text before the last '/', or before
// the last '\' when the path has no '/'. A bare name, or one whose only separator is the first
// character, touches nothing. False when the folder cannot be made.
bool prepare_destination_folder(const std::string& path);

}  // namespace pixelpress
