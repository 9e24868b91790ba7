#include "cells/raster_reference.h"

OdResult ERasterReference::readLinkageData(OdDgFiler* filer) {
    const OdResult r = CDGElementUnknown::readLinkageData(filer);
    if (r != eOk) return r;
    text3_ = getStringLinkage(3);
    text31_ = getStringLinkage(31);
    return eOk;
}

void ERasterReference::setText3(const OdString& text) {
    setStringLinkage(3, text);
    text3_ = text;
}

void ERasterReference::setText31(const OdString& text) {
    setStringLinkage(31, text);
    text31_ = text;
}
