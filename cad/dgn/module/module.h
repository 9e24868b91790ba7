#pragma once
// The DGN module "TG_Db": its start-up makes every DGN class known to the kit (the class table,
// parents first), enters the element classes in the element class registry, attaches the
// module's protocol extensions and fills the linkage and X-attribute handler maps; its teardown
// undoes all of it. The program enters dgn::kStaticModules in the kit's static module map and
// loads "TG_Db" through cadkit::dynamicLinker() before it registers anything else and before
// cadkit::freezeRegistration(true).

#include <map>
#include <vector>

#include "cadkit/rx_module.h"
#include "../classes/element_class_registry.h"

class OdDgAttributeLinkage;
class OdDgXAttribute;

// Builds a linkage object from its raw bytes (the linkage header word first).
typedef OdRxObjectPtr (*OdDgLinkageCreator)(const OdUInt8* data, OdUInt32 length);

class OdDgnModule : public OdRxModule {
public:
    OdDgnModule();
    ~OdDgnModule() override;

    // Registers everything. A failure rolls back what this call registered, so a retry can
    // succeed; a second start-up without teardown throws OdError 312 at the first class.
    void initApp() override;
    // Removes everything in nine steps. A class found unregistered does not stop the others:
    // OdError 254 naming the missing classes is thrown at the end.
    void uninitApp() override;
    void initModule() { initApp(); }
    void uninitModule() { uninitApp(); }

    // The handler maps (the dgn:: functions below reach them without the module object):
    // registering answers what it replaced, null removes; creating gives the typed object of a
    // stored record, or a proxy that keeps it.
    OdDgLinkageCreator registerLinkageCreator(OdUInt16 primaryId, OdDgLinkageCreator creator);
    OdSmartPtr<OdDgAttributeLinkage> createLinkage(OdUInt16 primaryId, const OdUInt8* data, OdUInt32 length) const;
    OdRxClassPtr registerXAttributeClass(OdUInt32 handlerId, OdRxClass* cls);
    OdSmartPtr<OdDgXAttribute> createXAttribute(OdUInt32 handlerId, OdUInt32 attributeId,
                                                const OdBinaryData& data) const;

private:
    ElementClassRegistry registry_;
    std::map<OdUInt32, OdRxClassPtr> xAttributeClasses_;
    std::map<OdUInt16, OdDgLinkageCreator> linkageCreators_;
    // The extensions attached: class, protocol class (held, so they can be detached whatever
    // became of the descriptors' slots).
    std::vector<std::pair<OdRxClassPtr, OdRxClassPtr>> attached_;

    friend struct ModuleAccess;
};

namespace dgn {

// "TG_Db" and the V7 reader "DU_Raz7OD" for cadkit::registerStaticModules; a program loads both,
// "TG_Db" first, and unloads them the other way round.
extern const cadkit::StaticModuleEntry kStaticModules[];
inline constexpr const char16_t* kModuleName = u"TG_Db";
inline constexpr const char16_t* kV7ModuleName = u"DU_Raz7OD";

// The linkage primary ids and X-attribute handler ids the module enters, in start-up order.
const std::vector<OdUInt16>& linkageHandlerIds();
struct XAttributeHandlerRow {
    OdUInt32 id;
    const char* className;
};
const std::vector<XAttributeHandlerRow>& xAttributeHandlerRows();

// The loaded module's handler maps. Without a module object: OdError 254.
// Sets (or, with null, removes) the creator of a primary id and answers the one it replaced.
OdDgLinkageCreator setLinkageHandler(OdUInt16 primaryId, OdDgLinkageCreator creator);
void removeLinkageHandler(OdUInt16 primaryId);
bool hasLinkageHandler(OdUInt16 primaryId);
std::size_t linkageHandlerCount();
// `cls` must derive from OdDgXAttribute (else OdError 63, the map unchanged); null removes.
// Answers the class it replaced or removed (null when there was none).
OdRxClassPtr setXAttributeHandler(OdUInt32 handlerId, OdRxClass* cls);
OdRxClass* xAttributeHandler(OdUInt32 handlerId);
std::size_t xAttributeHandlerCount();

}  // namespace dgn
