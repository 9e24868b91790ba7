/*
 * Looks up extensions, overrule lists and ancestors by walking from a class to its parents, and
 * keeps the registered classes in one process-wide dictionary. newRxClass puts a class object into
 * that dictionary, which then holds it; deleteRxClass takes it out again; createObject goes from a
 * name through the entry to the class's pseudo-constructor. addX, delX, putAt and remove hand the
 * displaced object back with a reference of its own. Registration has to be finished before
 * freezeRegistration(true), which the asserts check, since these functions take no lock.
 */
#include "cadkit/rx_class.h"

#include <algorithm>
#include <atomic>
#include <cassert>

#include "cadkit/rx_dictionary.h"

namespace {

// Tested by the asserts and returned by registrationFrozen; a build with NDEBUG drops the asserts,
// so there the flag stops nothing by itself.
std::atomic<bool> gFrozen{false};

// Gives overrules() something to refer to for a kind without a list, so that a lookup on a const
// class adds nothing.
const std::vector<OdRxOverrule*> kNoOverrules;

class DictionaryIterator : public OdRxDictionaryIterator {
public:
    explicit DictionaryIterator(std::vector<std::pair<OdString, OdRxObjectPtr>> entries)
        : entries_(std::move(entries)) {}
    bool done() const override { return at_ >= entries_.size(); }
    bool next() override {
        if (at_ < entries_.size()) ++at_;
        return !done();
    }
    OdRxObjectPtr object() const override { return done() ? OdRxObjectPtr() : entries_[at_].second; }
    OdString getKey() const override { return done() ? OdString() : entries_[at_].first; }

private:
    std::vector<std::pair<OdString, OdRxObjectPtr>> entries_;
    std::size_t at_ = 0;
};

}  // namespace

// ---- OdRxClass ----

OdRxClass::OdRxClass(const OdString& name, OdRxClass* parent, OdPseudoConstructorType constructor)
    : name_(name), parent_(parent), constructor_(constructor) {}

OdRxObject* OdRxClass::queryX(const OdRxClass* cls) const {
    if (!cls) return nullptr;
    // isKindOf asks what this object is, an OdRxClass, not what class it describes; the extension
    // search below starts at the described class and goes up its parents.
    if (isKindOf(cls)) {
        auto* self = const_cast<OdRxClass*>(this);
        self->addRef();
        return self;
    }
    return extension(cls).detach();
}

bool OdRxClass::isDerivedFrom(const OdRxClass* cls) const {
    if (!cls) return false;
    for (const OdRxClass* c = this; c; c = c->myParent())
        if (c == cls) return true;
    return false;
}

OdRxObjectPtr OdRxClass::create() const { return constructor_ ? constructor_() : OdRxObjectPtr(); }

OdRxObjectPtr OdRxClass::getX(const OdRxClass* peClass) const {
    for (const auto& e : extensions_)
        if (e.first == peClass) return e.second;
    return OdRxObjectPtr();
}

OdRxObjectPtr OdRxClass::extension(const OdRxClass* peClass) const {
    // Nearest class first: an extension on Circle hides the one its parent Shape has for the same
    // peClass.
    for (const OdRxClass* c = this; c; c = c->myParent())
        if (OdRxObjectPtr x = c->getX(peClass)) return x;
    return OdRxObjectPtr();
}

OdRxObjectPtr OdRxClass::addX(const OdRxClass* peClass, OdRxObject* extension) {
    assert(!gFrozen && "extensions are registered before serving starts");
    if (!peClass) throw OdError(eInvalidInput);
    for (auto& e : extensions_) {
        if (e.first == peClass) {
            // Copied before the slot is overwritten, so the old extension keeps a reference and
            // reaches the caller alive.
            OdRxObjectPtr previous = e.second;
            e.second = extension;
            return previous;
        }
    }
    extensions_.emplace_back(peClass, OdRxObjectPtr(extension));
    return OdRxObjectPtr();
}

OdRxObjectPtr OdRxClass::delX(const OdRxClass* peClass) {
    assert(!gFrozen && "extensions are removed after serving stops");
    for (auto it = extensions_.begin(); it != extensions_.end(); ++it) {
        if (it->first == peClass) {
            OdRxObjectPtr previous = it->second;
            extensions_.erase(it);
            return previous;
        }
    }
    return OdRxObjectPtr();
}

const std::vector<OdRxOverrule*>& OdRxClass::overrules(const OdRxClass* kind) const {
    for (const auto& l : overrules_)
        if (l.first == kind) return l.second;
    return kNoOverrules;
}

std::vector<OdRxOverrule*>& OdRxClass::overruleList(const OdRxClass* kind) {
    for (auto& l : overrules_)
        if (l.first == kind) return l.second;
    overrules_.emplace_back(kind, std::vector<OdRxOverrule*>());
    return overrules_.back().second;
}

// ---- OdRxDictionary ----

OdSmartPtr<OdRxDictionary> OdRxDictionary::createObject() { return OdRxObjectImpl<OdRxDictionary>::createObject(); }

OdRxObjectPtr OdRxDictionary::getAt(const OdString& key) const {
    const auto it = entries_.find(key);
    return it == entries_.end() ? OdRxObjectPtr() : it->second;
}

OdRxObjectPtr OdRxDictionary::putAt(const OdString& key, OdRxObject* object) {
    OdRxObjectPtr& slot = entries_[key];
    OdRxObjectPtr previous = slot;
    slot = object;
    return previous;
}

OdRxObjectPtr OdRxDictionary::remove(const OdString& key) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) return OdRxObjectPtr();
    OdRxObjectPtr previous = it->second;
    entries_.erase(it);
    return previous;
}

bool OdRxDictionary::has(const OdString& key) const { return entries_.count(key) != 0; }

OdUInt32 OdRxDictionary::numEntries() const { return static_cast<OdUInt32>(entries_.size()); }

OdRxDictionaryIteratorPtr OdRxDictionary::newIterator() const {
    // The pairs copy the smart pointers, so removing an entry later neither moves the iterator nor
    // frees an object it has yet to reach.
    std::vector<std::pair<OdString, OdRxObjectPtr>> snapshot(entries_.begin(), entries_.end());
    return OdRxDictionaryIteratorPtr(new OdRxObjectImpl<DictionaryIterator>(std::move(snapshot)), cadkit::kAttach);
}

// ---- the class dictionary ----

namespace cadkit {

OdRxDictionary* classDictionary() {
    static const OdRxDictionaryPtr dictionary = OdRxDictionary::createObject();
    return dictionary.get();
}

OdRxClass* newRxClass(const OdString& name, OdRxClass* parent, OdPseudoConstructorType pseudoConstructor) {
    assert(!gFrozen && "classes are registered before serving starts");
    OdRxDictionary* dictionary = classDictionary();
    if (name.isEmpty()) throw OdError(eInvalidInput);
    if (dictionary->has(name))
        throw OdError(eExtendedError, OdString(OD_T("class ")) + name + OD_T(" is already registered"));
    // cls holds the creation reference and putAt adds the dictionary's; when cls goes, the
    // dictionary's remains and the raw pointer returned is borrowed from it.
    OdRxClassPtr cls(new OdRxObjectImpl<OdRxClass>(name, parent, pseudoConstructor), kAttach);
    dictionary->putAt(name, cls);
    return cls.get();
}

void deleteRxClass(OdRxClass* cls) {
    assert(!gFrozen && "classes are removed after serving stops");
    OdRxDictionary* dictionary = classDictionary();
    // Compares pointers, not just names, so a class object that is not the registered one under
    // its name is refused with the same error as null.
    if (!cls || dictionary->getAt(cls->name()).get() != cls) throw OdError(eNotInitializedYet);
    dictionary->remove(cls->name());
}

OdRxObjectPtr createObject(const OdString& className) {
    const OdRxObjectPtr entry = classDictionary()->getAt(className);
    // Null both for an unknown name and for an entry that is no class, so either gives a null
    // result.
    const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
    return cls ? cls->create() : OdRxObjectPtr();
}

void freezeRegistration(bool frozen) { gFrozen = frozen; }
bool registrationFrozen() { return gFrozen; }

}  // namespace cadkit
