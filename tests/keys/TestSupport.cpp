/*
 * Turns raw bytes, PEM text and modulus values into OpenSSL objects and back, so tests can compare
 * signatures, requests and certificates as plain values. The parsers hand out owning smart
 * pointers that are empty when OpenSSL cannot read the input, so callers check them before use. A
 * small issuer signs certificates for parsed requests with a key made at construction. Two further
 * helpers reach outside the process's own data: one runs shell commands, the other drives a
 * PKCS#11 module until its PINs lock.
 */
#include "tests/keys/TestSupport.h"

#include "codes/Hex.h"
#include "tests/support/VirtualCard.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <p11-kit/pkcs11.h>

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace keystest {

std::string Hex(const std::string& bytes)
{
    return ::Hex::Encode(bytes);
}

std::string Hex(const std::vector<unsigned char>& bytes)
{
    return ::Hex::Encode(bytes);
}

// Malformed hex gives an empty vector, the same result as empty input, so a caller that must tell
// them apart has to check the size.
std::vector<unsigned char> Unhex(const std::string& hex)
{
    return ::Hex::Decode(hex).value_or(std::vector<unsigned char>());
}

// The modulus is read as an unsigned big-endian number, the form RsaModulus returns.
Pkey PublicKey(const std::vector<unsigned char>& modulus)
{
    BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e);
    // The builder only refers to the pushed numbers until this call copies them into the array, so
    // n and e must stay alive up to here.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    return Pkey(key);
}

Pkey PublicKeyFromPem(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return Pkey(key);
}

bool VerifySha1(EVP_PKEY* key, const std::vector<unsigned char>& data,
                const std::vector<unsigned char>& signature)
{
    // A key that failed to parse counts as a failed verification, so PublicKeyFromPem's result can
    // be passed on unchecked.
    if (!key)
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    // OpenSSL returns 1 for a match, 0 for a mismatch and may return a negative value on error;
    // comparing with 1 keeps errors from counting as true. The data is hashed here, so pass the
    // message itself, not the output of Sha1.
    bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha1(), nullptr, key) == 1 &&
              EVP_DigestVerify(context, signature.data(), signature.size(), data.data(),
                               data.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

std::vector<unsigned char> Sha1(const std::vector<unsigned char>& data)
{
    std::vector<unsigned char> digest(SHA_DIGEST_LENGTH);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr);
    return digest;
}

Req ParseRequest(const std::string& armoured)
{
    BIO* bio = BIO_new_mem_buf(armoured.data(), static_cast<int>(armoured.size()));
    X509_REQ* request = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return Req(request);
}

std::vector<unsigned char> RequestDer(X509_REQ* request)
{
    // A null pointer makes i2d_X509_REQ allocate the buffer, which is then ours to free. A
    // negative length, its error result, becomes an empty vector.
    unsigned char* der = nullptr;
    const int length = i2d_X509_REQ(request, &der);
    std::vector<unsigned char> out(der, der + (length > 0 ? length : 0));
    OPENSSL_free(der);
    return out;
}

std::vector<unsigned char> RsaModulus(EVP_PKEY* key)
{
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
    // The size is the minimal byte count without leading zeros: a 2048-bit modulus gives 256
    // bytes.
    std::vector<unsigned char> out(static_cast<size_t>(BN_num_bytes(n)));
    BN_bn2bin(n, out.data());
    BN_free(n);
    return out;
}

std::vector<std::string> SubjectEntries(X509_NAME* name)
{
    std::vector<std::string> out;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry));
        ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        // The type shown is the tag stored in the name, not that of the UTF-8 conversion: a
        // country held as PrintableString reads "C=PL(PRINTABLESTRING)".
        out.push_back(std::string(OBJ_nid2sn(nid)) + "=" +
                      std::string(reinterpret_cast<char*>(utf8), length > 0 ? length : 0) + "(" +
                      ASN1_tag2str(ASN1_STRING_type(value)) + ")");
        OPENSSL_free(utf8);
    }
    return out;
}

TestCa::TestCa()
{
    key_.reset(EVP_RSA_gen(2048));
    cert_.reset(X509_new());
    // X.509 versions count from zero, so 2 means v3.
    X509_set_version(cert_.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert_.get()), 1000);
    X509_gmtime_adj(X509_getm_notBefore(cert_.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert_.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert_.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test CA"), -1, -1, 0);
    // Issuer equals subject because the certificate is self-signed.
    X509_set_issuer_name(cert_.get(), name);
    X509_set_pubkey(cert_.get(), key_.get());
    // Signing comes last, since the signature covers every field set above.
    X509_sign(cert_.get(), key_.get(), EVP_sha256());
}

std::string TestCa::Issue(X509_REQ* request)
{
    Cert cert(X509_new());
    X509_set_version(cert.get(), 2);
    // The counter is raised before use: starting from 1, the first issued certificate gets serial
    // 2, the next 3.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial_);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_subject_name(cert.get(), X509_REQ_get_subject_name(request));
    X509_set_issuer_name(cert.get(), X509_get_subject_name(cert_.get()));
    EVP_PKEY* requestKey = X509_REQ_get0_pubkey(request);
    X509_set_pubkey(cert.get(), requestKey);
    X509_sign(cert.get(), key_.get(), EVP_sha256());
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

Cert TestCa::ParsePem(const std::string& pem)
{
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return Cert(cert);
}

// The status is the raw value from pclose, not the exit code: a command that exits with 1 yields
// 256 on Linux. Standard error is not captured unless the command redirects it.
std::string Run(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::array<char, 4096> buffer;
    size_t got;
    while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), got);
    const int result = pclose(pipe);
    if (status)
        *status = result;
    return out;
}

// The ASSERT macros return from this function only, so a caller keeps running after a failure here
// unless it checks for one.
void LockPins(const std::string& tokenLabel, bool user, bool so)
{
    void* module = dlopen(qomet::test::VirtualCard::ModulePath().c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"));
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    ASSERT_EQ(getList(&p11), CKR_OK);
    // PKCS#11 refuses a second initialisation in one process, so the module must not be
    // initialised already when this is called.
    ASSERT_EQ(p11->C_Initialize(nullptr), CKR_OK);

    CK_ULONG count = 0;
    // The first call, with a null list, only asks for the number of slots; the second fills the
    // list.
    p11->C_GetSlotList(CK_TRUE, nullptr, &count);
    std::vector<CK_SLOT_ID> slots(count);
    p11->C_GetSlotList(CK_TRUE, slots.data(), &count);
    CK_SLOT_ID slot = 0;
    bool found = false;
    for (CK_SLOT_ID candidate : slots) {
        CK_TOKEN_INFO info;
        if (p11->C_GetTokenInfo(candidate, &info) != CKR_OK)
            continue;
        // Token labels are fixed-width, padded with spaces and not null-terminated, hence the
        // explicit size and the trimming. An all-blank label trims to empty, because npos + 1
        // wraps to 0.
        std::string label(reinterpret_cast<char*>(info.label), sizeof info.label);
        label.erase(label.find_last_not_of(' ') + 1);
        if (label == tokenLabel) {
            slot = candidate;
            found = true;
        }
    }
    ASSERT_TRUE(found) << tokenLabel;

    CK_SESSION_HANDLE session = 0;
    // The session is read-write because PKCS#11 does not allow the SO to log in while a read-only
    // session is open.
    ASSERT_EQ(p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                 &session),
              CKR_OK);
    unsigned char wrong[] = "99999999";
    // Login results are ignored on purpose; the token flags read afterwards decide whether three
    // wrong tries locked each requested PIN. The length 8 leaves out the terminating null.
    for (int i = 0; i < 3; ++i) {
        if (user)
            p11->C_Login(session, CKU_USER, wrong, 8);
        if (so)
            p11->C_Login(session, CKU_SO, wrong, 8);
    }
    CK_TOKEN_INFO info;
    // The flags are read afresh, since those seen during the slot search predate the wrong logins.
    ASSERT_EQ(p11->C_GetTokenInfo(slot, &info), CKR_OK);
    if (user) {
        EXPECT_TRUE(info.flags & CKF_USER_PIN_LOCKED);
    }
    if (so) {
        EXPECT_TRUE(info.flags & CKF_SO_PIN_LOCKED);
    }
    p11->C_CloseSession(session);
    p11->C_Finalize(nullptr);
    dlclose(module);
}

}  // namespace keystest
