#pragma once
// Whether the registry's own stores can be used before a run changes anything: a store the
// registry refuses is named, with where its text goes wrong, instead of every later step failing
// with its own "creating key" line. A missing store is an empty hive and no damage.

#include <optional>
#include <string>

#include "platform/registry/registry.h"

namespace localsetup {

// Why the store of HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE cannot be used ("the registry store
// FILE is damaged: REASON (line L, column C); it is left as it is"); nullopt when the registry
// takes it.
std::optional<std::string> DamagedStore(win::HKEY root);

// The 1-based line and column of a byte offset into text.
void LineAndColumn(const std::string& text, std::size_t offset, std::size_t* line, std::size_t* column);

}  // namespace localsetup
