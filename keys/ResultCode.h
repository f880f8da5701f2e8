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
constexpr int kObjectSearchFailed = 67;
constexpr int kPinAndPukLocked = 91;
constexpr int kInitTokenRefused = 132;
constexpr int kLoginInProgress = 200;
constexpr int kNotOneCertificate = 201;
constexpr int kRequestSelfCheckFailed = 521;
constexpr int kKeySigningFailed = 601;
constexpr int kPkcs11Base = 32768;     // 32768 + any other CK_RV
}  // namespace rc
