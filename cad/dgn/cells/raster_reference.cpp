/*
 * Keeps two texts beside their string linkages and calls textsRead after each update, whether read
 * or set.
 */
#include "cells/raster_reference.h"

OdResult ERasterReferenceTexts::readLinkageData(OdDgFiler* filer) {
    const OdResult r = CDGComplexGeneral::readLinkageData(filer);
    // A failed read returns here, so the kept texts stay as they were.
    if (r != eOk) return r;
    text3_ = getStringLinkage(3);
    text31_ = getStringLinkage(31);
    textsRead();
    return eOk;
}

void ERasterReferenceTexts::setText3(const OdString& text) {
    setStringLinkage(3, text);
    text3_ = text;
    textsRead();
}

void ERasterReferenceTexts::setText31(const OdString& text) {
    setStringLinkage(31, text);
    text31_ = text;
    textsRead();
}
