/*
 * Carries out the page's script methods: each takes arguments already copied for the call, asks
 * the key, card or dialog services to do the work and writes one text answer. Fields are joined by
 * "|" and told apart by position; except in TestComponent's answer, the first is a decimal result
 * code, and further fields mostly follow on success. QMPlugin's invoke makes a single peer for the
 * whole process and passes it to every operation, so keys and settings left by one call are there
 * for the next, whichever page makes it.
 */
#include "bridge/nsScriptablePeer.h"

#include <cstring>
#include <string>


#include "codes/ResultCode.h"
#include "text/CConvert.h"
#include "text/CMyString.h"
#include "text/String.h"
#include "ui/CKeyboardDlg.h"

// Reaches the page as it stands: TestComponent answers "OK|1,3,0,65", two fields with the commas
// inside the second.
const char* const g_szVersion = "1,3,0,65";

namespace {

constexpr int kSmartCardKey = 10;

// The decoded bytes as text: a zero byte among them ends it.
bool decodeHexText(const char* hex, std::string& text, int& decodedLength)
{
    CConvert::Bytes bytes;
    decodedLength = 0;
    if (CConvert::Hex2Bin(hex, bytes, &decodedLength) != 0) {
        return false;
    }
    const char* start = reinterpret_cast<const char*>(bytes.get());
    // The bytes need not end in a zero, so the search is bounded by their count. "41420043"
    // decodes to 4 bytes: the text becomes "AB" while decodedLength stays 4, a difference
    // GenerateNewRequest relies on.
    text.assign(start, strnlen(start, static_cast<size_t>(decodedLength)));
    return true;
}

void answerCode(CSecretString& answer, int code)
{
    answer.Format("%d", code);
}

// The common name of a one-line subject ("/C=PL/.../CN=first second"): the
// text after the first "/CN=" (all of it without one), up to its first blank.
std::string firstNameWord(const String& subject)
{
    std::string word(subject);
    const size_t cn = word.find("/CN=");
    if (cn != std::string::npos) {
        // Drops everything through the four characters of "/CN=". In "/C=PL/CN=first second" the
        // mark is at 5, so 9 characters go, and cutting at the blank leaves "first".
        word.erase(0, cn + 4);
    }
    const size_t blank = word.find(' ');
    if (blank != std::string::npos) {
        word.erase(blank);
    }
    return word;
}

}  // namespace

nsScriptablePeer::nsScriptablePeer()
{
    signDialogMode = 1;
    token.SetReaderChoice(&m_readerChoice);
    m_windows.Wire(dialogs);
}

void nsScriptablePeer::TestComponent(CSecretString& answer)
{
    answer.Format("OK|%s", g_szVersion);
}

void nsScriptablePeer::SetLanguage(int language)
{
    // Any other number, such as -1 or 3, leaves the language as it was. The setting is static, so
    // a change applies to every page in the process.
    if (language >= 0 && language <= 2) {
        CMyString::m_iType = language;
    }
}

void nsScriptablePeer::SetSignDialogType(int, CSecretString& answer)
{
    answerCode(answer, rc::kOk);
}

void nsScriptablePeer::RemoveKey(const char*, CSecretString& answer)
{
    answerCode(answer, rc::kOk);
}

void nsScriptablePeer::SetKey(const char* name, const char* labelHex, const char* fingerprint, int kind,
                              CSecretString& answer)
{
    // Tested before anything is stored. It also keeps the cast to unsigned char below exact:
    // without it, a kind of 266 would be cut to 10 and pass for a card key.
    if (kind != kSmartCardKey) {
        answerCode(answer, rc::kWrongKeyKind);
        return;
    }
    answerCode(answer, AddKey(name, labelHex, fingerprint, static_cast<unsigned char>(kind)));
}

void nsScriptablePeer::Sign(const char* acceptableKeys, const char* name, const char* orderHex, CSecretString& answer)
{
    String signature;
    String chosenKey;
    // The class name picks the service's Sign over the method of the same name here. The caller
    // offers a list of acceptable keys, so a successful answer also names the one that was used,
    // ahead of the signature.
    const int code = CKeysStorageComp::Sign(acceptableKeys, name, 1, orderHex, signature, chosenKey);
    if (code == rc::kOk) {
        answer.Format("%d|%s|%s", code, chosenKey.c_str(), signature.c_str());
    } else {
        answerCode(answer, code);
    }
}

// Takes the order first and the name second, the reverse of Sign. Both are plain character
// pointers, so the compiler does not notice a mix-up. No list of keys is passed on, and the chosen
// key is left out of the answer.
void nsScriptablePeer::Sign2(const char* orderHex, const char* name, CSecretString& answer)
{
    String signature;
    String chosenKey;
    const int code = CKeysStorageComp::Sign(nullptr, name, 2, orderHex, signature, chosenKey);
    if (code == rc::kOk) {
        answer.Format("%d|%s", code, signature.c_str());
    } else {
        answerCode(answer, code);
    }
}

void nsScriptablePeer::Login(const char* acceptableKeys, const char* name, const char* loginHex,
                             const char* nameHex, const char* dateTime, const char* challenge, CSecretString& answer)
{
    std::string login;
    std::string surnameAndName;
    int length = 0;
    // Both texts are decoded before the login starts, so bad hex is answered without asking the
    // user anything. The two calls can share `length` because its value is not used here.
    if (!decodeHexText(loginHex, login, length) || !decodeHexText(nameHex, surnameAndName, length)) {
        answerCode(answer, rc::kBadArgument);
        return;
    }
    // The service keeps loginInProgress set while its dialog runs (and as
    // it was when a Login nests in another one's dialog).
    String signedData;
    String signature;
    String chosenKey;
    const int code = LoginRecord(acceptableKeys, name, challenge, login.c_str(), surnameAndName.c_str(), dateTime,
                                 signedData, signature, chosenKey);
    if (code == rc::kOk) {
        // The chosen key comes last here, while Sign puts it second.
        answer.Format("%d|%s|%s|%s", code, signedData.c_str(), signature.c_str(), chosenKey.c_str());
    } else {
        answerCode(answer, code);
    }
}

void nsScriptablePeer::ReLogin(const char* acceptableKeys, const char* name, CSecretString& answer)
{
    // 200 while a Login waits in its dialog; otherwise a fresh random
    // challenge signed with the key. Only the code reaches the page.
    String signature;
    String chosenKey;
    answerCode(answer, ReLoginRandom(acceptableKeys, name, signature, chosenKey));
}

void nsScriptablePeer::CheckCardStatus(CSecretString& answer)
{
    answerCode(answer, GetCardStatus());
}

void nsScriptablePeer::AddCardModel(const char* model, CSecretString& answer)
{
    answerCode(answer, CKeysStorage::AddCardModel(model));
}

void nsScriptablePeer::ShowKeyboard(CSecretString& answer)
{
    CKeyboardDlg dialog(nullptr);
    // Returns only when the dialog has ended. The typed text lives in the dialog object, so it has
    // to be formatted into the answer before this method returns.
    const int end = dialog.ShowModal();
    if (end == rc::kDialogOk) {
        answer.Format("%d|%s", rc::kOk, dialog.typedText.c_str());
    } else {
        // Here the second field is the dialog's end value, not a text; the code in front tells the
        // page which of the two it got.
        answer.Format("%d|%d", rc::kCancelled, end);
    }
}

void nsScriptablePeer::ChangePIN(CSecretString& answer)
{
    const int code = CKeysStorageComp::ChangePIN();
    // The one failure that carries a second field; all other outcomes, success included, are the
    // bare code.
    if (code == rc::kPinAndPukLocked) {
        answer.Format("%d|%s", code, kPinAndPukLockedField);
    } else {
        answerCode(answer, code);
    }
}

void nsScriptablePeer::GenerateNewRequest(const char* firstPartHex, const char* secondPartHex, CSecretString& answer)
{
    std::string first;
    std::string second;
    int firstLength = 0;
    int secondLength = 0;
    // Each part keeps its own decoded length, because the text may be shorter than the bytes it
    // came from.
    if (!decodeHexText(firstPartHex, first, firstLength) || !decodeHexText(secondPartHex, second, secondLength)) {
        answerCode(answer, rc::kBadArgument);
        return;
    }
    // The stated length counts the decoded bytes even where a zero byte cut
    // a part short; the buffer is zero-padded to it so that nothing reads
    // past its end.
    const int statedLength = firstLength + secondLength + 1;
    // For "41" and "42430044" the decoded lengths are 1 and 4, and the joining blank makes the
    // stated length 6. The text "A BC" has only 4 characters, so two zero bytes are added. Taking
    // the larger size means that resize never cuts the text.
    std::string nameText = first + " " + second;
    nameText.resize(static_cast<size_t>(statedLength) > nameText.size() ? static_cast<size_t>(statedLength)
                                                                         : nameText.size(),
                    '\0');
    String fingerprintCopy;
    String fingerprint;
    String keySignature;
    String request;
    int requestFlag = 0;
    const int code = GenNewRequest(nameText.c_str(), statedLength, fingerprintCopy, fingerprint, keySignature,
                                   request, requestFlag);
    if (code == rc::kOk) {
        // The fingerprint goes before its copy here, but after it in GenerateRequest. Since fields
        // are known by position only, neither order can change without the pages that read it.
        answer.Format("%d|%s|%s|%s|%s", code, fingerprint.c_str(), fingerprintCopy.c_str(), request.c_str(),
                      keySignature.c_str());
    } else {
        answerCode(answer, code);
    }
}

void nsScriptablePeer::GenerateRequest(CSecretString& answer)
{
    String fingerprintCopy;
    String fingerprint;
    String request;
    String keySignature;
    String oldKeySignature;
    String oldSubject;
    // All six results are strings passed by reference, so swapping two of them would compile and
    // silently mix up the answer's fields.
    const int code = GenerateReq(fingerprintCopy, fingerprint, request, keySignature, oldKeySignature, oldSubject);
    if (code != rc::kOk) {
        answerCode(answer, code);
        return;
    }
    const std::string word = firstNameWord(oldSubject);
    CConvert::Text wordHex;
    // As hex the word cannot bring a "|" of its own into the answer; a word of 5 bytes becomes 10
    // digits.
    if (CConvert::Bin2Hex(reinterpret_cast<const unsigned char*>(word.data()), static_cast<int>(word.size()),
                          wordHex) != 0) {
        answerCode(answer, rc::kNoMemory);
        return;
    }
    // A null hex text is written as an empty last field, so a successful answer has seven fields
    // in any case.
    answer.Format("%d|%s|%s|%s|%s|%s|%s", code, fingerprintCopy.c_str(), fingerprint.c_str(), request.c_str(),
                  keySignature.c_str(), oldKeySignature.c_str(), wordHex ? wordHex.get() : "");
}

void nsScriptablePeer::InsertNewCertificate(const char* certificate, const char* keyId, const char*,
                                            CSecretString& answer)
{
    answerCode(answer, InsertCert(certificate, keyId));
}

void nsScriptablePeer::InsertCertificate(const char* certificate, const char* oldLabel,
                                         const char* oldFingerprint, const char* unused, const char* newKeyId,
                                         const char* unused2, CSecretString& answer)
{
    // The class name selects the service's method over this one, which has the same name. Its code
    // is the whole answer.
    answerCode(answer, CKeysStorageComp::InsertCertificate(certificate, oldLabel, oldFingerprint, unused, newKeyId,
                                                           unused2));
}
