/*
 * Makes or loads an RSA key with its self-signed certificate, and issues X.509 certificates with
 * them through OpenSSL. The constructor sets key_ and certificate_ or throws; Issue and
 * CertificatePem then just read them. Both kinds of certificate are built in the same order:
 * NewCertificate fills the body, RandomSerial and AddExtension complete it, and X509_sign comes
 * last because the signature covers all the rest.
 */
#include "bank/CertificateAuthority.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "bank/WholeFile.h"
#include "codes/Hex.h"

namespace qomet::bank {
namespace {

// Days of validity from the moment of issue: ten and two years of 365 days.
constexpr int kCaDays = 3650;
constexpr int kCustomerDays = 730;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("certification authority: " + what); }

std::string ReadFile(const std::string& path)
{
  std::optional<std::string> text = ReadWholeFile(path);
  if (!text)
    Fail("cannot read " + path);
  return std::move(*text);
}

// Written through a new file of mode 0600 from the start, never wider.
void WritePrivateFile(const std::string& path, const std::string& content)
{
  // O_EXCL makes an existing file an error, so a key already there is not overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    Fail("cannot create " + path + ": " + std::strerror(errno));
  // The umask may have taken bits from the mode given to open; this sets it exactly.
  bool ok = ::fchmod(fd, 0600) == 0;
  size_t written = 0;
  while (ok && written < content.size()) {
    // write may take just part of the text, so the next round goes on from there; 0 or an error
    // ends the loop.
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    ok = n > 0;
    written += ok ? static_cast<size_t>(n) : 0;
  }
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok)
    Fail("cannot write " + path);
}

std::string BioText(BIO* bio)
{
  // data will point into the BIO's own memory, so the text is copied out before the BIO is freed.
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string CertificateText(X509* certificate)
{
  const BioHandle bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), certificate) != 1)
    Fail("cannot armour a certificate");
  return BioText(bio.get());
}

// The certificate must have its public key by now: the value "hash" is computed from it. "keyid"
// is taken from the issuer's subject key identifier.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value)
{
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (!extension)
    Fail("cannot make an extension");
  const int added = X509_add_ext(certificate, extension, -1);
  // X509_add_ext stores a copy, so this one is freed whether or not adding it worked.
  X509_EXTENSION_free(extension);
  if (added != 1)
    Fail("cannot add an extension");
}

// Sets the serial and returns the same 16 bytes as 32 hex digits. The two masks bring the first
// byte into 0x40 to 0x7F: 0xFF becomes 0x7F, and 0x03 becomes 0x43.
std::string RandomSerial(X509* certificate)
{
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1)
    Fail("no random serial");
  bytes[0] &= 0x7F;  // a positive INTEGER
  bytes[0] |= 0x40;  // and always 16 bytes long
  const BignumHandle serial(BN_bin2bn(bytes, sizeof bytes, nullptr));
  if (!serial || !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)))
    Fail("cannot set a serial");
  return Hex::Encode(bytes, sizeof bytes);
}

// The text is in UTC; a time that cannot be read gives an empty text, not an exception.
std::string TimeText(const ASN1_TIME* time)
{
  struct tm parts = {};
  if (ASN1_TIME_to_tm(time, &parts) != 1)
    return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Without an issuer the subject stands as issuer too, as a self-signed certificate needs. Version
// 2 means X.509 v3, which extensions require. Serial, extensions and signature are left to the
// caller.
CertificateHandle NewCertificate(X509_NAME* subject, EVP_PKEY* key, X509* issuer, int days)
{
  CertificateHandle certificate(X509_new());
  if (!certificate || X509_set_version(certificate.get(), 2) != 1 ||
      X509_set_subject_name(certificate.get(), subject) != 1 ||
      X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : subject) != 1 ||
      X509_set_pubkey(certificate.get(), key) != 1 || !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) ||
      !X509_time_adj_ex(X509_getm_notAfter(certificate.get()), days, 0, nullptr))
    Fail("cannot fill a certificate");
  return certificate;
}

}  // namespace

CertificateAuthority::CertificateAuthority(const std::string& folder)
{
  const std::string keyPath = folder + "/" + KeyFileName();
  const std::string certificatePath = folder + "/" + CertificateFileName();
  // The key file alone decides. When it is there without its certificate, Load throws, and no new
  // authority takes the old one's place.
  if (std::filesystem::exists(keyPath))
    Load(keyPath, certificatePath);
  else
    Create(keyPath, certificatePath);
}

void CertificateAuthority::Create(const std::string& keyPath, const std::string& certificatePath)
{
  key_.reset(EVP_RSA_gen(2048));
  if (!key_)
    Fail("cannot generate a key");

  const NameHandle name(X509_NAME_new());
  const auto add = [&](const char* field, const char* value) {
    if (X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value),
                                   -1, -1, 0) != 1)
      Fail("cannot make the authority's name");
  };
  add("CN", "Brenvik Bank Demo CA");
  add("O", "Brenvik Bank");
  add("C", "PL");

  certificate_ = NewCertificate(name.get(), key_.get(), nullptr, kCaDays);
  RandomSerial(certificate_.get());
  AddExtension(certificate_.get(), certificate_.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate_.get(), certificate_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Issue depends on this identifier: its "keyid:always" copies it and fails without it.
  AddExtension(certificate_.get(), certificate_.get(), NID_subject_key_identifier, "hash");
  if (X509_sign(certificate_.get(), key_.get(), EVP_sha256()) <= 0)
    Fail("cannot sign the authority's certificate");

  const BioHandle keyText(BIO_new(BIO_s_mem()));
  if (!keyText || PEM_write_bio_PrivateKey(keyText.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    Fail("cannot write the key");
  WritePrivateFile(keyPath, BioText(keyText.get()));
  std::ofstream(certificatePath, std::ios::binary | std::ios::trunc) << CertificateText(certificate_.get());
}

void CertificateAuthority::Load(const std::string& keyPath, const std::string& certificatePath)
{
  const std::string keyPem = ReadFile(keyPath);
  const BioHandle keyBio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
  // The BIO reads keyPem's memory without copying it, so the string must outlive the BIO. Text
  // that holds no key gives null, caught below.
  key_.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
  const std::string certificatePem = ReadFile(certificatePath);
  const BioHandle certificateBio(BIO_new_mem_buf(certificatePem.data(), static_cast<int>(certificatePem.size())));
  certificate_.reset(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
  // Two readable files are not enough: the certificate's public key must belong to the private
  // key, or issued certificates would not verify against it.
  if (!key_ || !certificate_ || X509_check_private_key(certificate_.get(), key_.get()) != 1)
    Fail(keyPath + " and " + certificatePath + " are no key and certificate of one authority");
}

// Subject and key are taken as given, so checking the request is up to the caller.
IssuedCertificate CertificateAuthority::Issue(X509_NAME* subject, EVP_PKEY* key) const
{
  CertificateHandle certificate = NewCertificate(subject, key, certificate_.get(), kCustomerDays);
  IssuedCertificate issued;
  issued.serial = RandomSerial(certificate.get());
  AddExtension(certificate.get(), certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(certificate.get(), certificate_.get(), NID_key_usage, "critical,digitalSignature,nonRepudiation");
  AddExtension(certificate.get(), certificate_.get(), NID_subject_key_identifier, "hash");
  AddExtension(certificate.get(), certificate_.get(), NID_authority_key_identifier, "keyid:always");
  if (X509_sign(certificate.get(), key_.get(), EVP_sha256()) <= 0)
    Fail("cannot sign a certificate");
  issued.pem = CertificateText(certificate.get());
  issued.notAfter = TimeText(X509_get0_notAfter(certificate.get()));
  return issued;
}

std::string CertificateAuthority::CertificatePem() const { return CertificateText(certificate_.get()); }

}  // namespace qomet::bank
