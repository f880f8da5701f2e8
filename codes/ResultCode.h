#pragma once

// Result codes that reach the page as the first field of an answer.
namespace rc {
constexpr int kModuleNotLoaded = -1;   // also: replaced certificate not found exactly once
constexpr int kOk = 0;
constexpr int kBadArgument = 1;        // missing/empty/malformed argument, request not built
constexpr int kNoMemory = 2;           // also: slot list unreadable
constexpr int kKindCannotOpen = 5;     // also: no key selected in the signing dialog
constexpr int kWrongKeyKind = 7;
constexpr int kCancelled = 8;
constexpr int kNotYet = 9;            // the signing step's value before any answer
constexpr int kDuplicateLabel = 33;
constexpr int kKeyNotRegistered = 34;
constexpr int kNoAcceptableKeys = 35;
constexpr int kFingerprintMismatch = 38;
constexpr int kCertificateUndecodable = 41;
constexpr int kNoCard = 48;
constexpr int kModuleInitFailed = 51;
constexpr int kInvalidSlot = 52;
constexpr int kNoKeyPair = 53;
constexpr int kPinMalformed = 54;
constexpr int kNoSession = 55;
constexpr int kWrongPin = 56;
constexpr int kCardRemoved = 57;
constexpr int kPinLocked = 64;
constexpr int kNeedsLogin = 65;
constexpr int kKeySizeRefused = 66;
constexpr int kObjectSearchFailed = 67;
constexpr int kModuleNameRefused = 89;
constexpr int kPinAndPukLocked = 91;
constexpr int kWrongPinUnflagged = 130;   // CKR_PIN_INCORRECT mapped without the PIN flag
constexpr int kPinLockedUnflagged = 131;  // CKR_PIN_LOCKED mapped without the PIN flag
constexpr int kInitTokenRefused = 132;
constexpr int kLoginInProgress = 200;
constexpr int kNotOneCertificate = 201;
constexpr int kRequestSelfCheckFailed = 521;
constexpr int kKeySigningFailed = 601;
// Answers the signing dialog acts on that no layer of this program gives;
// a module of another make may.
constexpr int kRepeatStep = 36;           // the signing step runs again
constexpr int kRepeatStepToo = 98;        // likewise
constexpr int kSamePinAgain = 101;        // the key operation runs again with the same PIN
// The signing window stays open for another try on these three.
constexpr int kStaysOpenFirst = 93;
constexpr int kStaysOpenSecond = 94;
constexpr int kStaysOpenThird = 95;
constexpr int kPkcs11Base = 32768;     // 32768 + any other CK_RV
// How a window ends its modal run, and the identifiers of its OK and Cancel
// buttons. Callers take every end but kDialogOk as kCancelled; a prompt
// function answers kDialogOk when the customer confirmed.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;
}  // namespace rc
