/*
 * Completes certificate creation templates before they reach the backend. The constructor copies
 * the caller's attribute entries, not the bytes they point to, and appends names parsed from
 * CKA_VALUE. Appended entries point into buffers this object owns, so both it and the caller's
 * buffers must outlive the backend call.
 */
#include "module/CertificateTemplate.h"

#include <utility>

#include "module/CertificateNames.h"

namespace qmodule {
namespace {


// The length is compared first, so a shorter buffer is not read past its end.
bool ReadULong(const CK_ATTRIBUTE* a, CK_ULONG& value) {
  if (!a || !a->pValue || a->ulValueLen != sizeof(CK_ULONG)) return false;
  value = *static_cast<const CK_ULONG*>(a->pValue);
  return true;
}

}  // namespace

const CK_ATTRIBUTE* CertificateTemplate::Find(const CK_ATTRIBUTE* attributes, CK_ULONG count,
                                              CK_ATTRIBUTE_TYPE type) {
  for (CK_ULONG i = 0; attributes && i < count; ++i) {
    if (attributes[i].type == type) return &attributes[i];
  }
  return nullptr;
}

bool CertificateTemplate::IsX509Certificate(const CK_ATTRIBUTE* attributes, CK_ULONG count) {
  CK_ULONG objectClass = 0;
  if (!ReadULong(Find(attributes, count, CKA_CLASS), objectClass) || objectClass != CKO_CERTIFICATE) return false;
  const CK_ATTRIBUTE* type = Find(attributes, count, CKA_CERTIFICATE_TYPE);
  CK_ULONG certificateType = 0;
  // A missing type counts as X.509; an unreadable or different one does not.
  return !type || (ReadULong(type, certificateType) && certificateType == CKC_X_509);
}

CertificateTemplate::CertificateTemplate(const CK_ATTRIBUTE* attributes, CK_ULONG count)
    : attributes_(attributes, attributes + count) {
  // A subject from the caller ends the work here, even when issuer or serial is absent.
  if (!IsX509Certificate(attributes, count) || Find(attributes, count, CKA_SUBJECT)) return;
  const CK_ATTRIBUTE* value = Find(attributes, count, CKA_VALUE);
  if (!value || !value->pValue) return;  // the backend names what is missing
  CertificateNames names;
  if (!names.Read(static_cast<const unsigned char*>(value->pValue), value->ulValueLen)) {
    result_ = CKR_ATTRIBUTE_VALUE_INVALID;
    return;
  }
  Add(CKA_SUBJECT, std::move(names.subject));
  if (!Find(attributes, count, CKA_ISSUER)) Add(CKA_ISSUER, std::move(names.issuer));
  if (!Find(attributes, count, CKA_SERIAL_NUMBER)) Add(CKA_SERIAL_NUMBER, std::move(names.serial));
}

void CertificateTemplate::Add(CK_ATTRIBUTE_TYPE type, std::vector<unsigned char> value) {
  added_.push_back(std::move(value));
  // When added_ grows, its inner vectors are moved and keep their heap buffers, so pointers stored
  // earlier stay valid.
  auto& bytes = added_.back();
  attributes_.push_back(CK_ATTRIBUTE{type, bytes.data(), static_cast<CK_ULONG>(bytes.size())});
}

}  // namespace qmodule
