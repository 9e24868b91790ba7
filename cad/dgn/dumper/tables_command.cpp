// dgn-inspect tables: the periphery tables of a design as a program reads them: the environments
// of the environment map table, the element templates with their parameter values, the link sets
// and colour books, the named groups with their members, the level filters with their members
// and expressions, the dictionary and registered application records and the auxiliary
// coordinate systems.

#include <cstdio>
#include <string>
#include <vector>

#include "cells/link_nodes.h"
#include "cells/stores.h"
#include "cells/templates.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "linkages/bin_xml_xattribute.h"
#include "linkages/typed_xattributes.h"
#include "linkages/xml_xattributes.h"
#include "tables/table.h"

namespace dgn::inspect {
namespace {

// Declared at namespace scope so that the services are still there when the local database pointer
// in tables() is released.
OdStaticRxObject<OdDgHostAppServices> gTableServices;

std::string u8(const OdString& s) { return s.toUtf8(); }
std::string real(double v) { return dgn::formatFixed(v, 6); }
unsigned long long handleOf(const OdDgElement* e) { return OdUInt64(e->elementId().getHandle()); }

// Turns one variant into a type word and its value. The flag bits are tested in a fixed order and
// the first one set decides, so a variant with both the string and the book name bit prints as a
// string. Changing the order changes the output for such values. With none of the tested bits set
// the result is "none".
std::string valueText(const OdDgBECXMLVariant& v) {
    using namespace dgn::binxml;
    char buf[160];
    if (v.flags & kString) return "string \"" + u8(v.stringValue) + "\"";
    if (v.flags & kBool) return std::string("bool ") + (v.boolValue ? "1" : "0");
    if (v.flags & kByte) return "byte " + std::to_string(v.byteValue);
    if (v.flags & kShort) return "short " + std::to_string(v.shortValue);
    if (v.flags & kDouble) return "double " + real(v.doubleValue);
    if (v.flags & kPoint) return "point " + real(v.point.x) + "," + real(v.point.y) + "," + real(v.point.z);
    if (v.flags & kBookName) return "book \"" + u8(v.bookName) + "\"";
    if (v.flags & kRgb) {
        // The lowest byte is printed first: 0x00332211 gives rgb 17,34,51. Bits above the low 24
        // are not shown.
        std::snprintf(buf, sizeof buf, "rgb %u,%u,%u", v.rgb & 0xFF, (v.rgb >> 8) & 0xFF, (v.rgb >> 16) & 0xFF);
        return buf;
    }
    if (v.flags & kColorIndex) return "index " + std::to_string(v.colorIndex);
    return "none";
}

void printEnvironments(const OdDgEnvironmentMapTable& table) {
    std::printf("environments h=%llX entries=%u\n", handleOf(&table), table.getEntryCount());
    for (OdUInt32 i = 0; i < table.getEntryCount(); ++i) {
        const OdDgEnvironmentMapEntry e = table.getEntryAt(i);
        // The colour is printed as the stored number in hex, padded to six digits, so 0xFF shows
        // as 0000FF; it is not split into bytes as the rgb values elsewhere in this listing are.
        std::printf(
            "  environment name=\"%s\" enabled=%d background=%d mode=%d image=\"%s\" fog=%d type=%d "
            "color=%06X density=%s gradient_sky=%s\n",
            u8(e.name).c_str(), e.enabled, e.getBackgroundEnabled(), e.backgroundMode, u8(e.backgroundImage).c_str(),
            e.useFog, e.fogType, e.fogColor, real(e.fogDensity).c_str(),
            real(e.environment.gradient.skyExponent).c_str());
    }
}

// One link node and, for a folder, its children a level deeper; a file-based node's target is its
// full path with the model, region or sheet it names.
void printLinkNode(const OdDgLinkNodePtr& node, int depth) {
    // Stays empty for a folder, whose line has a child count in place of a target.
    std::string target;
    if (const auto* leaf = dynamic_cast<const OdDgLeafLinkNode*>(node.get())) {
        const OdDgLinkNodeFields& f = leaf->fields();
        // What the target starts with depends on the node type: the address for a URL, the
        // handler's name after the word "handler" for an unknown type, and the full path for the
        // rest.
        if (node->getType() == OdDgLinkNode::kURL)
            target = u8(f.url);
        else if (node->getType() == OdDgLinkNode::kUnknown)
            target = "handler " + u8(f.handlerName);
        else
            target = u8(f.fullPath);
        // Each part that is present is added behind a #, model before region, then the PDF regions
        // and the Word headings. A file a.dgn with model Plan and region R1 gives a.dgn#Plan#R1;
        // without a model it gives a.dgn#R1.
        for (const OdString* part : {&f.modelName, &f.regionName})
            if (!part->isEmpty()) target += "#" + u8(*part);
        for (const OdDgPdfRegionInfo& r : f.regions) target += "#" + u8(r.regionName);
        for (const OdDgWordHeadingInfo& r : f.headings) target += "#" + u8(r.regionName);
    }
    const auto* folder = dynamic_cast<const OdDgFolderLinkNode*>(node.get());
    // The width argument with an empty string writes 2 * depth spaces, so the nodes at depth 2
    // that printLinkSet starts with are indented by four.
    if (folder)
        std::printf("%*snode kind=1 name=\"%s\" children=%u\n", 2 * depth, "", u8(node->getName()).c_str(),
                    folder->getChildCount());
    else
        std::printf("%*snode kind=%u name=\"%s\" target=\"%s\"\n", 2 * depth, "", node->getType(),
                    u8(node->getName()).c_str(), target.c_str());
    if (folder)
        for (OdUInt32 i = 0; i < folder->getChildCount(); ++i) printLinkNode(folder->getChild(i), depth + 1);
}

// Works in two passes: each XML attribute is parsed into a record of its own, then joinLinkSet
// builds the tree from all of them. The attribute id goes along with each record. Attributes of
// another class, or whose XML does not parse, are left out and do not stop the rest.
void printLinkSet(const OdDgXAttributePtrArray& nodes) {
    std::vector<OdDgLinkNodeEntry> entries;
    for (const OdDgXAttributePtr& x : nodes) {
        const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get());
        if (!xml) continue;
        OdDgLinkNodeEntry e;
        e.attributeId = x->getXAttrId();
        if (dgn::parseLinkNodeXml(xml->getXmlString(), e.record)) entries.push_back(e);
    }
    const OdDgLinkSetTree tree = dgn::joinLinkSet(entries);
    // Without a loaded tree nothing is added, and the "link set" line printed by the caller stands
    // alone.
    if (!tree.loaded) return;
    std::printf("  links name=\"%s\" top=%u\n", u8(tree.name).c_str(), static_cast<unsigned>(tree.nodes.size()));
    for (const OdDgLinkNodePtr& n : tree.nodes) printLinkNode(n, 2);
}

// Handles the two application signatures listed below, templates and link sets; an element with
// any other signature prints nothing. The attributes of all three handlers are gathered first,
// whichever branch then uses them.
void printApplication(const OdDgElement* element, const CDGElementGeneral& general) {
    const auto* data = dynamic_cast<const OdDgApplicationDataImpl*>(element->impl());
    // An element without application data gets signature 0, which matches neither branch.
    const OdUInt16 signature = data ? data->getApplicationSignature() : 0;
    OdDgXAttributePtrArray headers, params, nodes;
    general.getXAttributesByHandler(dgn::xattrids::kTemplateHeader, headers);
    general.getXAttributesByHandler(0x56FF0001u, params);
    general.getXAttributesByHandler(0x56F50000u, nodes);
    if (signature == 0x583B) {
        const OdDgElementTemplatePtr tp = OdDgElementTemplate::cast(element);
        const OdDgElementTemplate* t = tp.get();
        // The first header attribute is the fallback source for the template's line when the
        // element cannot be cast to a template; it may be absent as well.
        const auto* h = headers.isEmpty() ? nullptr : dynamic_cast<OdDgTemplateHeaderXAttribute*>(headers[0].get());
        // Both forms print the same fields in the same order, so a reader of the output need not
        // know which source was used. With neither a template nor a header the name is empty and
        // the numbers are 0.
        if (t)
            std::printf("template h=%llX class=%s name=\"%s\" id=%u group=%u parent=%llX\n", handleOf(element),
                        u8(element->isA()->name()).c_str(), u8(t->getName()).c_str(), t->getTemplateId(),
                        t->isGroup() ? 1u : 0u, static_cast<unsigned long long>(t->getParentId()));
        else
            std::printf("template h=%llX class=%s name=\"%s\" id=%u group=%u parent=%X\n", handleOf(element),
                        u8(element->isA()->name()).c_str(), h ? u8(h->getTemplateName()).c_str() : "",
                        h ? h->getHeaderValue() : 0, h ? h->getHeaderFlag() : 0, h ? h->getTemplateRef() : 0);
        for (const OdDgXAttributePtr& x : params) {
            const auto* b = dynamic_cast<OdDgBinXMLXAttribute*>(x.get());
            if (!b) continue;
            // The mark kept-as-read tells that the attribute was not decoded, so a low entry count
            // beside it does not mean that the template has few parameters.
            std::printf("  parameters root=\"%s\" entries=%u%s\n", u8(b->getRootName()).c_str(), b->getValueCount(),
                        b->decoded() ? "" : " kept-as-read");
            for (OdUInt32 i = 0; i < b->getValueCount(); ++i) {
                OdDgBinXMLPathValue v;
                b->getValue(i, v);
                std::string path;
                // The path parts are joined from the outermost inwards: "A", "B" and "C" give
                // A/B/C.
                for (const OdString& p : v.path) path += (path.empty() ? "" : "/") + u8(p);
                std::printf("    %s = %s\n", path.c_str(), valueText(v.value).c_str());
            }
        }
        // The template's items: the entries gathered by path.
        if (t) {
            // Needs the template object itself, so an element printed from its header attribute
            // alone has parameters but no items line.
            std::printf("  items=%u\n", t->getItemCount());
            for (OdUInt32 i = 0; i < t->getItemCount(); ++i) {
                const OdDgTemplateItem item = t->getItem(i);
                std::string path, values;
                for (const OdString& p : item.accessPath) path += (path.empty() ? "" : "/") + u8(p);
                // An item can hold several values under one path; they share a line, parted by ";
                // ", and pass through the variant form so that they read exactly like the
                // parameter values above.
                for (const OdDgTemplateValue& v : item.values)
                    values += (values.empty() ? "" : "; ") + valueText(dgn::templateValueToVariant(v));
                std::printf("    item %s = %s\n", path.c_str(), values.c_str());
            }
        }
    } else if (signature == 0x5842) {
        std::printf("link set h=%llX class=%s nodes=%d\n", handleOf(element), u8(element->isA()->name()).c_str(),
                    nodes.size());
        printLinkSet(nodes);
    }
}

// Sends an element to the printer for its class; one that matches no test gives no output. The
// tests on the public class come before the one on the element type, so an environment table,
// named group, coordinate system or colour book is printed by its own branch whatever its type
// number.
void printElement(const OdDgElement* element) {
    const auto* general = dynamic_cast<const CDGElementGeneral*>(element->impl());
    if (!general) return;
    if (const auto* t = dynamic_cast<const OdDgEnvironmentMapTable*>(element)) return printEnvironments(*t);
    if (const auto* g = dynamic_cast<const OdDgNamedGroupHeader*>(element)) {
        std::printf("named group h=%llX name=\"%s\" second=\"%s\" duplicates=%d far=%d settings=%u,%u,%u members=%u\n",
                    handleOf(element), u8(g->getName()).c_str(), u8(g->getSecondText()).c_str(),
                    g->getAllowDuplicates(), g->getAllowFarReferences(), g->getSettingA(), g->getSettingB(),
                    g->getSettingC(), g->getMemberCount());
        // At most 20 members are listed. A group of 25 shows the first 20 and then "... 5 more",
        // while members= in the header still gives 25.
        for (OdUInt32 i = 0; i < g->getMemberCount() && i < 20; ++i) {
            const OdDgNamedGroupItem m = g->getMember(i);
            std::string path;
            // A 64-bit handle takes at most 16 hex digits and the terminating null, so 24
            // characters are enough.
            char buf[24];
            for (OdUInt64 h : m.path) {
                std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(h));
                path += (path.empty() ? "" : ",") + std::string(buf);
            }
            // A member without a path shows "-", so the field is never blank.
            std::printf("  member path=%s flags=0x%X\n", path.empty() ? "-" : path.c_str(), m.memberFlags);
        }
        if (g->getMemberCount() > 20) std::printf("  ... %u more\n", g->getMemberCount() - 20);
        return;
    }
    if (const auto* a = dynamic_cast<const OdDgACS*>(element)) {
        const OdGeMatrix3d r = a->getRotation();
        std::printf("acs h=%llX name=\"%s\" description=\"%s\" type=%d origin=%s,%s,%s x_axis=%s,%s,%s\n",
                    handleOf(element), u8(a->getName()).c_str(), u8(a->getDescription()).c_str(), a->getType(),
                    real(a->getOrigin().x).c_str(), real(a->getOrigin().y).c_str(), real(a->getOrigin().z).c_str(),
                    real(r.entry[0][0]).c_str(), real(r.entry[0][1]).c_str(), real(r.entry[0][2]).c_str());
        return;
    }
    if (const auto* book = dynamic_cast<const OdDgColorBook*>(element)) {
        std::printf("colour book h=%llX name=\"%s\" entries=%u\n", handleOf(element), u8(book->getName()).c_str(),
                    book->getEntryCount());
        // Unlike the members of a named group, the entries of a colour book are listed in full,
        // however many there are.
        for (OdUInt32 i = 0; i < book->getEntryCount(); ++i) {
            const OdDgColorBookEntry e = book->getEntry(i);
            std::printf("  colour name=\"%s\" rgb=%u,%u,%u\n", u8(e.name).c_str(), e.rgb & 0xFF, (e.rgb >> 8) & 0xFF,
                        (e.rgb >> 16) & 0xFF);
        }
        return;
    }
    // Elements of this type end here even when printApplication prints nothing for them; the table
    // tests below are not tried.
    if (element->getElementType() == 66) return printApplication(element, *general);
    if (const auto* t = dynamic_cast<const OdDgDictionaryTableImpl*>(general)) {
        std::printf("dictionary table h=%llX words=%d,%d handle=%llX\n", handleOf(element), t->recordShort1,
                    t->recordShort2, static_cast<unsigned long long>(t->recordHandle));
        // Records are opened one by one; one that does not open or is of another class is left
        // out, so there can be fewer lines than component ids.
        for (OdDbStub* stub : t->componentIds()) {
            OdDgElementPtr r = OdDgElementId(stub).openElement(OdDg::kForRead);
            const auto* d = r ? dynamic_cast<const OdDgDictionaryTableRecordImpl*>(r->impl()) : nullptr;
            if (d)
                std::printf("  dictionary record name=\"%s\" target=%llX\n", u8(d->getName()).c_str(),
                            static_cast<unsigned long long>(d->targetHandle));
        }
        return;
    }
    if (const auto* t = dynamic_cast<const CDGRegAppTable*>(general)) {
        std::printf("application table h=%llX\n", handleOf(element));
        for (OdDbStub* stub : t->componentIds()) {
            OdDgElementPtr r = OdDgElementId(stub).openElement(OdDg::kForRead);
            const auto* a = r ? dynamic_cast<const CDGRegApp*>(r->impl()) : nullptr;
            // The raw body is looked up for its size only; a record without one is listed with 0
            // bytes.
            const OdBinaryData* body = r ? rawBodyOf(r.get()) : nullptr;
            if (a)
                std::printf("  application name=\"%s\" data=%d bytes\n", u8(a->getName()).c_str(),
                            body ? body->size() : 0);
        }
    }
}

// The definitions come first, since they give the name, id and type of the members that the
// filters after them hold expressions for.
void printFilters(const OdDgLevelFilterTable& table) {
    std::printf("level filters h=%llX name=\"%s\" definitions=%u\n", handleOf(&table), u8(table.getName()).c_str(),
                table.getMemberDefinitionCount());
    for (OdUInt32 i = 0; i < table.getMemberDefinitionCount(); ++i) {
        OdString name;
        OdInt32 type = 0;
        table.getMemberDefinition(i, name, type);
        // The id is looked up by the name just read, not by the index i; the two numberings need
        // not agree.
        std::printf("  definition id=%d name=\"%s\" type=%d\n", table.getMemberIdByName(name), u8(name).c_str(), type);
    }
    for (OdDbStub* stub : table.recordIds()) {
        OdDgLevelFilterTableRecordPtr r =
            OdDgLevelFilterTableRecord::cast(OdDgElementId(stub).openElement(OdDg::kForRead).get());
        if (!r) continue;
        std::printf("  filter entry=%u name=\"%s\" members=%u\n", r->getEntryId(), u8(r->getName()).c_str(),
                    r->getMemberCount());
        // Only members with an expression get a line, so a filter with members=12 may be followed
        // by two lines or by none.
        for (OdUInt32 i = 0; i < r->getMemberCount(); ++i)
            if (!r->getMemberExpression(i).isEmpty())
                std::printf("    %s = \"%s\"\n", u8(r->getMemberName(i)).c_str(),
                            u8(r->getMemberExpression(i)).c_str());
    }
}

// Prints the elements of one id list in stored order without descending into them; the component
// lines in the output come from printElement itself.
void walk(const dgn::ElementIdList& ids) {
    for (OdDbStub* stub : ids) {
        const OdDgElementId id(stub);
        // Erased ids stay in the list, so they are passed over before any attempt to open them.
        if (id.isErased()) continue;
        forElement(id, "listing", [&] {
            OdDgElementPtr e = id.openElement(OdDg::kForRead);
            if (e) printElement(e.get());
        });
    }
}

}  // namespace

int tables(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gTableServices, db)) return code;
    // The level filter and application tables are fetched by their own accessors, and a design
    // without one of them simply has no such block.
    if (OdDgLevelFilterTablePtr filters = db->getLevelFilterTable()) printFilters(*filters);
    if (OdDgRegAppTablePtr apps = db->getRegAppTable()) printElement(apps.get());
    // Elements that belong to no model come before the models, whose control elements are then
    // printed ahead of their graphic ones. No line marks where a model starts, so the order alone
    // does not show which model an element is in.
    walk(db->getNonModelElementCollection()->memberIds());
    OdDgModelTablePtr models = db->getModelTable();
    for (OdDgElementIteratorPtr it = models->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        if (!model) continue;
        walk(model->modelImpl()->controlIds);
        walk(model->modelImpl()->graphicIds);
    }
    // Asked only after the whole listing, so the exit status comes last and the output is complete
    // even when it is not zero.
    return readStatus(db.get());
}

}  // namespace dgn::inspect
