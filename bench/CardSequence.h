#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

// PKCS#11 calls of one signature written by hand on a function list (the
// backend's or our module's), on a read-write session of their own.
class CardSequence {
public:
    CardSequence(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot, std::string label, std::string pin);
    ~CardSequence();
    CardSequence(const CardSequence&) = delete;
    CardSequence& operator=(const CardSequence&) = delete;

    bool Ok() const { return m_session != 0; }

    // What a card does for every signature: verify the PIN (C_Logout +
    // C_Login), one search for the private key by label, C_SignInit, C_Sign
    // of a ready DigestInfo.
    bool CardSign(const std::vector<unsigned char>& digestInfo);

    // The calls the registry's key operation makes on a reused session:
    // session check, key pair search with label and fingerprint checks,
    // login, the search again with the private key, the signature.
    bool KeyOperation(const std::vector<unsigned char>& data, const std::string& fingerprint);

    // Adds `count` RSA key pairs under labels of their own ("pair-1", ...),
    // for a card that holds many keys; they share one key's values.
    bool AddKeyPairs(int count);

    // DER DigestInfo of the SHA-1 of `data`.
    static std::vector<unsigned char> DigestInfo(const std::vector<unsigned char>& data);

private:
    std::vector<CK_OBJECT_HANDLE> Search(CK_OBJECT_CLASS objectClass);
    CK_OBJECT_HANDLE LabelMatch(const std::vector<CK_OBJECT_HANDLE>& handles);
    std::vector<unsigned char> Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type);
    bool Login();
    bool Sign(CK_OBJECT_HANDLE key, const std::vector<unsigned char>& digestInfo);

    CK_FUNCTION_LIST* m_functions;
    std::string m_label;
    std::string m_pin;
    CK_SESSION_HANDLE m_session = 0;
};
