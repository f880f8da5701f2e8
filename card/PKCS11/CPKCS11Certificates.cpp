/*
 * Reads, counts, stores and deletes X.509 certificates on a PKCS#11 token, and replaces an old
 * certificate together with its key pair. Lookups hand Search an attribute template, and the
 * handles it finds are then read or destroyed in the same session. Certificates and keys are tied
 * together by text: the hex form of a certificate's CKA_ID serves as label and fingerprint of its
 * key pair in FindKeyPair. A replacement runs through InsertCertificate, UploadCert,
 * DeleteKeysAndCert, DeleteCert, FindKeyPair and DestroyKeyPair in that order.
 */
#include "card/PKCS11/CPKCS11.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "card/PKCS11/TokenParts.h"
#include "codes/Pem.h"
#include "codes/ResultCode.h"
#include "text/CConvert.h"

using namespace tokenparts;

namespace {

constexpr CK_ULONG kMaxCertificatesRead = 100;

}  // namespace

// Takes the first certificate found, even when there are several. The caller owns the array in der
// and must free it with delete[]. der can be set although the result is an error, because the key
// lookup comes after the certificate was read; privateKey counts only with kOk.
int CPKCS11::GetCert(unsigned char** der, unsigned long& length, unsigned long& privateKey)
{
    if (der == nullptr)
        return rc::kBadArgument;
    *der = nullptr;
    length = 0;
    privateKey = 0;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass)};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    int result = Search(criteria, 1, kMaxCertificatesRead, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    if (handles.empty())
        return rc::kNotOneCertificate;

    std::vector<unsigned char> id;
    result = ReadAttribute(handles.front(), CKA_ID, kIdLength, id);
    if (result != rc::kOk)
        return result;
    std::vector<unsigned char> value;
    result = ReadAttribute(handles.front(), CKA_VALUE, kAttributeCapacity, value);
    if (result != rc::kOk)
        return result;

    // With the last argument null, FindKeyPair ends by putting the private handle into key, over
    // the public one.
    const std::string idText = CConvert::ToHex(id.data(), id.size());
    unsigned long key = 0;
    int modulusLength = 0;
    result = FindKeyPair(idText.c_str(), idText.c_str(), &key, 1, modulusLength, true, nullptr);
    privateKey = key;

    std::unique_ptr<unsigned char[]> buffer(new unsigned char[kAttributeCapacity]);
    std::copy(value.begin(), value.end(), buffer.get());
    *der = buffer.release();
    length = value.size();
    return result;
}

int CPKCS11::GetCertCount(int& count)
{
    count = 0;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass)};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    const int result = Search(criteria, 1, kMaxObjects, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    // The count is filled in before finalResult goes back, so a caller can receive a count along
    // with a code other than CKR_OK.
    count = static_cast<int>(handles.size());
    return static_cast<int>(finalResult);
}

// Stores the id twice, as bytes in CKA_ID and as the given hex text in CKA_LABEL. DeleteCert can
// then find the certificate by decoding the same text again.
int CPKCS11::UploadCert(const unsigned char* der, unsigned long length, const char* /*unused*/, const char* idHex)
{
    if (!loaded)
        return rc::kModuleNotLoaded;
    CConvert::Bytes id;
    int idLength = 0;
    if (der == nullptr || CConvert::Hex2Bin(idHex, id, &idLength) != 0 || idLength != static_cast<int>(kIdLength))
        return rc::kBadArgument;
    const std::string label(idHex);
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_CERTIFICATE_TYPE certificateType = CKC_X_509;
    // CKA_TOKEN makes the object outlast the session. The count 6 passed below must follow any
    // change to this list.
    CK_ATTRIBUTE object[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                             Attribute(CKA_TOKEN, &kTrue, sizeof kTrue),
                             Attribute(CKA_CERTIFICATE_TYPE, &certificateType, sizeof certificateType),
                             Attribute(CKA_ID, id.get(), kIdLength),
                             Attribute(CKA_LABEL, label.data(), label.size()),
                             Attribute(CKA_VALUE, der, length)};
    CK_OBJECT_HANDLE created = 0;
    return door.Mapped("C_CreateObject", &CK_FUNCTION_LIST::C_CreateObject, session, object, 6, &created);
}

// The new certificate is stored before the old one and its keys go, so a failed decode or upload
// leaves the old set untouched.
int CPKCS11::InsertCertificate(const char* armouredCertificate, const char* oldLabel, const char* oldFingerprint,
                               const char* /*unused*/, const char* /*unused2*/, const char* idHex)
{
    std::unique_ptr<unsigned char[]> decoded(new unsigned char[kArmourCapacity]());
    int decodedLength = kArmourCapacity;
    const unsigned int textLength = armouredCertificate != nullptr
        ? static_cast<unsigned int>(std::strlen(armouredCertificate))
        : 0;
    pem_decod(armouredCertificate, textLength, decoded.get(), decodedLength, 2);
    // An output length still equal to the capacity put in is read as a failed decode.
    if (decodedLength == kArmourCapacity)
        return rc::kCertificateUndecodable;
    const int result = UploadCert(decoded.get(), static_cast<unsigned long>(decodedLength), nullptr, idHex);
    if (result != rc::kOk)
        return result;
    return DeleteKeysAndCert(oldLabel, oldFingerprint);
}

int CPKCS11::DeleteCert(const char* idHex, const char* /*unused*/)
{
    CConvert::Bytes id;
    int idLength = 0;
    if (CConvert::Hex2Bin(idHex, id, &idLength) != 0)
        return rc::kBadArgument;
    CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE criteria[] = {Attribute(CKA_CLASS, &objectClass, sizeof objectClass),
                               Attribute(CKA_ID, id.get(), static_cast<CK_ULONG>(idLength))};
    std::vector<CK_OBJECT_HANDLE> handles;
    CK_RV finalResult = CKR_OK;
    const int result = Search(criteria, 2, kMaxObjects, true, handles, finalResult);
    if (result != rc::kOk)
        return result;
    // Only an unambiguous match is destroyed; with no certificate or several under this id nothing
    // is touched.
    if (handles.size() != 1)
        return rc::kModuleNotLoaded;
    door.Tidy("C_DestroyObject", &CK_FUNCTION_LIST::C_DestroyObject, session, handles.front());
    return static_cast<int>(finalResult);
}

// The label does double duty: decoded from hex it is the certificate's id, and as text it is the
// label of the keys. When DeleteCert returns an error, the keys stay.
int CPKCS11::DeleteKeysAndCert(const char* label, const char* fingerprint)
{
    int result = DeleteCert(label, nullptr);
    if (result != rc::kOk)
        return result;
    unsigned long publicKey = 0;
    unsigned long privateKey = 0;
    int modulusLength = 0;
    result = FindKeyPair(label, fingerprint, &publicKey, 1, modulusLength, true, &privateKey);
    if (result != rc::kOk)
        return result;
    DestroyKeyPair(publicKey, privateKey);
    return rc::kOk;
}
