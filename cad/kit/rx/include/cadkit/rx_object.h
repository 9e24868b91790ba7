#pragma once
// Runtime objects of the kit: OdRxObject (class queries, reference counting declared, cloning),
// the counting implementations OdRxObjectImpl and OdStaticRxObject, and the smart pointer.

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "cadkit/errors.h"
#include "cadkit/types.h"

class OdRxClass;
template <class T>
class OdSmartPtr;
typedef OdSmartPtr<class OdRxObject> OdRxObjectPtr;

namespace cadkit {
// Passed with a pointer to take over the reference it already carries.
enum AttachTag { kAttach };
}  // namespace cadkit

class OdRxObject {
public:
    OdRxObject() = default;
    OdRxObject(const OdRxObject&) = default;
    OdRxObject& operator=(const OdRxObject&) = default;
    virtual ~OdRxObject();

    // The object itself when it is a `cls`, else the extension its class (or a parent) holds for
    // `cls`; with a reference added for the caller; null otherwise.
    virtual OdRxObject* queryX(const OdRxClass* cls) const;
    // queryX that throws OdError_NotThatKindOfClass (63) instead of answering null; a null class
    // is OdError(eInvalidInput).
    OdRxObject* x(const OdRxClass* cls) const;

    static OdRxClass* desc();
    virtual OdRxClass* isA() const;
    bool isKindOf(const OdRxClass* cls) const;

    // The count lives in the implementation (OdRxObjectImpl, or the DGN element's own).
    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual OdUInt32 numRefs() const = 0;

    // A new object of the same class (its pseudo-constructor) given this one's contents through
    // copyFrom; null when the class cannot create objects.
    virtual OdRxObjectPtr clone() const;
    // Default: OdError(eNotImplementedYet).
    virtual void copyFrom(const OdRxObject* source);
};

template <class T>
class OdSmartPtr {
public:
    OdSmartPtr() noexcept = default;
    OdSmartPtr(std::nullptr_t) noexcept {}
    OdSmartPtr(T* object) noexcept : p_(object) {
        if (p_) p_->addRef();
    }
    OdSmartPtr(T* object, cadkit::AttachTag) noexcept : p_(object) {}
    OdSmartPtr(const OdSmartPtr& other) noexcept : OdSmartPtr(other.p_) {}
    OdSmartPtr(OdSmartPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    OdSmartPtr(const OdSmartPtr<U>& other) noexcept : OdSmartPtr(static_cast<T*>(other.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    OdSmartPtr(OdSmartPtr<U>&& other) noexcept : p_(static_cast<T*>(other.detach())) {}
    ~OdSmartPtr() { release(); }

    OdSmartPtr& operator=(const OdSmartPtr& other) noexcept { return assign(other.p_); }
    OdSmartPtr& operator=(OdSmartPtr&& other) noexcept {
        if (this != &other) {
            release();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    OdSmartPtr& operator=(T* object) noexcept { return assign(object); }
    OdSmartPtr& operator=(std::nullptr_t) noexcept {
        release();
        return *this;
    }

    // Takes over the reference `object` carries.
    void attach(T* object) noexcept {
        release();
        p_ = object;
    }
    // Gives the pointer and its reference away.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    // Drops this pointer's reference.
    void release() noexcept {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    operator T*() const noexcept { return p_; }
    bool isNull() const noexcept { return p_ == nullptr; }

    // The object as a T (null stays null); OdError_NotThatKindOfClass when it is none.
    static OdSmartPtr cast(const OdRxObject* object) {
        if (!object) return OdSmartPtr();
        return OdSmartPtr(static_cast<T*>(object->x(T::desc())), cadkit::kAttach);
    }
    // The object as a T, or null; never throws for another class.
    static OdSmartPtr query(const OdRxObject* object) {
        if (!object || !T::desc()) return OdSmartPtr();
        return OdSmartPtr(static_cast<T*>(object->queryX(T::desc())), cadkit::kAttach);
    }

private:
    OdSmartPtr& assign(T* object) noexcept {
        if (object) object->addRef();  // first: `object` may be the one held now
        release();
        p_ = object;
        return *this;
    }

    T* p_ = nullptr;
};

// A heap object with an atomic count that starts at 1; release to 0 deletes it.
template <class T, class TInterface = T>
class OdRxObjectImpl : public T {
public:
    template <class... Args>
    explicit OdRxObjectImpl(Args&&... args) : T(std::forward<Args>(args)...) {}

    void addRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() override {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    OdUInt32 numRefs() const override { return static_cast<OdUInt32>(refs_.load(std::memory_order_acquire)); }

    // A new object whose first reference the returned pointer takes over.
    static OdSmartPtr<TInterface> createObject() {
        return OdSmartPtr<TInterface>(static_cast<TInterface*>(new OdRxObjectImpl), cadkit::kAttach);
    }

private:
    std::atomic<OdInt32> refs_{1};
};

// An object that lives until the program ends (a static or a member); counting does nothing.
template <class T>
class OdStaticRxObject : public T {
public:
    template <class... Args>
    explicit OdStaticRxObject(Args&&... args) : T(std::forward<Args>(args)...) {}

    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }
};
