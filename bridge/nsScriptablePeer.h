#pragma once

#include "keys/CKeysStorageComp.h"
#include "text/CSecretString.h"
#include "ui/CReaderChoice.h"
#include "ui/CWxKeyDialogs.h"

// The script operations: one process-wide object behind every page's
// scriptable object. Each operation takes its arguments as the page passed
// them (copied, NUL-terminated; numbers already read), calls the key and
// signature service, and writes the page's answer: the result code first,
// fields joined by "|".
class nsScriptablePeer : public CKeysStorageComp {
public:
    nsScriptablePeer();

    // Self-contained.
    void TestComponent(CSecretString& answer);
    void SetLanguage(int language);
    void SetSignDialogType(int type, CSecretString& answer);
    void RemoveKey(const char* name, CSecretString& answer);

    // Keys, signing and login.
    void SetKey(const char* name, const char* labelHex, const char* fingerprint, int kind, CSecretString& answer);
    void Sign(const char* acceptableKeys, const char* name, const char* orderHex, CSecretString& answer);
    void Sign2(const char* orderHex, const char* name, CSecretString& answer);
    void Login(const char* acceptableKeys, const char* name, const char* loginHex, const char* nameHex,
               const char* dateTime, const char* challenge, CSecretString& answer);
    void ReLogin(const char* acceptableKeys, const char* name, CSecretString& answer);
    void CheckCardStatus(CSecretString& answer);
    void AddCardModel(const char* model, CSecretString& answer);
    void ShowKeyboard(CSecretString& answer);

    // Cards and certificates.
    void ChangePIN(CSecretString& answer);
    void GenerateNewRequest(const char* firstPartHex, const char* secondPartHex, CSecretString& answer);
    void GenerateRequest(CSecretString& answer);
    void InsertNewCertificate(const char* certificate, const char* keyId, const char* unused, CSecretString& answer);
    void InsertCertificate(const char* certificate, const char* oldLabel, const char* oldFingerprint,
                           const char* unused, const char* newKeyId, const char* unused2, CSecretString& answer);

private:
    // The token layer has the user pick a reader through this dialog.
    CReaderChoice m_readerChoice;
    // The key services' windows.
    CWxKeyDialogs m_windows;
};

// The component's version as TestComponent reports it.
extern const char* const g_szVersion;
