// The module's exported PKCS#11 functions and its extension object_SignKey.
// Calls with module-specific behaviour go to Module; the rest are forwarded
// on the backend session behind the application's session handle.
#include <p11-kit/pkcs11.h>

#include "module/Module.h"

using qmodule::Module;

namespace {
Module& M() { return Module::Instance(); }
}  // namespace

#define QOMET_FORWARD(name, params, args)                                                        \
  CK_RV name params {                                                                            \
    return M().Forward(session, [&](CK_FUNCTION_LIST* f, CK_SESSION_HANDLE b) { return f->name args; }); \
  }
// Calls that may change the card's objects: whole or not at all.
#define QOMET_FORWARD_CHANGE(name, params, args)                                                 \
  CK_RV name params {                                                                            \
    return M().ForwardChange(session, [&](CK_FUNCTION_LIST* f, CK_SESSION_HANDLE b) { return f->name args; }); \
  }

extern "C" {

CK_RV C_Initialize(CK_VOID_PTR args) { return M().Initialize(args); }
CK_RV C_Finalize(CK_VOID_PTR reserved) { return M().Finalize(reserved); }
CK_RV C_GetInfo(CK_INFO_PTR info) { return M().GetInfo(info); }
CK_RV C_GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
  return M().GetSlotList(present, list, count);
}
CK_RV C_GetSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO_PTR info) { return M().GetSlotInfo(slot, info); }
CK_RV C_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) { return M().GetTokenInfo(slot, info); }
CK_RV C_WaitForSlotEvent(CK_FLAGS, CK_SLOT_ID_PTR, CK_VOID_PTR) { return CKR_FUNCTION_NOT_SUPPORTED; }
CK_RV C_GetMechanismList(CK_SLOT_ID slot, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  return M().GetMechanismList(slot, list, count);
}
CK_RV C_GetMechanismInfo(CK_SLOT_ID slot, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
  return M().GetMechanismInfo(slot, type, info);
}
CK_RV C_InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length, CK_UTF8CHAR_PTR label) {
  return M().InitToken(slot, pin, length, label);
}
CK_RV C_InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  return M().InitPIN(session, pin, length);
}
CK_RV C_SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
               CK_ULONG newLength) {
  return M().SetPIN(session, oldPin, oldLength, newPin, newLength);
}
CK_RV C_OpenSession(CK_SLOT_ID slot, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
  return M().OpenSession(slot, flags, session);
}
CK_RV C_CloseSession(CK_SESSION_HANDLE session) { return M().CloseSession(session); }
CK_RV C_CloseAllSessions(CK_SLOT_ID slot) { return M().CloseAllSessions(slot); }
CK_RV C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info) {
  return M().GetSessionInfo(session, info);
}
QOMET_FORWARD(C_GetOperationState, (CK_SESSION_HANDLE session, CK_BYTE_PTR state, CK_ULONG_PTR length),
              (b, state, length))
QOMET_FORWARD(C_SetOperationState,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR state, CK_ULONG length, CK_OBJECT_HANDLE encryptionKey,
               CK_OBJECT_HANDLE authenticationKey),
              (b, state, length, encryptionKey, authenticationKey))
CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE type, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
  return M().Login(session, type, pin, length);
}
QOMET_FORWARD(C_Logout, (CK_SESSION_HANDLE session), (b))
CK_RV C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                     CK_OBJECT_HANDLE_PTR object) {
  return M().CreateObject(session, attributes, count, object);
}
QOMET_FORWARD_CHANGE(C_CopyObject,
              (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
               CK_OBJECT_HANDLE_PTR copy),
              (b, object, attributes, count, copy))
QOMET_FORWARD_CHANGE(C_DestroyObject, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object), (b, object))
QOMET_FORWARD(C_GetObjectSize, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG_PTR size),
              (b, object, size))
QOMET_FORWARD(C_GetAttributeValue,
              (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count),
              (b, object, attributes, count))
QOMET_FORWARD_CHANGE(C_SetAttributeValue,
              (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR attributes, CK_ULONG count),
              (b, object, attributes, count))
CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
  return M().FindObjectsInit(session, attributes, count);
}
CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG max, CK_ULONG_PTR count) {
  return M().FindObjects(session, objects, max, count);
}
CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session) { return M().FindObjectsFinal(session); }

QOMET_FORWARD(C_EncryptInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
              (b, mechanism, key))
QOMET_FORWARD(C_Encrypt,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_EncryptUpdate,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_EncryptFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, out, outLength))
QOMET_FORWARD(C_DecryptInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
              (b, mechanism, key))
QOMET_FORWARD(C_Decrypt,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_DecryptUpdate,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_DecryptFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, out, outLength))
QOMET_FORWARD(C_DigestInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism), (b, mechanism))
QOMET_FORWARD(C_Digest,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_DigestUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length), (b, data, length))
QOMET_FORWARD(C_DigestKey, (CK_SESSION_HANDLE session, CK_OBJECT_HANDLE key), (b, key))
QOMET_FORWARD(C_DigestFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, out, outLength))
QOMET_FORWARD(C_SignInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
              (b, mechanism, key))
QOMET_FORWARD(C_Sign,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_SignUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length), (b, data, length))
QOMET_FORWARD(C_SignFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG_PTR outLength), (b, out, outLength))
QOMET_FORWARD(C_SignRecoverInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
              (b, mechanism, key))
QOMET_FORWARD(C_SignRecover,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_VerifyInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
              (b, mechanism, key))
QOMET_FORWARD(C_Verify,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR signature,
               CK_ULONG signatureLength),
              (b, data, length, signature, signatureLength))
QOMET_FORWARD(C_VerifyUpdate, (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length), (b, data, length))
QOMET_FORWARD(C_VerifyFinal, (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG length),
              (b, signature, length))
QOMET_FORWARD(C_VerifyRecoverInit, (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key),
              (b, mechanism, key))
QOMET_FORWARD(C_VerifyRecover,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR signature, CK_ULONG length, CK_BYTE_PTR out,
               CK_ULONG_PTR outLength),
              (b, signature, length, out, outLength))
QOMET_FORWARD(C_DigestEncryptUpdate,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_DecryptDigestUpdate,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_SignEncryptUpdate,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD(C_DecryptVerifyUpdate,
              (CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, data, length, out, outLength))
QOMET_FORWARD_CHANGE(C_GenerateKey,
              (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
               CK_OBJECT_HANDLE_PTR key),
              (b, mechanism, attributes, count, key))
QOMET_FORWARD_CHANGE(C_GenerateKeyPair,
              (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicAttributes,
               CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateAttributes, CK_ULONG privateCount,
               CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey),
              (b, mechanism, publicAttributes, publicCount, privateAttributes, privateCount, publicKey, privateKey))
QOMET_FORWARD(C_WrapKey,
              (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE wrappingKey,
               CK_OBJECT_HANDLE key, CK_BYTE_PTR out, CK_ULONG_PTR outLength),
              (b, mechanism, wrappingKey, key, out, outLength))
QOMET_FORWARD_CHANGE(C_UnwrapKey,
              (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE unwrappingKey,
               CK_BYTE_PTR wrapped, CK_ULONG wrappedLength, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
               CK_OBJECT_HANDLE_PTR key),
              (b, mechanism, unwrappingKey, wrapped, wrappedLength, attributes, count, key))
QOMET_FORWARD_CHANGE(C_DeriveKey,
              (CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE baseKey,
               CK_ATTRIBUTE_PTR attributes, CK_ULONG count, CK_OBJECT_HANDLE_PTR key),
              (b, mechanism, baseKey, attributes, count, key))
QOMET_FORWARD(C_SeedRandom, (CK_SESSION_HANDLE session, CK_BYTE_PTR seed, CK_ULONG length), (b, seed, length))
QOMET_FORWARD(C_GenerateRandom, (CK_SESSION_HANDLE session, CK_BYTE_PTR out, CK_ULONG length), (b, out, length))
CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_PARALLEL; }
CK_RV C_CancelFunction(CK_SESSION_HANDLE) { return CKR_FUNCTION_NOT_PARALLEL; }

// Does not touch Module, so it works before C_Initialize, when an application needs the table to
// find that very function.
CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
  // The entries are positional and must keep the member order of CK_FUNCTION_LIST, not the order
  // of definitions above; C_WaitForSlotEvent, for one, comes last. Swapping two with equal
  // signatures, such as C_Encrypt and C_Decrypt, would still compile and call the wrong one. The
  // table is static because callers keep the pointer.
  static CK_FUNCTION_LIST functions = {
      {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR},
      C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList, C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo,
      C_GetMechanismList, C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN, C_OpenSession, C_CloseSession,
      C_CloseAllSessions, C_GetSessionInfo, C_GetOperationState, C_SetOperationState, C_Login, C_Logout,
      C_CreateObject, C_CopyObject, C_DestroyObject, C_GetObjectSize, C_GetAttributeValue, C_SetAttributeValue,
      C_FindObjectsInit, C_FindObjects, C_FindObjectsFinal, C_EncryptInit, C_Encrypt, C_EncryptUpdate,
      C_EncryptFinal, C_DecryptInit, C_Decrypt, C_DecryptUpdate, C_DecryptFinal, C_DigestInit, C_Digest,
      C_DigestUpdate, C_DigestKey, C_DigestFinal, C_SignInit, C_Sign, C_SignUpdate, C_SignFinal,
      C_SignRecoverInit, C_SignRecover, C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal,
      C_VerifyRecoverInit, C_VerifyRecover, C_DigestEncryptUpdate, C_DecryptDigestUpdate, C_SignEncryptUpdate,
      C_DecryptVerifyUpdate, C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey, C_DeriveKey, C_SeedRandom,
      C_GenerateRandom, C_GetFunctionStatus, C_CancelFunction, C_WaitForSlotEvent};
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &functions;
  return CKR_OK;
}

// The card's attestation of the RSA public key `publicKey` it generated:
// 128 bytes, 0 on success (see README.md).
CK_RV object_SignKey(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE publicKey, unsigned char* signature128) {
  // Not in the function list, so an application must look this symbol up by name. No length is
  // passed: the buffer must have room for all 128 bytes. A card without an attestation key answers
  // CKR_FUNCTION_FAILED.
  return M().SignKey(session, publicKey, signature128);
}

}  // extern "C"
