#pragma once
// Class descriptors: name, parent, pseudo-constructor, protocol extensions and overrule lists,
// and the process-wide class dictionary that holds them.
//
// Threads: the dictionary, descriptors, extensions and overrules are written only by
// cadkit::initialize, module start-up and shut-down, and tests, before workers start or after they
// stop; they are read without locks. Once the host calls cadkit::freezeRegistration(true), a
// registration asserts in debug builds.

#include <utility>
#include <vector>

#include "cadkit/array.h"
#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

class OdRxOverrule;
class OdRxDictionary;

typedef OdRxObjectPtr (*OdPseudoConstructorType)();

class OdRxClass : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;
    // The class itself when it is a `cls` (an OdRxClass is one), else its extension for `cls`.
    OdRxObject* queryX(const OdRxClass* cls) const override;

    const OdString& name() const { return name_; }
    OdRxClass* myParent() const { return parent_.get(); }
    // This class or one of its ancestors; false for null.
    bool isDerivedFrom(const OdRxClass* cls) const;

    // A new object through the pseudo-constructor; null when there is none or it answers null.
    OdRxObjectPtr create() const;
    OdPseudoConstructorType constructor() const { return constructor_; }

    // The extension registered on this class itself for peClass.
    OdRxObjectPtr getX(const OdRxClass* peClass) const;
    // The extension of this class, or else of its nearest ancestor that has one.
    OdRxObjectPtr extension(const OdRxClass* peClass) const;
    // Both return the extension they replace or remove (null when there was none).
    OdRxObjectPtr addX(const OdRxClass* peClass, OdRxObject* extension);
    OdRxObjectPtr delX(const OdRxClass* peClass);

    // The overrules of one kind registered on this class itself, in chain order.
    const std::vector<OdRxOverrule*>& overrules(const OdRxClass* kind) const;

protected:
    OdRxClass(const OdString& name, OdRxClass* parent, OdPseudoConstructorType constructor);

private:
    friend class OdRxOverrule;
    std::vector<OdRxOverrule*>& overruleList(const OdRxClass* kind);

    OdString name_;
    OdSmartPtr<OdRxClass> parent_;  // keeps the parent alive while a child names it
    OdPseudoConstructorType constructor_;
    std::vector<std::pair<const OdRxClass*, OdRxObjectPtr>> extensions_;
    std::vector<std::pair<const OdRxClass*, std::vector<OdRxOverrule*>>> overrules_;
};
typedef OdSmartPtr<OdRxClass> OdRxClassPtr;

namespace cadkit {

// Enters a new descriptor in the class dictionary; OdError(eExtendedError) (312) when the name is
// taken. The dictionary holds the descriptor.
OdRxClass* newRxClass(const OdString& name, OdRxClass* parent, OdPseudoConstructorType pseudoConstructor = nullptr);
// Removes a descriptor from the dictionary; OdError(eNotInitializedYet) (254) when it is not there.
void deleteRxClass(OdRxClass* cls);

OdRxDictionary* classDictionary();
// A new object of the named class; null when the class is unknown or cannot create objects.
OdRxObjectPtr createObject(const OdString& className);

// Set by the host when serving starts; registration afterwards is a programming error.
void freezeRegistration(bool frozen);
bool registrationFrozen();

}  // namespace cadkit
