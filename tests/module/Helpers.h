#pragma once
// Small pieces the module tests share.
#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

#include "tests/module/LoadedModule.h"

namespace qomet::test {

// 32 blanks: the plug-in's label for C_InitToken.
extern unsigned char kBlankLabel[32];

// Generates a 1024-bit RSA key pair with the plug-in's templates.
CK_RV GenerateKeyPair(const LoadedModule& m, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE* publicKey,
                      CK_OBJECT_HANDLE* privateKey);

// True when `signature` is the attestation key's PKCS#1 v1.5 SHA-1 signature of modulus || 01 00 01.
bool VerifyAttestation(const std::string& publicKeyPem, const std::vector<unsigned char>& modulus,
                       const unsigned char* signature, size_t length);

// The modulus of a PEM public key, big-endian.
std::vector<unsigned char> PemModulus(const std::string& publicKeyPem);

// A DER certificate (self-signed, a fresh 1024-bit key) with the subject "CN=<commonName>".
std::vector<unsigned char> SelfSignedCertificate(const std::string& commonName);
// The DER encodings OpenSSL gives the certificate's subject, issuer and serial number.
std::vector<unsigned char> CertificatePart(const std::vector<unsigned char>& der, CK_ATTRIBUTE_TYPE part);

// Writes bytes to a file.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

// The output and exit status of a command line run through the shell.
std::string RunCommand(const std::string& command, int* status);

}  // namespace qomet::test
