#pragma once
#include <p11-kit/pkcs11.h>

#include <vector>

namespace qmodule {

// A card takes an X.509 certificate object from its value alone; SoftHSM2
// wants CKA_SUBJECT as well. This completes a creation template with the
// subject, issuer and serial number read from CKA_VALUE, each only where the
// caller did not give it. Templates of other objects stay as they are.
class CertificateTemplate {
public:
  CertificateTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count);

  // CKR_OK, or CKR_ATTRIBUTE_VALUE_INVALID when CKA_VALUE is no certificate.
  CK_RV Result() const { return result_; }
  CK_ATTRIBUTE* Attributes() { return attributes_.data(); }
  CK_ULONG Count() const { return attributes_.size(); }

  static const CK_ATTRIBUTE* Find(const CK_ATTRIBUTE* attributes, CK_ULONG count, CK_ATTRIBUTE_TYPE type);

private:
  static bool IsX509Certificate(const CK_ATTRIBUTE* attributes, CK_ULONG count);
  std::vector<CK_ATTRIBUTE> attributes_;
  std::vector<std::vector<unsigned char>> added_;
  CK_RV result_ = CKR_OK;
  void Add(CK_ATTRIBUTE_TYPE type, std::vector<unsigned char> value);
};

}  // namespace qmodule
