#pragma once
// Stand-ins for the collector and the id map of a copy between databases, for tests: the
// collector writes down each reference it is told, the map moves handles it knows and adds fixed
// amounts to entry ids, fonts and colours.

#include <map>
#include <string>
#include <vector>

#include "symbology_references.h"

namespace dgn::testing {

class RecordingCollector : public dgn::SymbologyReferenceCollector {
public:
    void handle(OdUInt64 h) override { seen.push_back("handle " + std::to_string(h)); }
    void level(OdUInt32 id) override { seen.push_back("level " + std::to_string(id)); }
    void textStyle(OdUInt32 id) override { seen.push_back("textstyle " + std::to_string(id)); }
    void font(OdUInt32 n) override { seen.push_back("font " + std::to_string(n)); }
    void lineStyle(OdInt32 n) override { seen.push_back("linestyle " + std::to_string(n)); }
    std::vector<std::string> seen;
};

class OffsetMap : public dgn::SymbologyReferenceMap {
public:
    std::map<OdUInt64, OdUInt64> handles;
    OdUInt32 levelOffset = 0, textStyleOffset = 100, fontOffset = 1000, colorOffset = 10;
    OdInt32 lineStyleOffset = 0;
    OdUInt64 translateHandle(OdUInt64 h) const override {
        const auto found = handles.find(h);
        return found == handles.end() ? h : found->second;
    }
    OdUInt32 translateLevelId(OdUInt32 id) const override { return id + levelOffset; }
    OdUInt32 translateTextStyleId(OdUInt32 id) const override { return id + textStyleOffset; }
    OdUInt32 translateFontId(OdUInt32 n) const override { return n + fontOffset; }
    OdInt32 translateLineStyleId(OdInt32 n) const override { return n + lineStyleOffset; }
    OdUInt32 translateColorIndex(OdUInt32 c) const override { return c + colorOffset; }
};

}  // namespace dgn::testing
