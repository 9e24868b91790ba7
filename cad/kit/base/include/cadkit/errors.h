#pragma once
// Kit errors. Kit calls report failure by throwing OdError, whose code() is an OdResult; a user's
// cancel is OdEdCancel, deliberately not an OdError, so that handlers of kit errors let it pass.
// Memory exhaustion outside OdArray surfaces as std::bad_alloc.

#include <memory>

#include "cadkit/wide_string.h"

enum OdResult : int {
    eOk = 0,
    eNotImplementedYet = 3,
    eNotApplicable = 4,
    eInvalidInput = 5,
    eOutOfMemory = 9,
    eDuplicateKey = 15,
    eNullObjectPointer = 20,
    eNullObjectId = 21,
    eIllegalEntityType = 25,
    eKeyNotFound = 26,
    eInvalidIndex = 28,
    eDuplicateIndex = 30,
    eAlreadyInDb = 31,
    eInvalidExtents = 35,
    eWrongObjectType = 39,
    eWrongDatabase = 40,
    eIllegalReplacement = 44,
    eEndOfFile = 46,
    eFileWriteError = 49,
    eFileNotFound = 57,
    eNotOpenForWrite = 62,
    eNotThatKindOfClass = 63,
    eInvalidRecord = 83,
    eWasErased = 88,
    ePermanentlyErased = 89,
    eWasOpenForWrite = 91,
    eDuplicateRecordName = 104,
    eEmptyRecordName = 106,
    eNoDatabase = 122,
    eExplodeBeforeTransform = 135,
    eNotInDatabase = 138,
    eOutOfRange = 145,
    eDegenerateGeometry = 147,
    eNoIntersection = 148,
    eCannotExplodeEntity = 153,
    eNameTooLong = 154,
    eInvalidOwnerObject = 187,
    eOwnerNotSet = 188,
    eInvalidContext = 224,
    eNotInitializedYet = 254,
    eObjectHasWrongType = 301,
    eExtendedError = 312,
};
constexpr OdResult odOk = eOk;

namespace cadkit {

// The English text of a result; "Error N" for numbers without one.
OdString messageText(OdResult code);

}  // namespace cadkit

class OdError {
public:
    explicit OdError(OdResult code);
    // The code's text followed by ": extra" (a file name, the classes of a failed cast …).
    OdError(OdResult code, const OdString& extra);
    // A free description; the code is eExtendedError.
    explicit OdError(const OdString& description);
    OdError(const OdError&) = default;
    OdError& operator=(const OdError&) = default;
    virtual ~OdError();

    OdResult code() const { return code_; }
    OdString description() const;

private:
    OdResult code_;
    std::shared_ptr<const OdString> description_;  // shared: errors are copied while thrown
};

class OdError_InvalidIndex : public OdError {
public:
    OdError_InvalidIndex() : OdError(eInvalidIndex) {}
};

class OdError_FileNotFound : public OdError {
public:
    explicit OdError_FileNotFound(const OdString& name) : OdError(eFileNotFound, name) {}
};

class OdRxClass;

// A cast to a class the object does not belong to; the description names both classes.
class OdError_NotThatKindOfClass : public OdError {
public:
    OdError_NotThatKindOfClass(const OdString& fromClass, const OdString& toClass);
    // Defined by the rx layer, which knows the class names.
    OdError_NotThatKindOfClass(const OdRxClass* fromClass, const OdRxClass* toClass);
};

// A typed get of an OdVariant that holds another type. Its code is eInvalidInput.
class OdError_InvalidVariantType : public OdError {
public:
    OdError_InvalidVariantType();
};

// The user cancelled a long operation; not an error of the kit.
class OdEdCancel {
public:
    virtual ~OdEdCancel() = default;
};
