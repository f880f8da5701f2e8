/*
 * Assembles a PKCS#10 request with OpenSSL and leaves the private-key step to the caller. Public
 * key and subject go in first, DigestToBeSigned then hashes the part to be signed, SetSignature
 * adds the signature made outside and encodes the whole, and Verify checks it. Key and subject
 * must not change once the digest is taken, or the signature no longer fits. The steps share
 * request_ and key_ and report failure by returning false.
 */
#include "card/PKCS11/CRequestBuilder.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>

#include "text/CConvert.h"

namespace {

// OpenSSL objects have their own free functions, so the unique_ptr owners below need matching
// deleters to release them on early returns.
struct BignumFree {
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct ParamBuilderFree {
    void operator()(OSSL_PARAM_BLD* builder) const { OSSL_PARAM_BLD_free(builder); }
};
struct ParamsFree {
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct KeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct NameFree {
    void operator()(X509_NAME* name) const { X509_NAME_free(name); }
};
struct AlgorithmFree {
    void operator()(X509_ALGOR* algorithm) const { X509_ALGOR_free(algorithm); }
};
struct BitStringFree {
    void operator()(ASN1_BIT_STRING* bits) const { ASN1_BIT_STRING_free(bits); }
};
// Fits the buffers that the i2d functions allocate; delete[] would be wrong for them.
struct OpenSslFree {
    void operator()(unsigned char* bytes) const { OPENSSL_free(bytes); }
};

using Bignum = std::unique_ptr<BIGNUM, BignumFree>;

Bignum ToBignum(const std::vector<unsigned char>& bytes)
{
    return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

}  // namespace

// A failed setup leaves request_ null, which IsValid reports and the later steps check.
CRequestBuilder::CRequestBuilder()
    : request_(X509_REQ_new())
{
    if (request_ && X509_REQ_set_version(request_.get(), X509_REQ_VERSION_1) != 1)
        request_.reset();
}

bool CRequestBuilder::SetPublicKey(const std::vector<unsigned char>& modulus,
                                   const std::vector<unsigned char>& exponent)
{
    Bignum n = ToBignum(modulus);
    Bignum e = ToBignum(exponent);
    std::unique_ptr<OSSL_PARAM_BLD, ParamBuilderFree> builder(OSSL_PARAM_BLD_new());
    if (!n || !e || !builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return false;
    // The parameter builder may hold mere pointers to n and e until this call, so both must still
    // be alive here.
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(OSSL_PARAM_BLD_to_param(builder.get()));
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1)
        return false;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return false;
    key_.reset(key);
    return true;
}

// OpenSSL takes the length in bytes, and UTF-16 needs two for an ordinary letter, so a four-letter
// name takes 8. Position -1 and set 0 append the entry as an RDN of its own, which makes the call
// order in SetSubject the order in the name.
bool CRequestBuilder::AddEntry(X509_NAME* name, const char* field, const char* isoValue, int type)
{
    CConvert::Bytes utf16;
    int count = 0;
    if (CConvert::ISO2UTF16(isoValue, utf16, &count) != 0)
        return false;
    return X509_NAME_add_entry_by_txt(name, field, type, utf16.get(), count, -1, 0) == 1;
}

bool CRequestBuilder::SetSubject(const char* commonName, const char* organisation, const char* unit,
                                 const char* country)
{
    // The names are kept as BMPString: the one-line form of a BMP name is
    // what the renewal turns back into ISO-8859-2 text (OpenSSL 3 would
    // otherwise choose UTF8String). The country stays the library's choice,
    // which is the PrintableString the attribute requires.
    std::unique_ptr<X509_NAME, NameFree> name(X509_NAME_new());
    if (!request_ || !name || !AddEntry(name.get(), "CN", commonName, V_ASN1_BMPSTRING)
        || !AddEntry(name.get(), "O", organisation, V_ASN1_BMPSTRING)
        || !AddEntry(name.get(), "OU", unit, V_ASN1_BMPSTRING) || !AddEntry(name.get(), "C", country, MBSTRING_BMP))
        return false;
    // The request stores a copy, so name can be freed at the end of the scope.
    return X509_REQ_set_subject_name(request_.get(), name.get()) == 1;
}

bool CRequestBuilder::SetSubjectFromCertificate(const unsigned char* der, size_t length, std::string& oneLine)
{
    // d2i_X509 advances the pointer it is given, so it gets a copy.
    const unsigned char* p = der;
    std::unique_ptr<X509, CertificateFree> certificate(d2i_X509(nullptr, &p, static_cast<long>(length)));
    if (!request_ || !certificate)
        return false;
    // The name still belongs to the certificate and must not be freed separately.
    X509_NAME* subject = X509_get_subject_name(certificate.get());
    char text[1024] = {};
    if (subject == nullptr || X509_NAME_oneline(subject, text, sizeof text) == nullptr)
        return false;
    oneLine = text;
    return X509_REQ_set_subject_name(request_.get(), subject) == 1;
}

bool CRequestBuilder::DigestToBeSigned(unsigned char digest[kDigestLength])
{
    if (!request_ || !key_ || X509_REQ_set_pubkey(request_.get(), key_.get()) != 1)
        return false;
    std::unique_ptr<X509_ALGOR, AlgorithmFree> algorithm(X509_ALGOR_new());
    if (!algorithm
        || X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha1WithRSAEncryption), V_ASN1_NULL, nullptr) != 1
        || X509_REQ_set1_signature_algo(request_.get(), algorithm.get()) != 1)
        return false;

    unsigned char* encoded = nullptr;
    // The re_ form encodes afresh instead of reusing a cached encoding, so the key and subject
    // just set are in the bytes hashed.
    const int length = i2d_re_X509_REQ_tbs(request_.get(), &encoded);
    std::unique_ptr<unsigned char, OpenSslFree> owner(encoded);
    unsigned int digestLength = 0;
    return length > 0
        && EVP_Digest(encoded, static_cast<size_t>(length), digest, &digestLength, EVP_sha1(), nullptr) == 1
        && digestLength == kDigestLength;
}

bool CRequestBuilder::SetSignature(const unsigned char* signature, size_t length, std::vector<unsigned char>& der)
{
    std::unique_ptr<ASN1_BIT_STRING, BitStringFree> bits(ASN1_BIT_STRING_new());
    if (!request_ || !bits || ASN1_BIT_STRING_set(bits.get(), const_cast<unsigned char*>(signature), static_cast<int>(length)) != 1)
        return false;
    // No unused bits in the last byte.
    bits->flags &= ~(ASN1_STRING_FLAG_BITS_LEFT | 0x07);
    // With this flag and a count of zero the encoder keeps the bytes as they are. Without it,
    // unused bits would be worked out from trailing zeros: a last byte of 0x50 would be marked
    // with 4 unused bits, and zero bytes at the end would be dropped.
    bits->flags |= ASN1_STRING_FLAG_BITS_LEFT;
    // The request owns the bit string from here on, hence the release.
    X509_REQ_set0_signature(request_.get(), bits.release());

    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_X509_REQ(request_.get(), &encoded);
    std::unique_ptr<unsigned char, OpenSslFree> owner(encoded);
    if (encodedLength <= 0)
        return false;
    der.assign(encoded, encoded + encodedLength);
    return true;
}

bool CRequestBuilder::Verify() const
{
    // X509_REQ_verify can return a negative value on error, so only 1 counts as verified.
    return request_ && key_ && X509_REQ_verify(request_.get(), key_.get()) == 1;
}
