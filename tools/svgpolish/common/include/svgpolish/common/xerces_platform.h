#pragma once
// Keeps the XML library initialised for as long as the guard lives. The library counts nested
// initialisations, so a guard in a test and one in the processor may overlap.

#include <xercesc/util/PlatformUtils.hpp>

namespace svgpolish {

class XercesPlatform {
public:
    XercesPlatform() { xercesc::XMLPlatformUtils::Initialize(); }
    ~XercesPlatform() { xercesc::XMLPlatformUtils::Terminate(); }
    XercesPlatform(const XercesPlatform&) = delete;
    XercesPlatform& operator=(const XercesPlatform&) = delete;
};

}  // namespace svgpolish
