#pragma once
// A dictionary of objects by name, in name order (by UTF-16 unit), and iterators over it.

#include <map>

#include "cadkit/array.h"
#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

class OdRxIterator : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual bool done() const = 0;
    // Steps on; false when that ends the iteration.
    virtual bool next() = 0;
    virtual OdRxObjectPtr object() const = 0;
};
typedef OdSmartPtr<OdRxIterator> OdRxIteratorPtr;

class OdRxDictionaryIterator : public OdRxIterator {
public:
    virtual OdString getKey() const = 0;
};
typedef OdSmartPtr<OdRxDictionaryIterator> OdRxDictionaryIteratorPtr;

class OdRxDictionary : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    // A new, empty dictionary.
    static OdSmartPtr<OdRxDictionary> createObject();

    OdRxObjectPtr getAt(const OdString& key) const;
    // Stores the object under the key and returns what was there (null when nothing was).
    OdRxObjectPtr putAt(const OdString& key, OdRxObject* object);
    // Removes the entry and returns its object (null when absent).
    OdRxObjectPtr remove(const OdString& key);
    bool has(const OdString& key) const;
    OdUInt32 numEntries() const;
    // Iterates over the entries as they are now; later changes do not disturb it.
    OdRxDictionaryIteratorPtr newIterator() const;

protected:
    OdRxDictionary() = default;

private:
    std::map<OdString, OdRxObjectPtr> entries_;
};
typedef OdSmartPtr<OdRxDictionary> OdRxDictionaryPtr;
