#pragma once

#include "card/PKCS11/CPKCS11.h"
#include "keys/CDynamicArray.h"
#include "keys/CKeyStorage.h"
#include "keys/KeyDialogs.h"
#include "text/String.h"

#include <string>
#include <unordered_map>
#include <vector>

// The keys the page has announced, the card access object and the card
// models. One registry per process; every page sees the same keys.
class CKeysStorage {
public:
    // Bounds on what pages may register, so that no page can make the one
    // registry of the process grow without end. A new name beyond kMaxKeys,
    // or a model beyond kMaxCardModels, is refused with 2 (no room); a text
    // beyond its length with 1. A refusal changes nothing.
    static constexpr int kMaxKeys = 1000;
    static constexpr size_t kMaxNameLength = 1024;
    static constexpr size_t kMaxLabelLength = 5000;       // the card reads labels into 5000 bytes
    static constexpr size_t kMaxFingerprintLength = 40;   // SHA-1 as hex
    static constexpr int kMaxCardModels = 100;            // the three defaults included
    static constexpr size_t kMaxCardModelLength = 256;

    CKeysStorage();
    virtual ~CKeysStorage();
    CKeysStorage(const CKeysStorage&) = delete;
    CKeysStorage& operator=(const CKeysStorage&) = delete;

    // Registers a key or updates the entry of that name in place.
    // hexLabel is the label as hex of ISO-8859-2 bytes (at most
    // kMaxLabelLength bytes once decoded).
    int AddKey(const char* name, const char* hexLabel, const char* fingerprint, unsigned char kind);
    int RemoveAll();

    // Makes the named key `current` and opens a session with the card that
    // holds it (an open session is reused when it can reach that key).
    // `messages` (may be null) tells the customer what he can act on.
    int Init(const char* name, IMessages* messages);

    // Runs `operation` with `current` (after a successful Init). With
    // prompt == 1 the PIN comes from promptFunction instead of `pin`.
    // On 0, `result` holds the output (the signature for KeyOpSign).
    int ProcessOperation(EKeyOperation operation, int prompt, const char* pin,
                         const unsigned char* data, int dataLength,
                         std::vector<unsigned char>& result, IMessages* messages,
                         PromptFunction promptFunction);

    // Tells the user about the codes he can act on (card missing, wrong or
    // locked PIN).
    void ProcessError(int code, int operation, IMessages* messages);

    int AddCardModel(const char* model);

    // The index in `keys` of the entry named `name`, or -1.
    int FindKey(const char* name) const;

    CDynamicArray<CKeyStorage*> keys;
    CPKCS11 token;
    int signDialogMode = 0;
    String cardModels;
    CKeyStorage* current = nullptr;
    KeyDialogs dialogs;

protected:
    friend class CCardSessionScope;

    // Every opening or closing of a card session goes through here: an
    // operation that waits in a modal dialog compares the epoch afterwards
    // to learn whether a nested call replaced its session meanwhile.
    void NoteSessionChanged();
    unsigned SessionEpoch() const { return m_sessionEpoch; }
    // The card's user PIN is locked, by the token's flags read now.
    bool PinLocked();

private:
    int OpenKeySession(CKeyStorage& entry);
    bool SessionReachesKey(CKeyStorage& entry);
    // The token's operation with the key of `entry` on the open session.
    int KeyOperation(CKeyStorage& entry, EKeyOperation operation, const char* pin, const unsigned char* data,
                     int dataLength, std::vector<unsigned char>& result);
    int WrongPinMessage();

    static bool FitsKeyBounds(const char* name, const char* hexLabel, const char* fingerprint);

    std::unordered_map<std::string, int> m_index;  // name -> position in `keys`
    int m_cardModelCount = 0;
    CKeyStorage* m_sessionKey = nullptr;  // the entry the open session was checked for
    unsigned m_sessionEpoch = 0;
};
