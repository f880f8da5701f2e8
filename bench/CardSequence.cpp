/*
 * Makes one signature through raw PKCS#11 calls in two ways, so that their cost can be compared.
 * CardSign() logs in afresh and searches once for the private key, while KeyOperation() checks the
 * public key's fingerprint before and after login. Both end in Sign(), and both use the single
 * session opened by the constructor, so callers check Ok() first.
 */
#include "bench/CardSequence.h"

#include <openssl/evp.h>

#include "text/CConvert.h"

namespace {

// Search() makes a single C_FindObjects call, so this is also the largest number of matches it can
// return.
constexpr CK_ULONG kMaxObjects = 1000;
constexpr CK_ULONG kAttributeCapacity = 5000;
const unsigned char kSha1Prefix[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                     0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

std::vector<unsigned char> Sha1(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> digest(20);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return digest;
}

}  // namespace

CardSequence::CardSequence(CK_FUNCTION_LIST* functions, CK_SLOT_ID slot, std::string label,
                           std::string pin)
    : m_functions(functions), m_label(std::move(label)), m_pin(std::move(pin))
{
    if (m_functions->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                   &m_session) != CKR_OK)
        m_session = 0;
}

CardSequence::~CardSequence()
{
    if (m_session)
        m_functions->C_CloseSession(m_session);
}

std::vector<unsigned char> CardSequence::DigestInfo(const std::vector<unsigned char>& data)
{
    // The 15 prefix bytes and the 20 digest bytes make 35 in all.
    std::vector<unsigned char> info(kSha1Prefix, kSha1Prefix + sizeof kSha1Prefix);
    const auto digest = Sha1(data);
    info.insert(info.end(), digest.begin(), digest.end());
    return info;
}

std::vector<CK_OBJECT_HANDLE> CardSequence::Search(CK_OBJECT_CLASS objectClass)
{
    CK_KEY_TYPE keyType = CKK_RSA;
    CK_ATTRIBUTE criteria[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                               {CKA_KEY_TYPE, &keyType, sizeof keyType},
                               {CKA_LABEL, m_label.data(), m_label.size()}};
    std::vector<CK_OBJECT_HANDLE> handles(kMaxObjects);
    CK_ULONG count = 0;
    if (m_functions->C_FindObjectsInit(m_session, criteria, 3) != CKR_OK)
        return {};
    if (m_functions->C_FindObjects(m_session, handles.data(), kMaxObjects, &count) != CKR_OK)
        count = 0;
    // An unfinished search stays active and would make the next C_FindObjectsInit on this session
    // fail, so it is closed even after an error.
    m_functions->C_FindObjectsFinal(m_session);
    handles.resize(count);
    return handles;
}

std::vector<unsigned char> CardSequence::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
{
    // One call with a large buffer replaces the usual length query followed by a read. A longer
    // value makes the call fail and comes back empty, like a missing attribute.
    std::vector<unsigned char> value(kAttributeCapacity);
    CK_ATTRIBUTE attribute = {type, value.data(), kAttributeCapacity};
    if (m_functions->C_GetAttributeValue(m_session, object, &attribute, 1) != CKR_OK)
        return {};
    value.resize(attribute.ulValueLen);
    return value;
}

// Reads each label again although the search already filtered by it. With several matches the last
// one wins, and 0 means none.
CK_OBJECT_HANDLE CardSequence::LabelMatch(const std::vector<CK_OBJECT_HANDLE>& handles)
{
    CK_OBJECT_HANDLE match = 0;
    for (CK_OBJECT_HANDLE handle : handles) {
        const auto label = Attribute(handle, CKA_LABEL);
        if (std::string(label.begin(), label.end()) == m_label)
            match = handle;
    }
    return match;
}

bool CardSequence::Login()
{
    auto* pin = reinterpret_cast<CK_UTF8CHAR_PTR>(m_pin.data());
    return m_functions->C_Login(m_session, CKU_USER, pin, m_pin.size()) == CKR_OK;
}

bool CardSequence::Sign(CK_OBJECT_HANDLE key, const std::vector<unsigned char>& digestInfo)
{
    // This mechanism pads its input but does not hash it, so the caller must supply a complete
    // DigestInfo.
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    // 512 bytes hold the signature of an RSA key of up to 4096 bits.
    unsigned char signature[512];
    CK_ULONG length = sizeof signature;
    auto* bytes = const_cast<CK_BYTE_PTR>(digestInfo.data());
    return m_functions->C_SignInit(m_session, &mechanism, key) == CKR_OK &&
           m_functions->C_Sign(m_session, bytes, digestInfo.size(), signature, &length) == CKR_OK;
}

bool CardSequence::CardSign(const std::vector<unsigned char>& digestInfo)
{
    // Still being logged in would make C_Login fail, so the user is logged out first. The result
    // is ignored because not being logged in is fine here.
    m_functions->C_Logout(m_session);
    if (!Login())
        return false;
    const auto keys = Search(CKO_PRIVATE_KEY);
    // Unlike LabelMatch(), this refuses duplicates: exactly one private key must carry the label.
    return keys.size() == 1 && Sign(keys[0], digestInfo);
}

bool CardSequence::KeyOperation(const std::vector<unsigned char>& data, const std::string& fingerprint)
{
    CK_SESSION_INFO info;
    if (m_functions->C_GetSessionInfo(m_session, &info) != CKR_OK)
        return false;
    // Yields 0 unless the labelled public key has the expected fingerprint, the SHA-1 of its
    // modulus followed by 01 00 01. The comparison is exact, so the given text must use the letter
    // case of CConvert::ToHex.
    auto keyPair = [&](bool withPrivate) -> CK_OBJECT_HANDLE {
        const CK_OBJECT_HANDLE publicKey = LabelMatch(Search(CKO_PUBLIC_KEY));
        auto modulus = Attribute(publicKey, CKA_MODULUS);
        modulus.insert(modulus.end(), {0x01, 0x00, 0x01});
        const auto digest = Sha1(modulus);
        if (publicKey == 0 || CConvert::ToHex(digest.data(), digest.size()) != fingerprint)
            return 0;
        return withPrivate ? LabelMatch(Search(CKO_PRIVATE_KEY)) : publicKey;
    };
    // The public key is checked first, so a wrong card is refused before the PIN is sent.
    if (keyPair(false) == 0 || !Login())
        return false;
    // Private objects are visible only after login, so the private key can be looked up only now.
    const CK_OBJECT_HANDLE privateKey = keyPair(true);
    return privateKey != 0 && Sign(privateKey, DigestInfo(data));
}
