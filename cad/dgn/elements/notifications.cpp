// The notifications of an element: its transient reactors, its persistent reactors (other
// elements named by id) and the database's reactors, and the pass that sends what a write
// session gathered when the element closes.

#include <algorithm>
#include <type_traits>

#include "elements/complex.h"
#include "elements/element.h"

using namespace dgn::statebits;
using dgn::Notification;

namespace {

const char* nameOf(Notification what) {
    switch (what) {
        case Notification::kCancelled: return "cancelled";
        case Notification::kErased: return "erased";
        case Notification::kDeleted: return "deleted";
        case Notification::kOpenedForWrite: return "openedForWrite";
        case Notification::kModified: return "modified";
        case Notification::kGraphicsModified: return "graphicsModified";
        case Notification::kLinkagesModified: return "linkagesModified";
        case Notification::kSubElementModified: return "subElementModified";
        case Notification::kModificationUndone: return "modificationUndone";
        case Notification::kUnappended: return "unappended";
        case Notification::kReappended: return "reappended";
        case Notification::kClosed: return "closed";
    }
    return "?";
}

// Transient reactors and persistent ones (elements) have the same operations.
template <class Listener>
void deliver(Listener* to, Notification what, const OdDgElement* element, bool erasing) {
    switch (what) {
        case Notification::kCancelled: to->cancelled(element); break;
        case Notification::kErased: to->erased(element, erasing); break;
        case Notification::kDeleted:
            if constexpr (std::is_same_v<Listener, OdDgElementReactor>) to->deleted(element);
            break;
        case Notification::kOpenedForWrite: to->openedForWrite(element); break;
        case Notification::kModified: to->modified(element); break;
        case Notification::kGraphicsModified: to->graphicsModified(element); break;
        case Notification::kLinkagesModified: to->linkagesModified(element); break;
        case Notification::kSubElementModified: to->subElementModified(element); break;
        case Notification::kModificationUndone: to->modificationUndone(element); break;
        case Notification::kUnappended: to->unappended(element); break;
        case Notification::kReappended: to->reappended(element); break;
        case Notification::kClosed: to->closed(element->elementId()); break;
    }
}

// Clears the notifying bit when a pass ends, however it ends.
class NotifyingBit {
public:
    explicit NotifyingBit(OdDgElementImpl* impl) : impl_(impl) { impl_->stateBits |= kNotifying; }
    ~NotifyingBit() { impl_->stateBits &= static_cast<OdUInt16>(~kNotifying); }

private:
    OdDgElementImpl* impl_;
};

// Closes nest through owners (a component's close tells its owner, which may close in turn);
// past the depth every complex structure is held to, a close sends nothing more.
thread_local int gCloseDepth = 0;

class CloseScope {
public:
    explicit CloseScope(OdDgElementImpl* impl) : impl_(impl) {
        impl_->closing = true;
        ++gCloseDepth;
    }
    ~CloseScope() {
        impl_->closing = false;
        --gCloseDepth;
    }

private:
    OdDgElementImpl* impl_;
};

}  // namespace

void OdDgElement::addReactor(OdDgElementReactor* reactor) {
    if (reactor) impl_->reactors.emplace_back(reactor);
}

void OdDgElement::removeReactor(OdDgElementReactor* reactor) {
    auto& list = impl_->reactors;
    const auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == reactor; });
    if (it == list.end()) return;
    OdDgElementReactorPtr keep = *it;  // alive until the entry is gone
    list.erase(it);
}

void OdDgElement::getReactors(OdArray<OdDgElementReactorPtr>& out) const {
    out.clear();
    for (const OdDgElementReactorPtr& r : impl_->reactors) out.append(r);
}

void OdDgElement::sendNotification(Notification what, bool erasing) {
    NotifyingBit bit(impl_);
    const char* name = nameOf(what);
    const std::vector<OdDgElementReactorPtr> snapshot = impl_->reactors;
    for (const OdDgElementReactorPtr& reactor : snapshot) {
        const auto& live = impl_->reactors;
        if (std::find(live.begin(), live.end(), reactor) == live.end()) continue;
        dgn::notifyGuarded(name, [&] { deliver(reactor.get(), what, this, erasing); });
    }
    if (what == Notification::kDeleted) return;
    const std::vector<OdDbStub*> persistent = impl_->persistentReactors;
    for (OdDbStub* id : persistent) {
        if (id == impl_->id) continue;
        dgn::notifyGuarded(name, [&] {
            if (OdDgElementPtr listener = OdDgElementId(id).openElement(OdDg::kForNotify, true))
                deliver(listener.get(), what, this, erasing);
        });
    }
}

void OdDgElement::closeAndNotify() {
    OdDgElementImpl* d = impl_;
    if (!d->isDatabaseResident() || !(d->stateBits & (kModified | kGraphicsModified))) return;
    if (d->closing || gCloseDepth >= dgn::kMaxComponentDepth) return;
    CloseScope scope(d);
    // Reactors may erase, re-open or drop the element: the object stays alive for the pass.
    OdDgElementPtr self(this);
    OdDbStub* record = d->id;
    const bool erasedNow = (record->flags & dgn::stubflags::kErased) != 0;
    if (!((d->stateBits & kNew) && erasedNow)) {
        const int mode = d->openMode();
        d->stateBits |= kOpenForRead;
        OdDgDatabaseHooks* hooks = dgn::databaseHooks(record->database);
        auto tell = [&](dgn::ElementEvent event, bool erasing = false) {
            if (hooks) hooks->tellReactors(event, this, erasing);
        };
        if (d->stateBits & kNew) {
            sendNotification(Notification::kOpenedForWrite);
            tell(dgn::ElementEvent::kOpenedForWrite);
            tell(dgn::ElementEvent::kAppended);
        }
        if (d->stateBits & kGraphicsModified) sendNotification(Notification::kGraphicsModified);
        if (d->stateBits & kLinkagesChanged) sendNotification(Notification::kLinkagesModified);
        if (d->stateBits & kModificationUndone) {
            sendNotification(Notification::kModificationUndone);
            if (d->stateBits & kAppendUndone) {
                if (!erasedNow) {
                    sendNotification(Notification::kReappended);
                    tell(dgn::ElementEvent::kReappended);
                } else {
                    sendNotification(Notification::kUnappended);
                    tell(dgn::ElementEvent::kUnappended);
                }
                d->stateBits &= static_cast<OdUInt16>(~kAppendUndone);
            }
        }
        if (erasedNow != ((d->stateBits & kErasedNotified) != 0)) {
            if (erasedNow)
                d->stateBits |= kErasedNotified;
            else
                d->stateBits &= static_cast<OdUInt16>(~kErasedNotified);
            sendNotification(Notification::kErased, erasedNow);
            tell(dgn::ElementEvent::kErased, erasedNow);
        }
        if (d->stateBits & kModified) {
            sendNotification(Notification::kModified);
            tell(dgn::ElementEvent::kModified);
        }
        // An element that names itself as owner would open itself again: it has no owner to tell.
        if (record->owner && record->owner != record)
            dgn::notifyGuarded("componentModified", [&] {
                if (OdDgElementPtr owner = OdDgElementId(record->owner).openElement(OdDg::kForWrite))
                    owner->componentModified(this);
            });
        sendNotification(Notification::kClosed);
        if (mode < 0)
            d->setOpenMode(-1);
        else
            d->setOpenMode(mode);
    }
    d->stateBits &= static_cast<OdUInt16>(~kNew);
    d->setModified(false);
    d->stateBits &= static_cast<OdUInt16>(~(kModificationUndone | kLinkagesChanged));
    if (d->id == record) record->flags &= ~dgn::stubflags::kModelLoaded;
}
