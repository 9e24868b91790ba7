#pragma once
// Writing the user's choices into the registry for one location: every changed group of a list is
// pointed at the local viewer or taken back, with copies of what it replaces so that taking it
// back restores the earlier association.

#include <cstdint>

#include "detection.h"

namespace localsetup {

// The shell's notification that associations changed. Nothing on Linux listens, so it is only
// counted (for tests and the log).
void NotifyAssociationsChanged();
std::uint32_t AssociationChangeNotifications();

// The class identifier as a braced text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string FormatClsid(const win::CLSID& clsid);

// Applies every changed group of `list` at `where`, MIME group before extension group, pairs in
// their order; writes the four "Info File Association *" summaries unless `no_summary`, and
// notifies the shell for the current user (empty user prefix). Failures are logged and counted.
void ApplyAssociations(bool no_summary, const Location& where, const FileTypeList& list);

}  // namespace localsetup
