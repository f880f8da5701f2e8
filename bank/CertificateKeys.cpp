/*
 * Looks a serial up under the lock and, when it is new, reads the key from the PEM text and stores
 * it; a failure is not stored, so the next call tries again.
 */
#include "bank/CertificateKeys.h"

#include <openssl/pem.h>

#include "bank/OpenSslHandles.h"

namespace qomet::bank {

CertificateKeys::Key CertificateKeys::Of(const std::string& serial, const std::string& pem)
{
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = keys_.find(serial);
    if (known != keys_.end())
      return known->second;
  }
  // Read outside the lock: two first uses at once read it twice, harmlessly.
  const BioHandle bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  const CertificateHandle certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate)
    return nullptr;
  Key key(X509_get_pubkey(certificate.get()), EVP_PKEY_free);
  if (!key)
    return nullptr;
  const std::lock_guard<std::mutex> lock(mutex_);
  // emplace keeps an entry another thread stored meanwhile, so both callers share one key.
  return keys_.emplace(serial, key).first->second;
}

}  // namespace qomet::bank
