/*
 * Turns result codes into English text and builds the description that an OdError carries. A
 * constructor given a code looks its text up through messageText and may append a detail after a
 * colon; one given free text stores it under eExtendedError. The finished description sits behind
 * a shared pointer to a constant string, so copies of an exception share it. The derived errors
 * add no state here: they pick a code and word the detail.
 */
#include "cadkit/errors.h"

#include <string>

namespace cadkit {

// The switch has no default, which lets a compiler warn when an enumerator lacks a case. A value
// without one falls through to the numbered text below.
OdString messageText(OdResult code) {
    switch (code) {
        case eOk: return OD_T("No error");
        case eNotImplementedYet: return OD_T("Not implemented yet");
        case eNotApplicable: return OD_T("Not applicable");
        case eInvalidInput: return OD_T("Invalid input");
        case eOutOfMemory: return OD_T("Out of memory");
        case eDuplicateKey: return OD_T("Duplicate key");
        case eNullObjectPointer: return OD_T("Null object pointer");
        case eNullObjectId: return OD_T("Null object Id");
        case eIllegalEntityType: return OD_T("Illegal entity type");
        case eKeyNotFound: return OD_T("Key not found");
        case eInvalidIndex: return OD_T("Invalid index");
        case eDuplicateIndex: return OD_T("Duplicate index");
        case eAlreadyInDb: return OD_T("Already in Database");
        case eInvalidExtents: return OD_T("Invalid extents");
        case eWrongObjectType: return OD_T("Wrong object type");
        case eWrongDatabase: return OD_T("Wrong Database");
        case eIllegalReplacement: return OD_T("Illegal replacement");
        case eEndOfFile: return OD_T("Unexpected end of file");
        case eFileWriteError: return OD_T("File write error");
        case eFileNotFound: return OD_T("File not found");
        case eNotOpenForWrite: return OD_T("Not opened for write");
        case eNotThatKindOfClass: return OD_T("Not that kind of class");
        case eInvalidRecord: return OD_T("Invalid record");
        case eWasErased: return OD_T("Object was erased");
        case ePermanentlyErased: return OD_T("Object was permanently erased");
        case eWasOpenForWrite: return OD_T("Was open for write");
        case eDuplicateRecordName: return OD_T("Duplicate Record name");
        case eEmptyRecordName: return OD_T("Empty Record name");
        case eNoDatabase: return OD_T("No Database");
        case eExplodeBeforeTransform: return OD_T("Explode before transform");
        case eNotInDatabase: return OD_T("Object not in Database");
        case eOutOfRange: return OD_T("Out of range");
        case eDegenerateGeometry: return OD_T("Degenerate geometry");
        case eNoIntersection: return OD_T("No intersection");
        case eCannotExplodeEntity: return OD_T("Can not explode entity");
        case eNameTooLong: return OD_T("Name too long");
        case eInvalidOwnerObject: return OD_T("Invalid owner Object");
        case eOwnerNotSet: return OD_T("Owner not set");
        case eInvalidContext: return OD_T("Invalid context of execution");
        case eNotInitializedYet: return OD_T("Not initialized yet");
        case eObjectHasWrongType: return OD_T("Object has wrong type");
        case eExtendedError: return OD_T("Extended error");
    }
    const std::string number = std::to_string(static_cast<int>(code));
    // The number is plain ASCII, and naming 1252 keeps its conversion independent of the
    // configured page.
    return OdString(OD_T("Error ")) + OdString(number.c_str(), CP_ANSI_1252);
}

}  // namespace cadkit

// The text is built at once, so running out of memory here raises std::bad_alloc in place of the
// OdError.
OdError::OdError(OdResult code)
    : code_(code), description_(std::make_shared<const OdString>(cadkit::messageText(code))) {}

// The separator is added whatever extra holds, so an empty extra still leaves "Invalid input: "
// with its colon.
OdError::OdError(OdResult code, const OdString& extra)
    : code_(code), description_(std::make_shared<const OdString>(cadkit::messageText(code) + OD_T(": ") + extra)) {}

// Handlers that look at the code see eExtendedError for all such errors; only the text tells them
// apart.
OdError::OdError(const OdString& description)
    : code_(eExtendedError), description_(std::make_shared<const OdString>(description)) {}

OdError::~OdError() = default;

// Returns a string by value, so the caller may keep it after the exception is gone.
OdString OdError::description() const { return *description_; }

// Casting A to B reads "Not that kind of class: cannot cast A to B".
OdError_NotThatKindOfClass::OdError_NotThatKindOfClass(const OdString& fromClass, const OdString& toClass)
    : OdError(eNotThatKindOfClass, OdString(OD_T("cannot cast ")) + fromClass + OD_T(" to ") + toClass) {}

// Reads "Invalid input: wrong variant type" and carries the same code as other invalid input.
OdError_InvalidVariantType::OdError_InvalidVariantType() : OdError(eInvalidInput, OD_T("wrong variant type")) {}
