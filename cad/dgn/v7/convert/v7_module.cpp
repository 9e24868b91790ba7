/*
 * Ties the V7 converter to the runtime class system. Initialising the module loads TG_Db,
 * registers the extension protocol and attaches one extension object to each class named in
 * complexityClassNames; uninitialising takes this down again. In between, placeInOwner finds the
 * extension through the owner's class, and the extension casts the owner and calls that class's
 * own method for adding a component. Designs are read through a local file handle and a fresh
 * converter, while element buffers are parsed into a temporary container and converted straight
 * into a given owner.
 */
#include "v7/convert/v7_module.h"

#include <memory>

#include "cadkit/rx_dictionary.h"
#include "cadkit/stream_buf.h"
#include "cells/cell_classes.h"
#include "classes/rx_family.h"
#include "database/database.h"
#include "elements/complex.h"
#include "geometry/chains.h"
#include "models/model_classes.h"
#include "text/text_nodes.h"
#include "v7/convert/converter.h"
#include "v7/library.h"
#include "v7/read_loop.h"

#define DGN_DEFINE_IN_V7(N, P, I, K, T, S) ODDG_RX_DEFINE(N, P, I, K, T, S)
#include "classes/class_table_define.h"

namespace {

// Gives null both for an unknown name and for an entry that is not a class; initApp turns either
// into an error. The returned pointer carries no reference of its own.
OdRxClass* classNamed(const char* name) {
    OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString::fromUtf8(name));
    return dynamic_cast<OdRxClass*>(entry.get());
}

// A null owner fails the cast just as a wrong class does, so callers need no check before it. The
// error names the class found and the class expected, with placeholder text where either has no
// description.
template <class T>
T* ownerAs(OdDgElement* owner) {
    T* typed = dynamic_cast<T*>(owner);
    if (!typed)
        throw OdError_NotThatKindOfClass(owner && owner->isA() ? owner->isA()->name() : OdString(u"(null)"),
                                         T::desc() ? T::desc()->name() : OdString(u"(unregistered)"));
    return typed;
}

// The complex elements whose classes the module above this library declares take components
// through their complex data.
class ComplexityGeneral : public Complexity_extension {
public:
    // The cast is made on the implementation object, not on the owner itself, so this one
    // extension serves every class whose implementation derives from CDGComplexGeneral.
    void addComponent(OdDgElement* owner, OdDgElement* component) const override {
        auto* complex = owner ? dynamic_cast<CDGComplexGeneral*>(owner->impl()) : nullptr;
        if (!complex)
            throw OdError_NotThatKindOfClass(owner && owner->isA() ? owner->isA()->name() : OdString(),
                                             OdString(u"CDGComplexGeneral"));
        complex->addComponent(component);
    }
};

class ComplexityModel : public Complexity_extension {
public:
    void addComponent(OdDgElement* owner, OdDgElement* component) const override {
        ownerAs<OdDgModel>(owner)->addElement(component);
    }
};

template <class Cell>
class ComplexityCell : public Complexity_extension {
public:
    void addComponent(OdDgElement* owner, OdDgElement* component) const override {
        ownerAs<Cell>(owner)->addComponent(component);
    }
};

template <class Chain>
class ComplexityChain : public Complexity_extension {
public:
    void addComponent(OdDgElement* owner, OdDgElement* component) const override {
        // The chain's add is given a smart pointer, so the raw component is wrapped in a named one
        // that lasts for the call.
        OdDgElementPtr held(component);
        ownerAs<Chain>(owner)->add(held);
    }
};

template <class Node>
class ComplexityTextNode : public Complexity_extension {
public:
    void addComponent(OdDgElement* owner, OdDgElement* component) const override {
        ownerAs<Node>(owner)->add(component);
    }
};

// The extensions are members of the module, and the classes are handed plain pointers to them.
// They must therefore be detached before the module object is destroyed.
class OdDgn7IOModuleImpl : public OdDgn7IOModule {
public:
    void initApp() override {
        // Comes before the class lookups, which need the V8 classes to be registered. A failure
        // here is thrown outside the try block, as nothing has been attached yet.
        dgnModule_ = cadkit::dynamicLinker().loadModule(OdString(u"TG_Db"), true);
        if (!dgnModule_) throw OdError_FileNotFound(OdString(u"TG_Db"));
        try {
            Complexity_extension::registerClass();
            const std::vector<const char*>& names = dgn7::complexityClassNames();
            for (std::size_t i = 0; i < names.size(); ++i) {
                OdRxClass* cls = classNamed(names[i]);
                if (!cls) throw OdError(eNotInitializedYet, OdString::fromUtf8(names[i]));
                cls->addX(Complexity_extension::desc(), extensions_[i]);
                // Recorded only once addX has returned, so detach removes just what was added. If
                // the third name were missing, the list would hold two classes, and those two
                // would be detached before the error goes on.
                attached_.push_back(cls);
            }
        } catch (...) {
            detach();
            throw;
        }
    }

    void uninitApp() override { detach(); }

    void readFromFile(OdDgDatabase* database, const OdString& path) override {
        if (!database) throw OdError(eInvalidInput);
        // The handle owns what the converter reads from, so it is declared here and outlives the
        // converter created inside read.
        Dgn7FileHandle handle;
        handle.openFile(path);
        read(database, handle);
    }

    void readFromStream(OdDgDatabase* database, OdStreamBuf* stream) override {
        if (!database) throw OdError(eInvalidInput);
        Dgn7FileHandle handle;
        handle.openStream(stream);
        read(database, handle);
    }

    void writeToFile(OdDgDatabase*, const OdString&) override { throw OdError(eNotImplementedYet); }

    void convertElementData(OdDgElement* owner, const OdBinaryData& data) override {
        // Holds a reference to the owner for the whole conversion. It is made before the null
        // check, which a null smart pointer allows.
        OdDgElementPtr held(owner);
        if (!owner) throw OdError(eInvalidInput);
        OdDgDatabase* database = owner->database();
        if (!database) throw OdError(eInvalidInput, OdString(u"the element is in no database"));
        // An empty buffer gives a null stream and skips the parsing below; the conversion then
        // runs over an empty component list and adds nothing.
        CIsffInStream stream(data.size() ? data.getPtr() : nullptr, OdUInt64(data.size()));
        // Only a holder for the parsed records: its component list is converted, never the header
        // itself.
        CIsffCellHeader container(dgn7::headerWord(2, 1));
        if (data.size()) readRecords(stream, OdInt64(data.size()), container.components, -1);
        // There is no design behind a buffer, so the converter gets no record list and prepare is
        // not called. Steps that depend on that list, such as the custom line styles, have nothing
        // to work on.
        Dgn7Converter converter(nullptr);
        converter.convertRecords(database, &container.components, owner);
        converter.tellSkipped();
    }

private:
    // The converter is local, so no state passes from one read to the next. prepare has to run
    // before convert, on the same database.
    static void read(OdDgDatabase* database, Dgn7FileHandle& handle) {
        if (!database->hostAppServices()) throw OdError(eInvalidContext);
        Dgn7Converter converter(handle.records);
        converter.prepare(database);
        converter.convert(database);
    }

    // Serves both a normal unload and an initApp that failed half way, so each step checks whether
    // there is anything to undo. The extensions go first, because delX needs the protocol's
    // description, which unregisterClass takes away.
    void detach() {
        for (auto it = attached_.rbegin(); it != attached_.rend(); ++it) (*it)->delX(Complexity_extension::desc());
        attached_.clear();
        if (Complexity_extension::desc()) Complexity_extension::unregisterClass();
        if (dgnModule_) {
            // The module's own reference is dropped before the unload is requested, so that this
            // pointer does not outlast the library it refers to.
            dgnModule_ = nullptr;
            cadkit::dynamicLinker().unloadModule(OdString(u"TG_Db"));
        }
    }

    OdStaticRxObject<ComplexityGeneral> solid_, surface_, sharedCellDefinition_, rasterHeader2d_, rasterHeader3d_;
    OdStaticRxObject<ComplexityModel> model_;
    OdStaticRxObject<ComplexityCell<OdDgCellHeader2d>> cell2d_;
    OdStaticRxObject<ComplexityCell<OdDgCellHeader3d>> cell3d_;
    OdStaticRxObject<ComplexityChain<OdDgComplexShape>> complexShape_;
    OdStaticRxObject<ComplexityChain<OdDgComplexString>> complexString_;
    OdStaticRxObject<ComplexityTextNode<OdDgTextNode2d>> textNode2d_;
    OdStaticRxObject<ComplexityTextNode<OdDgTextNode3d>> textNode3d_;
    // In the order of dgn7::complexityClassNames.
    Complexity_extension* const extensions_[12] = {
        &solid_,          &surface_,       &model_,      &cell2d_,     &cell3d_,
        &complexShape_,   &complexString_, &textNode2d_, &textNode3d_, &sharedCellDefinition_,
        &rasterHeader2d_, &rasterHeader3d_};
    OdRxModulePtr dgnModule_;
    // Classes that hold an extension at present, in the order of attachment; detach walks it
    // backwards.
    std::vector<OdRxClass*> attached_;
};

}  // namespace

// Position is what pairs a name with its extension: index 9, OdDgSharedCellDefinition, gets
// extensions_[9]. initApp loops over this list and indexes that array, so the two must keep the
// same length and order.
const std::vector<const char*>& dgn7::complexityClassNames() {
    static const std::vector<const char*> names = {
        "OdDgSolid",          "OdDgSurface",        "OdDgModel",      "OdDgCellHeader2d", "OdDgCellHeader3d",
        "OdDgComplexShape",   "OdDgComplexString",  "OdDgTextNode2d", "OdDgTextNode3d",   "OdDgSharedCellDefinition",
        "OdDgRasterHeader2d", "OdDgRasterHeader3d",
    };
    return names;
}

Complexity_extensionPtr complexityOf(const OdRxObject* owner) {
    // Without a registered protocol there is nothing to query by, so before initApp and after
    // detach every owner is reported as taking no components.
    if (!owner || !Complexity_extension::desc()) return Complexity_extensionPtr();
    // kAttach makes the smart pointer take over the reference queryX returns instead of adding
    // another, which would never be released.
    return Complexity_extensionPtr(static_cast<Complexity_extension*>(owner->queryX(Complexity_extension::desc())),
                                   cadkit::kAttach);
}

// A null owner needs no test of its own: complexityOf returns null for it, and the error then
// names it "(null)".
void placeInOwner(OdDgElement* owner, OdDgElement* element) {
    const Complexity_extensionPtr extension = complexityOf(owner);
    if (!extension)
        throw OdError_NotThatKindOfClass(owner && owner->isA() ? owner->isA()->name() : OdString(u"(null)"),
                                         OdString(u"Complexity_extension"));
    extension->addComponent(owner, element);
}

OdRxModule* createDgn7IOModule(const OdString& name) { return cadkit::createStaticModule<OdDgn7IOModuleImpl>(name); }
