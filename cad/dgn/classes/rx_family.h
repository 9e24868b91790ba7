#pragma once
// The runtime members every DGN class has (its "family"), written once for all of them and
// expanded from the class table (class_table.h):
//
//   desc()            the class's descriptor, null while the class is not registered
//   registerClass()   creates the descriptor (parent's descriptor, pseudo-constructor); an element
//                     class also enters the element class registry. OdError 312 when registered.
//   unregisterClass() deletes the descriptor (and the registry entry); OdError 254 when not
//                     registered.
//   queryClass(cls)   this object (one more reference) when cls is this class's descriptor, else
//                     the protocol extension registered on this class for cls, else the parent's
//                     answer; queryX forwards to it, so the search climbs the class tree level by
//                     level and the nearest level that answers wins.
//   queryPtr(obj)     the object as this class, or null (never throws)
//   cast(obj)         the object as this class; null stays null; OdError 63 naming both classes
//                     when it is none
//   createObject()    a new object through the registered descriptor; OdError 254 when the class
//                     is not registered; null for a class that cannot be created (abstract bases)
//   create()          (classes that can be made) the object allocated directly; elements are one
//                     allocation holding the public part and its implementation
//   pseudoConstructor the function the descriptor calls: create() as a plain object pointer
//
// Classes of other areas (the V8 container's) declare their family with ODDG_RX_FAMILY in their
// header; the area defines it by expanding the table in one source file (see class_table.h).
// Implementation classes have no descriptor of their own: they report their interface's.

#include "cadkit/rx_class.h"
#include "cadkit/rx_object.h"

// ---- declarations, inside the class ----

#define ODDG_RX_FAMILY_COMMON(X)                             \
public:                                                      \
    static OdRxClass* desc();                                \
    OdRxClass* isA() const override;                         \
    OdRxObject* queryX(const OdRxClass* cls) const override; \
    OdRxObject* queryClass(const OdRxClass* cls) const;      \
    static void registerClass();                             \
    static void unregisterClass();                           \
    static OdSmartPtr<X> queryPtr(const OdRxObject* object); \
    static OdSmartPtr<X> cast(const OdRxObject* object);     \
    static OdSmartPtr<X> createObject();

#define ODDG_RX_FAMILY_MAKES(X)    \
    ODDG_RX_FAMILY_COMMON(X)       \
    static OdSmartPtr<X> create(); \
    static OdRxObjectPtr pseudoConstructor();

#define ODDG_RX_FAMILY_ELEM(X) ODDG_RX_FAMILY_MAKES(X)
#define ODDG_RX_FAMILY_ABST(X) ODDG_RX_FAMILY_MAKES(X)
#define ODDG_RX_FAMILY_COUNTED(X) ODDG_RX_FAMILY_MAKES(X)
#define ODDG_RX_FAMILY_OWN(X) ODDG_RX_FAMILY_MAKES(X)
#define ODDG_RX_FAMILY_IFACE(X) ODDG_RX_FAMILY_COMMON(X)
// Served by one object that lives until the program ends.
#define ODDG_RX_FAMILY_STATIC(X) \
    ODDG_RX_FAMILY_COMMON(X)     \
    static X* instance();

// In a class body: ODDG_RX_FAMILY(OdDgChunk, IFACE). The kind must be the table's.
#define ODDG_RX_FAMILY(X, KIND) ODDG_RX_FAMILY_##KIND(X)

namespace dgn::detail {
// The element class registry's entry and exit for element classes. The DGN module installs the
// two hooks while it exists (module/module.cpp), so that the areas below the module can define
// element classes without calling into it.
typedef void (*ElementClassEntry)(int type, int subtype, OdRxClass* cls);
typedef void (*ElementClassExit)(int type, int subtype);
inline ElementClassEntry& elementClassEntry() {
    static ElementClassEntry hook = nullptr;
    return hook;
}
inline ElementClassExit& elementClassExit() {
    static ElementClassExit hook = nullptr;
    return hook;
}
inline void enterElementClass(int type, int subtype, OdRxClass* cls) {
    if (ElementClassEntry hook = elementClassEntry()) hook(type, subtype, cls);
}
inline void leaveElementClass(int type, int subtype) {
    if (ElementClassExit hook = elementClassExit()) hook(type, subtype);
}
}  // namespace dgn::detail

// ---- definitions, from the table ----

#define ODDG_RX_DEFINE_COMMON(X, P, NOTE_ENTRY, NOTE_EXIT, CONSTRUCTOR)                                      \
    namespace {                                                                                              \
    OdRxClass* g_dgnDesc_##X = nullptr;                                                                      \
    }                                                                                                        \
    OdRxClass* X::desc() { return g_dgnDesc_##X; }                                                           \
    OdRxClass* X::isA() const { return g_dgnDesc_##X; }                                                      \
    OdRxObject* X::queryX(const OdRxClass* cls) const { return X::queryClass(cls); }                         \
    OdRxObject* X::queryClass(const OdRxClass* cls) const {                                                  \
        if (!cls) return nullptr;                                                                            \
        if (cls == g_dgnDesc_##X) {                                                                          \
            auto* self = const_cast<X*>(this);                                                               \
            self->addRef();                                                                                  \
            return self;                                                                                     \
        }                                                                                                    \
        if (g_dgnDesc_##X)                                                                                   \
            if (OdRxObjectPtr extension = g_dgnDesc_##X->getX(cls)) return extension.detach();               \
        return P::queryX(cls);                                                                               \
    }                                                                                                        \
    void X::registerClass() {                                                                                \
        if (g_dgnDesc_##X) throw OdError(eExtendedError, OdString(u"" #X u" is already registered"));        \
        g_dgnDesc_##X = cadkit::newRxClass(OdString(u"" #X), P::desc(), CONSTRUCTOR);                        \
        NOTE_ENTRY;                                                                                          \
    }                                                                                                        \
    void X::unregisterClass() {                                                                              \
        if (!g_dgnDesc_##X) throw OdError(eNotInitializedYet, OdString(u"" #X));                             \
        /* The slot and the registry entry go first: a descriptor the dictionary already lost must not */    \
        /* keep the class registered, and its pointer may be dangling, so it is compared, never read. */     \
        OdRxClass* const gone = g_dgnDesc_##X;                                                               \
        g_dgnDesc_##X = nullptr;                                                                             \
        NOTE_EXIT;                                                                                           \
        if (cadkit::classDictionary()->getAt(OdString(u"" #X)).get() != gone)                                \
            throw OdError(eNotInitializedYet, OdString(u"" #X));                                             \
        cadkit::deleteRxClass(gone);                                                                         \
    }                                                                                                        \
    OdSmartPtr<X> X::queryPtr(const OdRxObject* object) {                                                    \
        if (!object) return OdSmartPtr<X>();                                                                 \
        return OdSmartPtr<X>(static_cast<X*>(object->queryX(g_dgnDesc_##X)), cadkit::kAttach);               \
    }                                                                                                        \
    OdSmartPtr<X> X::cast(const OdRxObject* object) {                                                        \
        if (!object) return OdSmartPtr<X>();                                                                 \
        OdRxObject* found = g_dgnDesc_##X ? object->queryX(g_dgnDesc_##X) : nullptr;                         \
        if (!found)                                                                                          \
            throw OdError_NotThatKindOfClass(object->isA() ? object->isA()->name() : OdString(u"(unknown)"), \
                                             OdString(u"" #X));                                              \
        return OdSmartPtr<X>(static_cast<X*>(found), cadkit::kAttach);                                       \
    }                                                                                                        \
    OdSmartPtr<X> X::createObject() {                                                                        \
        if (!g_dgnDesc_##X) throw OdError(eNotInitializedYet, OdString(u"" #X));                             \
        return X::cast(g_dgnDesc_##X->create());                                                             \
    }

#define ODDG_RX_PSEUDO(X) \
    OdRxObjectPtr X::pseudoConstructor() { return OdRxObjectPtr(X::create()); }

#define ODDG_RX_ENTER(X, T, S) ::dgn::detail::enterElementClass(T, S, g_dgnDesc_##X)
#define ODDG_RX_LEAVE(T, S) ::dgn::detail::leaveElementClass(T, S)

// An element class: OdDgObjectWithImpl<X, Impl> (elements/element.h).
#define ODDG_RX_DEFINE_ELEM(X, P, I, T, S)                                                               \
    ODDG_RX_DEFINE_COMMON(X, P, ODDG_RX_ENTER(X, T, S), ODDG_RX_LEAVE(T, S), &X::pseudoConstructor)      \
    OdSmartPtr<X> X::create() { return OdSmartPtr<X>(new OdDgObjectWithImpl<X, I>(), cadkit::kAttach); } \
    ODDG_RX_PSEUDO(X)
// An abstract element base: entered under its pair, never instantiated.
#define ODDG_RX_DEFINE_ABST(X, P, I, T, S)                                                          \
    ODDG_RX_DEFINE_COMMON(X, P, ODDG_RX_ENTER(X, T, S), ODDG_RX_LEAVE(T, S), &X::pseudoConstructor) \
    OdSmartPtr<X> X::create() { return OdSmartPtr<X>(); }                                           \
    ODDG_RX_PSEUDO(X)
// A reference-counted object of the class itself (its implementation comes with its family).
#define ODDG_RX_DEFINE_COUNTED(X, P, I, T, S)                                                     \
    ODDG_RX_DEFINE_COMMON(X, P, (void)0, (void)0, &X::pseudoConstructor)                          \
    OdSmartPtr<X> X::create() { return OdSmartPtr<X>(new OdRxObjectImpl<X>(), cadkit::kAttach); } \
    ODDG_RX_PSEUDO(X)
#define ODDG_RX_DEFINE_STATIC(X, P, I, T, S)               \
    ODDG_RX_DEFINE_COMMON(X, P, (void)0, (void)0, nullptr) \
    X* X::instance() {                                     \
        static OdStaticRxObject<X> object;                 \
        return &object;                                    \
    }
// A class that makes its own objects: its create() is written by hand.
#define ODDG_RX_DEFINE_OWN(X, P, I, T, S)                                \
    ODDG_RX_DEFINE_COMMON(X, P, (void)0, (void)0, &X::pseudoConstructor) \
    ODDG_RX_PSEUDO(X)
#define ODDG_RX_DEFINE_IFACE(X, P, I, T, S) ODDG_RX_DEFINE_COMMON(X, P, (void)0, (void)0, nullptr)

#define ODDG_RX_DEFINE(X, P, I, KIND, T, S) ODDG_RX_DEFINE_##KIND(X, P, I, T, S)
