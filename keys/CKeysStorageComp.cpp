#include "keys/CKeysStorageComp.h"

#include "codes/Pem.h"
#include "codes/ResultCode.h"
#include "keys/CSigningStep.h"
#include "text/CConvert.h"
#include "text/MessageId.h"

#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kRandomChallengeLength = 32;
constexpr int kRsaBits = 1024;
constexpr int kCertificateCapacity = 8096;
constexpr int kArmourCertificate = 2;

// Takes over a text the token layer handed out.
String Take(char* text)
{
    const CConvert::Text owned(text);
    return String(owned.get());
}

// Gives a value back when the operation ends: a call nested in one of its
// dialogs may open another key or end a login of its own, and must not
// leave its value behind for the operation around it.
template <typename T>
class RestoreOnExit {
public:
    // Keeps a reference, so the guarded variable must outlive the guard.
    explicit RestoreOnExit(T& value) : m_value(value), m_saved(value) {}
    ~RestoreOnExit() { m_value = m_saved; }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

private:
    T& m_value;
    T m_saved;
};

String Hex(const std::vector<unsigned char>& bytes)
{
    return CConvert::ToHex(bytes.data(), bytes.size());
}
}  // namespace

CKeysStorageComp::CKeysStorageComp() = default;

CKeysStorageComp::~CKeysStorageComp() = default;

int CKeysStorageComp::CheckKey(const char*, const char* name, int)
{
    // Only the name decides; the list of acceptable keys and the mode are not looked at. A null
    // name is not found and ends as kKeyNotRegistered.
    return FindKey(name) >= 0 ? rc::kOk : rc::kKeyNotRegistered;
}

int CKeysStorageComp::CheckOffer(const char* acceptableKeys) const
{
    if (keys.IsEmpty())
        return rc::kKeyNotRegistered;
    if (acceptableKeys && std::strcmp(acceptableKeys, "|") == 0)
        return rc::kNoAcceptableKeys;
    return rc::kOk;
}

int CKeysStorageComp::GetCardStatus()
{
    return token.GetSessionInfo();
}

int CKeysStorageComp::Sign(const char* acceptableKeys, const char* name, int mode,
                           const char* orderHex, String& signatureHex, String& chosenKey)
{
    const int known = CheckKey(acceptableKeys, name, mode);
    if (known != rc::kOk)
        return known;
    const int offered = CheckOffer(acceptableKeys);
    if (offered != rc::kOk)
        return offered;

    // An order that is not hex is refused before any window is built for it.
    CConvert::Bytes order;
    int count = 0;
    const int decoded = CConvert::Hex2Bin(orderHex ? orderHex : "", order, &count);
    if (decoded != rc::kOk)
        return decoded;

    const RestoreOnExit keepCurrent(current);
    if (mode == 2)
        return SignDirectly(name, order.get(), order ? count : 0, signatureHex, chosenKey);
    if (!dialogs.signingDialog)
        return rc::kCancelled;

    SigningOutcome outcome;
    dialogs.signingDialog->SignOrder(*this, orderHex, acceptableKeys, name, outcome);
    if (outcome.prepared != rc::kOk)
        return outcome.prepared;
    if (!outcome.confirmed)
        return rc::kCancelled;
    if (outcome.result == rc::kOk)
        signatureHex = Hex(outcome.signature);
    chosenKey = outcome.chosenKey;
    return outcome.result;
}

// The signing dialog's step without the dialog, which would never be shown:
// the PIN prompt is the only window.
int CKeysStorageComp::SignDirectly(const char* name, const unsigned char* order, int orderLength,
                                   String& signatureHex, String& chosenKey)
{
    const int index = FindKey(name);
    // FindKey answers -1 for a null name, so the assignment never sees one.
    if (index >= 0)
        chosenKey = name;
    bool keyOpened = false;
    std::vector<unsigned char> signature;
    CSigningStep step(this, dialogs.messages, dialogs.promptFunction, keyOpened, signature);
    const int result = step.Run(index, KeyOpSign, true, nullptr, order, orderLength);
    if (result == rc::kOk)
        signatureHex = Hex(signature);
    return result;
}

int CKeysStorageComp::EncryptRand(const char* acceptableKeys, const char* name,
                                  const char* challenge, const char* login,
                                  const char* surnameAndName, const char* dateTime, int,
                                  String& signatureHex, String& chosenKey, bool random,
                                  String* signedDataHex)
{
    const int known = CheckKey(acceptableKeys, name, 1);
    if (known != rc::kOk)
        return known;
    if (!challenge || !*challenge)
        return rc::kBadArgument;
    const int offered = CheckOffer(acceptableKeys);
    if (offered != rc::kOk)
        return offered;

    std::vector<unsigned char> data;
    if (random) {
        data.resize(kRandomChallengeLength);
        if (RAND_bytes(data.data(), kRandomChallengeLength) != 1)
            return rc::kBadArgument;
    } else {
        String record;
        record.Format("%s|%s|%s|%s", login ? login : "", surnameAndName ? surnameAndName : "",
                      dateTime ? dateTime : "", challenge);
        data.assign(record.begin(), record.end());
    }

    const RestoreOnExit keepCurrent(current);
    if (!dialogs.signingDialog)
        return rc::kCancelled;
    const LoginToSign toSign{acceptableKeys, name, login, surnameAndName, dateTime, random,
                             data.data(), static_cast<int>(data.size())};
    SigningOutcome outcome;
    dialogs.signingDialog->SignLogin(*this, toSign, outcome);
    if (outcome.prepared != rc::kOk)
        return outcome.prepared;
    if (signedDataHex)
        *signedDataHex = Hex(data);

    int result = rc::kCancelled;
    if (outcome.confirmed) {
        result = outcome.result;
        if (result == rc::kOk)
            signatureHex = Hex(outcome.signature);
    }
    chosenKey = outcome.chosenKey;
    return result;
}

int CKeysStorageComp::LoginRecord(const char* acceptableKeys, const char* name,
                                  const char* challenge, const char* login,
                                  const char* surnameAndName, const char* dateTime,
                                  String& signedDataHex, String& signatureHex, String& chosenKey)
{
    // The old value is restored instead of false: a LoginRecord nested in the dialog of another
    // one saves true and puts true back, so ReLoginRandom stays refused until the outer one ends.
    const RestoreOnExit running(loginInProgress);
    loginInProgress = true;
    return EncryptRand(acceptableKeys, name, challenge, login, surnameAndName, dateTime, 1,
                       signatureHex, chosenKey, false, &signedDataHex);
}

int CKeysStorageComp::ReLoginRandom(const char* acceptableKeys, const char* name,
                                    String& signatureHex, String& chosenKey)
{
    if (loginInProgress)
        return rc::kLoginInProgress;
    // In random mode these fixed texts only go to the dialog; what gets signed is the 32 random
    // bytes.
    return EncryptRand(acceptableKeys, name, "random", "KDL_LOGIN", "NAME", "DATE", 1,
                       signatureHex, chosenKey, true, nullptr);
}

void CKeysStorageComp::Tell(int messageBase, MessageKind kind)
{
    if (dialogs.messages)
        dialogs.messages->Show(messageBase, kind);
}

// Open, prepare, then ask for the PIN until the card step ends with other
// than a wrong or malformed PIN; every try needs the user's confirmation.
int CKeysStorageComp::RunCardPinLoop(const CCardSessionScope::Where& where,
                                     const std::function<int()>& preparation,
                                     const std::function<int()>& cardStep)
{
    const CCardSessionScope session(*this, where);
    if (session.Opened() != rc::kOk)
        return session.Opened();

    int result = preparation();
    if (result != rc::kOk)
        return result;
    if (!dialogs.pinPrompt)
        return rc::kCancelled;
    if (PinLocked()) {
        ProcessError(rc::kPinLocked, 1, dialogs.messages);
        return rc::kPinLocked;
    }

    result = rc::kCancelled;  // a prompt that never asks confirmed nothing
    dialogs.pinPrompt->AskPin([&](const CSecretString* pin) {
        if (!pin) {
            result = rc::kCancelled;
        } else if (session.Replaced()) {
            // A call nested in the prompt took the card over: this
            // operation's session is gone, and the card now open may be
            // another one.
            result = rc::kNoSession;
        } else {
            result = token.Login(pin->c_str());
            if (result == rc::kOk)
                result = cardStep();
        }
        if (result == rc::kWrongPin)
            ProcessError(result, 1, dialogs.messages);
        return result == rc::kWrongPin || result == rc::kPinMalformed;
    });

    if (result == rc::kPinLocked)
        ProcessError(result, 1, dialogs.messages);
    return result;
}

int CKeysStorageComp::GenNewRequest(const char* nameText, int, String& fingerprintCopy,
                                    String& fingerprint, String& keySignature, String& request,
                                    int& requestFlag)
{
    // A name whose request cannot fit is refused before the card is asked.
    if (!nameText || !CPKCS11::RequestFits(nameText))
        return rc::kBadArgument;
    const auto prepare = [this]() {
        const int info = token.GetTokenInfo();
        if (info != rc::kOk)
            return info;
        if (token.tokenInitialized && token.userPinInitialized)
            return rc::kOk;
        // The argument 0 makes InitializeCard work on the session the PIN loop has already opened.
        // Opening another would raise the epoch, and the loop would then take its own session for
        // a replaced one and end with kNoSession.
        return InitializeCard(0);
    };
    const auto generate = [&]() {
        char* publicKey = nullptr;
        char* copy = nullptr;
        char* print = nullptr;
        char* keySig = nullptr;
        char* req = nullptr;
        char* oldKeySig = nullptr;
        char* oldSubject = nullptr;
        const int generated = token.GenKeyPair(
            nullptr, kRsaBits, reinterpret_cast<const unsigned char*>(nameText), 0, &publicKey,
            &copy, &print, &keySig, &req, &oldKeySig, &oldSubject);
        // All seven texts are taken over before the result is examined, so those the token
        // allocated are freed on failure too. The public key and the two old values are dropped
        // here on purpose of ownership alone; they are not reported.
        const String outputs[] = {Take(publicKey), Take(copy),      Take(print),     Take(keySig),
                                  Take(req),       Take(oldKeySig), Take(oldSubject)};
        if (generated == rc::kOk) {
            fingerprintCopy = outputs[1];
            fingerprint = outputs[2];
            keySignature = outputs[3];
            request = outputs[4];
            requestFlag = 0;
        }
        return generated;
    };
    // There is no key pair to search for yet, hence no label or fingerprint and a choice of reader
    // instead.
    return RunCardPinLoop({nullptr, nullptr, true}, prepare, generate);
}

int CKeysStorageComp::GenerateReq(String& fingerprintCopy, String& fingerprint, String& request,
                                  String& keySignature, String& oldKeySignature,
                                  String& oldSubject)
{
    const auto prepare = [this]() {
        int count = 0;
        // A card with 0 or 2 certificates is turned away before the PIN prompt. A count that could
        // not be read does not stop the operation here.
        if (token.GetCertCount(count) == rc::kOk && count != 1)
            return rc::kNotOneCertificate;
        return rc::kOk;
    };
    const auto generate = [&]() {
        char* copy = nullptr;
        char* print = nullptr;
        char* req = nullptr;
        char* keySig = nullptr;
        char* oldKeySig = nullptr;
        char* subject = nullptr;
        const int generated =
            token.GenerateRequest(&copy, &print, &req, &keySig, &oldKeySig, &subject);
        // The order differs from GenNewRequest: the request is at index 2 and the key signature at
        // 3, where the other method has them at 4 and 3.
        const String outputs[] = {Take(copy),   Take(print),     Take(req),
                                  Take(keySig), Take(oldKeySig), Take(subject)};
        if (generated == rc::kOk) {
            fingerprintCopy = outputs[0];
            fingerprint = outputs[1];
            request = outputs[2];
            keySignature = outputs[3];
            oldKeySignature = outputs[4];
            oldSubject = outputs[5];
        }
        return generated;
    };
    return RunCardPinLoop({nullptr, nullptr, true}, prepare, generate);
}

int CKeysStorageComp::InsertCert(const char* certificate, const char* keyId)
{
    if (!certificate || !keyId)
        return rc::kBadArgument;
    const auto upload = [this, certificate, keyId]() {
        std::vector<unsigned char> decoded(kCertificateCapacity, 0);
        int length = kCertificateCapacity;
        pem_decod(certificate, static_cast<unsigned>(std::strlen(certificate)), decoded.data(),
                  length, kArmourCertificate);
        // A length still equal to the capacity counts as undecodable, which also rules out a
        // certificate of exactly 8096 bytes. As this runs inside the card step, the user learns of
        // it only after a successful login.
        if (length == kCertificateCapacity)
            return rc::kCertificateUndecodable;
        return token.UploadCert(decoded.data(), static_cast<unsigned long>(length), nullptr,
                                keyId);
    };
    // The one id serves as both label and fingerprint when the card holding the key pair is looked
    // for.
    return RunCardPinLoop({keyId, keyId, false}, [] { return rc::kOk; }, upload);
}

int CKeysStorageComp::InsertCertificate(const char* certificate, const char* oldLabel,
                                        const char* oldFingerprint, const char* unused,
                                        const char* newKeyId, const char* unused2)
{
    if (!certificate || !oldLabel || !oldFingerprint || !newKeyId)
        return rc::kBadArgument;
    const auto install = [&]() {
        // Despite their names, `unused` and `unused2` are passed on, and ahead of newKeyId, so the
        // argument order is not that of this method. Neither is checked for null.
        return token.InsertCertificate(certificate, oldLabel, oldFingerprint, unused, unused2,
                                       newKeyId);
    };
    return RunCardPinLoop({oldLabel, oldFingerprint, false}, [] { return rc::kOk; }, install);
}

// The session stays open after a PIN change, as it always has.
int CKeysStorageComp::ChangePIN()
{
    CCardSessionScope session(*this, {nullptr, nullptr, true});
    session.LeaveOpen();
    if (session.Opened() != rc::kOk)
        return session.Opened();
    int result = token.GetTokenInfo();
    if (result != rc::kOk)
        return result;
    if (token.userPinLocked) {
        ProcessError(rc::kPinLocked, 0, dialogs.messages);
        return token.soPinLocked ? rc::kPinAndPukLocked : rc::kPinLocked;
    }
    if (!dialogs.pinChange)
        return rc::kCancelled;

    CSecretString current;
    CSecretString next;
    if (!dialogs.pinChange->AskPinChange(NewPinRule(), current, next))
        return rc::kCancelled;
    if (session.Replaced())
        return rc::kNoSession;
    return ChangePinOnCard(current, next);
}

int CKeysStorageComp::ChangePinOnCard(const CSecretString& current, const CSecretString& next)
{
    const int login = token.Login(current.c_str());
    if (login == rc::kOk) {
        const int changed = token.ChangePin(current.c_str(), next.c_str(), true);
        if (changed != rc::kOk)
            Tell(msg::box::kPinPolicy, MessageKind::Warning);
        return changed;
    }
    int result = token.GetTokenInfo();
    if (result == rc::kOk) {
        result = login;
        if (token.soPinLocked && (token.userPinLocked || login == rc::kPinLocked))
            result = rc::kPinAndPukLocked;
    }
    // A current PIN the card never saw (too short) is wrong all the same.
    const bool locked = result == rc::kPinLocked || result == rc::kPinAndPukLocked;
    ProcessError(locked ? rc::kPinLocked : rc::kWrongPin, 1, dialogs.messages);
    return result;
}

// As the card's flags were read last (both callers have just read them).
PinRule CKeysStorageComp::NewPinRule() const
{
    return PinRule{token.minPinLength, token.maxPinLength};
}

int CKeysStorageComp::InitializeCard(unsigned char openSession)
{
    const CCardSessionScope session(*this, {nullptr, nullptr, true}, openSession != 0);
    if (session.Opened() != rc::kOk)
        return session.Opened();
    if (!dialogs.cardInitialisation)
        return rc::kCancelled;

    CSecretString pin;
    if (!dialogs.cardInitialisation->AskFirstPin(NewPinRule(), pin))
        return rc::kCancelled;
    // InitToken erases the card in the slot last opened: never run it on a
    // card a nested call opened meanwhile.
    if (session.Replaced())
        return rc::kNoSession;
    const int result = token.InitToken(pin.c_str());
    if (result != rc::kOk)
        Tell(msg::box::kPinPolicy, MessageKind::Warning);
    return result;
}
