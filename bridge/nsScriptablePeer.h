#pragma once

#include "keys/CKeysStorageComp.h"
#include "text/String.h"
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
    void TestComponent(String& answer);
    void SetLanguage(int language);
    void SetSignDialogType(int type, String& answer);
    void RemoveKey(const char* name, String& answer);

    // Keys, signing and login.
    void SetKey(const char* name, const char* labelHex, const char* fingerprint, int kind, String& answer);
    void Sign(const char* acceptableKeys, const char* name, const char* orderHex, String& answer);
    void Sign2(const char* orderHex, const char* name, String& answer);
    void Login(const char* acceptableKeys, const char* name, const char* loginHex, const char* nameHex,
               const char* dateTime, const char* challenge, String& answer);
    void ReLogin(const char* acceptableKeys, const char* name, String& answer);
    void CheckCardStatus(String& answer);
    void AddCardModel(const char* model, String& answer);
    void ShowKeyboard(String& answer);

    // Cards and certificates.
    void ChangePIN(String& answer);
    void GenerateNewRequest(const char* firstPartHex, const char* secondPartHex, String& answer);
    void GenerateRequest(String& answer);
    void InsertNewCertificate(const char* certificate, const char* keyId, const char* unused, String& answer);
    void InsertCertificate(const char* certificate, const char* oldLabel, const char* oldFingerprint,
                           const char* unused, const char* newKeyId, const char* unused2, String& answer);

private:
    CWxKeyDialogs m_windows;
};

// The component's version as TestComponent reports it.
extern const char* const g_szVersion;
