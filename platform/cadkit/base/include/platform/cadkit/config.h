#pragma once
// Process-wide settings of the kit, set once at start-up before conversions run.

namespace cadkit {

struct Config {
    // The Windows code page of code page id 0 (and of ids the kit does not know).
    int systemCodePage = 1252;
};

// Throws OdError(eInvalidInput) for a code page the kit cannot convert.
void configure(const Config& config);
Config config();

}  // namespace cadkit
