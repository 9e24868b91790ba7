// What `linkages` and `dimensions` print for the dimension linkages (22238): the type word and
// each stored field, "-" for one its presence bit leaves out.

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"
#include "linkages/dimension_linkages.h"

namespace dgn::inspect {
namespace {

// Turns one dimension linkage into the text a listing puts after the linkage's class name. The
// linkage is tried against one class after another, and the first cast that succeeds picks the
// dimension_type number and the fields that follow it. Nothing is printed here: the caller gets a
// string without a newline. Reals are written with 17 significant digits, enough to read the same
// double back.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The value arrives already formatted, so its getter has run even when the bit is clear; only the
// result is dropped.
std::string maybe(bool present, const std::string& value) { return present ? value : "-"; }

// Prefix, eight digits and the ending zero take at most 11 of the 16 bytes.
std::string hex(OdUInt32 v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

}  // namespace

std::string dimensionLinkageFields(const OdDgAttributeLinkage* l) {
    const std::string type = "dimension_type=";
    if (auto o = OdDgDimensionOverallLinkage::queryPtr(l))
        return type + "0 presence=" + hex(o->getPresenceWord()) +
               " a=" + maybe(o->hasOverallValueA(), num(o->getOverallValueA())) +
               " b=" + maybe(o->hasOverallValueB(), std::to_string(o->getOverallValueB())) +
               " c=" + maybe(o->hasOverallValueC(), num(o->getOverallValueC()));
    if (auto s = OdDgDimensionSegmentLinkage::queryPtr(l))
        return type + "1 presence=" + hex(s->getPresenceWord()) +
               " a=" + maybe(s->hasSegmentValueA(), num(s->getSegmentValueA())) +
               " b=" + maybe(s->hasSegmentValueB(), std::to_string(s->getSegmentValueB()));
    if (auto p = OdDgDimensionPointLinkage::queryPtr(l)) {
        std::string out = type + "2 presence=" + hex(p->getPresenceWord());
        // Values 0 to 2 are whole numbers named by letter, so n = 1 gives " b="; value 3 is a real
        // with its own getter and follows the loop.
        for (int n = 0; n < 3; ++n)
            out += std::string(" ") + char('a' + n) + "=" +
                   maybe(p->hasPointValue(n), std::to_string(p->getPointValue(n)));
        return out + " d=" + maybe(p->hasPointValue(3), num(p->getPointValueD()));
    }
    if (auto f = OdDgDimensionSegmentFlagsLinkage::queryPtr(l)) {
        std::string flags;
        // Flags count from 1: with flags 1 and 3 set the text is 1,0,1,0,0.
        for (int n = 1; n <= 5; ++n) flags += std::string(n > 1 ? "," : "") + (f->getSegmentFlag(n) ? "1" : "0");
        return type + "3 word=" + hex(f->getFlagWord()) + " segment_flags=" + flags;
    }
    if (auto t = OdDgDimensionTextItemLinkage::queryPtr(l)) {
        // The string is built from pointer and size, so the bytes need no ending zero.
        const OdBinaryData& s = t->getStringBytes();
        return type + "5 words=" + std::to_string(t->getWord(1)) + "," + std::to_string(t->getWord(2)) + "," +
               std::to_string(t->getWord(3)) + " point=" + num(t->getPoint().x) + "," + num(t->getPoint().y) +
               " values=" + num(t->getValue(1)) + "," + num(t->getValue(2)) + "," + num(t->getValue(3)) + "," +
               num(t->getValue(4)) + " string=\"" + std::string(reinterpret_cast<const char*>(s.getPtr()), s.size()) +
               "\" attributes=" + std::to_string(t->getAttributeRecord().size()) +
               " number=" + std::to_string(t->getTextItemNumber());
    }
    if (auto i = OdDgDimensionInfoLinkage::queryPtr(l)) {
        std::string fields;
        for (int bit = 0; bit < 32; ++bit) {
            if (!i->hasField(bit)) continue;
            // Width 8 means a real, any other width a word: word 7 at bit 0 and 2.5 at an 8-wide
            // bit 3 give 0:7,3:2.5.
            const bool real = OdDgDimensionInfoLinkage::fieldWidth(bit) == 8;
            fields += (fields.empty() ? "" : ",") + std::to_string(bit) + ":" +
                      (real ? num(i->getValueField(bit)) : std::to_string(i->getWordField(bit)));
        }
        return type + "6 presence=" + hex(i->getPresenceWord()) + " fields=" + fields;
    }
    // Empty when no class above matched.
    return std::string();
}

}  // namespace dgn::inspect
