#pragma once
// The V7 reader's module "DU_Raz7OD": it holds "TG_Db" while it is loaded, registers the protocol
// "Complexity_extension" and attaches one extension to each of the twelve V8 classes that take
// converted components (the model, cells, chains, text nodes, solids, surfaces, shared cell
// definitions and raster headers), reads V7 designs into databases and converts buffers of V7
// elements into components. A read keeps its whole state in its converter: any number may run
// at once once the module is loaded.

#include "database/v7_io_module.h"
#include "elements/element.h"

// Adds a converted element to the object the extension is attached to.
class Complexity_extension : public OdRxObject {
    ODDG_RX_FAMILY(Complexity_extension, IFACE)

    // `owner` is an object of the class the extension is attached to (63 otherwise).
    virtual void addComponent(OdDgElement* owner, OdDgElement* component) const = 0;
};
typedef OdSmartPtr<Complexity_extension> Complexity_extensionPtr;

// The extension of an object's class, or null when it takes no components.
Complexity_extensionPtr complexityOf(const OdRxObject* owner);
// Adds `element` to `owner` through its extension; an owner without one (or none) is
// OdError_NotThatKindOfClass.
void placeInOwner(OdDgElement* owner, OdDgElement* element);

// The entry of "DU_Raz7OD" in the static module map.
OdRxModule* createDgn7IOModule(const OdString& name);

namespace dgn7 {
// The twelve classes, by name, in the order the extensions are attached.
const std::vector<const char*>& complexityClassNames();
}  // namespace dgn7
