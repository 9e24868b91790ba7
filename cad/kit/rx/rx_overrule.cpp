/*
 * Keeps overrules in per-class lists, grouped by kind, and gathers the ones that apply to an
 * object by walking from its class up to the root. addOverrule and removeOverrule change the
 * lists; the dispatch in OdRxOverruleChain asks applicableOverrules for a fresh list each time,
 * which is empty while overruling is off. The lists hold plain pointers, so an overrule must stay
 * alive until it is removed.
 */
#include "cadkit/rx_overrule.h"

#include <algorithm>
#include <atomic>
#include <cassert>

namespace {

std::atomic<bool> gOverruling{false};

std::vector<OdRxOverrule*> collect(const OdRxObject* subject, const OdRxClass* kind) {
    std::vector<OdRxOverrule*> chain;
    if (!subject || !kind) return chain;
    for (const OdRxClass* c = subject->isA(); c; c = c->myParent())
        for (OdRxOverrule* o : c->overrules(kind))
            if (o->isApplicable(subject)) chain.push_back(o);
    return chain;
}

}  // namespace

bool OdRxOverrule::isApplicable(const OdRxObject*) const { return true; }

const OdRxClass* OdRxOverrule::kindOf(const OdRxClass* overruleClass) {
    const OdRxClass* base = OdRxOverrule::desc();
    // For a class two levels below OdRxOverrule the loop goes up one step and returns the direct
    // subclass; OdRxOverrule itself has none and gives null.
    for (const OdRxClass* c = overruleClass; c; c = c->myParent())
        if (c->myParent() == base && base) return c;
    return nullptr;
}

void OdRxOverrule::addOverrule(OdRxClass* cls, OdRxOverrule* overrule, bool addAtLast) {
    assert(!cadkit::registrationFrozen() && "overrules are registered before serving starts");
    const OdRxClass* kind = overrule ? kindOf(overrule->isA()) : nullptr;
    if (!cls || !kind) throw OdError(eInvalidInput);
    auto& list = cls->overruleList(kind);
    // Registering twice changes nothing, not even the position that addAtLast asks for.
    if (std::find(list.begin(), list.end(), overrule) != list.end()) return;
    if (addAtLast)
        list.push_back(overrule);
    else
        list.insert(list.begin(), overrule);
}

void OdRxOverrule::removeOverrule(OdRxClass* cls, OdRxOverrule* overrule) {
    assert(!cadkit::registrationFrozen() && "overrules are removed after serving stops");
    const OdRxClass* kind = overrule ? kindOf(overrule->isA()) : nullptr;
    if (!cls || !kind) return;
    auto& list = cls->overruleList(kind);
    list.erase(std::remove(list.begin(), list.end(), overrule), list.end());
}

bool OdRxOverrule::hasOverrule(const OdRxObject* subject, const OdRxClass* kind) {
    // collect is called directly, so the answer does not depend on setIsOverruling.
    return !collect(subject, kind).empty();
}

void OdRxOverrule::setIsOverruling(bool on) { gOverruling = on; }
bool OdRxOverrule::isOverruling() { return gOverruling; }

namespace cadkit {

std::vector<OdRxOverrule*> applicableOverrules(const OdRxObject* subject, const OdRxClass* kind) {
    if (!OdRxOverrule::isOverruling()) return {};
    return collect(subject, kind);
}

}  // namespace cadkit
