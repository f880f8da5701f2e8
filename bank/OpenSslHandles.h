/*
 * Gives OpenSSL objects owning std::unique_ptr types, each tied to the free function of its kind.
 * An object is then released on every return and exception path, and null handles are left alone.
 */
#pragma once
// Owning handles for the OpenSSL objects the bank uses.
#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace qomet::bank {

// Free must return void to fit this parameter, which BIO_free_all does and BIO_free, returning
// int, does not.
template <typename T, void (*Free)(T*)>
struct OpenSslFree {
  void operator()(T* object) const { Free(object); }
};

using BioHandle = std::unique_ptr<BIO, OpenSslFree<BIO, BIO_free_all>>;
using BignumHandle = std::unique_ptr<BIGNUM, OpenSslFree<BIGNUM, BN_free>>;
using KeyHandle = std::unique_ptr<EVP_PKEY, OpenSslFree<EVP_PKEY, EVP_PKEY_free>>;
using DigestContextHandle = std::unique_ptr<EVP_MD_CTX, OpenSslFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using KeyContextHandle = std::unique_ptr<EVP_PKEY_CTX, OpenSslFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using RequestHandle = std::unique_ptr<X509_REQ, OpenSslFree<X509_REQ, X509_REQ_free>>;
using CertificateHandle = std::unique_ptr<X509, OpenSslFree<X509, X509_free>>;
using NameHandle = std::unique_ptr<X509_NAME, OpenSslFree<X509_NAME, X509_NAME_free>>;

}  // namespace qomet::bank
