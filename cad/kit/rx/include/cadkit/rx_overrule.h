#pragma once
// Overrules: objects registered on a class that take over chosen operations of its objects (and of
// objects of derived classes). Each kind (a direct subclass of OdRxOverrule) declares the operations
// the elements dispatch to it; its default bodies forward to next() and the chain ends in the
// object's own step. Overruling is off until setIsOverruling(true). Only tests register overrules;
// the kit never owns them.

#include <vector>

#include "cadkit/rx_class.h"
#include "cadkit/rx_object.h"

class OdRxOverrule : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    // Whether this overrule takes part for that object; by default it does.
    virtual bool isApplicable(const OdRxObject* overruledSubject) const;

    // Registers the overrule for objects of `cls` and derived classes, first of that class's chain
    // of its kind, or last with addAtLast.
    static void addOverrule(OdRxClass* cls, OdRxOverrule* overrule, bool addAtLast = false);
    static void removeOverrule(OdRxClass* cls, OdRxOverrule* overrule);
    // Whether an overrule of `kind` registered for the object's class or its ancestors applies to it.
    static bool hasOverrule(const OdRxObject* subject, const OdRxClass* kind);

    static void setIsOverruling(bool on);
    static bool isOverruling();

    // The kind of an overrule class: its ancestor just below OdRxOverrule; null for none.
    static const OdRxClass* kindOf(const OdRxClass* overruleClass);

    // The overrule a chained call goes on to; null at the end, where the object's own step runs.
    OdRxOverrule* next() const { return next_; }

private:
    template <class>
    friend class OdRxOverruleChain;
    OdRxOverrule* next_ = nullptr;
};

namespace cadkit {

// The overrules of `kind` that apply to the object, in call order: those of its own class first,
// then each ancestor's. Empty while overruling is off.
std::vector<OdRxOverrule*> applicableOverrules(const OdRxObject* subject, const OdRxClass* kind);

}  // namespace cadkit

// Runs one operation through the chain of a kind: a kind's dispatching member builds this, and
// calls either the first overrule or, when none applies, the object's own step.
//
//   bool MyKind::dispatchDraw(Element* e) {
//       OdRxOverruleChain<MyKind> chain(e);
//       return chain.first() ? chain.first()->draw(e) : e->doDraw();
//   }
//   bool MyKind::draw(Element* e) { return next() ? static_cast<MyKind*>(next())->draw(e) : e->doDraw(); }
template <class Kind>
class OdRxOverruleChain {
public:
    explicit OdRxOverruleChain(const OdRxObject* subject) : chain_(cadkit::applicableOverrules(subject, Kind::desc())) {
        // Linked before the first call, so each default body knows where it goes on to.
        for (std::size_t i = 0; i < chain_.size(); ++i)
            chain_[i]->next_ = i + 1 < chain_.size() ? chain_[i + 1] : nullptr;
    }
    Kind* first() const { return chain_.empty() ? nullptr : static_cast<Kind*>(chain_.front()); }

private:
    std::vector<OdRxOverrule*> chain_;
};

// The kinds the DGN elements dispatch to are declared with the layer that owns their operations:
// OdGiDrawableOverrule by the drawing layer (gi_drawable.h), the six database kinds
// (OdDbObjectOverrule, OdDbGeometryOverrule ...) by the database layer (db_overrules.h).
