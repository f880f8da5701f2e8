#pragma once

#include <p11-kit/pkcs11.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/PKCS11/CTokenSession.h"
#include "card/PKCS11/EKeyOperation.h"
#include "card/PKCS11/IReaderChoice.h"

enum EReaderType {
    ReaderTypePkcs11 = 1
};

// The plug-in's only way to the chip card: finds the card, keeps one session
// on it (CTokenSession: module, session, search), and runs the key,
// signature, request and certificate operations on that session. Its
// member functions sit in one file per area: CPKCS11.cpp (the card found,
// PIN and token, card models), CPKCS11Keys.cpp, CPKCS11Signatures.cpp,
// CPKCS11Requests.cpp, CPKCS11Certificates.cpp.
//
// Every operation answers a result code (codes/ResultCode.h). Output texts
// and buffers handed out through pointer-to-pointer parameters are new[]
// arrays that the caller releases with delete[]; inputs stay the caller's.
class CPKCS11 : public CTokenSession {
public:
    static constexpr int kMaxModels = 100;
    static constexpr size_t kMaxReaders = 10;

    CPKCS11();

    // Who picks the reader when several hold a card (not owned; null for
    // none). Without one such a choice answers rc::kCancelled and opens no
    // session, as when the user declines: nobody was there to choose.
    void SetReaderChoice(IReaderChoice* choice) { readerChoice = choice; }

    // Module and session: CTokenSession's, and the card found by key or by
    // the user's choice.
    using CTokenSession::OpenSession;
    int OpenSession(int readerKind, const char* label, const char* fingerprint, bool unused,
                    bool chooseReader, char** unusedOut);
    int FindCardAndOpenSession(int& readerKind, const char* label, const char* fingerprint, bool unused,
                               bool chooseReader, char** unusedOut);

    // PIN and token.
    int Login(const char* pin);
    int ChangePin(const char* oldPin, const char* newPin, bool pinFlag);
    int InitToken(const char* pin);

    // Key pairs. A public key found with its fingerprint checked is kept for
    // the session it was found on; the checks below and a signature there
    // reuse it instead of searching the card again.
    int FindKeyPair(const char* label, const char* fingerprint, unsigned long* key, int checkFingerprint,
                    int& modulusLength, bool findPrivate, unsigned long* privateKey);
    // FindKeyPair's answer for the public key of `label`/`fingerprint` on the
    // open session: the key kept for it stands (a signature checks its
    // fingerprint again, on the private key), any other is searched for.
    int CheckKeyPair(const char* label, const char* fingerprint);
    // Whether the public key kept is that of `label`/`fingerprint` on this session.
    bool KeepsKey(const char* label, const char* fingerprint) const;

    // Signatures.
    int PrivateKeyOperation(const char* label, const char* fingerprint, const char* pin,
                            const unsigned char* data, int length, unsigned char** out, int& outLength,
                            EKeyOperation op);
    int Sign(unsigned long key, int size, const unsigned char* digest, unsigned char** out,
             unsigned int& outLength);

    // Request for the key pair generated last. `oldCertificate` (renewal) is
    // a new[] buffer that the builder takes over and releases.
    int Sign(const char* commonName, int unused, char** request, unsigned char* oldCertificate,
             unsigned long oldCertificateLength, unsigned long oldKey, char** oldKeySignature,
             char** oldSubject);

    // Key generation with its request (commonName null: renewal). Once the
    // pair is made, any failure destroys it again.
    int GenKeyPair(const char* unused, int bits, const unsigned char* commonName, int unused2,
                   char** publicKeyHex, char** fingerprintCopy, char** fingerprint, char** keySignature,
                   char** request, char** oldKeySignature, char** oldSubject);
    // Whether the request of a new key named `commonName` fits its armour
    // buffer; checked before a key pair is generated for it.
    static bool RequestFits(const char* commonName);
    int GenerateRequest(char** fingerprintCopy, char** fingerprint, char** request, char** keySignature,
                        char** oldKeySignature, char** oldSubject);

    // Certificates.
    int GetCert(unsigned char** der, unsigned long& length, unsigned long& privateKey);
    int GetCertCount(int& count);
    int UploadCert(const unsigned char* der, unsigned long length, const char* unused, const char* idHex);
    int InsertCertificate(const char* armouredCertificate, const char* oldLabel, const char* oldFingerprint,
                          const char* unused, const char* unused2, const char* idHex);
    int DeleteCert(const char* idHex, const char* unused);
    int DeleteKeysAndCert(const char* label, const char* fingerprint);

    // Card models: kept, never consulted.
    int AddModel(const char* name, unsigned char type);
    int SetModels(const char* models);

    // PKCS#11 return value -> result code.
    static int ProcessError(int returnValue, bool pinFlag);

    int GetModelCount() const { return modelCount; }

private:
    // The slots that hold a card, with their readers' names and the cards' labels.
    struct CardReaders {
        std::vector<std::string> readers;
        std::vector<std::string> labels;
        std::vector<CK_SLOT_ID> slots;
    };
    int SlotList(std::vector<CK_SLOT_ID>& slots);
    CardReaders ListCardReaders(const std::vector<CK_SLOT_ID>& slots);
    int ChooseReader(CardReaders listed);
    // The one handle labelled `label`; with `modulus`, each label is read
    // with its key's modulus in one call, and the match's modulus is given
    // (none when the card keeps it to itself).
    int MatchLabel(const std::vector<CK_OBJECT_HANDLE>& handles, const std::string& label, CK_OBJECT_HANDLE& match,
                   std::optional<std::vector<unsigned char>>* modulus = nullptr);
    int FindPublicKey(const std::string& label, const char* fingerprint, int checkFingerprint, CK_OBJECT_HANDLE& found,
                      int& modulusLength);
    // The one RSA key of `objectClass` labelled `label`.
    int FindRsaKey(CK_OBJECT_CLASS objectClass, const std::string& label, bool initFailureMapped,
                   CK_OBJECT_HANDLE& found, std::optional<std::vector<unsigned char>>* modulus = nullptr);
    // The private key of the kept public key, its fingerprint checked on its
    // own modulus (the key that signs), or on the kept public key's when the
    // card does not give a private key's modulus.
    int FindPrivateKey(const std::string& label, const char* fingerprint, bool initFailureMapped,
                       CK_OBJECT_HANDLE& found);
    // The kept public key read again (label, modulus): still the registered one.
    bool KeptKeyStands(const char* fingerprint);
    int CheckFingerprint(const std::vector<unsigned char>& modulus, const char* fingerprint);
    void ForgetKeptKey() { keptKey = KeptKey(); }
    int SignDigestInfo(CK_OBJECT_HANDLE key, const unsigned char* digest, unsigned char* out, CK_ULONG& outLength);
    // What a key generation hands out once its request is built.
    struct GeneratedKey {
        std::string blobHex;
        std::string fingerprintHex;
        std::string keySignatureHex;
        std::unique_ptr<char[]> request;
        std::unique_ptr<char[]> oldKeySignature;
        std::unique_ptr<char[]> oldSubject;
    };
    // Names and attests the pair just generated, then builds its request.
    int CompleteKeyPair(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey, const char* commonName,
                        GeneratedKey& made);
    int BuildNewRequest(const char* commonName, GeneratedKey& made);
    void DestroyKeyPair(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey);
    void ForgetNewKeyPair();

    // The public key found last, with the session it was found on.
    struct KeptKey {
        CK_OBJECT_HANDLE publicKey = 0;
        unsigned sessionEpoch = 0;
        std::string label;
        std::string fingerprint;
        int modulusLength = 0;
    };
    KeptKey keptKey;

    std::vector<unsigned char> newModulus;
    std::vector<unsigned char> newExponent;
    CK_OBJECT_HANDLE newPrivateKey = 0;
    int modelCount = 0;
    std::vector<std::string> modelNames;
    std::vector<unsigned char> modelTypes;
    EReaderType readerType = ReaderTypePkcs11;
    IReaderChoice* readerChoice = nullptr;
};
