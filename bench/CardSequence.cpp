/*
 * Performs signatures by direct PKCS#11 calls on one session, opened in the constructor and closed
 * in the destructor. CardSign() and KeyOperation() combine the same private steps, Search(),
 * Login() and Sign(), in different orders, and share the session's login state. CardSign() logs
 * out first; KeyOperation() and AddKeyPairs() do not, so they fail if the module refuses a login
 * while the user is already logged in. Ok() must be true before any of them is called.
 */
#include "bench/CardSequence.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "text/CConvert.h"

namespace {

// Search() asks for one batch only, so matches beyond this many are not seen.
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

// CKM_RSA_PKCS pads its input but neither hashes it nor names the hash, so the caller must supply
// this structure: 15 prefix bytes and 20 of digest, 35 in all.
std::vector<unsigned char> CardSequence::DigestInfo(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> info(kSha1Prefix, kSha1Prefix + sizeof kSha1Prefix);
    const auto digest = Sha1(data);
    info.insert(info.end(), digest.begin(), digest.end());
    return info;
}

std::vector<CK_OBJECT_HANDLE> CardSequence::Search(CK_OBJECT_CLASS objectClass)
{
    CK_KEY_TYPE keyType = CKK_RSA;
    // The attributes point into the locals and m_label without copying, so these must live until
    // C_FindObjectsInit returns.
    CK_ATTRIBUTE criteria[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                               {CKA_KEY_TYPE, &keyType, sizeof keyType},
                               {CKA_LABEL, m_label.data(), m_label.size()}};
    std::vector<CK_OBJECT_HANDLE> handles(kMaxObjects);
    CK_ULONG count = 0;
    if (m_functions->C_FindObjectsInit(m_session, criteria, 3) != CKR_OK)
        return {};
    // A failed search counts as no matches but does not return here: the search must still be
    // closed below, or the session would refuse the next C_FindObjectsInit.
    if (m_functions->C_FindObjects(m_session, handles.data(), kMaxObjects, &count) != CKR_OK)
        count = 0;
    m_functions->C_FindObjectsFinal(m_session);
    handles.resize(count);
    return handles;
}

std::vector<unsigned char> CardSequence::Attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type)
{
    std::vector<unsigned char> value(kAttributeCapacity);
    // The length goes in as the buffer's capacity and comes back as the value's real size. One
    // call with a large buffer replaces the usual pair of calls, one for the size and one for the
    // value; a value over 5000 bytes fails and gives an empty result.
    CK_ATTRIBUTE attribute = {type, value.data(), kAttributeCapacity};
    if (m_functions->C_GetAttributeValue(m_session, object, &attribute, 1) != CKR_OK)
        return {};
    value.resize(attribute.ulValueLen);
    return value;
}

CK_OBJECT_HANDLE CardSequence::LabelMatch(const std::vector<CK_OBJECT_HANDLE>& handles)
{
    // Reads each label back from the module, although the search already filtered by it. The last
    // match wins, and 0 means none.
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
    CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
    // Room for a signature by an RSA key of up to 4096 bits (4096 / 8 = 512); a longer one makes
    // C_Sign fail.
    unsigned char signature[512];
    CK_ULONG length = sizeof signature;
    auto* bytes = const_cast<CK_BYTE_PTR>(digestInfo.data());
    return m_functions->C_SignInit(m_session, &mechanism, key) == CKR_OK &&
           m_functions->C_Sign(m_session, bytes, digestInfo.size(), signature, &length) == CKR_OK;
}

bool CardSequence::CardSign(const std::vector<unsigned char>& digestInfo)
{
    // The result is ignored because on the first call no one is logged in yet. Logging out affects
    // all of the process's sessions with this token and invalidates handles of private objects, so
    // the key is searched for again each time.
    m_functions->C_Logout(m_session);
    if (!Login())
        return false;
    const auto keys = Search(CKO_PRIVATE_KEY);
    // Two private keys under one label are refused: nothing here could tell which one is meant.
    return keys.size() == 1 && Sign(keys[0], digestInfo);
}

bool CardSequence::KeyOperation(const std::vector<unsigned char>& data, const std::string& fingerprint)
{
    // The contents of info are not used; the call only shows that the session is still alive.
    CK_SESSION_INFO info;
    if (m_functions->C_GetSessionInfo(m_session, &info) != CKR_OK)
        return false;
    // Finds the public key by label and checks its fingerprint, then returns that key or, when
    // asked, the private key of the same label. 0 means not found or not matching.
    auto keyPair = [&](bool withPrivate) -> CK_OBJECT_HANDLE {
        const CK_OBJECT_HANDLE publicKey = LabelMatch(Search(CKO_PUBLIC_KEY));
        auto modulus = Attribute(publicKey, CKA_MODULUS);
        // The fingerprint is the SHA-1 of the modulus followed by the exponent 65537 (01 00 01).
        // The exponent is appended as a constant, not read from the card, so a fingerprint made
        // over another exponent does not match.
        modulus.insert(modulus.end(), {0x01, 0x00, 0x01});
        const auto digest = Sha1(modulus);
        if (publicKey == 0 || CConvert::ToHex(digest.data(), digest.size()) != fingerprint)
            return 0;
        return withPrivate ? LabelMatch(Search(CKO_PRIVATE_KEY)) : publicKey;
    };
    // Public objects can be found without a login, so a wrong card or key is noticed before the
    // PIN is sent.
    if (keyPair(false) == 0 || !Login())
        return false;
    // The whole check runs again after the login, since the private key becomes visible only then.
    const CK_OBJECT_HANDLE privateKey = keyPair(true);
    return privateKey != 0 && Sign(privateKey, DigestInfo(data));
}

namespace {

std::vector<unsigned char> Parameter(EVP_PKEY* key, const char* name)
{
    // Starting from null makes OpenSSL allocate the number, which is why it is freed below.
    BIGNUM* value = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &value) != 1)
        return {};
    // Big-endian without leading zeros, the form PKCS#11 expects for its big integers.
    std::vector<unsigned char> bytes(static_cast<size_t>(BN_num_bytes(value)));
    BN_bn2bin(value, bytes.data());
    BN_free(value);
    return bytes;
}

}  // namespace

// Generates one 1024-bit key and stores it `count` times, which avoids the cost of a new key per
// pair. Pairs made before a failure stay on the card.
bool CardSequence::AddKeyPairs(int count)
{
    EVP_PKEY* key = EVP_RSA_gen(1024);
    if (!key)
        return false;
    // The order matters: the templates below pick the values by index, 0 for the modulus up to 7
    // for the coefficient.
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_E, OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    std::vector<std::vector<unsigned char>> values;
    for (const char* name : names)
        values.push_back(Parameter(key, name));
    EVP_PKEY_free(key);
    // Creating private objects needs a logged-in user.
    if (!Login())
        return false;
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY, privateClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE rsa = CKK_RSA;
    CK_BBOOL yes = CK_TRUE;
    // The attribute points into `values`, which must not change while the templates are in use.
    auto value = [&](CK_ATTRIBUTE_TYPE type, std::vector<unsigned char>& bytes) {
        return CK_ATTRIBUTE{type, bytes.data(), static_cast<CK_ULONG>(bytes.size())};
    };
    for (int i = 1; i <= count; ++i) {
        std::string label = "pair-" + std::to_string(i);
        CK_ATTRIBUTE publicKey[] = {{CKA_CLASS, &publicClass, sizeof publicClass},
                                    {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                    {CKA_TOKEN, &yes, sizeof yes},
                                    {CKA_LABEL, label.data(), label.size()},
                                    value(CKA_MODULUS, values[0]),
                                    value(CKA_PUBLIC_EXPONENT, values[1])};
        CK_ATTRIBUTE privateKey[] = {{CKA_CLASS, &privateClass, sizeof privateClass},
                                     {CKA_KEY_TYPE, &rsa, sizeof rsa},
                                     {CKA_TOKEN, &yes, sizeof yes},
                                     {CKA_PRIVATE, &yes, sizeof yes},
                                     {CKA_SENSITIVE, &yes, sizeof yes},
                                     {CKA_LABEL, label.data(), label.size()},
                                     value(CKA_MODULUS, values[0]),
                                     value(CKA_PUBLIC_EXPONENT, values[1]),
                                     value(CKA_PRIVATE_EXPONENT, values[2]),
                                     value(CKA_PRIME_1, values[3]),
                                     value(CKA_PRIME_2, values[4]),
                                     value(CKA_EXPONENT_1, values[5]),
                                     value(CKA_EXPONENT_2, values[6]),
                                     value(CKA_COEFFICIENT, values[7])};
        CK_OBJECT_HANDLE made = 0;
        // The counts 6 and 14 must equal the lengths of the two templates; an attribute added
        // above needs its count raised here.
        if (m_functions->C_CreateObject(m_session, publicKey, 6, &made) != CKR_OK
            || m_functions->C_CreateObject(m_session, privateKey, 14, &made) != CKR_OK)
            return false;
    }
    return true;
}
