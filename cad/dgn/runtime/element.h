#pragma once
// The element base: OdDgElement (the public part every element class derives from), its
// implementation base OdDgElementImpl (which holds the reference count), and OdDgObjectWithImpl,
// the one allocation that holds an element's public part and its implementation.

#include "cadkit/gi_drawable.h"
#include "rx_family.h"

// An element's data. The count is a plain field: an element is used by one thread at a time.
class OdDgElementImpl {
public:
    OdDgElementImpl() = default;
    OdDgElementImpl(const OdDgElementImpl&) = delete;
    OdDgElementImpl& operator=(const OdDgElementImpl&) = delete;
    virtual ~OdDgElementImpl() = default;

    OdUInt32 refs = 1;
    // The numbers of the record the element came from; all bits set for one made in memory.
    // Classes with a (type, subtype) pair of their own report that instead.
    OdUInt32 recordType = 0xFFFFFFFFu;
    OdUInt8 recordSubType = 255;
};

class OdDgElement : public OdGiDrawable {
    ODDG_RX_FAMILY(OdDgElement, IFACE)

    void addRef() override { ++impl_->refs; }
    void release() override {
        if (--impl_->refs == 0) delete this;
    }
    OdUInt32 numRefs() const override { return impl_->refs; }

    // The element's (type, subtype): its class's pair, or the stored record numbers.
    virtual OdUInt32 getElementType() const { return impl_->recordType; }
    virtual OdUInt8 getElementSubType() const { return impl_->recordSubType; }

    OdDgElementImpl* impl() const { return impl_; }

protected:
    OdDgElement() = default;
    // An implementation the element still points at is its own heap object: delete it. Embedded
    // implementations are unhooked by their wrapper first.
    ~OdDgElement() override { delete impl_; }
    void setImpl(OdDgElementImpl* impl) { impl_ = impl; }

private:
    OdDgElementImpl* impl_ = nullptr;
};
typedef OdSmartPtr<OdDgElement> OdDgElementPtr;

// An element of public class X with its implementation Impl embedded: one allocation. The
// implementation pointer is set once Impl is built and cleared before Impl is destroyed, so the
// element base never deletes the embedded object.
template <class X, class Impl>
class OdDgObjectWithImpl final : public X {
public:
    OdDgObjectWithImpl() { this->setImpl(&impl_); }
    ~OdDgObjectWithImpl() override { this->setImpl(nullptr); }

private:
    Impl impl_;
};

// Cell implementations: the cell record's first two 16-bit words.
class ECell : public OdDgElementImpl {
public:
    OdUInt16 cellWord(int index) const { return words_[index & 1]; }
    void setCellWord(int index, OdUInt16 value) { words_[index & 1] = value; }

private:
    OdUInt16 words_[2] = {0, 0};
};
class ECell2D : public ECell {};
class ECell3D : public ECell {};

// Every annotation cell is made with bit 0 of the cell's second record word set.
class OdDgAnnotationCell2dImpl : public ECell2D {
public:
    OdDgAnnotationCell2dImpl() { setCellWord(1, static_cast<OdUInt16>(cellWord(1) | 1u)); }
};
class OdDgAnnotationCell3dImpl : public ECell3D {
public:
    OdDgAnnotationCell3dImpl() { setCellWord(1, static_cast<OdUInt16>(cellWord(1) | 1u)); }
};
