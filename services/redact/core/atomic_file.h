#pragma once
// Writes a whole file or nothing: the content goes to a new temporary file in the destination's
// folder (made first, with its missing parents), which replaces the destination only once it is
// complete and flushed. A reader never sees a half-written file, and a failed write leaves the
// previous file as it was.

#include <string>
#include <string_view>

namespace redact {

// false when the folder cannot be made or the file cannot be written or renamed; error then holds a
// short description for the log.
bool write_file_atomically(const std::string& path, std::string_view content, std::string& error);

}  // namespace redact
