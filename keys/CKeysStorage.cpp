#include "keys/CKeysStorage.h"

#include "codes/ResultCode.h"
#include "text/CConvert.h"
#include "text/MessageId.h"

#include <openssl/crypto.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

const char* const kDefaultCardModels[] = {"GemSAFE GPK16000", "SDK GPK16000    ", "GPK 16K Standard"};

// Clears the PIN the prompt wrote, whatever way the operation leaves.
struct PromptBuffer {
    char text[kPromptBufferSize] = {};
    ~PromptBuffer() { OPENSSL_cleanse(text, sizeof text); }
};
}  // namespace

CKeysStorage::CKeysStorage()
{
    // All ciphers and digests and the error texts, without reading the
    // library's configuration file.
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS |
                            OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_NO_LOAD_CONFIG,
                        nullptr);
    // The list starts with a separator and each model appends one after itself, so two models A
    // and B read "|A|B|".
    cardModels.assign("|");
    for (const char* model : kDefaultCardModels)
        AddCardModel(model);
}

CKeysStorage::~CKeysStorage()
{
    RemoveAll();
}

int CKeysStorage::FindKey(const char* name) const
{
    if (!name)
        return -1;
    const auto found = m_index.find(name);
    return found == m_index.end() ? -1 : found->second;
}

bool CKeysStorage::FitsKeyBounds(const char* name, const char* hexLabel, const char* fingerprint)
{
    // Two hex digits make one byte, so 5000 label bytes allow 10000 characters. The texts must not
    // be null here; AddKey tests that first.
    return std::strlen(name) <= kMaxNameLength && std::strlen(hexLabel) <= 2 * kMaxLabelLength
        && std::strlen(fingerprint) <= kMaxFingerprintLength;
}

int CKeysStorage::AddKey(const char* name, const char* hexLabel, const char* fingerprint,
                         unsigned char kind)
{
    if (!name || !hexLabel || !fingerprint || !FitsKeyBounds(name, hexLabel, fingerprint))
        return rc::kBadArgument;

    CConvert::Bytes decoded;
    int decodedLength = 0;
    const int decodeResult = CConvert::Hex2Bin(hexLabel, decoded, &decodedLength);
    if (decodeResult != 0)
        return decodeResult;
    const CConvert::Text label(
        CConvert::ISO2Win(reinterpret_cast<const char*>(decoded.get()), decodedLength));
    if (!label)
        return rc::kNoMemory;

    const int existing = FindKey(name);
    // A known name keeps its position, so the index needs no change, and it can still be updated
    // when the registry is full because the kMaxKeys test comes later.
    if (existing >= 0)
        return keys[existing]->SetKeyCKeyStorage(name, label.get(), fingerprint, kind);
    if (keys.GetSize() >= kMaxKeys)
        return rc::kNoMemory;

    std::unique_ptr<CKeyStorage> entry(new (std::nothrow) CKeyStorage);
    if (!entry)
        return rc::kNoMemory;
    const int result = entry->SetKeyCKeyStorage(name, label.get(), fingerprint, kind);
    if (result != rc::kOk)
        return result;
    try {
        // The index gets the position the entry is about to take: with 3 keys stored, GetSize() is
        // 3 and Add puts the entry at keys[3]. If Add runs out of memory, the name is erased again
        // so that index and array stay in step.
        m_index.emplace(entry->name, keys.GetSize());
    } catch (const std::bad_alloc&) {
        return rc::kNoMemory;
    }
    try {
        keys.Add(entry.get());
    } catch (const std::bad_alloc&) {
        m_index.erase(entry->name);
        return rc::kNoMemory;
    }
    // From here `keys` holds the entry, and RemoveAll deletes it.
    entry.release();
    return rc::kOk;
}

int CKeysStorage::RemoveAll()
{
    for (int i = 0; i < keys.GetSize(); ++i)
        delete keys[i];
    keys.SetSize(0);
    m_index.clear();
    // Both pointed at entries that have just been deleted.
    current = nullptr;
    m_sessionKey = nullptr;
    return rc::kOk;
}

void CKeysStorage::NoteSessionChanged()
{
    ++m_sessionEpoch;
    // Forgetting the checked key sends the next ProcessOperation through OpenKeySession again.
    m_sessionKey = nullptr;
}

// An open session is reused only when the card behind it holds the key;
// logging in there with this key's PIN would otherwise count a wrong PIN
// against another customer card. The session the key was found on still
// reaches that card as long as it answers (a card pulled, or another card
// pushed, ends its sessions); the key itself is checked when it signs.
bool CKeysStorage::SessionReachesKey(CKeyStorage& entry)
{
    return token.GetSessionInfo() == rc::kOk
        && token.CheckKeyPair(entry.label.c_str(), entry.fingerprint.c_str()) == rc::kOk;
}

int CKeysStorage::OpenKeySession(CKeyStorage& entry)
{
    if (SessionReachesKey(entry)) {
        m_sessionKey = &entry;
        return rc::kOk;
    }
    // A reused session leaves the epoch alone; an opening raises it before the attempt, so even a
    // failed one counts as a change for the scopes around this call.
    NoteSessionChanged();
    const int result = token.OpenSession(0, entry.label.c_str(), entry.fingerprint.c_str(),
                                         false, false, nullptr);
    if (result == rc::kOk)
        m_sessionKey = &entry;
    return result;
}

int CKeysStorage::Init(const char* name, IMessages* messages)
{
    const int index = FindKey(name);
    if (index < 0)
        return rc::kKeyNotRegistered;
    // Set before the session is opened, so it stays on this key even when the opening fails.
    current = keys[index];

    const int result = current->kind == CKeyStorage::kKindCard ? OpenKeySession(*current)
                                                               : rc::kKindCannotOpen;
    ProcessError(result, 0, messages);
    return result;
}

int CKeysStorage::ProcessOperation(EKeyOperation operation, int prompt, const char* pin,
                                   const unsigned char* data, int dataLength,
                                   std::vector<unsigned char>& result, IMessages* messages,
                                   PromptFunction promptFunction)
{
    result.clear();
    if (!current)
        return rc::kKeyNotRegistered;
    // The prompt is modal: the page may register keys or open other keys
    // meanwhile, so the entry is read afresh after it.
    CKeyStorage* const entry = current;
    PromptBuffer typed;
    if (prompt == 1 && entry->kind == CKeyStorage::kKindCard) {
        // A locked card is said at once, not after a PIN it cannot take.
        const int opened = m_sessionKey == entry ? rc::kOk : OpenKeySession(*entry);
        const int code = opened != rc::kOk ? opened : PinLocked() ? rc::kPinLocked : rc::kOk;
        if (code != rc::kOk) {
            ProcessError(code, 1, messages);
            return code;
        }
    }
    if (prompt == 1) {
        String label = entry->label;
        if (!promptFunction || promptFunction(entry->kind, label.data(), typed.text) != rc::kDialogOk) {
            ProcessError(rc::kCancelled, 1, messages);
            return rc::kCancelled;
        }
        typed.text[sizeof typed.text - 1] = '\0';
        pin = typed.text;
    }

    int code = rc::kBadArgument;
    if (entry->kind == CKeyStorage::kKindCard) {
        // A nested call may have moved the session to another card.
        code = m_sessionKey == entry ? rc::kOk : OpenKeySession(*entry);
        const bool keptBefore = token.KeepsKey(entry->label.c_str(), entry->fingerprint.c_str());
        if (code == rc::kOk)
            code = KeyOperation(*entry, operation, pin, data, dataLength, result);
        // The key pair kept for the session is checked when it signs: gone
        // from its card, or another pair under its label, it is looked for
        // on the cards again, as before the prompt.
        const bool keyLeft = code == rc::kNoKeyPair || code == rc::kFingerprintMismatch
            || code == rc::kDuplicateLabel;
        if (keyLeft && keptBefore && !token.KeepsKey(entry->label.c_str(), entry->fingerprint.c_str())) {
            NoteSessionChanged();
            code = OpenKeySession(*entry);
            if (code == rc::kOk)
                code = KeyOperation(*entry, operation, pin, data, dataLength, result);
        }
    }
    ProcessError(code, 1, messages);
    return code;
}

int CKeysStorage::KeyOperation(CKeyStorage& entry, EKeyOperation operation, const char* pin,
                               const unsigned char* data, int dataLength, std::vector<unsigned char>& result)
{
    unsigned char* out = nullptr;
    int outLength = 0;
    const int code = token.PrivateKeyOperation(entry.label.c_str(), entry.fingerprint.c_str(), pin, data,
                                               dataLength, &out, outLength, operation);
    const std::unique_ptr<unsigned char[]> owned(out);
    if (code == rc::kOk && out && outLength > 0)
        result.assign(out, out + outLength);
    return code;
}

void CKeysStorage::ProcessError(int code, int, IMessages* messages)
{
    if (!messages)
        return;
    if (code == rc::kNoCard || code == rc::kCardRemoved)
        messages->Show(msg::box::kInsertCard, MessageKind::Information);
    else if (code == rc::kWrongPin)
        messages->Show(WrongPinMessage(), MessageKind::Error);
    else if (code == rc::kPinLocked)
        messages->Show(msg::box::kPinLocked, MessageKind::Error);
}

bool CKeysStorage::PinLocked()
{
    return token.GetTokenInfo() == rc::kOk && token.userPinLocked;
}

// The card counts wrong PINs; the customer is told before the try that
// locks it.
int CKeysStorage::WrongPinMessage()
{
    return token.GetTokenInfo() == rc::kOk && token.userPinFinalTry ? msg::box::kFinalTry
                                                                          : msg::box::kIncorrectPassword;
}

int CKeysStorage::AddCardModel(const char* model)
{
    if (!model || std::strlen(model) > kMaxCardModelLength)
        return rc::kBadArgument;
    if (m_cardModelCount >= kMaxCardModels)
        return rc::kNoMemory;
    cardModels += model;
    cardModels += "|";
    ++m_cardModelCount;
    token.SetModels(cardModels.c_str());
    return rc::kOk;
}
