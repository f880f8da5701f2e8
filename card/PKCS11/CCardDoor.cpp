/*
 * Runs the calls into a PKCS#11 module and translates their return values. Bind() must have
 * succeeded before Raw() or SignKey() is used, since both call through the pointers it stores.
 * Each return value passes through Record(), and the mapped variants then hand it to Map().
 */
#include "card/PKCS11/CCardDoor.h"

#include "codes/ResultCode.h"

bool CCardDoor::Bind(CK_C_GetFunctionList getFunctionList, ObjectSignKeyFunction signKey)
{
    // The old pointers go first, so a failed Bind() leaves the door unbound and not tied to the
    // former module.
    Unbind();
    CK_FUNCTION_LIST_PTR list = nullptr;
    if (Record("C_GetFunctionList", getFunctionList(&list)) != CKR_OK || list == nullptr)
        return false;
    m_functions = list;
    m_signKey = signKey;
    return true;
}

void CCardDoor::Unbind()
{
    // The last failure is kept, so it can still be read after unbinding.
    m_functions = nullptr;
    m_signKey = nullptr;
}

CK_RV CCardDoor::SignKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey, unsigned char* signature128)
{
    return Record("object_SignKey", m_signKey(session, publicKey, signature128));
}

CK_RV CCardDoor::Record(const char* name, CK_RV value)
{
    // A success does not clear an earlier failure. Only the pointer to the name is stored, so
    // callers must pass a string that lives on, such as a literal.
    if (value != CKR_OK)
        m_lastFailure = Failure{name, value};
    return value;
}

int CCardDoor::Map(CK_RV value, bool pinFlag)
{
    switch (value) {
    case CKR_OK:
        return rc::kOk;
    // This value is already a result code and passes through unchanged.
    case rc::kKeySigningFailed:
        return rc::kKeySigningFailed;
    case CKR_SESSION_HANDLE_INVALID:
        return rc::kNoSession;
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_RECOGNIZED:
        return rc::kCardRemoved;
    case CKR_PIN_INCORRECT:
        return pinFlag ? rc::kWrongPin : rc::kWrongPinUnflagged;
    case CKR_PIN_LOCKED:
        return pinFlag ? rc::kPinLocked : rc::kPinLockedUnflagged;
    case CKR_SESSION_READ_ONLY:
    case CKR_USER_NOT_LOGGED_IN:
        return rc::kNeedsLogin;
    case CKR_SLOT_ID_INVALID:
        return rc::kInvalidSlot;
    case CKR_PIN_INVALID:
        return rc::kPinMalformed;
    default:
        // Other values stay recognisable by their distance from the base: CKR_GENERAL_ERROR, which
        // is 5, becomes kPkcs11Base + 5.
        return rc::kPkcs11Base + static_cast<int>(value);
    }
}
