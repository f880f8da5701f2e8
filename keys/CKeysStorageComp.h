#pragma once

#include "keys/CCardSessionScope.h"
#include "keys/CKeysStorage.h"
#include "keys/PinRule.h"
#include "text/String.h"

#include <functional>

// The key and signature service: signing and login with registered keys,
// key generation with certificate requests, certificate installation,
// card initialisation and PIN change. Every operation answers a result code
// (codes/ResultCode.h); text outputs are set only on success unless noted.
// It reaches its windows through `dialogs`; one that is not wired ends the
// operation that needs it as cancelled (8).
class CKeysStorageComp : public CKeysStorage {
public:
    // ChangePIN's second answer field for code 91 (PIN and PUK locked),
    // as pages have always received it.
    static constexpr const char* kPinAndPukLockedField = "(null)";

    CKeysStorageComp();
    ~CKeysStorageComp() override;

    // 0 when `name` is registered, else 34.
    int CheckKey(const char* acceptableKeys, const char* name, int mode);
    // 0 with a usable card session, 55 without one, else the card's code.
    int GetCardStatus();

    // mode 1: the signing dialog shows the order (hex) and asks for the PIN;
    // mode 2: signs directly with `name`, asking only for the PIN (no dialog
    // is built). signatureHex: upper-case hex. chosenKey: set in every case
    // once the order decoded (may stay empty).
    int Sign(const char* acceptableKeys, const char* name, int mode, const char* orderHex,
             String& signatureHex, String& chosenKey);

    // Signs the login record "login|name|date|challenge" (random false) or
    // 32 fresh random bytes (random true) in the login dialog.
    // signedDataHex (may be null): the hex of the bytes signed.
    int EncryptRand(const char* acceptableKeys, const char* name, const char* challenge,
                    const char* login, const char* surnameAndName, const char* dateTime,
                    int unused, String& signatureHex, String& chosenKey, bool random,
                    String* signedDataHex);

    // EncryptRand for a login, with loginInProgress set while it runs.
    int LoginRecord(const char* acceptableKeys, const char* name, const char* challenge,
                    const char* login, const char* surnameAndName, const char* dateTime,
                    String& signedDataHex, String& signatureHex, String& chosenKey);
    // A random-challenge re-login; 200 while a login is running.
    int ReLoginRandom(const char* acceptableKeys, const char* name, String& signatureHex,
                      String& chosenKey);

    // A first key on the card (initialising a blank card first): the name
    // text becomes the request's CN. requestFlag is set to 0 on success.
    int GenNewRequest(const char* nameText, int nameLength, String& fingerprintCopy,
                      String& fingerprint, String& keySignature, String& request,
                      int& requestFlag);
    // A renewal key: request with the subject of the card's one certificate
    // (201 unless exactly one), signed also by the old key.
    int GenerateReq(String& fingerprintCopy, String& fingerprint, String& request,
                    String& keySignature, String& oldKeySignature, String& oldSubject);
    // Stores the certificate (armoured) of the new key `keyId` (its fingerprint).
    int InsertCert(const char* certificate, const char* keyId);
    // Stores a renewal certificate and removes the old key pair and certificate.
    int InsertCertificate(const char* certificate, const char* oldLabel, const char* oldFingerprint,
                          const char* unused, const char* newKeyId, const char* unused2);

    int ChangePIN();
    // Gives a blank card its first PIN; openSession 0: on the session already open.
    int InitializeCard(unsigned char openSession);

    bool loginInProgress = false;

private:
    // Before a key signs: 34 for an empty registry, 35 when the page accepts
    // no key at all ("|"), else 0.
    int CheckOffer(const char* acceptableKeys) const;
    int SignDirectly(const char* name, const unsigned char* order, int orderLength,
                     String& signatureHex, String& chosenKey);
    int RunCardPinLoop(const CCardSessionScope::Where& where,
                       const std::function<int()>& preparation,
                       const std::function<int()>& cardStep);
    int ChangePinOnCard(const CSecretString& current, const CSecretString& next);
    void Tell(int messageBase, MessageKind kind);
    PinRule NewPinRule() const;
};
